// IDispatch of the library's interfaces on Windows: served by the type library embedded in the
// module, after a short preparation of the arguments (see api/dispatch/dispatch.h); the rules both
// dispatchers share are in api/dispatch_rules.h.
//
// What a call needs of its interface's type information (the type information itself, the
// member descriptions, a table of the names) is read once per interface and kept until the type
// library is released (the one cache of it, which GetTypeInfo answers from too), so that a call
// by name costs no walk over the type information.
//
// The direct path. The members that scripts call most are called through the dispatch tables
// (api/dispatch/dispatch_tables.h) instead of ITypeInfo::Invoke, with what Invoke would give them:
//   - which members: Item, Add, Remove, Exists, Count, Key and Index of every interface that has
//     them, as a method or a property read (so Key's and Item's writes go through Invoke), whose
//     parameters are all Values or Strings by reference with no default value and no in/out one,
//     and whose result is none, a Value, a Long, a Boolean or a String (CalledDirectly);
//   - which calls: positional arguments only, no more than the member has, none required left
//     out, each a Value (as it is, or a reference to a variable, which is copied) or, for a
//     String, a string, a variable holding one, or left out (CallDirectly). Every other call,
//     and every call through DispatchInvokeThroughTypeLib, goes through the type library.
// tests/api/dispatch_typelib_test.cpp (DirectCallsMatchTheTypeLibrary) makes each of these calls,
// in the shapes clients pass and in some they should not, both ways and holds status, result,
// EXCEPINFO, error information, argument in error, by-reference variables and the collection
// equal; a member that joins the list must join that test's calls.
#include "api/dispatch/dispatch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "api/com/module.h"
#include "api/com/type_info.h"
#include "api/dispatch/dispatch_rules.h"
#include "api/dispatch/dispatch_tables.h"
#include "host/com_ptr.h"
#include "host/error.h"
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
        if (host::IsMissing(slot->Value())) fill(*slot);
        continue;
      }
      if (named_.empty()) {
        while (static_cast<int>(positional_.size()) <= p) positional_.push_back({host::MissingArgument(), -1});
        fill(positional_[p]);
      } else {
        named_.push_back({host::MissingArgument(), p});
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
      SAFEARRAY** array = VariableArray(s.Value());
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

// The members called directly: those scripts call most, with parameters of the kinds scripts
// pass directly (Values and Strings, by reference) and a result of a simple kind.
bool CalledDirectly(const DispatchMember& m) noexcept {
  static constexpr const OLECHAR* kNames[] = {OLESTR("Item"),  OLESTR("Add"), OLESTR("Remove"), OLESTR("Exists"),
                                              OLESTR("Count"), OLESTR("Key"), OLESTR("Index")};
  if (std::none_of(std::begin(kNames), std::end(kNames), [&m](const OLECHAR* n) { return TextView(n) == m.name; }))
    return false;
  if (m.kind != DISPATCH_METHOD && m.kind != DISPATCH_PROPERTYGET) return false;
  for (const DispatchParam& p : m.params)
    if ((p.type != (VT_BYREF | VT_VARIANT) && p.type != (VT_BYREF | VT_BSTR)) || p.hasDefault || p.inOut) return false;
  switch (m.result) {
    case VT_EMPTY:
    case VT_VARIANT:
    case VT_I4:
    case VT_BOOL:
    case VT_BSTR:
      return true;
    default:
      return false;
  }
}

// Calls member m directly when the call's arguments have the shapes it takes: positional only,
// each a Value (as it is, or a copy of the variable a reference names, as the preparation for
// the type library makes) or a string where the parameter is a String, none required left out.
// False, having called nothing, for any other call.
bool CallDirectly(const DispatchMember& m, IUnknown* self, const DISPPARAMS& params, VARIANT* result,
                  EXCEPINFO* exception, HRESULT& status) {
  const size_t count = m.params.size();
  const size_t given = params.cArgs;
  if (params.cNamedArgs != 0 || given > count) return false;
  DispatchArguments args(count);
  for (size_t p = 0; p < count; ++p) {
    const DispatchParam& param = m.params[p];
    const VARIANT* arg = p < given ? &params.rgvarg[given - 1 - p] : nullptr;
    if (arg == nullptr && !param.optional) return false;
    if (param.type == (VT_BYREF | VT_VARIANT)) {
      if (arg == nullptr) {
        args[p] = host::MissingArgument();
      } else if (arg->vt == (VT_BYREF | VT_VARIANT)) {
        if (FAILED(VariantCopyInd(&args[p], host::Mutable(arg)))) return false;
      } else if ((arg->vt & VT_BYREF) != 0) {
        return false;
      } else {
        args.Borrow(p, arg);
      }
      continue;
    }
    // A String: left out (the empty string), a string, or a variable holding one.
    if (arg == nullptr || host::IsMissing(*arg)) {
      if (!param.optional) return false;
      args[p].vt = VT_BSTR;  // null: the empty string
    } else if (arg->vt == VT_BSTR) {
      args.Borrow(p, arg);
    } else if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal != nullptr && arg->pvarVal->vt == VT_BSTR) {
      if (FAILED(VariantCopyInd(&args[p], host::Mutable(arg)))) return false;
    } else {
      return false;
    }
  }
  // Invoke leaves the result of a member without one as the caller had it.
  if (m.result == VT_EMPTY) result = nullptr;
  if (result != nullptr) VariantInit(result);
  const HRESULT hr = m.call(self, args, result);
  status = S_OK;
  if (FAILED(hr)) {
    // Invoke hands back what the member left in its result, cleared: a value of the result's
    // type that holds nothing.
    if (result != nullptr && m.result != VT_VARIANT) result->vt = m.result;
    FillException(hr, exception);
    status = DISP_E_EXCEPTION;
  }
  return true;
}

// What dispatch needs of one interface, read from the type library once: its type information,
// the descriptions of its members and a table of the names that GetIDsOfNames answers.
class InterfaceInfo {
 public:
  // Reads the interface's type information from the library's type library.
  static HRESULT Build(REFIID iid, std::unique_ptr<InterfaceInfo>& built) {
    auto info = std::make_unique<InterfaceInfo>();
    HRESULT hr = ReadTypeInfo(iid, info->info_.Out());
    if (FAILED(hr)) return hr;
    const TypeAttr attr = TypeAttrOf(info->info_.Get());
    if (!attr) return E_FAIL;
    const DispatchInterface* table = DispatchTableOf(iid);
    info->funcs_.reserve(attr->cFuncs);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FuncDesc f = FuncDescOf(info->info_.Get(), i);
      if (!f) return E_FAIL;
      const DispatchMember* direct = nullptr;
      if (table != nullptr)
        for (const DispatchMember& m : table->members)
          if (m.id == f->memid && m.kind == static_cast<WORD>(f->invkind) && CalledDirectly(m)) direct = &m;
      info->funcs_.push_back({std::move(f), direct});
    }
    info->ReadNames();
    built = std::move(info);
    return S_OK;
  }

  ITypeInfo* Info() const noexcept { return info_.Get(); }

  // The type information of interface iid in the library's type library; for a dual interface
  // its function-table half, through which it is called.
  static HRESULT ReadTypeInfo(REFIID iid, ITypeInfo** typeInfo) {
    host::ComPtr<ITypeLib> typeLib;
    HRESULT hr = LoadKestrowTypeLib(typeLib.Out());
    if (FAILED(hr)) return hr;
    host::ComPtr<ITypeInfo> info;
    hr = typeLib->GetTypeInfoOfGuid(iid, info.Out());
    if (FAILED(hr)) return hr;
    const TypeAttr attr = TypeAttrOf(info.Get());
    if (!attr) return E_FAIL;
    if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0) {
      HREFTYPE ref = 0;
      hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
      if (FAILED(hr)) return hr;
      host::ComPtr<ITypeInfo> table;
      hr = info->GetRefTypeInfo(ref, table.Out());
      if (FAILED(hr)) return hr;
      info = table;
    }
    *typeInfo = info.Detach();
    return S_OK;
  }

  // The member identifier of name, when the table knows the name: a name of ASCII letters,
  // digits and underscores, compared without regard to case. False for any other name, which
  // only the type library can answer.
  bool FindName(const OLECHAR* name, DISPID& id) const noexcept {
    OLECHAR upper[kLongestName];
    size_t n = 0;
    for (; name[n] != 0; ++n) {
      if (n == kLongestName) return false;
      const OLECHAR c = Upper(name[n]);
      if (c == 0) return false;
      upper[n] = c;
    }
    const TextView key(upper, n);
    const auto found =
        std::lower_bound(names_.begin(), names_.end(), key, [](const Name& a, TextView b) { return a.upper < b; });
    if (found == names_.end() || found->upper != key) return false;
    id = found->id;
    return true;
  }

  // A member of the interface: its description, and its table entry when it is called directly.
  struct Member {
    FuncDesc desc;
    const DispatchMember* direct;
  };

  // The member that a call with these flags reaches, and the flags to call it with; nullptr when
  // none does (Invoke then reports the failure itself).
  const Member* Find(DISPID id, WORD& flags) const noexcept {
    return FindCalled(flags, [&](WORD kinds) { return Search(id, kinds); });
  }

 private:
  static constexpr size_t kLongestName = 64;

  struct Name {
    Text upper;
    DISPID id;
  };

  // The upper-case form of a character of a plain name; 0 for any other character.
  static OLECHAR Upper(OLECHAR c) noexcept {
    if (c >= u'a' && c <= u'z') return static_cast<OLECHAR>(c - (u'a' - u'A'));
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') return c;
    return 0;
  }

  const Member* Search(DISPID id, WORD flags) const noexcept {
    for (const Member& m : funcs_)
      if (m.desc->memid == id && (static_cast<WORD>(m.desc->invkind) & flags) != 0) return &m;
    return nullptr;
  }

  // The names of the members of the interface and of the interfaces it derives from, in the
  // order the type library searches them: the first member of a name is the one it answers.
  void ReadNames() {
    host::ComPtr<ITypeInfo> type = info_;
    for (int depth = 0; type && depth < 8; ++depth) {
      const TypeAttr attr = TypeAttrOf(type.Get());
      if (!attr) return;
      for (UINT i = 0; i < attr->cFuncs; ++i) {
        const FuncDesc f = FuncDescOf(type.Get(), i);
        if (!f) continue;
        host::Bstr name;
        UINT count = 0;
        if (FAILED(type->GetNames(f->memid, name.Out(), 1, &count)) || count == 0) continue;
        AddName(name.View(), f->memid);
      }
      if (attr->cImplTypes == 0) break;
      HREFTYPE ref = 0;
      host::ComPtr<ITypeInfo> base;
      if (FAILED(type->GetRefTypeOfImplType(0, &ref)) || FAILED(type->GetRefTypeInfo(ref, base.Out()))) break;
      type = base;
    }
    std::stable_sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) { return a.upper < b.upper; });
    names_.erase(
        std::unique(names_.begin(), names_.end(), [](const Name& a, const Name& b) { return a.upper == b.upper; }),
        names_.end());
  }

  void AddName(TextView name, DISPID id) {
    if (name.empty() || name.size() > kLongestName) return;
    Text upper;
    for (const OLECHAR c : name) {
      const OLECHAR u = Upper(c);
      if (u == 0) return;  // not a plain name: left to the type library
      upper.push_back(u);
    }
    names_.push_back({std::move(upper), id});
  }

  host::ComPtr<ITypeInfo> info_;
  std::vector<Member> funcs_;
  std::vector<Name> names_;  // sorted by upper, one entry a name
};

// The interface information built so far, one entry an interface, kept until the type library
// is released. A call finds its entry without a lock.
struct InfoCache {
  static constexpr size_t kEntries = 16;
  struct Entry {
    IID iid{};
    std::atomic<InterfaceInfo*> info{nullptr};
  };

  std::mutex lock;  // taken to add an entry, to build information and to release it
  std::atomic<size_t> used{0};
  Entry entries[kEntries];
};

InfoCache& Cache() noexcept {
  static InfoCache cache;
  return cache;
}

// The information of interface iid: the cached one, built on first use. Past the cache's room
// it is built for this call alone, into own.
HRESULT InfoOf(REFIID iid, const InterfaceInfo*& result, std::unique_ptr<InterfaceInfo>& own) noexcept {
  InfoCache& cache = Cache();
  const size_t used = cache.used.load(std::memory_order_acquire);
  for (size_t i = 0; i < used; ++i) {
    InfoCache::Entry& e = cache.entries[i];
    if (!IsEqualIID(e.iid, iid)) continue;
    if ((result = e.info.load(std::memory_order_acquire)) != nullptr) return S_OK;
    break;
  }
  try {
    std::lock_guard guard(cache.lock);
    InfoCache::Entry* entry = nullptr;
    const size_t now = cache.used.load(std::memory_order_relaxed);
    for (size_t i = 0; i < now && entry == nullptr; ++i)
      if (IsEqualIID(cache.entries[i].iid, iid)) entry = &cache.entries[i];
    if (entry == nullptr && now < InfoCache::kEntries) {
      entry = &cache.entries[now];
      entry->iid = iid;
      cache.used.store(now + 1, std::memory_order_release);
    }
    if (entry != nullptr && (result = entry->info.load(std::memory_order_acquire)) != nullptr) return S_OK;
    std::unique_ptr<InterfaceInfo> built;
    const HRESULT hr = InterfaceInfo::Build(iid, built);
    if (FAILED(hr)) return hr;
    result = built.get();
    if (entry != nullptr) {
      entry->info.store(built.release(), std::memory_order_release);
    } else {
      own = std::move(built);
    }
    return S_OK;
  } catch (...) {
    return host::StatusOfCurrentException();
  }
}

}  // namespace

HRESULT DispatchTypeInfoCount(UINT* count) noexcept {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo** typeInfo) noexcept {
  *typeInfo = nullptr;
  const InterfaceInfo* info = nullptr;
  std::unique_ptr<InterfaceInfo> own;
  const HRESULT hr = InfoOf(iid, info, own);
  if (FAILED(hr)) return hr;
  *typeInfo = info->Info();
  (*typeInfo)->AddRef();
  return S_OK;
}

HRESULT DispatchTypeInfo(REFIID iid, UINT index, ITypeInfo** typeInfo) noexcept {
  if (typeInfo == nullptr) return E_POINTER;
  *typeInfo = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return InterfaceTypeInfo(iid, typeInfo);
}

HRESULT DispatchIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) noexcept {
  const InterfaceInfo* info = nullptr;
  std::unique_ptr<InterfaceInfo> own;
  const HRESULT hr = InfoOf(iid, info, own);
  if (FAILED(hr)) return hr;
  // One member name, as scripts ask: from the table; anything else from the type library.
  if (count == 1 && names != nullptr && names[0] != nullptr && ids != nullptr && info->FindName(names[0], ids[0]))
    return S_OK;
  return info->Info()->GetIDsOfNames(names, count, ids);
}

namespace {

HRESULT Invoke(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
               EXCEPINFO* exception, UINT* argError, bool direct) noexcept {
  const InterfaceInfo* cached = nullptr;
  std::unique_ptr<InterfaceInfo> own;
  const HRESULT hr = InfoOf(iid, cached, own);
  if (FAILED(hr)) return hr;
  ITypeInfo* info = cached->Info();
  DISPPARAMS none{};
  params = CheckedParams(params, none);
  if (params == nullptr) return E_INVALIDARG;
  try {
    WORD callFlags = flags;
    const InterfaceInfo::Member* member = cached->Find(id, callFlags);
    if (member == nullptr) return info->Invoke(self, id, flags, params, result, exception, argError);
    if (member->direct != nullptr && direct) {
      HRESULT status = S_OK;
      if (CallDirectly(*member->direct, self, *params, result, exception, status)) return status;
    }
    PreparedArguments args;
    const HRESULT prepared = args.Prepare(info, *member->desc.Get(), *params);
    if (FAILED(prepared)) return prepared;
    return info->Invoke(self, id, callFlags, args.Params(), result, exception, argError);
  } catch (...) {
    return host::StatusOfCurrentException();
  }
}

}  // namespace

HRESULT DispatchInvoke(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* argError) noexcept {
  return Invoke(iid, self, id, flags, params, result, exception, argError, true);
}

HRESULT DispatchInvokeThroughTypeLib(REFIID iid, IUnknown* self, DISPID id, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) noexcept {
  return Invoke(iid, self, id, flags, params, result, exception, argError, false);
}

void ReleaseDispatchInfo() noexcept {
  InfoCache& cache = Cache();
  std::lock_guard guard(cache.lock);
  const size_t used = cache.used.load(std::memory_order_relaxed);
  for (size_t i = 0; i < used; ++i) delete cache.entries[i].info.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace kestrow::api
