/*
 * Converts values to text and numbers, and tests what kind they are. Except for IsObject, which
 * looks at the type alone, the public functions start with Resolve, which follows references and
 * reads objects through DefaultValue, so they may run client code. The plain value left is
 * answered directly or handed to ChangeType, the platform's conversion in the user's locale.
 * Failures leave as exceptions, but IsNumeric turns them into false.
 */
#include "host/convert.h"

#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::host {

namespace {

// Objects are read through their default member, which may itself return an object.
constexpr int kMaxDefaultMemberDepth = 8;

// Reads an object's default member (dispatch identifier 0) as a property or method without
// arguments. Errors raised by the object reach the caller as the object raised them.
Variant DefaultValue(IUnknown* object) {
  if (object == nullptr) Raise(91, TextView(), StandardDescription(91));
  ComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.OutVoid())) || !dispatch)
    Raise(kErrTypeMismatch, TextView(), StandardDescription(kErrTypeMismatch));
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  EXCEPINFO info{};
  UINT argError = 0;
  const HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, result.Out(), &info, &argError);
  if (hr == DISP_E_EXCEPTION) {
    // A server may put off filling in the texts until this callback runs, so it comes before the
    // fields are read.
    if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
    // The strings of a filled EXCEPINFO belong to the caller. Adopting all three, the unused help
    // file too, frees them when Raise unwinds.
    Bstr source = Bstr::Adopt(info.bstrSource);
    Bstr description = Bstr::Adopt(info.bstrDescription);
    Bstr helpFile = Bstr::Adopt(info.bstrHelpFile);
    // A server gives either scode or wCode: 0x800A0005 in scode becomes 5, while a wCode is
    // already the number.
    const int32_t number = info.scode != 0 ? NumberFromStatus(info.scode) : info.wCode;
    Raise(number, source.View(), description.Empty() ? StandardDescription(number) : description.ToText());
  }
  if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) Raise(438, TextView(), StandardDescription(438));
  Check(hr);
  return result;
}

// The value with references followed and objects replaced by their default values.
Variant Resolve(const VARIANT& v) {
  Variant value = Variant::CopyInd(v);
  for (int depth = 0; value.Type() == VT_DISPATCH || value.Type() == VT_UNKNOWN; ++depth) {
    // Depth counts the reads made. An object still there after the eighth raises type mismatch, so
    // a default member that returns its own object can't loop for ever.
    if (depth == kMaxDefaultMemberDepth) Raise(kErrTypeMismatch, TextView(), StandardDescription(kErrTypeMismatch));
    // The old value holds its reference until the call has returned, so the object outlives its
    // own default member.
    value = DefaultValue(value->punkVal);
  }
  return value;
}

Variant ChangeType(const Variant& value, VARTYPE vt) {
  Variant out;
  Check(VariantChangeTypeEx(out.Out(), Mutable(value.Get()), LOCALE_USER_DEFAULT, 0, vt));
  return out;
}

}  // namespace

Variant PlainValue(const VARIANT& v) { return Resolve(v); }

// A null object pointer counts as an object too, since the pointer itself is not looked at.
bool IsObject(const VARIANT& v) noexcept {
  switch (Referenced(v).vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

Text ValueToText(const VARIANT& v) {
  const Variant value = Resolve(v);
  switch (value.Type()) {
    case VT_EMPTY:
      return Text();
    case VT_BSTR:
      return Bstr::View(value->bstrVal).data() == nullptr ? Text() : Text(Bstr::View(value->bstrVal));
    case VT_BOOL:
      // Written here because the platform's conversion, called without VARIANT_ALPHABOOL, would
      // give "-1" and "0".
      return Text(value->boolVal != VARIANT_FALSE ? OLESTR("True") : OLESTR("False"));
    default:
      break;
  }
  // Of the arrays only a Byte array has a text form: the string of its bytes.
  const bool otherArray = (value.Type() & VT_ARRAY) != 0 && value.Type() != (VT_ARRAY | VT_UI1);
  if (value.Type() == VT_NULL || value.Type() == VT_ERROR || otherArray)
    Raise(kErrTypeMismatch, TextView(), StandardDescription(kErrTypeMismatch));
  const Variant text = ChangeType(value, VT_BSTR);
  return Text(Bstr::View(text->bstrVal));
}

// Decides by type, except for strings, which are tried. Dates, Null, errors and arrays are not
// numeric, and neither is an object whose default member fails.
bool IsNumeric(const VARIANT& v) noexcept {
  try {
    const Variant value = Resolve(v);
    switch (value.Type()) {
      case VT_EMPTY:
      case VT_I2:
      case VT_I4:
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_BOOL:
      case VT_DECIMAL:
      case VT_I1:
      case VT_UI1:
      case VT_UI2:
      case VT_UI4:
      case VT_I8:
      case VT_UI8:
      case VT_INT:
      case VT_UINT:
        return true;
      case VT_BSTR: {
        Variant number;
        return SUCCEEDED(VariantChangeTypeEx(number.Out(), Mutable(value.Get()), LOCALE_USER_DEFAULT, 0, VT_R8));
      }
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

int32_t ToLong(const VARIANT& v) {
  const Variant value = Resolve(v);
  // 2.5 gives 2 and 3.5 gives 4. The member is read before the temporary Variant is destroyed.
  return ChangeType(value, VT_I4)->lVal;
}

double ToDouble(const VARIANT& v) {
  const Variant value = Resolve(v);
  return ChangeType(value, VT_R8)->dblVal;
}

}  // namespace kestrow::host
