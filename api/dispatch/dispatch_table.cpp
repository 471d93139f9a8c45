// IDispatch of the library's interfaces on Linux, where there is no type library: served by the
// dispatch tables (api/dispatch/dispatch_tables.h), with the same argument rules as the Windows build.
#include "api/dispatch/dispatch.h"

#include <vector>

#include "api/dispatch/dispatch_rules.h"
#include "api/dispatch/dispatch_tables.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::api {

namespace {

// Names compare without regard to case (ASCII letters: every name of the library is ASCII).
bool SameName(const OLECHAR* a, const OLECHAR* b) noexcept {
  // The terminators are compared like any other character, so a shorter name differs at its end
  // and neither string is read past its terminator.
  for (;; ++a, ++b) {
    OLECHAR x = *a >= u'a' && *a <= u'z' ? static_cast<OLECHAR>(*a - 32) : *a;
    OLECHAR y = *b >= u'a' && *b <= u'z' ? static_cast<OLECHAR>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

const DispatchMember* FindMember(const DispatchInterface& table, DISPID id, WORD flags) noexcept {
  // Members may share an identifier and differ in kind, so both must match; kinds is a mask, and a
  // member's single kind bit only has to be in it.
  return FindCalled(flags, [&](WORD kinds) -> const DispatchMember* {
    for (const DispatchMember& m : table.members)
      if (m.id == id && (m.kind & kinds) != 0) return &m;
    return nullptr;
  });
}

// Converts one argument to what the member receives; the argument is left as given.
HRESULT Convert(const DispatchParam& p, const VARIANT& given, VARIANT& out) {
  host::Variant value;
  // An in/out parameter skips the copy, because the array case below works on given itself.
  HRESULT hr = p.inOut ? S_OK : VariantCopyInd(value.Out(), host::Mutable(&given));  // what a reference refers to
  if (FAILED(hr)) return hr;
  switch (p.type) {
    case VT_BYREF | VT_VARIANT:
      // Ownership of the copy moves to out, which DispatchArguments clears when the call ends.
      out = value.Detach();
      return S_OK;
    case VT_BYREF | VT_BSTR:
      hr = VariantChangeType(&out, value.Get(), 0, VT_BSTR);
      break;
    case VT_I4:
    case VT_BOOL:
      hr = VariantChangeType(&out, value.Get(), 0, p.type);
      break;
    case VT_UNKNOWN: {
      IUnknown* object = nullptr;
      if (value.Type() == VT_DISPATCH || value.Type() == VT_UNKNOWN) {
        // Borrowed from value, which holds its reference until this function returns.
        object = value->punkVal;
      } else if (value.Type() != VT_EMPTY) {
        hr = DISP_E_TYPEMISMATCH;
        break;
      }
      // Set before the query, so that an empty argument or a null object reaches the member as a
      // null pointer. A successful query adds the reference that out then owns.
      out.vt = VT_UNKNOWN;
      out.punkVal = nullptr;
      if (object != nullptr && FAILED(object->QueryInterface(*p.iid, reinterpret_cast<void**>(&out.punkVal))))
        hr = DISP_E_TYPEMISMATCH;
      break;
    }
    case VT_BYREF | VT_ARRAY | VT_VARIANT:
      // Handed over as the caller's own reference, which the member may update; a script
      // variable arrives as a reference to a VARIANT that holds the array.
      if (given.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) {
        // VT_EMPTY keeps VariantClear away from the caller's array; DispatchArguments::Array reads
        // byref without looking at the type.
        out.vt = VT_EMPTY;
        out.byref = given.pparray;
      } else if (SAFEARRAY** array = VariableArray(given)) {
        out.vt = VT_EMPTY;
        out.byref = array;
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
      break;
    default:
      hr = DISP_E_TYPEMISMATCH;
  }
  // Overflow and type mismatch keep their own codes; any other failure that gets here becomes a
  // type mismatch.
  return hr == DISP_E_OVERFLOW || hr == DISP_E_TYPEMISMATCH || SUCCEEDED(hr) ? hr : DISP_E_TYPEMISMATCH;
}

// The value of an omitted parameter.
HRESULT Omitted(const DispatchParam& p, VARIANT& out) {
  if (!p.optional) return DISP_E_PARAMNOTOPTIONAL;
  if (p.hasDefault) {
    out.vt = p.type == VT_BOOL ? VT_BOOL : VT_I4;
    if (p.type == VT_BOOL) {
      // A Boolean default is stored as its VARIANT_BOOL number, so -1 stands for True.
      out.boolVal = static_cast<VARIANT_BOOL>(p.defaultValue);
    } else {
      out.lVal = p.defaultValue;
    }
    return S_OK;
  }
  switch (p.type) {
    case VT_BYREF | VT_BSTR:
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocString(u"");
      return out.bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
    case VT_UNKNOWN:
      out.vt = VT_UNKNOWN;
      out.punkVal = nullptr;
      return S_OK;
    default:
      // The member receives the missing-argument marker and can tell it from a value that was
      // passed.
      out = host::MissingArgument();
      return S_OK;
  }
}

}  // namespace

HRESULT DispatchTypeInfoCount(UINT* count) noexcept {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT DispatchTypeInfo(REFIID, UINT, ITypeInfo** typeInfo) noexcept {
  if (typeInfo == nullptr) return E_POINTER;
  *typeInfo = nullptr;
  // The count of type informations is zero, so no index is valid.
  return DISP_E_BADINDEX;
}

HRESULT DispatchIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  // Filled in first, so that every failure below leaves DISPID_UNKNOWN for each name not resolved.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const DispatchInterface* table = DispatchTableOf(iid);
  if (table == nullptr || names[0] == nullptr) return DISP_E_UNKNOWNNAME;
  const DispatchMember* member = nullptr;
  for (const DispatchMember& m : table->members) {
    if (SameName(m.name, names[0])) {
      member = &m;
      break;
    }
  }
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    // A parameter's identifier is its zero-based position, which DispatchInvoke uses as an index:
    // with parameters (Key, Item), the name "item" gets 1. An unknown name does not stop the loop,
    // so later ones are still resolved.
    for (size_t p = 0; p < member->params.size(); ++p)
      if (member->params[p].name != nullptr && names[i] != nullptr && SameName(member->params[p].name, names[i]))
        ids[i] = static_cast<DISPID>(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) noexcept {
  const DispatchInterface* table = DispatchTableOf(iid);
  if (table == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{};
  params = CheckedParams(params, none);
  if (params == nullptr) return E_INVALIDARG;
  const DispatchMember* member = FindMember(*table, id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  const size_t count = member->params.size();
  const UINT positional = params->cArgs - params->cNamedArgs;
  if (positional > count) return DISP_E_BADPARAMCOUNT;
  try {
    // The caller's argument for each parameter, or nullptr.
    std::vector<const VARIANT*> given(count, nullptr);
    std::vector<UINT> position(count, 0);
    for (UINT k = 0; k < positional; ++k) {
      // rgvarg holds the named arguments first, then the positional ones in reverse. With cArgs 3
      // and cNamedArgs 1, parameter 0 is rgvarg[2], parameter 1 is rgvarg[1], and rgvarg[0] is the
      // named one.
      given[k] = &params->rgvarg[params->cArgs - 1 - k];
      position[k] = params->cArgs - 1 - k;
    }
    const bool put = member->kind == DISPATCH_PROPERTYPUT || member->kind == DISPATCH_PROPERTYPUTREF;
    for (UINT j = 0; j < params->cNamedArgs; ++j) {
      DISPID name = params->rgdispidNamedArgs[j];
      // The value assigned to a property is its last parameter. Without parameters this gives -1,
      // which the next check refuses.
      if (name == DISPID_PROPERTYPUT && put) name = static_cast<DISPID>(count - 1);
      // The range is tested before given is indexed; an entry already set means the parameter was
      // passed twice, by position or by name.
      if (name < 0 || static_cast<size_t>(name) >= count || given[name] != nullptr) {
        if (argError != nullptr) *argError = j;
        return DISP_E_PARAMNOTFOUND;
      }
      given[name] = &params->rgvarg[j];
      position[name] = j;
    }
    // Throws above kMaxParams, which the handler below turns into a status. Its destructor frees
    // the converted values on every way out.
    DispatchArguments args(count);
    for (size_t p = 0; p < count; ++p) {
      const DispatchParam& param = member->params[p];
      // The missing marker counts as omitted only for an optional parameter; a required one gets
      // it converted like any other value.
      const bool omitted = given[p] == nullptr || (param.optional && host::IsMissing(*given[p]));
      const HRESULT hr = omitted ? Omitted(param, args[p]) : Convert(param, *given[p], args[p]);
      // Returned without argError, since no single argument is at fault.
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        // An index into rgvarg, not a parameter number; it is 0 for a required parameter that was
        // left out.
        if (argError != nullptr) *argError = position[p];
        return hr;
      }
    }
    // Initialized, not cleared, so whatever the caller had there is not freed. This waits until
    // all arguments are converted, so a refused argument leaves result untouched.
    if (result != nullptr) VariantInit(result);
    const HRESULT hr = member->call(self, args, member->result == VT_EMPTY ? nullptr : result);
    if (FAILED(hr)) {
      // The member's own status travels in exception; the caller sees only DISP_E_EXCEPTION.
      FillException(hr, exception);
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  } catch (...) {
    // The function is noexcept, so an exception from the vectors or the argument count must end
    // here as a status.
    return host::StatusOfCurrentException();
  }
}

}  // namespace kestrow::api
