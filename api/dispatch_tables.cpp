/*
 * Describes each interface as a constant table whose entries join a member's identifier, kind,
 * slot and parameter list to a small function that makes the real call. A caller finds the table
 * by IID, picks an entry by identifier and kind, fills a DispatchArguments in the entry's
 * parameter order and runs the entry's function. That function casts the object, reads the
 * arguments by position and, for a member with a result, goes through a Result helper that fills
 * the caller's VARIANT on success. The positions and accessors in a call must match the parameter
 * list beside it, because DispatchArguments reads VARIANT fields without looking at vt.
 */
#include "api/dispatch_tables.h"

namespace kestrow::api {

namespace {

// ---- Results: the member's out-parameter, stored into the caller's VARIANT ----

template <class F>
HRESULT ResultLong(VARIANT* r, F&& f) {
  // The member writes to a local, so a failed call leaves the caller's VARIANT as it was. A null r
  // means that the caller wants no result; the call is still made and the number is dropped.
  LONG v = 0;
  const HRESULT hr = f(&v);
  // SUCCEEDED also accepts codes such as S_FALSE, and hr goes back unchanged. The old content of r
  // is overwritten without being cleared, so the caller must pass a VARIANT that owns nothing;
  // CallDirectly runs VariantInit on it first.
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_I4;
    r->lVal = v;
  }
  return hr;
}

// T has to be named at the call, since only F can be deduced from the lambda. A VARIANT has no
// enum type of its own, so the value travels as VT_I4, which is also the result type that the
// table entries declare.
template <class T, class F>
HRESULT ResultEnum(VARIANT* r, F&& f) {
  T v{};
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_I4;
    r->lVal = static_cast<LONG>(v);
  }
  return hr;
}

template <class F>
HRESULT ResultShort(VARIANT* r, F&& f) {
  SHORT v = 0;
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_I2;
    r->iVal = v;
  }
  return hr;
}

template <class F>
HRESULT ResultBool(VARIANT* r, F&& f) {
  // VARIANT_BOOL is a 16-bit type whose true is -1, not 1. The member's value is stored as it
  // came, without being normalized.
  VARIANT_BOOL v = VARIANT_FALSE;
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_BOOL;
    r->boolVal = v;
  }
  return hr;
}

// On success the string passes to the caller's VARIANT, and the caller frees it, usually with
// VariantClear. Nothing is copied on the way.
template <class F>
HRESULT ResultString(VARIANT* r, F&& f) {
  BSTR v = nullptr;
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    r->vt = VT_BSTR;
    r->bstrVal = v;
  } else {
    // Reached when the call failed and also when it succeeded but r is null; without this the
    // string of an ignored result would leak. SysFreeString accepts null, so a member that set
    // nothing needs no test.
    SysFreeString(v);
  }
  return hr;
}

template <class F>
HRESULT ResultVariant(VARIANT* r, F&& f) {
  VARIANT v;
  // The member may fail before it writes anything, and VariantClear below would then read an
  // indeterminate vt.
  VariantInit(&v);
  const HRESULT hr = f(&v);
  // The assignment that follows is a bitwise copy that moves ownership: v must not be cleared
  // afterwards, or the caller would hold a freed string or a released object. Here the member
  // itself chooses the vt, so table entries declare plain VT_VARIANT.
  if (SUCCEEDED(hr) && r != nullptr) {
    *r = v;
  } else {
    VariantClear(&v);
  }
  return hr;
}

// The element type is given by the table entry and is not compared with the array the member
// returns, so the two must be kept in step by hand.
template <VARTYPE element, class F>
HRESULT ResultArray(VARIANT* r, F&& f) {
  SAFEARRAY* v = nullptr;
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    // For VT_BSTR this gives 0x2000 | 8 = 0x2008, an array of strings; for VT_VARIANT it gives
    // 0x200C. The array now belongs to the caller's VARIANT.
    r->vt = VT_ARRAY | element;
    r->parray = v;
  } else {
    SafeArrayDestroy(v);
  }
  return hr;
}

// An interface that derives from IDispatch arrives as an object; any other as IUnknown.
template <class Itf, class F>
HRESULT ResultObject(VARIANT* r, F&& f) {
  // The member returns a counted reference, which is handed on without AddRef or, when it isn't
  // stored, given up by Release below. A success that leaves v null still sets the type, so the
  // caller receives an object VARIANT holding no object.
  Itf* v = nullptr;
  const HRESULT hr = f(&v);
  if (SUCCEEDED(hr) && r != nullptr) {
    // The choice is made at compile time, and it must be: pdispVal can't take a pointer to an
    // interface that doesn't derive from IDispatch. IEnumVARIANT, for example, derives straight
    // from IUnknown and takes the second branch.
    if constexpr (std::is_base_of_v<IDispatch, Itf>) {
      r->vt = VT_DISPATCH;
      r->pdispVal = v;
    } else {
      r->vt = VT_UNKNOWN;
      r->punkVal = v;
    }
  } else if (v != nullptr) {
    v->Release();
  }
  return hr;
}

// ---- Parameters ----

DispatchParam Var(const OLECHAR* name) { return {name, VT_BYREF | VT_VARIANT}; }
// Optional but without a default: CallDirectly passes VT_ERROR with DISP_E_PARAMNOTFOUND when it
// is left out, which lets the member tell a missing argument from an Empty one.
DispatchParam OptVar(const OLECHAR* name) { return {name, VT_BYREF | VT_VARIANT, nullptr, true}; }
// The member receives the address of the VARIANT's bstrVal field, so the argument has to be a real
// VT_BSTR by the time the call is made.
DispatchParam Str(const OLECHAR* name) { return {name, VT_BYREF | VT_BSTR}; }
// When it is left out, CallDirectly passes a null BSTR, which counts as the empty string. It has
// no default, so hasDefault stays false and the member can still qualify for CalledDirectly.
DispatchParam OptStr(const OLECHAR* name) { return {name, VT_BYREF | VT_BSTR, nullptr, true}; }
// Enum parameters use this too; the call casts the number to the enum type without checking its
// range.
DispatchParam Long(const OLECHAR* name) { return {name, VT_I4}; }
// The two true values set optional and hasDefault, and value is what the member should see when
// the argument is left out. DispatchArguments knows nothing of defaults, so whoever prepares the
// arguments has to fill it in.
DispatchParam OptLong(const OLECHAR* name, LONG value) { return {name, VT_I4, nullptr, true, true, value}; }
DispatchParam Bool(const OLECHAR* name) { return {name, VT_BOOL}; }
// The default is a LONG but follows VARIANT_BOOL, so -1 means true and 0 means false:
// IgnoreDuplicates is on unless the caller says otherwise, and OverwriteExisting is off.
DispatchParam OptBool(const OLECHAR* name, LONG value) { return {name, VT_BOOL, nullptr, true, true, value}; }
// Only the address of iid is kept, so it must refer to something that lives as long as the table,
// as __uuidof and the IID_ constants do.
DispatchParam Object(const OLECHAR* name, const IID& iid) { return {name, VT_UNKNOWN, &iid}; }
DispatchParam OptObject(const OLECHAR* name, const IID& iid) { return {name, VT_UNKNOWN, &iid, true}; }
// The final true sets inOut. DispatchArguments::Array then hands the member the caller's own
// SAFEARRAY pointer by reference, so the member can change or replace the caller's array.
DispatchParam ArrayRef(const OLECHAR* name) {
  return {name, VT_BYREF | VT_ARRAY | VT_VARIANT, nullptr, false, false, 0, true};
}
// The unnamed new value of a property write.
constexpr const OLECHAR* kValue = nullptr;

// These four kinds are single bits with the same values as INVOKEKIND, which is why
// InterfaceInfo::Build can compare a member's kind directly with the invkind of the type library.
constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kLet = DISPATCH_PROPERTYPUT;
constexpr WORD kSet = DISPATCH_PROPERTYPUTREF;

// The lambda captures nothing, so it converts to the plain function pointer DispatchCall, and its
// noexcept is part of that type: an exception that leaves body ends the process. The static_cast
// makes no query, so o must already be this object's Itf pointer, seen as IUnknown. The unused
// marks are needed because a call such as Clear touches neither args nor result.
#define KESTROW_CALL(Itf, body)                                           \
  [](IUnknown* o, DispatchArguments& a, VARIANT* r) noexcept -> HRESULT { \
    [[maybe_unused]] Itf* self = static_cast<Itf*>(o);                    \
    [[maybe_unused]] DispatchArguments& args = a;                         \
    [[maybe_unused]] VARIANT* result = r;                                 \
    return body;                                                          \
  }

// ---- _CKestrow ----

#define K(body) KESTROW_CALL(_CKestrow, body)
// A property's read and write share one identifier, so a lookup needs the kind as well: identifier
// 0 matches Item as kGet, kSet and kLet. That identifier is DISPID_VALUE, the default member,
// which is how c(1) reaches Item. In an indexed write the new value comes last, so put_Key takes
// the index from argument 0 and the string from argument 1. NewEnum uses the reserved
// DISPID_NEWENUM, which For Each asks for.
const DispatchMember kKestrowMembers[] = {
    {OLESTR("MatchCase"),
     0x6803000c,
     kGet,
     19,
     {},
     VT_BOOL,
     nullptr,
     K(ResultBool(result, [&](VARIANT_BOOL* v) { return self->get_MatchCase(v); }))},
    {OLESTR("MatchCase"),
     0x6803000c,
     kLet,
     20,
     {Bool(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->put_MatchCase(args.Bool(0)))},
    {OLESTR("EnumDirection"),
     0x6803000b,
     kGet,
     21,
     {},
     VT_I4,
     nullptr,
     K(ResultEnum<CollectionEnumDirection>(result,
                                           [&](CollectionEnumDirection* v) { return self->get_EnumDirection(v); }))},
    {OLESTR("EnumDirection"),
     0x6803000b,
     kLet,
     22,
     {Long(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->put_EnumDirection(static_cast<CollectionEnumDirection>(args.Long(0))))},
    {OLESTR("Clone"),
     0x6003000f,
     kMethod,
     23,
     {},
     VT_UNKNOWN,
     &__uuidof(_CKestrow),
     K(ResultObject<_CKestrow>(result, [&](_CKestrow** v) { return self->Clone(v); }))},
    {OLESTR("Find"),
     0x60030012,
     kMethod,
     24,
     {Str(OLESTR("FindLike")), OptLong(OLESTR("Compare"), 0)},
     VT_UNKNOWN,
     &__uuidof(_CKestrow),
     K(ResultObject<_CKestrow>(
         result,
         [&](_CKestrow** v) { return self->Find(args.Str(0), static_cast<VbCompareMethod>(args.Long(1)), v); }))},
    {OLESTR("FindItems"),
     0x60030013,
     kMethod,
     25,
     {ArrayRef(OLESTR("FindParams"))},
     VT_UNKNOWN,
     &__uuidof(_CKestrow),
     K(ResultObject<_CKestrow>(result, [&](_CKestrow** v) { return self->FindItems(args.Array(0), v); }))},
    {OLESTR("Add"),
     0x60030017,
     kMethod,
     26,
     {Var(OLESTR("Value")), OptVar(OLESTR("Key")), OptStr(OLESTR("Tag")), OptVar(OLESTR("Before")),
      OptVar(OLESTR("After"))},
     VT_EMPTY,
     nullptr,
     K(self->Add(args.Var(0), args.Var(1), args.Str(2), args.Var(3), args.Var(4)))},
    {OLESTR("Clear"), 0x60030018, kMethod, 27, {}, VT_EMPTY, nullptr, K(self->Clear())},
    {OLESTR("Count"),
     0x68030009,
     kGet,
     28,
     {},
     VT_I4,
     nullptr,
     K(ResultLong(result, [&](LONG* v) { return self->get_Count(v); }))},
    {OLESTR("Exists"),
     0x60030019,
     kMethod,
     29,
     {Var(OLESTR("Index"))},
     VT_BOOL,
     nullptr,
     K(ResultBool(result, [&](VARIANT_BOOL* v) { return self->Exists(args.Var(0), v); }))},
    {OLESTR("Index"),
     0x68030008,
     kGet,
     30,
     {Str(OLESTR("Key"))},
     VT_I4,
     nullptr,
     K(ResultLong(result, [&](LONG* v) { return self->get_Index(args.Str(0), v); }))},
    {OLESTR("Item"),
     0,
     kGet,
     31,
     {Var(OLESTR("Index"))},
     VT_VARIANT,
     nullptr,
     K(ResultVariant(result, [&](VARIANT* v) { return self->get_Item(args.Var(0), v); }))},
    {OLESTR("Item"),
     0,
     kSet,
     32,
     {Var(OLESTR("Index")), Var(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->putref_Item(args.Var(0), args.Var(1)))},
    {OLESTR("Item"),
     0,
     kLet,
     33,
     {Var(OLESTR("Index")), Var(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->put_Item(args.Var(0), args.Var(1)))},
    {OLESTR("Items"),
     0x6003001b,
     kMethod,
     34,
     {},
     VT_ARRAY | VT_VARIANT,
     nullptr,
     K(ResultArray<VT_VARIANT>(result, [&](SAFEARRAY** v) { return self->Items(v); }))},
    {OLESTR("Key"),
     0x68030007,
     kLet,
     35,
     {Var(OLESTR("Index")), Str(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->put_Key(args.Var(0), args.Str(1)))},
    {OLESTR("Key"),
     0x68030007,
     kGet,
     36,
     {Var(OLESTR("Index"))},
     VT_BSTR,
     nullptr,
     K(ResultString(result, [&](BSTR* v) { return self->get_Key(args.Var(0), v); }))},
    {OLESTR("Keys"),
     0x6003001c,
     kMethod,
     37,
     {},
     VT_ARRAY | VT_BSTR,
     nullptr,
     K(ResultArray<VT_BSTR>(result, [&](SAFEARRAY** v) { return self->Keys(v); }))},
    {OLESTR("Load"),
     0x6003001e,
     kMethod,
     38,
     {Str(OLESTR("FileName")), OptBool(OLESTR("IgnoreDuplicates"), -1),
      OptObject(OLESTR("ColSite"), __uuidof(IKestrowSite))},
     VT_EMPTY,
     nullptr,
     K(self->Load(args.Str(0), args.Bool(1), args.Object<IKestrowSite>(2)))},
    {OLESTR("Move"),
     0x60030020,
     kMethod,
     39,
     {Var(OLESTR("Index")), OptVar(OLESTR("Before")), OptVar(OLESTR("After"))},
     VT_EMPTY,
     nullptr,
     K(self->Move(args.Var(0), args.Var(1), args.Var(2)))},
    {OLESTR("NewEnum"),
     DISPID_NEWENUM,
     kMethod,
     40,
     {},
     VT_UNKNOWN,
     &IID_IEnumVARIANT,
     K(ResultObject<IEnumVARIANT>(result, [&](IEnumVARIANT** v) { return self->NewEnum(v); })),
     true},
    {OLESTR("Remove"),
     0x60030021,
     kMethod,
     41,
     {Var(OLESTR("Index"))},
     VT_EMPTY,
     nullptr,
     K(self->Remove(args.Var(0)))},
    {OLESTR("Save"),
     0x60030023,
     kMethod,
     42,
     {Str(OLESTR("FileName")), OptBool(OLESTR("OverwriteExisting"), 0)},
     VT_EMPTY,
     nullptr,
     K(self->Save(args.Str(0), args.Bool(1)))},
    {OLESTR("Sort"),
     0x60030024,
     kMethod,
     43,
     {OptLong(OLESTR("SortType"), 1)},
     VT_EMPTY,
     nullptr,
     K(self->Sort(static_cast<CollectionEnumSort>(args.Long(0))))},
    {OLESTR("Tag"),
     0x68030005,
     kLet,
     44,
     {Var(OLESTR("Index")), Str(kValue)},
     VT_EMPTY,
     nullptr,
     K(self->put_Tag(args.Var(0), args.Str(1)))},
    {OLESTR("Tag"),
     0x68030005,
     kGet,
     45,
     {Var(OLESTR("Index"))},
     VT_BSTR,
     nullptr,
     K(ResultString(result, [&](BSTR* v) { return self->get_Tag(args.Var(0), v); }))},
};
#undef K

// ---- _CCollectionString ----

#define CS(body) KESTROW_CALL(_CCollectionString, body)
// Values are strings here, so Add and the Item write read the value with args.Str, Item is read as
// a BSTR, and Item has no kSet entry. Identifiers differ from those of _CKestrow for the same
// name: Count is 0x68030008 here and 0x68030009 there. An identifier therefore means something
// only together with its interface.
const DispatchMember kCollectionStringMembers[] = {
    {OLESTR("Move"),
     0x60030014,
     kMethod,
     22,
     {Var(OLESTR("Index")), OptVar(OLESTR("Before")), OptVar(OLESTR("After"))},
     VT_EMPTY,
     nullptr,
     CS(self->Move(args.Var(0), args.Var(1), args.Var(2)))},
    {OLESTR("MatchCase"),
     0x68030013,
     kGet,
     23,
     {},
     VT_BOOL,
     nullptr,
     CS(ResultBool(result, [&](VARIANT_BOOL* v) { return self->get_MatchCase(v); }))},
    {OLESTR("MatchCase"),
     0x68030013,
     kLet,
     24,
     {Bool(kValue)},
     VT_EMPTY,
     nullptr,
     CS(self->put_MatchCase(args.Bool(0)))},
    {OLESTR("Save"),
     0x60030017,
     kMethod,
     25,
     {Str(OLESTR("FileName")), OptBool(OLESTR("OverwriteExisting"), 0)},
     VT_EMPTY,
     nullptr,
     CS(self->Save(args.Str(0), args.Bool(1)))},
    {OLESTR("Load"),
     0x60030018,
     kMethod,
     26,
     {Str(OLESTR("FileName")), OptBool(OLESTR("IgnoreDuplicates"), -1)},
     VT_EMPTY,
     nullptr,
     CS(self->Load(args.Str(0), args.Bool(1)))},
    {OLESTR("Tag"),
     0x68030012,
     kGet,
     27,
     {Var(OLESTR("Index"))},
     VT_BSTR,
     nullptr,
     CS(ResultString(result, [&](BSTR* v) { return self->get_Tag(args.Var(0), v); }))},
    {OLESTR("Tag"),
     0x68030012,
     kLet,
     28,
     {Var(OLESTR("Index")), Str(kValue)},
     VT_EMPTY,
     nullptr,
     CS(self->put_Tag(args.Var(0), args.Str(1)))},
    {OLESTR("Sort"),
     0x6003001f,
     kMethod,
     29,
     {OptLong(OLESTR("SortType"), 1)},
     VT_EMPTY,
     nullptr,
     CS(self->Sort(static_cast<CollectionEnumSort>(args.Long(0))))},
    {OLESTR("EnumDirection"),
     0x6803000a,
     kGet,
     30,
     {},
     VT_I4,
     nullptr,
     CS(ResultEnum<CollectionEnumDirection>(result,
                                            [&](CollectionEnumDirection* v) { return self->get_EnumDirection(v); }))},
    {OLESTR("EnumDirection"),
     0x6803000a,
     kLet,
     31,
     {Long(kValue)},
     VT_EMPTY,
     nullptr,
     CS(self->put_EnumDirection(static_cast<CollectionEnumDirection>(args.Long(0))))},
    {OLESTR("Clone"),
     0x60030020,
     kMethod,
     32,
     {},
     VT_UNKNOWN,
     &__uuidof(_CCollectionString),
     CS(ResultObject<_CCollectionString>(result, [&](_CCollectionString** v) { return self->Clone(v); }))},
    {OLESTR("Add"),
     0x60030026,
     kMethod,
     33,
     {Str(OLESTR("Value")), OptVar(OLESTR("Key")), OptStr(OLESTR("Tag")), OptVar(OLESTR("Before")),
      OptVar(OLESTR("After"))},
     VT_EMPTY,
     nullptr,
     CS(self->Add(args.Str(0), args.Var(1), args.Str(2), args.Var(3), args.Var(4)))},
    {OLESTR("Clear"), 0x60030027, kMethod, 34, {}, VT_EMPTY, nullptr, CS(self->Clear())},
    {OLESTR("Count"),
     0x68030008,
     kGet,
     35,
     {},
     VT_I4,
     nullptr,
     CS(ResultLong(result, [&](LONG* v) { return self->get_Count(v); }))},
    {OLESTR("Exists"),
     0x60030028,
     kMethod,
     36,
     {Var(OLESTR("Index"))},
     VT_BOOL,
     nullptr,
     CS(ResultBool(result, [&](VARIANT_BOOL* v) { return self->Exists(args.Var(0), v); }))},
    {OLESTR("Index"),
     0x68030007,
     kGet,
     37,
     {Str(OLESTR("Key"))},
     VT_I4,
     nullptr,
     CS(ResultLong(result, [&](LONG* v) { return self->get_Index(args.Str(0), v); }))},
    {OLESTR("Item"),
     0,
     kGet,
     38,
     {Var(OLESTR("Index"))},
     VT_BSTR,
     nullptr,
     CS(ResultString(result, [&](BSTR* v) { return self->get_Item(args.Var(0), v); }))},
    {OLESTR("Item"),
     0,
     kLet,
     39,
     {Var(OLESTR("Index")), Str(kValue)},
     VT_EMPTY,
     nullptr,
     CS(self->put_Item(args.Var(0), args.Str(1)))},
    {OLESTR("Items"),
     0x6003002a,
     kMethod,
     40,
     {},
     VT_ARRAY | VT_BSTR,
     nullptr,
     CS(ResultArray<VT_BSTR>(result, [&](SAFEARRAY** v) { return self->Items(v); }))},
    {OLESTR("Find"),
     0x6003002b,
     kMethod,
     41,
     {Str(OLESTR("FindLike")), OptLong(OLESTR("Compare"), 0)},
     VT_UNKNOWN,
     &__uuidof(_CCollectionString),
     CS(ResultObject<_CCollectionString>(result,
                                         [&](_CCollectionString** v) {
                                           // Long(1) reads the field as it stands, so the default
                                           // of 0 for Compare must already be in the arguments.
                                           // The collection returned through v carries a
                                           // reference, which ResultObject passes on to the
                                           // caller.
                                           return self->Find(args.Str(0), static_cast<VbCompareMethod>(args.Long(1)),
                                                             v);
                                         }))},
    {OLESTR("Key"),
     0x68030006,
     kLet,
     42,
     {Var(OLESTR("Index")), Str(kValue)},
     VT_EMPTY,
     nullptr,
     CS(self->put_Key(args.Var(0), args.Str(1)))},
    {OLESTR("Key"),
     0x68030006,
     kGet,
     43,
     {Var(OLESTR("Index"))},
     VT_BSTR,
     nullptr,
     CS(ResultString(result, [&](BSTR* v) { return self->get_Key(args.Var(0), v); }))},
    {OLESTR("Keys"),
     0x6003002c,
     kMethod,
     44,
     {},
     VT_ARRAY | VT_BSTR,
     nullptr,
     CS(ResultArray<VT_BSTR>(result, [&](SAFEARRAY** v) { return self->Keys(v); }))},
    {OLESTR("NewEnum"),
     DISPID_NEWENUM,
     kMethod,
     45,
     {},
     VT_UNKNOWN,
     &IID_IEnumVARIANT,
     CS(ResultObject<IEnumVARIANT>(result, [&](IEnumVARIANT** v) { return self->NewEnum(v); })),
     true},
    {OLESTR("Remove"),
     0x6003002e,
     kMethod,
     46,
     {Var(OLESTR("Index"))},
     VT_EMPTY,
     nullptr,
     CS(self->Remove(args.Var(0)))},
};
#undef CS

// ---- IVBCollection ----

#define C(body) KESTROW_CALL(IVBCollection, body)
// Item and Count are methods here, not property reads, so a lookup has to ask for kMethod. Add has
// no tag, which puts Before and After at positions 2 and 3 rather than 3 and 4. NewEnum hands out
// a plain IUnknown, and the caller has to query it for IEnumVARIANT.
const DispatchMember kCollectionMembers[] = {
    {OLESTR("Item"),
     0,
     kMethod,
     7,
     {Var(OLESTR("Index"))},
     VT_VARIANT,
     nullptr,
     C(ResultVariant(result, [&](VARIANT* v) { return self->Item(args.Var(0), v); }))},
    {OLESTR("Add"),
     1,
     kMethod,
     8,
     {Var(OLESTR("Item")), OptVar(OLESTR("Key")), OptVar(OLESTR("Before")), OptVar(OLESTR("After"))},
     VT_EMPTY,
     nullptr,
     C(self->Add(args.Var(0), args.Var(1), args.Var(2), args.Var(3)))},
    {OLESTR("Count"),
     2,
     kMethod,
     9,
     {},
     VT_I4,
     nullptr,
     C(ResultLong(result, [&](LONG* v) { return self->Count(v); }))},
    {OLESTR("Remove"), 3, kMethod, 10, {Var(OLESTR("Index"))}, VT_EMPTY, nullptr, C(self->Remove(args.Var(0)))},
    {OLESTR("NewEnum"),
     DISPID_NEWENUM,
     kMethod,
     11,
     {},
     VT_UNKNOWN,
     &IID_IUnknown,
     C(ResultObject<IUnknown>(result, [&](IUnknown** v) { return self->NewEnum(v); }))},
};
#undef C

// ---- IKestrow_VB5 ----

#define V(body) KESTROW_CALL(IKestrow_VB5, body)
// These Items and Keys return a whole VARIANT where the other interfaces return a SAFEARRAY. They
// need ResultVariant, which keeps whatever type the member put there.
const DispatchMember kVb5Members[] = {
    {OLESTR("Items"),
     0x60020002,
     kMethod,
     7,
     {},
     VT_VARIANT,
     nullptr,
     V(ResultVariant(result, [&](VARIANT* v) { return self->Items(v); }))},
    {OLESTR("Keys"),
     0x60020003,
     kMethod,
     8,
     {},
     VT_VARIANT,
     nullptr,
     V(ResultVariant(result, [&](VARIANT* v) { return self->Keys(v); }))},
};
#undef V

// ---- IKestrowSettings ----

#define S(body) KESTROW_CALL(IKestrowSettings, body)
// One use makes two table entries, which is why the text contains an inner "}, {" and has no outer
// braces. For HashSize with slots 12 and 13, put_HashSize gets slot 12 and get_HashSize gets slot
// 13, both under identifier 0x60020005. S is expanded where the macro is used, so it must stay
// defined until the table ends.
#define KESTROW_SETTING_MEMBERS(Name, id, letSlot, getSlot)                                                   \
  {OLESTR(#Name), id, kLet, letSlot, {Long(kValue)}, VT_EMPTY, nullptr, S(self->put_##Name(args.Long(0)))}, { \
    OLESTR(#Name), id, kGet, getSlot, {}, VT_I4, nullptr,                                                     \
        S(ResultLong(result, [&](LONG* v) { return self->get_##Name(v); }))                                   \
  }
// Each size of ChangeSettings defaults to -1, so the member is always called with five numbers, in
// the order listed. ItemInitialSize is written out by hand because its read comes before its
// write, at slots 16 and 17, while the macro puts the write first.
const DispatchMember kSettingsMembers[] = {
    {OLESTR("ChangeSettings"),
     0x60020000,
     kMethod,
     7,
     {OptLong(OLESTR("HashSize"), -1), OptLong(OLESTR("HashLookupInitialSize"), -1),
      OptLong(OLESTR("HashLookupChunkSize"), -1), OptLong(OLESTR("ItemInitialSize"), -1),
      OptLong(OLESTR("ItemChunkSize"), -1)},
     VT_EMPTY,
     nullptr,
     S(self->ChangeSettings(args.Long(0), args.Long(1), args.Long(2), args.Long(3), args.Long(4)))},
    KESTROW_SETTING_MEMBERS(HashLookupChunkSize, 0x60020001, 8, 9),
    KESTROW_SETTING_MEMBERS(HashLookupInitialSize, 0x60020003, 10, 11),
    KESTROW_SETTING_MEMBERS(HashSize, 0x60020005, 12, 13),
    KESTROW_SETTING_MEMBERS(ItemChunkSize, 0x60020007, 14, 15),
    {OLESTR("ItemInitialSize"),
     0x60020009,
     kGet,
     16,
     {},
     VT_I4,
     nullptr,
     S(ResultLong(result, [&](LONG* v) { return self->get_ItemInitialSize(v); }))},
    {OLESTR("ItemInitialSize"),
     0x60020009,
     kLet,
     17,
     {Long(kValue)},
     VT_EMPTY,
     nullptr,
     S(self->put_ItemInitialSize(args.Long(0)))},
};
#undef KESTROW_SETTING_MEMBERS
#undef S

// ---- _GCasts ----

#define G(body) KESTROW_CALL(_GCasts, body)
// Itf serves as the parameter's IID, the result's IID and the type of the cast, which keeps the
// three in agreement. args.Object casts without a query, so whoever prepares the arguments must
// first have obtained the pointer for exactly that IID.
#define KESTROW_CAST_MEMBER(Name, Itf, param, id, slot)                                                   \
  {                                                                                                       \
    OLESTR(#Name), id, kMethod, slot, {Object(OLESTR(param), __uuidof(Itf))}, VT_UNKNOWN, &__uuidof(Itf), \
        G(ResultObject<Itf>(result, [&](Itf** v) { return self->Name(args.Object<Itf>(0), v); }))         \
  }
// Member name and interface are separate macro arguments because they can differ: Collection takes
// and returns an IVBCollection. IKestrowItem and IKestrowSite occur as parameter types but have no
// table of their own, so DispatchTableOf gives nullptr for them.
const DispatchMember kCastsMembers[] = {
    KESTROW_CAST_MEMBER(CKestrow, _CKestrow, "Kestrow", 0x60030000, 7),
    KESTROW_CAST_MEMBER(CCollectionString, _CCollectionString, "Kestrow", 0x60030001, 8),
    KESTROW_CAST_MEMBER(Collection, IVBCollection, "Kestrow", 0x60030002, 9),
    KESTROW_CAST_MEMBER(IKestrow_VB5, IKestrow_VB5, "Kestrow", 0x60030003, 10),
    KESTROW_CAST_MEMBER(IKestrowItem, IKestrowItem, "ColItem", 0x60030004, 11),
    KESTROW_CAST_MEMBER(IKestrowSettings, IKestrowSettings, "Kestrow", 0x60030005, 12),
    KESTROW_CAST_MEMBER(IKestrowSite, IKestrowSite, "ColSite", 0x60030006, 13),
};
#undef KESTROW_CAST_MEMBER
#undef G
#undef KESTROW_CALL

// A new member table has to be added here, or no lookup will find it. The spans only refer to the
// arrays above. Those arrays hold vectors that are filled during static initialization, so a
// static initializer in another source file must not rely on them.
const DispatchInterface kTables[] = {
    {&__uuidof(_CKestrow), kKestrowMembers},         {&__uuidof(_CCollectionString), kCollectionStringMembers},
    {&__uuidof(IVBCollection), kCollectionMembers},  {&__uuidof(IKestrow_VB5), kVb5Members},
    {&__uuidof(IKestrowSettings), kSettingsMembers}, {&__uuidof(_GCasts), kCastsMembers},
};

}  // namespace

// IIDs are compared by value, as the caller's iid is usually a different object from the one in
// the table. The result points to static data: it stays valid while the module is loaded and must
// not be freed.
const DispatchInterface* DispatchTableOf(REFIID iid) noexcept {
  // The loop variable has to be a reference, because its address is returned; the address of a
  // copy would dangle.
  for (const DispatchInterface& t : kTables)
    if (IsEqualIID(*t.iid, iid)) return &t;
  // Having no table is an ordinary answer, not an error: InterfaceInfo::Build then marks no member
  // for direct calls and leaves them all to the type library.
  return nullptr;
}

// The span is a view of kTables, not a copy, and lists the tables in the order they have there.
std::span<const DispatchInterface> DispatchTables() noexcept { return kTables; }

}  // namespace kestrow::api
