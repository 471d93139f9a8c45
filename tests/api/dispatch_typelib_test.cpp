// The Windows dispatcher calls the members scripts use most directly; here every such call, in
// the argument shapes clients pass and in some they should not, is made both ways, directly and
// through ITypeInfo::Invoke, on two collections built alike, and everything a client can see
// must come out the same: the status, the result, the EXCEPINFO, the error information left
// for the thread, the argument in error, the variables passed by reference and the collection.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/com/module.h"
#include "api/dispatch/dispatch.h"
#include "api/dispatch/dispatch_tables.h"
#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"

namespace kestrow::api {
namespace {

using host::ComPtr;
using host::Variant;

// Makes each listed call by two routes, DispatchInvoke and DispatchInvokeThroughTypeLib, and
// compares the outcomes as text. CallsOf builds the list for one interface, Filled makes a
// collection with three items, Outcome performs one call and writes down what came back, and
// Contents writes down the store. ExpectBothWaysAlike joins them and takes two new objects for
// every comparison, so an Add or Remove cannot disturb the next one. A difference is noticed only
// if Show, Outcome or Contents puts it into the text.
std::string Utf8(BSTR s) { return s == nullptr ? "<null>" : ToUtf8(host::Bstr::View(s)); }

// A value as text with its type, for comparing outcomes.
std::string Show(const VARIANT& v) {
  // The type number leads, so a Long 2 and a String "2" stay apart: "3:2" against "8:2".
  std::string out = std::to_string(v.vt) + ":";
  Variant text;
  // The two routes run on separate objects, whose addresses differ anyway, so only null or not
  // null can be compared.
  if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) return out + (v.punkVal == nullptr ? "nothing" : "object");
  if (v.vt == VT_ERROR) return out + std::to_string(v.scode);
  // VARIANT_ALPHABOOL turns a Boolean into a word instead of -1 or 0.
  if (SUCCEEDED(VariantChangeType(text.Out(), host::Mutable(&v), VARIANT_ALPHABOOL, VT_BSTR)))
    return out + Utf8(text->bstrVal);
  // A value that has no text form keeps just its type; Null comes out as "1:?".
  return out + "?";
}

// One argument as a client passes it.
struct Arg {
  // Outcome turns the kinds into VARIANTs: a plain copy, VT_BYREF | VT_VARIANT, VT_BYREF | VT_I4,
  // and VT_ERROR with DISP_E_PARAMNOTFOUND. For kMissing the value is not read.
  enum Kind { kValue, kReference, kLongReference, kMissing } kind;
  Variant value;
};
Arg Val(Variant v) { return {Arg::kValue, std::move(v)}; }
// A script variable.
Arg Ref(Variant v) { return {Arg::kReference, std::move(v)}; }
// A Long variable passed by reference, as compiled clients pass one.
Arg LongRef(LONG n) { return {Arg::kLongReference, Variant::Long(n)}; }
// Holds the place of an omitted optional argument, so that later ones keep their positions.
Arg Missing() { return {Arg::kMissing, Variant()}; }
Variant S(const char* utf8) { return Variant::String(FromUtf8(utf8)); }
Variant L(int32_t n) { return Variant::Long(n); }

struct Call {
  const char* what;
  // Borrowed: CallsOf stores the address of its own reference parameter, so the IID given to it
  // must outlive the list.
  const IID* iid;
  DISPID id;
  WORD flags;
  std::vector<Arg> args;
  bool named = false;  // the last argument passed as named argument 0
};

// Everything a client sees of one call.
std::string Outcome(bool direct, IUnknown* object, const Call& call, bool wantResult, bool wantException) {
  ComPtr<IUnknown> self;
  // The call goes to the pointer of the interface under test, which need not be the object's
  // default one.
  EXPECT_EQ(object->QueryInterface(*call.iid, self.OutVoid()), S_OK);
  std::vector<Variant> variables;  // what the references point at
  // The VARIANTs keep pointers to elements of variables and longs. Room for every argument is
  // reserved first, because a reallocation during the loop would leave those pointers dangling.
  variables.reserve(call.args.size());
  std::vector<LONG> longs;
  longs.reserve(call.args.size());
  std::vector<VARIANT> given;
  for (const Arg& a : call.args) {
    VARIANT v;
    VariantInit(&v);
    if (a.kind == Arg::kReference) {
      // A copy, so whatever the call writes through the reference stays out of the shared list and
      // the second route starts from the same value.
      variables.push_back(a.value);
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = variables.back().Get();
    } else if (a.kind == Arg::kLongReference) {
      longs.push_back(a.value->lVal);
      v.vt = VT_BYREF | VT_I4;
      v.plVal = &longs.back();
    } else if (a.kind == Arg::kMissing) {
      v.vt = VT_ERROR;
      v.scode = DISP_E_PARAMNOTFOUND;
    } else {
      v = *a.value.Get();  // borrowed: the call only reads it
    }
    given.push_back(v);
  }
  std::vector<VARIANT> reversed(given.rbegin(), given.rend());
  // One name applies to slot 0 of the reversed array, the last source argument, and assigns it to
  // parameter 0.
  DISPID name = 0;
  DISPPARAMS params{reversed.data(), call.named ? &name : nullptr, static_cast<UINT>(reversed.size()),
                    call.named ? 1u : 0u};
  // If the call leaves the result alone, "3:-7" appears in the text, which tells an untouched
  // result from a cleared one.
  Variant result = L(-7);  // what a careless caller leaves in it
  EXCEPINFO exception{};
  // Recognizable starting values: a field the call does not fill shows up as 77, or as 4660 for
  // scode, and argError as 99.
  exception.wCode = 77;
  exception.scode = 0x1234;
  UINT argError = 99;
  // Drops error information left on the thread by an earlier call, which would otherwise be
  // reported as this one's.
  SetErrorInfo(0, nullptr);
  const auto invoke = direct ? DispatchInvoke : DispatchInvokeThroughTypeLib;
  const HRESULT hr = invoke(*call.iid, self.Get(), call.id, call.flags, &params, wantResult ? result.Get() : nullptr,
                            wantException ? &exception : nullptr, &argError);
  std::string out = "status " + std::to_string(hr) + "; argError " + std::to_string(argError);
  if (wantResult) out += "; result " + Show(*result.Get());
  if (wantException) {
    out += "; exception " + std::to_string(exception.wCode) + " " + std::to_string(exception.scode) + " " +
           Utf8(exception.bstrSource) + " | " + Utf8(exception.bstrDescription) + " | " + Utf8(exception.bstrHelpFile) +
           " " + std::to_string(exception.dwHelpContext) + " " +
           (exception.pfnDeferredFillIn != nullptr ? "deferred" : "");
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it there; with none set it
  // returns S_FALSE and nothing is added to the text.
  if (GetErrorInfo(0, info.Out()) == S_OK && info) {
    host::Bstr source, description;
    info->GetSource(source.Out());
    info->GetDescription(description.Out());
    out += "; error info left: " + Utf8(source.Get()) + " | " + Utf8(description.Get());
  }
  // Printed after the call, so a write through a reference becomes visible.
  for (const Variant& v : variables) out += "; variable " + Show(*v.Get());
  for (const LONG n : longs) out += "; Long variable " + std::to_string(n);
  return out;
}

// Values, keys and tags in order, as text.
template <class Object>
std::string Contents(Object& object) {
  std::string out = std::to_string(object.Store().Count()) + ":";
  object.Store().VisitInOrder([&](int32_t, const auto& item) {
    // The two collection classes store different value types, Bstr or Variant, and the branch is
    // chosen at compile time because Utf8 and Show take different arguments.
    if constexpr (std::is_same_v<std::decay_t<decltype(item.value)>, host::Bstr>) {
      out += " " + Utf8(item.value.Get());
    } else {
      out += " " + Show(*item.value.Get());
    }
    out += "/" + Utf8(item.key.Get()) + "/" + Utf8(item.tag.Get());
  });
  // The answer of CheckInvariants joins the text, so it too must come out alike for both stores.
  return out + " " + object.Store().CheckInvariants();
}

DISPID IdOf(const IID& iid, const char* name, WORD kind) {
  // The kind takes part in the match because a property can have separate entries for reading and
  // writing under one name. Unlike GetIDsOfNames, this comparison respects case.
  for (const DispatchMember& m : DispatchTableOf(iid)->members)
    if (ToUtf8(m.name) == name && (m.kind & kind) != 0) return m.id;
  // Records a failure without stopping; the calls that use the name then run with DISPID_UNKNOWN.
  ADD_FAILURE() << name;
  return DISPID_UNKNOWN;
}

// The calls of the members called directly on one interface.
std::vector<Call> CallsOf(const IID& iid) {
  // Script sends both flags when it reads a value, since c(x) may be a method or a property.
  // Single-flag variants are listed separately.
  const WORD get = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // The labels of the shared Add calls follow the order value, key, tag, before, after.
  // IVBCollection has no tag, so there a fourth argument lands in a different parameter, and both
  // routes must still agree.
  const bool host = IsEqualIID(iid, __uuidof(IVBCollection));
  const DISPID item = IdOf(iid, "Item", get), add = IdOf(iid, "Add", DISPATCH_METHOD),
               remove = IdOf(iid, "Remove", DISPATCH_METHOD), count = IdOf(iid, "Count", get);
  // A null object pointer, passed as the Nothing argument.
  Variant object = Variant::Object(nullptr);
  std::vector<Call> calls = {
      {"Item by key", &iid, item, get, {Val(S("k2"))}},
      {"Item by key, in another case, as a property", &iid, item, DISPATCH_PROPERTYGET, {Val(S("K2"))}},
      {"Item by key, as a method", &iid, item, DISPATCH_METHOD, {Val(S("k1"))}},
      {"Item by a variable holding a key", &iid, item, get, {Ref(S("k3"))}},
      {"Item by position", &iid, item, get, {Val(L(2))}},
      {"Item by an Integer position", &iid, item, get, {Val(Variant::Integer(3))}},
      {"Item by a variable holding a position", &iid, item, get, {Ref(L(1))}},
      {"Item by a Double position", &iid, item, get, {Val(Variant::Double(2.5))}},
      {"Item by a numeric string", &iid, item, get, {Val(S("2"))}},
      {"Item by a missing key", &iid, item, get, {Val(S("none"))}},
      {"Item by a position past the end", &iid, item, get, {Val(L(99))}},
      {"Item by Empty", &iid, item, get, {Val(Variant())}},
      {"Item by Null", &iid, item, get, {Val(Variant::Null())}},
      {"Item by Nothing", &iid, item, get, {Val(object)}},
      {"Item by a left-out argument", &iid, item, get, {Missing()}},
      {"Item without an argument", &iid, item, get, {}},
      {"Item with two arguments", &iid, item, get, {Val(L(1)), Val(L(2))}},
      {"Item with a named argument", &iid, item, get, {Val(L(1))}, true},
      {"Item by a reference to a Long", &iid, item, get, {LongRef(2)}},
      {"Count", &iid, count, get, {}},
      {"Count with an argument", &iid, count, get, {Val(L(1))}},
      {"Add a value", &iid, add, DISPATCH_METHOD, {Val(S("new"))}},
      {"Add a number", &iid, add, DISPATCH_METHOD, {Val(L(42))}},
      {"Add with a key", &iid, add, DISPATCH_METHOD, {Val(S("new")), Val(S("k9"))}},
      {"Add from variables", &iid, add, DISPATCH_METHOD, {Ref(S("var")), Ref(S("k8"))}},
      {"Add with a number for a key", &iid, add, DISPATCH_METHOD, {Val(S("new")), Val(L(7))}},
      {"Add with a duplicate key", &iid, add, DISPATCH_METHOD, {Val(S("new")), Val(S("K1"))}},
      {"Add before a position", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Missing(), Val(L(1))}},
      {"Add after a key",
       &iid,
       add,
       DISPATCH_METHOD,
       {Val(S("new")), Val(S("k7")), Missing(), Missing(), Val(S("k2"))}},
      {"Add before and after", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Missing(), Val(L(1)), Val(L(2))}},
      {"Add before a missing key", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Missing(), Val(S("none"))}},
      {"Add without an argument", &iid, add, DISPATCH_METHOD, {}},
      {"Add with too many arguments",
       &iid,
       add,
       DISPATCH_METHOD,
       {Val(L(1)), Missing(), Missing(), Missing(), Missing(), Missing()}},
      {"Remove by key", &iid, remove, DISPATCH_METHOD, {Val(S("k3"))}},
      {"Remove by position", &iid, remove, DISPATCH_METHOD, {Ref(L(1))}},
      {"Remove a missing key", &iid, remove, DISPATCH_METHOD, {Val(S("none"))}},
      {"Remove by a left-out argument", &iid, remove, DISPATCH_METHOD, {Missing()}},
  };
  if (host) {
    // The host's Add has no tag: before is its third argument.
    calls.push_back({"Add before a key", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Val(S("k2"))}});
    // Leaves before the lookups below, since IdOf records a test failure for a name that the
    // interface's table lacks.
    return calls;
  }
  const DISPID exists = IdOf(iid, "Exists", DISPATCH_METHOD), key = IdOf(iid, "Key", DISPATCH_PROPERTYGET),
               index = IdOf(iid, "Index", DISPATCH_PROPERTYGET);
  std::vector<Call> more = {
      {"Add with a tag", &iid, add, DISPATCH_METHOD, {Val(S("new")), Val(S("k6")), Val(S("a tag"))}},
      {"Add with a tag from a variable", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Ref(S("tag"))}},
      {"Add with a number for a tag", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Val(L(5))}},
      {"Add with Empty for a tag", &iid, add, DISPATCH_METHOD, {Val(S("new")), Missing(), Val(Variant())}},
      {"Exists by key", &iid, exists, get, {Val(S("K2"))}},
      {"Exists by a missing key", &iid, exists, get, {Val(S("none"))}},
      {"Exists by position", &iid, exists, get, {Ref(L(2))}},
      {"Exists by a Double", &iid, exists, get, {Val(Variant::Double(0.4))}},
      {"Exists by Null", &iid, exists, get, {Val(Variant::Null())}},
      {"Key by position", &iid, key, get, {Val(L(2))}},
      {"Key by key", &iid, key, DISPATCH_PROPERTYGET, {Ref(S("k1"))}},
      {"Key past the end", &iid, key, get, {Val(L(0))}},
      {"Index by key", &iid, index, get, {Val(S("k2"))}},
      {"Index by a variable", &iid, index, DISPATCH_PROPERTYGET, {Ref(S("K3"))}},
      {"Index by a number", &iid, index, get, {Val(L(1))}},
      {"Index by a missing key", &iid, index, get, {Val(S("none"))}},
      {"Index by Empty", &iid, index, get, {Val(Variant())}},
      {"Index by a left-out argument", &iid, index, get, {Missing()}},
      {"Index without an argument", &iid, index, get, {}},
  };
  // Appended to the shared calls, so the interfaces with tags run both lists.
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

template <class Object>
host::ComPtr<Object> Filled() {
  // Items k1, k2 and k3 stand at positions 1 to 3, each with its key as its value and t as its
  // tag. Key "k2" and position 2 thus name the same item, and a call that adds "K1" meets an
  // existing key.
  host::ComPtr<Object> o = Object::Make();
  for (const char* k : {"k1", "k2", "k3"}) {
    const Variant key = S(k);
    if constexpr (std::is_same_v<Object, CollectionStringObject>) {
      o->Store().Add(FromUtf8(k), *key.Get(), FromUtf8("t"));
    } else {
      o->Store().Add(*S(k).Get(), *key.Get(), FromUtf8("t"));
    }
  }
  return o;
}

template <class Object>
void ExpectBothWaysAlike(const IID& iid) {
  for (const Call& call : CallsOf(iid)) {
    // The two low bits of shape choose what the caller asks for: 0 nothing, 1 a result, 2 an
    // EXCEPINFO, 3 both. A null pointer for either is legal in Invoke and may take another path.
    for (int shape = 0; shape < 4; ++shape) {
      const bool wantResult = (shape & 1) != 0;
      const bool wantException = (shape & 2) != 0;
      SCOPED_TRACE(std::string(call.what) + (wantResult ? ", with a result" : "") +
                   (wantException ? ", with an EXCEPINFO" : ""));
      // Built anew for every shape, because the calls change the collections and both routes have
      // to start from equal contents.
      host::ComPtr<Object> a = Filled<Object>();
      host::ComPtr<Object> b = Filled<Object>();
      const std::string direct = Outcome(true, a->DefaultInterface(), call, wantResult, wantException);
      const std::string typeLib = Outcome(false, b->DefaultInterface(), call, wantResult, wantException);
      EXPECT_EQ(direct, typeLib);
      // Compared after the calls, so a refused Add or Remove that still altered one store would
      // show.
      EXPECT_EQ(Contents(*a.Get()), Contents(*b.Get()));
    }
  }
}

class DispatchTypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    // The type library is let go while COM is still initialized, so this must stay ahead of
    // CoUninitialize.
    ReleaseTypeLib();
    CoUninitialize();
  }
};

TEST_F(DispatchTypeLibTest, DirectCallsMatchTheTypeLibrary) {
  ExpectBothWaysAlike<KestrowObject>(__uuidof(_CKestrow));
  ExpectBothWaysAlike<KestrowObject>(__uuidof(IVBCollection));
  ExpectBothWaysAlike<CollectionStringObject>(__uuidof(_CCollectionString));
  // The string collection also answers for _CKestrow and IVBCollection, so the same interfaces are
  // run over a second class with another value type.
  ExpectBothWaysAlike<CollectionStringObject>(__uuidof(_CKestrow));
  ExpectBothWaysAlike<CollectionStringObject>(__uuidof(IVBCollection));
}

}  // namespace
}  // namespace kestrow::api
