// IDispatch of the library's interfaces on Windows: served by the type library embedded in the
// module, after a short preparation of the arguments (see api/dispatch.h).
#include "api/dispatch.h"

#include <new>
#include <optional>
#include <vector>

#include "api/module.h"
#include "api/type_info.h"
#include "host/com_ptr.h"
#include "host/variant.h"

namespace kestrow::api {

namespace {

// The arguments of one call as ITypeInfo::Invoke is given them: a copy of the caller's
// DISPPARAMS in which some arguments are replaced by values of our own.
class PreparedArguments {
 public:
  PreparedArguments() = default;
  PreparedArguments(const PreparedArguments&) = delete;
  PreparedArguments& operator=(const PreparedArguments&) = delete;

  // Prepares the arguments for the member that Invoke will call, described by func. Refuses a
  // call with more arguments than parameters or without a required one.
  HRESULT Prepare(ITypeInfo* info, const FUNCDESC& func, const DISPPARAMS& params) {
    const UINT named = params.cNamedArgs;
    const UINT positional = params.cArgs - named;
    positional_.reserve(positional + func.cParams);
    for (UINT k = 0; k < positional; ++k) positional_.push_back({params.rgvarg[params.cArgs - 1 - k], -1});
    for (UINT j = 0; j < named; ++j) {
      DISPID name = params.rgdispidNamedArgs[j];
      named_.push_back({params.rgvarg[j], name});
    }
    int inputs = 0;
    for (int p = 0; p < func.cParams; ++p)
      if ((func.lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) ++inputs;
    if (static_cast<int>(positional) > inputs) return DISP_E_BADPARAMCOUNT;
    // Every name must be one of the member's parameters, named once and not also given by
    // position (Wine's Invoke would silently drop the others).
    for (size_t j = 0; j < named_.size(); ++j) {
      const int p = ParamOfName(func, named_[j].name);
      if (p < static_cast<int>(positional) || p >= func.cParams) return DISP_E_PARAMNOTFOUND;
      for (size_t i = 0; i < j; ++i)
        if (ParamOfName(func, named_[i].name) == p) return DISP_E_PARAMNOTFOUND;
    }
    for (int p = 0; p < inputs; ++p) {
      const USHORT flags = func.lprgelemdescParam[p].paramdesc.wParamFlags;
      if ((flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) == 0 && Find(func, p) == nullptr)
        return DISP_E_PARAMNOTOPTIONAL;
    }

    for (size_t k = 0; k < positional_.size(); ++k) Dereference(func, static_cast<int>(k), positional_[k]);
    for (Slot& s : named_) Dereference(func, ParamOfName(func, s.name), s);

    // An object for a parameter of an interface type must answer that interface.
    for (int p = 0; p < inputs; ++p) {
      const Slot* slot = Find(func, p);
      if (slot != nullptr && !Answers(info, func.lprgelemdescParam[p].tdesc, slot->Value())) return DISP_E_TYPEMISMATCH;
    }

    // An omitted optional String arrives as the empty string, an omitted optional object as none.
    for (int p = 0; p < func.cParams; ++p) {
      void (*fill)(Slot&) = IsOptionalString(func.lprgelemdescParam[p])   ? &SetEmptyString
                            : IsOptionalObject(func.lprgelemdescParam[p]) ? &SetNoObject
                                                                          : nullptr;
      if (fill == nullptr) continue;
      Slot* slot = Find(func, p);
      if (slot != nullptr) {
        if (slot->Value().vt == VT_ERROR && slot->Value().scode == DISP_E_PARAMNOTFOUND) fill(*slot);
        continue;
      }
      if (named_.empty()) {
        while (static_cast<int>(positional_.size()) <= p) positional_.push_back({Missing(), -1});
        fill(positional_[p]);
      } else {
        named_.push_back({Missing(), p});
        fill(named_.back());
      }
    }
    return S_OK;
  }

  DISPPARAMS* Params() {
    args_.clear();
    names_.clear();
    for (const Slot& s : named_) {
      args_.push_back(s.Value());
      names_.push_back(s.name);
    }
    for (size_t k = positional_.size(); k-- > 0;) args_.push_back(positional_[k].Value());
    params_.rgvarg = args_.empty() ? nullptr : args_.data();
    params_.rgdispidNamedArgs = names_.empty() ? nullptr : names_.data();
    params_.cArgs = static_cast<UINT>(args_.size());
    params_.cNamedArgs = static_cast<UINT>(names_.size());
    return &params_;
  }

 private:
  // One argument: the caller's, or a value of our own that replaces it.
  struct Slot {
    VARIANT given;  // a bitwise copy of the caller's argument, which the caller owns
    DISPID name;
    std::optional<host::Variant> own;

    const VARIANT& Value() const noexcept { return own ? **own : given; }
  };

  static VARIANT Missing() noexcept {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }

  // The parameter that a named argument is for.
  static int ParamOfName(const FUNCDESC& func, DISPID name) noexcept {
    if (name == DISPID_PROPERTYPUT) return func.cParams - 1;
    return name;
  }

  static bool IsInOnly(const FUNCDESC& func, int p) noexcept {
    if (p < 0 || p >= func.cParams) return false;
    const USHORT flags = func.lprgelemdescParam[p].paramdesc.wParamFlags;
    return (flags & PARAMFLAG_FOUT) == 0;
  }

  // The array of Values that a script variable holds, itself or by reference; nullptr when it
  // holds anything else.
  static SAFEARRAY** VariableArray(VARIANT* variable) noexcept {
    if (variable == nullptr) return nullptr;
    if (variable->vt == (VT_ARRAY | VT_VARIANT)) return &variable->parray;
    if (variable->vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) return variable->pparray;
    return nullptr;
  }

  // An in/out parameter of type SAFEARRAY(VARIANT)*.
  static bool IsArrayReference(const FUNCDESC& func, int p) noexcept {
    if (p < 0 || p >= func.cParams || IsInOnly(func, p)) return false;
    const TYPEDESC& t = func.lprgelemdescParam[p].tdesc;
    return t.vt == VT_PTR && t.lptdesc != nullptr && t.lptdesc->vt == VT_SAFEARRAY && t.lptdesc->lptdesc != nullptr &&
           t.lptdesc->lptdesc->vt == VT_VARIANT;
  }

  static bool IsOptionalString(const ELEMDESC& e) noexcept {
    const USHORT flags = e.paramdesc.wParamFlags;
    if ((flags & PARAMFLAG_FOPT) == 0 || (flags & (PARAMFLAG_FHASDEFAULT | PARAMFLAG_FOUT)) != 0) return false;
    const TYPEDESC& t = e.tdesc;
    return t.vt == VT_BSTR || (t.vt == VT_PTR && t.lptdesc != nullptr && t.lptdesc->vt == VT_BSTR);
  }

  // An optional parameter of an interface type without a default; Invoke would hand the member
  // the omitted argument's error code as the pointer.
  static bool IsOptionalObject(const ELEMDESC& e) noexcept {
    const USHORT flags = e.paramdesc.wParamFlags;
    if ((flags & PARAMFLAG_FOPT) == 0 || (flags & (PARAMFLAG_FHASDEFAULT | PARAMFLAG_FOUT)) != 0) return false;
    const TYPEDESC& t = e.tdesc;
    return t.vt == VT_PTR && t.lptdesc != nullptr && t.lptdesc->vt == VT_USERDEFINED;
  }

  // A script variable arrives as a reference to a VARIANT: give the member a copy of its value,
  // or, for an in/out array, a reference to the variable's array, which the member may update.
  static void Dereference(const FUNCDESC& func, int p, Slot& s) {
    if (s.Value().vt != (VT_BYREF | VT_VARIANT)) return;
    if (IsArrayReference(func, p)) {
      SAFEARRAY** array = VariableArray(s.Value().pvarVal);
      if (array == nullptr) return;  // Invoke refuses it
      host::Variant reference;
      reference.Get()->vt = VT_BYREF | VT_ARRAY | VT_VARIANT;
      reference.Get()->pparray = array;
      s.own = std::move(reference);  // a reference owns nothing: clearing it leaves the array
      return;
    }
    if (!IsInOnly(func, p)) return;
    host::Variant copy;
    const HRESULT hr = VariantCopyInd(copy.Out(), host::Mutable(&s.Value()));
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) return;  // left as it is: Invoke reports it
    s.own = std::move(copy);
  }

  // False when the parameter has an interface type and the argument is an object that does not
  // answer a query for it.
  static bool Answers(ITypeInfo* info, const TYPEDESC& type, const VARIANT& arg) {
    if (type.vt != VT_PTR || type.lptdesc == nullptr || type.lptdesc->vt != VT_USERDEFINED) return true;
    IUnknown* object = nullptr;
    if (arg.vt == VT_DISPATCH || arg.vt == VT_UNKNOWN) object = arg.punkVal;
    if (arg.vt == (VT_BYREF | VT_DISPATCH) || arg.vt == (VT_BYREF | VT_UNKNOWN))
      object = arg.ppunkVal != nullptr ? *arg.ppunkVal : nullptr;
    if (object == nullptr) return true;
    host::ComPtr<ITypeInfo> ref;
    if (FAILED(info->GetRefTypeInfo(type.lptdesc->hreftype, ref.Out()))) return true;
    const TypeAttr attr = TypeAttrOf(ref.Get());
    if (!attr) return true;
    if (attr->typekind != TKIND_INTERFACE && attr->typekind != TKIND_DISPATCH) return true;
    const IID iid = attr->guid;
    host::ComPtr<IUnknown> answered;
    return SUCCEEDED(object->QueryInterface(iid, answered.OutVoid())) && answered;
  }

  static void SetEmptyString(Slot& s) { s.own = host::Variant::String(OLESTR("")); }
  static void SetNoObject(Slot& s) {
    host::Variant none;
    none.Get()->vt = VT_UNKNOWN;
    none.Get()->punkVal = nullptr;
    s.own = std::move(none);
  }

  Slot* Find(const FUNCDESC& func, int p) noexcept {
    if (p < static_cast<int>(positional_.size())) return &positional_[p];
    for (Slot& s : named_)
      if (ParamOfName(func, s.name) == p) return &s;
    return nullptr;
  }

  std::vector<Slot> positional_;  // in parameter order
  std::vector<Slot> named_;
  std::vector<VARIANT> args_;
  std::vector<DISPID> names_;
  DISPPARAMS params_{};
};

// The description of the member that a call with these flags reaches; nullptr when none does
// (Invoke then reports the failure itself).
class MemberDescription {
 public:
  MemberDescription(ITypeInfo* info, DISPID id, WORD flags) {
    UINT count = 0;
    if (const TypeAttr attr = TypeAttrOf(info)) {
      count = attr->cFuncs;
    } else {
      return;
    }
    if (Search(info, count, id, flags)) return;
    // A property read may be called as a method (JScript calls c(1) so).
    if ((flags & DISPATCH_METHOD) != 0 && Search(info, count, id, DISPATCH_PROPERTYGET)) {
      flags_ = static_cast<WORD>(flags | DISPATCH_PROPERTYGET);
    }
  }
  const FUNCDESC* Get() const noexcept { return func_.Get(); }
  // The flags to call the member with.
  WORD Flags(WORD flags) const noexcept { return flags_ != 0 ? flags_ : flags; }

 private:
  bool Search(ITypeInfo* info, UINT count, DISPID id, WORD flags) {
    for (UINT i = 0; i < count; ++i) {
      FuncDesc f = FuncDescOf(info, i);
      if (f && f->memid == id && (static_cast<WORD>(f->invkind) & flags) != 0) {
        func_ = std::move(f);
        return true;
      }
    }
    return false;
  }

  FuncDesc func_;
  WORD flags_ = 0;
};

}  // namespace

HRESULT DispatchTypeInfoCount(UINT* count) noexcept {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT DispatchTypeInfo(REFIID iid, UINT index, ITypeInfo** typeInfo) noexcept {
  if (typeInfo == nullptr) return E_POINTER;
  *typeInfo = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return InterfaceTypeInfo(iid, typeInfo);
}

HRESULT DispatchIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept {
  host::ComPtr<ITypeInfo> info;
  const HRESULT hr = InterfaceTypeInfo(iid, info.Out());
  if (FAILED(hr)) return hr;
  return info->GetIDsOfNames(names, count, ids);
}

HRESULT DispatchInvoke(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) noexcept {
  host::ComPtr<ITypeInfo> info;
  const HRESULT hr = InterfaceTypeInfo(iid, info.Out());
  if (FAILED(hr)) return hr;
  DISPPARAMS none{};
  if (params == nullptr) params = &none;
  if (params->cArgs < params->cNamedArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  try {
    MemberDescription member(info.Get(), id, flags);
    if (member.Get() == nullptr) return info->Invoke(self, id, flags, params, result, exception, argError);
    PreparedArguments args;
    const HRESULT prepared = args.Prepare(info.Get(), *member.Get(), *params);
    if (FAILED(prepared)) return prepared;
    return info->Invoke(self, id, member.Flags(flags), args.Params(), result, exception, argError);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace kestrow::api
