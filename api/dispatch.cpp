/*
 * Carries a late-bound call to a member of a library interface, with one body for Windows and one
 * for other platforms. On Windows the interface's type information describes the member:
 * MemberDescription finds its FUNCDESC, PreparedArguments checks and rewrites the arguments
 * against it, and ITypeInfo::Invoke makes the call. Elsewhere a dispatch table takes that role,
 * and Convert or Omitted fills one slot per parameter before the member's call function runs. Both
 * paths check the argument counts and arrays before reading them, and turn exceptions into
 * HRESULTs because the entry points are noexcept.
 */
#include "api/dispatch.h"

#include <new>
#include <vector>

#include "api/dispatch_tables.h"
#include "api/module.h"
#include "host/com_ptr.h"

namespace kestrow::api {

#ifdef _WIN32

namespace {

// The arguments of one call as ITypeInfo::Invoke is given them: a copy of the caller's
// DISPPARAMS in which some arguments are replaced by values of our own.
class PreparedArguments {
 public:
  PreparedArguments() = default;
  // Slots may own strings and references, and params_ points into this object's own vectors. A
  // copy would free the owned values twice and keep pointers into the source.
  PreparedArguments(const PreparedArguments&) = delete;
  PreparedArguments& operator=(const PreparedArguments&) = delete;
  // args_ holds bitwise copies of these same values, so clearing goes by the slots, where owned
  // tells our values from the caller's. The object must outlive the Invoke call that reads
  // Params().
  ~PreparedArguments() {
    for (Slot& s : positional_)
      if (s.owned) VariantClear(&s.value);
    for (Slot& s : named_)
      if (s.owned) VariantClear(&s.value);
  }

  // Prepares the arguments for the member that Invoke will call, described by func. Refuses a
  // call with more arguments than parameters or without a required one.
  HRESULT Prepare(ITypeInfo* info, const FUNCDESC& func, const DISPPARAMS& params) {
    const UINT named = params.cNamedArgs;
    // Relies on DispatchInvoke having refused cArgs < cNamedArgs; otherwise the unsigned result
    // would wrap to a huge count.
    const UINT positional = params.cArgs - named;
    positional_.reserve(positional + func.cParams);
    // DISPPARAMS lists named arguments first, then the positional ones in reverse. With cArgs 3
    // and one name, k = 0 reads rgvarg[2] and k = 1 reads rgvarg[1], so positional_ ends up in
    // parameter order.
    for (UINT k = 0; k < positional; ++k) positional_.push_back({params.rgvarg[params.cArgs - 1 - k], -1, false});
    for (UINT j = 0; j < named; ++j) {
      DISPID name = params.rgdispidNamedArgs[j];
      named_.push_back({params.rgvarg[j], name, false});
    }
    int inputs = 0;
    for (int p = 0; p < func.cParams; ++p)
      if ((func.lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) == 0) ++inputs;
    // The return value is a parameter in the FUNCDESC but is not passed by the caller: with three
    // parameters, the last being the return value, inputs is 2 and a third positional argument is
    // refused. The loops up to inputs rely on the return value coming last.
    if (static_cast<int>(positional) > inputs) return DISP_E_BADPARAMCOUNT;
    // Every name must be one of the member's parameters, named once and not also given by
    // position (Wine's Invoke would silently drop the others).
    for (size_t j = 0; j < named_.size(); ++j) {
      const int p = ParamOfName(func, named_[j].name);
      // A negative index, from a reserved name other than DISPID_PROPERTYPUT, fails here too,
      // since positional is at least 0.
      if (p < static_cast<int>(positional) || p >= func.cParams) return DISP_E_PARAMNOTFOUND;
      for (size_t i = 0; i < j; ++i)
        if (ParamOfName(func, named_[i].name) == p) return DISP_E_PARAMNOTFOUND;
    }
    for (int p = 0; p < inputs; ++p) {
      const USHORT flags = func.lprgelemdescParam[p].paramdesc.wParamFlags;
      // An argument passed explicitly as the missing marker counts as found, so this refuses a
      // required parameter just when it has no slot.
      if ((flags & (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) == 0 && Find(func, p) == nullptr)
        return DISP_E_PARAMNOTOPTIONAL;
    }

    // Runs after the name checks, so ParamOfName yields a valid index, and before the checks
    // below, which look at the value's own type. A variable holding an object arrives as VT_BYREF
    // | VT_VARIANT, which Answers would let pass unexamined.
    for (size_t k = 0; k < positional_.size(); ++k) Dereference(func, static_cast<int>(k), positional_[k]);
    for (Slot& s : named_) Dereference(func, ParamOfName(func, s.name), s);

    // An object for a parameter of an interface type must answer that interface.
    for (int p = 0; p < inputs; ++p) {
      const Slot* slot = Find(func, p);
      if (slot != nullptr && !Answers(info, func.lprgelemdescParam[p].tdesc, slot->value)) return DISP_E_TYPEMISMATCH;
    }

    for (int p = 0; p < func.cParams; ++p) {
      if (!IsOptionalString(func.lprgelemdescParam[p])) continue;
      Slot* slot = Find(func, p);
      if (slot != nullptr) {
        // The caller may also leave an argument out explicitly, with the missing marker. Any other
        // value is kept.
        if (slot->value.vt == VT_ERROR && slot->value.scode == DISP_E_PARAMNOTFOUND) SetEmptyString(*slot);
        continue;
      }
      // A positional argument is known by its place alone, so gaps must be filled. With one
      // argument given, an optional number at index 1 and an optional string at index 2, index 1
      // gets the missing marker and index 2 the empty string.
      if (named_.empty()) {
        while (static_cast<int>(positional_.size()) <= p) positional_.push_back({Missing(), -1, false});
        SetEmptyString(positional_[p]);
      } else {
        // Padding by position could cover a parameter already given by name, so the string is
        // added with its parameter index as its name.
        named_.push_back({Missing(), p, false});
        SetEmptyString(named_.back());
      }
    }
    return S_OK;
  }

  // Lays the slots out in the caller's order: positional a, b and named n become {n, b, a}. The
  // result points into args_ and names_ and holds until the next Params() call or the end of this
  // object. Call it after Prepare has succeeded, or the replacements are incomplete.
  DISPPARAMS* Params() {
    args_.clear();
    names_.clear();
    for (const Slot& s : named_) {
      args_.push_back(s.value);
      names_.push_back(s.name);
    }
    for (size_t k = positional_.size(); k-- > 0;) args_.push_back(positional_[k].value);
    params_.rgvarg = args_.empty() ? nullptr : args_.data();
    params_.rgdispidNamedArgs = names_.empty() ? nullptr : names_.data();
    params_.cArgs = static_cast<UINT>(args_.size());
    params_.cNamedArgs = static_cast<UINT>(names_.size());
    return &params_;
  }

 private:
  // One argument. name is -1 for a positional slot, and owned says that the destructor must clear
  // value.
  struct Slot {
    VARIANT value;  // a bitwise copy of the caller's argument unless owned
    DISPID name;
    bool owned;
  };

  // The Automation convention for an argument left out: VT_ERROR carrying DISP_E_PARAMNOTFOUND.
  static VARIANT Missing() noexcept {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
  }

  // The parameter that a named argument is for.
  static int ParamOfName(const FUNCDESC& func, DISPID name) noexcept {
    // A property write passes its new value under this reserved name, and that value is the last
    // parameter. Other names already are parameter indexes.
    if (name == DISPID_PROPERTYPUT) return func.cParams - 1;
    return name;
  }

  // An [out] parameter must keep the caller's reference, because a result written to a copy would
  // be lost. An index out of range yields false before the array is read.
  static bool IsInOnly(const FUNCDESC& func, int p) noexcept {
    if (p < 0 || p >= func.cParams) return false;
    const USHORT flags = func.lprgelemdescParam[p].paramdesc.wParamFlags;
    return (flags & PARAMFLAG_FOUT) == 0;
  }

  // Accepts BSTR and pointer to BSTR. A parameter with a declared default is excluded so that the
  // empty string does not override that default.
  static bool IsOptionalString(const ELEMDESC& e) noexcept {
    const USHORT flags = e.paramdesc.wParamFlags;
    if ((flags & PARAMFLAG_FOPT) == 0 || (flags & (PARAMFLAG_FHASDEFAULT | PARAMFLAG_FOUT)) != 0) return false;
    const TYPEDESC& t = e.tdesc;
    return t.vt == VT_BSTR || (t.vt == VT_PTR && t.lptdesc != nullptr && t.lptdesc->vt == VT_BSTR);
  }

  // A script variable arrives as a reference to a VARIANT: give the member a copy of its value.
  static void Dereference(const FUNCDESC& func, int p, Slot& s) {
    if (s.value.vt != (VT_BYREF | VT_VARIANT) || !IsInOnly(func, p)) return;
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = VariantCopyInd(&copy, &s.value);
    // DispatchInvoke catches this and returns E_OUTOFMEMORY.
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) return;  // left as it is: Invoke reports it
    // The overwritten value belongs to the caller, so it is dropped without being cleared; from
    // here on the slot owns the copy.
    s.value = copy;
    s.owned = true;
  }

  // False when the parameter has an interface type and the argument is an object that does not
  // answer a query for it.
  static bool Answers(ITypeInfo* info, const TYPEDESC& type, const VARIANT& arg) {
    // The result is true when the check does not apply or can't be made: other parameter types,
    // arguments that are not objects, null objects, unreadable type information. Those are left to
    // Invoke.
    if (type.vt != VT_PTR || type.lptdesc == nullptr || type.lptdesc->vt != VT_USERDEFINED) return true;
    IUnknown* object = nullptr;
    if (arg.vt == VT_DISPATCH || arg.vt == VT_UNKNOWN) object = arg.punkVal;
    if (arg.vt == (VT_BYREF | VT_DISPATCH) || arg.vt == (VT_BYREF | VT_UNKNOWN))
      object = arg.ppunkVal != nullptr ? *arg.ppunkVal : nullptr;
    if (object == nullptr) return true;
    host::ComPtr<ITypeInfo> ref;
    if (FAILED(info->GetRefTypeInfo(type.lptdesc->hreftype, ref.Out()))) return true;
    TYPEATTR* attr = nullptr;
    if (FAILED(ref->GetTypeAttr(&attr))) return true;
    const bool isInterface = attr->typekind == TKIND_INTERFACE || attr->typekind == TKIND_DISPATCH;
    // Copied out first, because attr must not be read after ReleaseTypeAttr.
    const IID iid = attr->guid;
    ref->ReleaseTypeAttr(attr);
    if (!isInterface) return true;
    host::ComPtr<IUnknown> answered;
    return SUCCEEDED(object->QueryInterface(iid, answered.OutVoid())) && answered;
  }

  static void SetEmptyString(Slot& s) {
    // Allocated before the old value is cleared, so a failure throws while value and owned still
    // agree and the destructor frees the right thing.
    BSTR empty = SysAllocString(L"");
    if (empty == nullptr) throw std::bad_alloc();
    if (s.owned) VariantClear(&s.value);
    s.value.vt = VT_BSTR;
    s.value.bstrVal = empty;
    s.owned = true;
  }

  // Returns the slot of parameter p, or nullptr. The pointer may go stale when a slot is added to
  // its vector, so don't hold it across a push_back.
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
  // Keeps info as a plain pointer, so the ITypeInfo must outlive this object. In DispatchInvoke
  // the ComPtr is declared earlier and thus destroyed later.
  MemberDescription(ITypeInfo* info, DISPID id, WORD flags) : info_(info) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return;
    const UINT count = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    if (Search(info, count, id, flags)) return;
    // A property read may be called as a method (JScript calls c(1) so).
    if ((flags & DISPATCH_METHOD) != 0 && Search(info, count, id, DISPATCH_PROPERTYGET)) {
      // Adds the property-get bit, without which Invoke would look for a method. A real method
      // with the same id wins, because it is searched for first.
      flags_ = static_cast<WORD>(flags | DISPATCH_PROPERTYGET);
    }
  }
  MemberDescription(const MemberDescription&) = delete;
  MemberDescription& operator=(const MemberDescription&) = delete;
  ~MemberDescription() {
    if (func_ != nullptr) info_->ReleaseFuncDesc(func_);
  }
  const FUNCDESC* Get() const noexcept { return func_; }
  // The flags to call the member with.
  WORD Flags(WORD flags) const noexcept { return flags_ != 0 ? flags_ : flags; }

 private:
  // INVOKEKIND and the DISPATCH_ flags share their bit values, so they can be matched with &. The
  // match stays in func_ until the destructor releases it; other descriptions are released at
  // once.
  bool Search(ITypeInfo* info, UINT count, DISPID id, WORD flags) {
    for (UINT i = 0; i < count; ++i) {
      FUNCDESC* f = nullptr;
      if (FAILED(info->GetFuncDesc(i, &f))) continue;
      if (f->memid == id && (static_cast<WORD>(f->invkind) & flags) != 0) {
        func_ = f;
        return true;
      }
      info->ReleaseFuncDesc(f);
    }
    return false;
  }

  ITypeInfo* info_;
  FUNCDESC* func_ = nullptr;
  // Zero means that the caller's flags are used unchanged.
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
  // Index 0 is the one valid index, in line with the count of 1 reported above.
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
  // Later code subtracts the named count from the total and indexes both arrays without checking
  // again.
  if (params->cArgs < params->cNamedArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
  // Vector growth and value copies can throw, and an exception leaving a noexcept function would
  // end the process.
  try {
    MemberDescription member(info.Get(), id, flags);
    // With no description there is nothing to check against, so the caller's arguments go through
    // untouched.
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

#else

namespace {

// Names compare without regard to case (ASCII letters: every name of the library is ASCII).
bool SameName(const OLECHAR* a, const OLECHAR* b) noexcept {
  // The terminator takes part in the comparison: a shorter name meets 0 against a letter and
  // differs, and names are equal when both end together. Subtracting 32 turns 'c' (99) into 'C'
  // (67).
  for (;; ++a, ++b) {
    OLECHAR x = *a >= u'a' && *a <= u'z' ? static_cast<OLECHAR>(*a - 32) : *a;
    OLECHAR y = *b >= u'a' && *b <= u'z' ? static_cast<OLECHAR>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

const DispatchMember* FindMember(const DispatchInterface& table, DISPID id, WORD flags) noexcept {
  for (const DispatchMember& m : table.members)
    if (m.id == id && (m.kind & flags) != 0) return &m;
  // A property read may be called as a method.
  if ((flags & DISPATCH_METHOD) != 0)
    for (const DispatchMember& m : table.members)
      if (m.id == id && m.kind == DISPATCH_PROPERTYGET) return &m;
  return nullptr;
}

bool IsMissingArgument(const VARIANT& v) noexcept { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Converts one argument to what the member receives; the argument is left as given.
HRESULT Convert(const DispatchParam& p, const VARIANT& given, VARIANT& out) {
  VARIANT value;
  VariantInit(&value);
  // An inOut parameter needs the caller's own reference, so value stays empty and the array case
  // reads given instead.
  HRESULT hr = p.inOut ? S_OK : VariantCopyInd(&value, &given);  // what a reference refers to
  if (FAILED(hr)) return hr;
  switch (p.type) {
    case VT_BYREF | VT_VARIANT:
      // Ownership moves to out, so this path must skip the VariantClear below, which would free
      // what the member is about to receive.
      out = value;
      return S_OK;
    case VT_BYREF | VT_BSTR:
      hr = VariantChangeType(&out, &value, 0, VT_BSTR);
      break;
    case VT_I4:
    case VT_BOOL:
      hr = VariantChangeType(&out, &value, 0, p.type);
      break;
    case VT_UNKNOWN: {
      IUnknown* object = nullptr;
      if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
        object = value.punkVal;
      } else if (value.vt != VT_EMPTY) {
        hr = DISP_E_TYPEMISMATCH;
        break;
      }
      out.vt = VT_UNKNOWN;
      out.punkVal = nullptr;
      // On success out has its own reference from QueryInterface, so it survives the clearing of
      // value below. An empty argument gives a null pointer instead.
      if (object != nullptr && FAILED(object->QueryInterface(*p.iid, reinterpret_cast<void**>(&out.punkVal))))
        hr = DISP_E_TYPEMISMATCH;
      break;
    }
    case VT_BYREF | VT_ARRAY | VT_VARIANT:
      // Handed over as the caller's own reference, which the member may update.
      if (given.vt == (VT_BYREF | VT_ARRAY | VT_VARIANT)) {
        // VT_EMPTY marks the slot as owning nothing, so clearing it leaves the caller's array
        // alone; byref just carries the address.
        out.vt = VT_EMPTY;
        out.byref = given.pparray;
      } else {
        hr = DISP_E_TYPEMISMATCH;
      }
      break;
    default:
      hr = DISP_E_TYPEMISMATCH;
  }
  VariantClear(&value);
  // Overflow and type mismatch pass through as they are; any other failure of the conversion is
  // reported as a mismatch.
  return hr == DISP_E_OVERFLOW || hr == DISP_E_TYPEMISMATCH || SUCCEEDED(hr) ? hr : DISP_E_TYPEMISMATCH;
}

// The value of an omitted parameter.
HRESULT Omitted(const DispatchParam& p, VARIANT& out) {
  if (!p.optional) return DISP_E_PARAMNOTOPTIONAL;
  if (p.hasDefault) {
    out.vt = p.type == VT_BOOL ? VT_BOOL : VT_I4;
    if (p.type == VT_BOOL) {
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
      // Passing the marker on lets the member tell an omitted argument from an empty one.
      out.vt = VT_ERROR;
      out.scode = DISP_E_PARAMNOTFOUND;
      return S_OK;
  }
}

// Must run on the thread of the failed call, before other calls disturb its error state:
// GetErrorInfo hands over the current error object and clears it. The strings become the caller's
// to free. Without an error object, scode alone is filled.
void FillException(HRESULT status, EXCEPINFO* exception) {
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  exception->scode = status;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
    info->Release();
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
  return DISP_E_BADINDEX;
}

HRESULT DispatchIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept {
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  // Set before the lookups, so that each early return below leaves defined ids.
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
  // A parameter's id is its index, which DispatchInvoke accepts as a named argument. An unknown
  // name fails the call but does not stop the loop, so the other ids are still filled.
  for (UINT i = 1; i < count; ++i) {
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
  if (params == nullptr) params = &none;
  if (params->cArgs < params->cNamedArgs || (params->cArgs > 0 && params->rgvarg == nullptr) ||
      (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
    return E_INVALIDARG;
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
      given[k] = &params->rgvarg[params->cArgs - 1 - k];
      position[k] = params->cArgs - 1 - k;
    }
    const bool put = member->kind == DISPATCH_PROPERTYPUT || member->kind == DISPATCH_PROPERTYPUTREF;
    for (UINT j = 0; j < params->cNamedArgs; ++j) {
      DISPID name = params->rgdispidNamedArgs[j];
      // With no parameters, count - 1 becomes -1 after the cast and the range check below refuses
      // it.
      if (name == DISPID_PROPERTYPUT && put) name = static_cast<DISPID>(count - 1);
      if (name < 0 || static_cast<size_t>(name) >= count || given[name] != nullptr) {
        if (argError != nullptr) *argError = j;
        return DISP_E_PARAMNOTFOUND;
      }
      given[name] = &params->rgvarg[j];
      position[name] = j;
    }
    DispatchArguments args(count);
    for (size_t p = 0; p < count; ++p) {
      const DispatchParam& param = member->params[p];
      // The missing marker means omission just for an optional parameter; for a required one it is
      // converted like any other value.
      const bool omitted = given[p] == nullptr || (param.optional && IsMissingArgument(*given[p]));
      const HRESULT hr = omitted ? Omitted(param, args[p]) : Convert(param, *given[p], args[p]);
      if (hr == E_OUTOFMEMORY) return hr;
      if (FAILED(hr)) {
        if (argError != nullptr) *argError = position[p];
        return hr;
      }
    }
    // The caller's VARIANT may be uninitialized, and a member without a result leaves it empty.
    if (result != nullptr) VariantInit(result);
    const HRESULT hr = member->call(self, args, member->result == VT_EMPTY ? nullptr : result);
    if (FAILED(hr)) {
      FillException(hr, exception);
      // The member's own status travels in scode, while the return value says that the member
      // itself failed.
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

#endif

}  // namespace kestrow::api
