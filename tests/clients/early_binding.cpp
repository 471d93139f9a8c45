// An early-binding client of the registered Kestrow.dll: creates the objects by programmatic
// identifier through the system's class registration, calls members through their function
// tables (the default interfaces, the general view of the string collection, the host's
// collection interface and IKestrow_VB5), sorts and searches items of its own that implement
// IKestrowItem, reads errors through ISupportErrorInfo and GetErrorInfo, checks the interfaces it
// is answered and refused, and checks that the server may unload once everything is released.
// Prints "N passed, M failed" last and exits with M, like the client scripts.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "tests/support/test_com_object.h"

namespace {

// Both counters change only in Check and without any locking, so checks have to run on the main
// thread. The failure count is also the exit code, where 0 means that every check held.
int passed = 0;
int failed = 0;

// The condition is worked out before the call, so a failed check is only counted and printed, and
// the run goes on. Callers therefore have to guard pointers themselves before they use them in
// later lines.
void Check(const char* name, bool ok) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s\n", name);
  }
}

// Takes the length from the BSTR, so embedded nulls survive. A null BSTR and an empty one both
// give an empty string, so a comparison through Text cannot tell them apart. The BSTR stays the
// caller's to free.
std::wstring Text(BSTR s) { return s == nullptr ? std::wstring() : std::wstring(s, SysStringLen(s)); }

// The returned VARIANT owns a freshly allocated BSTR, so whoever holds it has to call VariantClear
// on it.
VARIANT Str(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

// Holds a plain number and owns nothing, so callers may drop it without VariantClear. As an index
// it means a position, where a string means a key.
VARIANT Long(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

// Automation's convention for an optional argument that was left out: an error value with this
// exact code, as opposed to an empty VARIANT, which counts as a given value.
VARIANT Missing() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and the variable can
// be reused as an out parameter, as ItemCallbacks does with its found collection.
template <class T>
void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Asks the loaded DLL whether it still has work. A DLL that is not in the process counts as
// unloadable, and a missing export gives E_FAIL, which fails both the S_FALSE and the S_OK check
// in main. GetModuleHandleW adds no reference, so asking does not itself keep the DLL loaded.
HRESULT CanUnloadNow() {
  HMODULE module = GetModuleHandleW(L"Kestrow.dll");
  if (module == nullptr) return S_OK;
  auto fn =
      reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return fn == nullptr ? E_FAIL : fn();
}

// Leaves the collection holding 42 at position 1 and "apple" at position 2. Enumerate and
// Interfaces are called on the same object afterwards and depend on that content, so a change to
// the items here has to be carried over there.
void Collection(_CKestrow* c) {
  VARIANT value = Str(L"apple"), key = Str(L"A"), missing = Missing();
  BSTR tag = SysAllocString(L"fruit");
  Check("Add", c->Add(&value, &key, &tag, &missing, &missing) == S_OK);
  // Passing 1 as the before argument puts the number ahead of the item already present: "apple"
  // moves from position 1 to 2 and 42 takes its place.
  VARIANT value2 = Long(42), key2 = Str(L"answer"), before = Long(1);
  BSTR noTag = nullptr;
  Check("Add before", c->Add(&value2, &key2, &noTag, &before, &missing) == S_OK);
  LONG count = 0;
  Check("Count", c->get_Count(&count) == S_OK && count == 2);

  // The item was added under "A" and is asked for as "a", so this passes only if key lookup
  // ignores case.
  VARIANT index = Str(L"a"), item;
  VariantInit(&item);
  Check("Item by key", c->get_Item(&index, &item) == S_OK && item.vt == VT_BSTR && Text(item.bstrVal) == L"apple");
  VariantClear(&item);
  VARIANT first = Long(1);
  Check("Item by position", c->get_Item(&first, &item) == S_OK && item.vt == VT_I4 && item.lVal == 42);
  VariantClear(&item);
  BSTR tagOut = nullptr;
  Check("Tag", c->get_Tag(&index, &tagOut) == S_OK && Text(tagOut) == L"fruit");
  SysFreeString(tagOut);

  // A failure: the status, and the error object with number, source and description.
  VARIANT nothing = Str(L"pear");
  // Gives the out value a type that is not empty, so that the later VT_EMPTY check proves the
  // failing call reset it. VT_I4 owns nothing, so overwriting it leaks nothing.
  item.vt = VT_I4;
  const HRESULT hr = c->get_Item(&nothing, &item);
  // The literal is above the largest signed 32-bit value and so has an unsigned type; the cast
  // makes it comparable with the signed HRESULT.
  Check("missing key status", hr == static_cast<HRESULT>(0x80041F41));
  Check("result cleared", item.vt == VT_EMPTY);
  ISupportErrorInfo* support = nullptr;
  Check("ISupportErrorInfo", c->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)) == S_OK &&
                                 support->InterfaceSupportsErrorInfo(__uuidof(_CKestrow)) == S_OK);
  Release(support);
  IErrorInfo* info = nullptr;
  BSTR source = nullptr, description = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be fetched only
  // once per failure. It has to come after the failing get_Item and before any other call that
  // sets or clears the error.
  Check("GetErrorInfo", GetErrorInfo(0, &info) == S_OK && info != nullptr);
  if (info != nullptr) {
    info->GetSource(&source);
    info->GetDescription(&description);
  }
  Check("error source", Text(source) == L"Kestrow.CKestrow");
  // The key was passed as "pear" but the message is expected to show it in upper case, so the text
  // depends on how the collection treats keys, not only on the argument.
  Check("error description", Text(description) == L"Item 'PEAR' not found in this collection");
  SysFreeString(source);
  SysFreeString(description);
  Release(info);

  // The values left out of this list hold numbers or the missing marker, or were already emptied,
  // so they own nothing.
  for (VARIANT* v : {&value, &key, &value2, &key2, &index, &nothing}) VariantClear(v);
  SysFreeString(tag);
}

// An enumeration through the function tables: every value in order, then the end status.
void Enumerate(_CKestrow* c) {
  IEnumVARIANT* e = nullptr;
  Check("NewEnum", c->NewEnum(&e) == S_OK && e != nullptr);
  if (e == nullptr) return;
  // The array is left uninitialised because Next fills it; only the first fetched elements may be
  // read or cleared, which is why the checks and the loop below go by that count.
  VARIANT values[3];
  ULONG fetched = 0;
  // Three are requested and two exist, so Next reports S_FALSE together with a count of 2. S_FALSE
  // here means fewer than asked, not that nothing came back.
  Check("Next fetches what there is, fewer than asked", e->Next(3, values, &fetched) == S_FALSE && fetched == 2);
  Check("values in order", fetched == 2 && values[0].vt == VT_I4 && values[0].lVal == 42 && values[1].vt == VT_BSTR);
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&values[i]);
  Check("then the end", e->Next(1, values, &fetched) == S_FALSE && fetched == 0);
  // A clone starts at the position of its source, and Reset has just moved that back to the start.
  // Skipping 5 over two items runs out, which gives S_FALSE.
  IEnumVARIANT* clone = nullptr;
  Check("Reset and Clone", e->Reset() == S_OK && e->Clone(&clone) == S_OK && clone != nullptr);
  Check("Skip past the end", clone != nullptr && clone->Skip(5) == S_FALSE);
  Release(clone);
  Release(e);
}

void Interfaces(_CKestrow* c) {
  // Support is one-sided: this class has to refuse the string collection's interface, while
  // StringCollection expects the string class to answer _CKestrow.
  const IID kIidCollectionString = {0xFBD94E8A, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
  const IID kIidKestrowItem = {0xC68B55B1, 0x7FDA, 0x11D4, {0x94, 0x29, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
  const IID kIidKestrowSite = {0x92872188, 0x9DC1, 0x11D4, {0x94, 0x4A, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
  struct {
    const char* name;
    const IID* iid;
    bool answered;
  } cases[] = {
      {"IDispatch", &IID_IDispatch, true},
      {"IVBCollection", &__uuidof(IVBCollection), true},
      {"IKestrow_VB5", &__uuidof(IKestrow_VB5), true},
      {"IKestrowSettings", &__uuidof(IKestrowSettings), true},
      {"_CCollectionString refused", &kIidCollectionString, false},
      {"IKestrowItem refused", &kIidKestrowItem, false},
      {"IKestrowSite refused", &kIidKestrowSite, false},
  };
  // COM promises a stable pointer only for IUnknown, so two interfaces are known to belong to one
  // object by comparing what each answers for IUnknown. This one is the reference for the loop and
  // is held until the loop ends.
  IUnknown* identity = nullptr;
  c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  for (const auto& k : cases) {
    IUnknown* p = nullptr;
    const HRESULT hr = c->QueryInterface(*k.iid, reinterpret_cast<void**>(&p));
    // An answer needs S_OK and a pointer; a refusal needs exactly E_NOINTERFACE and a null
    // pointer, so any other failure code counts as a failed check.
    bool ok = k.answered ? hr == S_OK && p != nullptr : hr == E_NOINTERFACE && p == nullptr;
    if (ok && p != nullptr) {
      IUnknown* same = nullptr;
      p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same));
      ok = same == identity;
      Release(same);
    }
    Check(k.name, ok);
    Release(p);
  }
  Release(identity);

  IKestrowSettings* settings = nullptr;
  LONG size = 0;
  Check("settings through their table",
        c->QueryInterface(__uuidof(IKestrowSettings), reinterpret_cast<void**>(&settings)) == S_OK &&
            settings->get_HashSize(&size) == S_OK && size == 2048);
  // The collection already holds the items added by Collection, and at this point the setter is
  // expected to fail with this status instead of accepting 16.
  Check("HashSize locked", settings != nullptr && settings->put_HashSize(16) == static_cast<HRESULT>(0x80041F42));
  Release(settings);
}

// The string collection: created by programmatic identifier, a member, an error with its own
// source, and its general view.
void StringCollection() {
  CLSID clsid;
  Check("string CLSIDFromProgID",
        CLSIDFromProgID(L"Kestrow.CCollectionString", &clsid) == S_OK && clsid == CLSID_CCollectionString);
  _CCollectionString* c = nullptr;
  Check("string CoCreateInstance", CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_CCollectionString),
                                                    reinterpret_cast<void**>(&c)) == S_OK &&
                                       c != nullptr);
  if (c == nullptr) return;
  BSTR value = SysAllocString(L"pear");
  VARIANT key = Str(L"P"), missing = Missing();
  // This interface takes its value as a BSTR pointer, not as a VARIANT, and a null pointer is
  // accepted for the tag.
  Check("string Add", c->Add(&value, &key, nullptr, &missing, &missing) == S_OK);
  VARIANT lower = Str(L"p");
  BSTR item = nullptr;
  Check("string Item", c->get_Item(&lower, &item) == S_OK && Text(item) == L"pear");
  SysFreeString(item);

  VARIANT absent = Str(L"apple");
  // The variable still holds the address freed just above, so the null comparison passes only if
  // the failing call itself writes null to its out parameter.
  Check("string missing key status",
        c->get_Item(&absent, &item) == static_cast<HRESULT>(0x80041F41) && item == nullptr);
  IErrorInfo* info = nullptr;
  BSTR source = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) info->GetSource(&source);
  Check("string error source", Text(source) == L"Kestrow.CCollectionString");
  SysFreeString(source);
  Release(info);

  const IID kIidKestrow = {0xFBD94E81, 0x9EAE, 0x11D4, {0x94, 0x4B, 0x00, 0x08, 0xC7, 0x05, 0x19, 0xA0}};
  // The view and c are two interfaces of one object, so what is added through one can be read
  // through the other. The number 42 goes in as a VT_I4 and comes out as the text "42" from both.
  _CKestrow* view = nullptr;
  Check("string _CKestrow answered", c->QueryInterface(kIidKestrow, reinterpret_cast<void**>(&view)) == S_OK);
  if (view != nullptr) {
    VARIANT number = Long(42), numberKey = Str(L"n"), got;
    VariantInit(&got);
    // Here the optional arguments are null pointers, where the other Add calls pass the missing
    // marker; both forms have to be accepted.
    Check("general view Add", view->Add(&number, &numberKey, nullptr, nullptr, nullptr) == S_OK);
    BSTR text = nullptr;
    Check("stored as text", c->get_Item(&numberKey, &text) == S_OK && Text(text) == L"42");
    SysFreeString(text);
    Check("read as a String", view->get_Item(&numberKey, &got) == S_OK && got.vt == VT_BSTR);
    VariantClear(&got);
    // Both arguments are null, yet the expected status is this particular one: the string
    // collection turns down storing objects as such.
    Check("no object as an item", view->putref_Item(nullptr, nullptr) == static_cast<HRESULT>(0x8004017C));
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    Check("general view identity", a != nullptr && a == b);
    Release(a);
    Release(b);
    VariantClear(&numberKey);
    Release(view);
  }
  IKestrowSettings* settings = nullptr;
  LONG size = 0;
  Check("string settings", c->QueryInterface(__uuidof(IKestrowSettings), reinterpret_cast<void**>(&settings)) == S_OK &&
                               settings->get_ItemChunkSize(&size) == S_OK && size == 512);
  Release(settings);

  for (VARIANT* v : {&key, &lower, &absent}) VariantClear(v);
  SysFreeString(value);
  Release(c);
}

// The elements of a one-dimensional array with bounds 1..n, Strings or Values holding Strings,
// after checking its element type; "<bounds>" when they are not 1..n.
std::vector<std::wstring> Elements(SAFEARRAY* array, VARTYPE vt) {
  // The array stays the caller's to destroy. Bounds of 1..2 give two entries and 1..0 gives none;
  // the single "<bounds>" entry matches none of the expected lists, so a wrong shape fails the
  // caller's comparison.
  std::vector<std::wstring> out;
  VARTYPE stored = VT_EMPTY;
  LONG low = 0, high = -1;
  if (array == nullptr || SafeArrayGetVartype(array, &stored) != S_OK || stored != vt || SafeArrayGetDim(array) != 1 ||
      SafeArrayGetLBound(array, 1, &low) != S_OK || low != 1 || SafeArrayGetUBound(array, 1, &high) != S_OK)
    return {L"<bounds>"};
  for (LONG i = low; i <= high; ++i) {
    VARIANT v;
    VariantInit(&v);
    // SafeArrayGetElement writes a copy in the array's own element type: a bare BSTR pointer for a
    // string array, a whole VARIANT for the other. The destination has to differ accordingly,
    // while VariantClear frees the copy in both cases.
    if (vt == VT_BSTR) {
      v.vt = VT_BSTR;
      SafeArrayGetElement(array, &i, &v.bstrVal);
    } else {
      SafeArrayGetElement(array, &i, &v);
    }
    out.push_back(v.vt == VT_BSTR ? Text(v.bstrVal) : L"<not a string>");
    VariantClear(&v);
  }
  return out;
}

// The host's collection interface and the earlier host version's interface of one class,
// through their function tables: Add before and after, Item by key and by position, Count,
// Remove, NewEnum; Items and Keys inside a Value, element by element; the default interface's
// own Items and Clone.
template <class Default>
void CompatibilityInterfaces(const wchar_t* progId, bool strings) {
  const std::string name = strings ? "string " : "";
  CLSID clsid;
  IVBCollection* vb = nullptr;
  if (CLSIDFromProgID(progId, &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVBCollection), reinterpret_cast<void**>(&vb)) !=
          S_OK) {
    Check((name + "IVBCollection created").c_str(), false);
    return;
  }
  VARIANT a = Str(L"a"), b = Str(L"b"), c = Str(L"c"), keyA = Str(L"A"), keyB = Str(L"B"), two = Long(2),
          first = Long(1), missing = Missing(), item;
  VariantInit(&item);
  // Adds b under key B, then a before key B, then c without a key after position 2. The order
  // grows from b to a,b to a,b,c, and the checks below count on it.
  Check((name + "IVBCollection Add").c_str(), vb->Add(&b, &keyB, &missing, &missing) == S_OK &&
                                                  vb->Add(&a, &keyA, &keyB, &missing) == S_OK &&
                                                  vb->Add(&c, &missing, &missing, &two) == S_OK);
  LONG count = 0;
  Check((name + "IVBCollection Count").c_str(), vb->Count(&count) == S_OK && count == 3);
  VARIANT lower = Str(L"b");
  Check((name + "IVBCollection Item by key").c_str(),
        vb->Item(&lower, &item) == S_OK && item.vt == VT_BSTR && Text(item.bstrVal) == L"b");
  VariantClear(&item);
  Check((name + "IVBCollection Item by position").c_str(),
        vb->Item(&first, &item) == S_OK && item.vt == VT_BSTR && Text(item.bstrVal) == L"a");
  VariantClear(&item);
  // Removing a leaves b,c, which the enumerator, Items, Keys and Clone checks all expect from here
  // on.
  Check((name + "IVBCollection Remove").c_str(), vb->Remove(&keyA) == S_OK && vb->Count(&count) == S_OK && count == 2);
  IUnknown* unknown = nullptr;
  IEnumVARIANT* e = nullptr;
  VARIANT values[2];
  ULONG fetched = 0;
  // NewEnum gives a plain IUnknown here, so the enumerator has to be queried from it. Two are
  // asked for and two exist, hence S_OK where Enumerate gets S_FALSE. The values are read only
  // after the count is confirmed.
  Check((name + "IVBCollection NewEnum").c_str(),
        vb->NewEnum(&unknown) == S_OK &&
            unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)) == S_OK &&
            e->Next(2, values, &fetched) == S_OK && fetched == 2 && Text(values[0].bstrVal) == L"b" &&
            Text(values[1].bstrVal) == L"c");
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&values[i]);
  Release(e);
  Release(unknown);

  IKestrow_VB5* vb5 = nullptr;
  Check((name + "IKestrow_VB5").c_str(),
        vb->QueryInterface(__uuidof(IKestrow_VB5), reinterpret_cast<void**>(&vb5)) == S_OK);
  // The string class hands out its items as an array of BSTR and the general class as an array of
  // VARIANT; keys are BSTR arrays in both.
  const VARTYPE element = strings ? VT_BSTR : VT_VARIANT;
  if (vb5 != nullptr) {
    Check((name + "IKestrow_VB5 Items").c_str(),
          vb5->Items(&item) == S_OK && item.vt == (VT_ARRAY | element) &&
              Elements(item.parray, element) == std::vector<std::wstring>{L"b", L"c"});
    VariantClear(&item);
    // Keys come back in item order and in the case they were added with. The item c was added
    // without a key and shows up as an empty string, so positions in Keys and Items still match.
    Check((name + "IKestrow_VB5 Keys").c_str(),
          vb5->Keys(&item) == S_OK && item.vt == (VT_ARRAY | VT_BSTR) &&
              Elements(item.parray, VT_BSTR) == std::vector<std::wstring>{L"B", L""});
    VariantClear(&item);
    Release(vb5);
  }
  Default* own = nullptr;
  SAFEARRAY* array = nullptr;
  Default* clone = nullptr;
  LONG cloned = 0;
  if (vb->QueryInterface(__uuidof(Default), reinterpret_cast<void**>(&own)) == S_OK) {
    Check((name + "Items").c_str(),
          own->Items(&array) == S_OK && Elements(array, element) == std::vector<std::wstring>{L"b", L"c"});
    // Here the array is returned bare and has to be destroyed directly, unlike the ones above,
    // which VariantClear frees along with their VARIANT.
    SafeArrayDestroy(array);
    Check((name + "Clone").c_str(), own->Clone(&clone) == S_OK && clone != nullptr &&
                                        clone->get_Count(&cloned) == S_OK && cloned == 2 &&
                                        static_cast<IUnknown*>(clone) != static_cast<IUnknown*>(own));
    Release(clone);
    Release(own);
  }
  for (VARIANT* v : {&a, &b, &c, &keyA, &keyB, &lower}) VariantClear(v);
  Release(vb);
}

// A client item: orders itself by rank, answers IsLike as told, counts its IsLike calls into
// element 0 of the parameters, and has its name as its default property.
class RankedItem final : public kestrow::testing::TestComObject<RankedItem, IKestrowItem> {
 public:
  RankedItem(const wchar_t* name, int rank, bool like) : name_(name), rank_(rank), like_(like) {}

  void* Find(REFIID iid) {
    return iid == __uuidof(IKestrowItem) ? static_cast<IKestrowItem*>(this) : TestComObject::Find(iid);
  }
  // Answers only the default property, with the name. That is what VariantChangeType asks for when
  // Names turns an object into text.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (result != nullptr) *result = Str(name_.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Compare(IKestrowItem* other, VbCompareMethod method, short* result) override {
    // Records the compare method as one digit, 0 for binary and 1 for text, so that ItemCallbacks
    // can search the record for the digit that must not occur.
    methods_ += static_cast<wchar_t>(L'0' + method);
    // The cast is unchecked, so a collection holding these items must hold nothing else that gets
    // compared with them, and the sort has to pass the real object and not a wrapper.
    const int theirs = static_cast<RankedItem*>(other)->rank_;
    *result = static_cast<short>(rank_ < theirs ? -1 : (rank_ > theirs ? 1 : 0));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Contents(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsLike(SAFEARRAY** params, VARIANT_BOOL* result) override {
    VARIANT* data = nullptr;
    if (params != nullptr && *params != nullptr &&
        SafeArrayAccessData(*params, reinterpret_cast<void**>(&data)) == S_OK) {
      // Writes into the caller's array between access and unaccess, which hold a lock on it.
      // Element 0 is read without a look at the size, so the array needs at least one element.
      if (data[0].vt == VT_I4) ++data[0].lVal;
      SafeArrayUnaccessData(*params);
    }
    *result = like_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Contents(VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* result) override {
    *result = SysAllocString(name_.c_str());
    return S_OK;
  }

  const std::wstring& Methods() const { return methods_; }
  void ClearMethods() { methods_.clear(); }

 private:
  // Private, so an instance cannot live on the stack or be deleted from outside; it has to be
  // created with new and let go through Release.
  ~RankedItem() override = default;

  std::wstring name_;
  int rank_;
  bool like_;
  std::wstring methods_;  // the compare method of each Compare call
};

// The items of a collection by their default property, joined with commas.
std::wstring Names(_CKestrow* c) {
  std::wstring out;
  LONG count = 0;
  c->get_Count(&count);
  for (LONG i = 1; i <= count; ++i) {
    VARIANT index = Long(i), v, text;
    VariantInit(&v);
    VariantInit(&text);
    // An item that cannot be read or converted adds nothing to the text, so it shows up as a
    // mismatch in the caller's comparison.
    if (c->get_Item(&index, &v) == S_OK && VariantChangeType(&text, &v, 0, VT_BSTR) == S_OK) {
      if (i > 1) out += L",";
      out += Text(text.bstrVal);
    }
    VariantClear(&v);
    VariantClear(&text);
  }
  return out;
}

// Items that implement IKestrowItem, sorted and found through the function tables.
void ItemCallbacks() {
  _CKestrow* c = nullptr;
  if (CoCreateInstance(CLSID_CKestrow, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_CKestrow),
                       reinterpret_cast<void**>(&c)) != S_OK) {
    Check("items: CoCreateInstance", false);
    return;
  }
  // Their ranks order them against their names.
  RankedItem* items[] = {new RankedItem(L"c", 1, true), new RankedItem(L"a", 3, false), new RankedItem(L"b", 2, true)};
  VARIANT missing = Missing();
  // The items go in as a, c, b with ranks 3, 1, 2, so the starting order equals neither of the two
  // sorted orders expected below.
  for (RankedItem* item : {items[1], items[0], items[2]}) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // Borrows the pointer without AddRef, so this VARIANT must not be cleared: that would release
    // a reference the loop never took.
    v.pdispVal = item;
    c->Add(&v, &missing, nullptr, &missing, &missing);
  }
  // The compare methods the items were asked with, by all three.
  auto methods = [&items] {
    std::wstring all;
    for (RankedItem* item : items) all += item->Methods();
    return all;
  };
  // By rank the order is c (1), b (2), a (3); sorting by name would give a,b,c. The result
  // therefore shows that the items' own Compare decided.
  Check("items: Sort ascending by their own Compare",
        c->Sort(colEnumSortAscendingNoCase) == S_OK && Names(c) == L"c,b,a");
  Check("items: asked with text compare", !methods().empty() && methods().find(L'0') == std::wstring::npos);
  // Without this the digits of the first sort would still be in the records and the binary check
  // below would fail.
  for (RankedItem* item : items) item->ClearMethods();
  Check("items: Sort descending", c->Sort(colEnumSortDescendingCase) == S_OK && Names(c) == L"a,b,c");
  Check("items: asked with binary compare", !methods().empty() && methods().find(L'1') == std::wstring::npos);

  BSTR pattern = SysAllocString(L"[ab]");
  _CKestrow* found = nullptr;
  Check("items: Find through the default property",
        c->Find(&pattern, vbBinaryCompare, &found) == S_OK && found != nullptr && Names(found) == L"a,b");
  Release(found);
  SysFreeString(pattern);

  SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  VARIANT* data = nullptr;
  SafeArrayAccessData(params, reinterpret_cast<void**>(&data));
  data[0].vt = VT_I4;
  data[0].lVal = 10;
  SafeArrayUnaccessData(params);
  // The items c and b answer true and a answers false. The collection now stands as a,b,c after
  // the descending sort, and the result keeps that order, hence b,c.
  Check("items: FindItems", c->FindItems(&params, &found) == S_OK && found != nullptr && Names(found) == L"b,c");
  // The data pointer is valid only while the array is accessed, so it is fetched again. The value
  // started at 10 and each of three items adds 1, including the one that answers false, giving 13;
  // copies of the array would leave 10.
  SafeArrayAccessData(params, reinterpret_cast<void**>(&data));
  Check("items: every IsLike saw the same array", data[0].lVal == 13);
  SafeArrayUnaccessData(params);
  SafeArrayDestroy(params);
  Release(found);

  IKestrowSortHelper* helper = nullptr;
  short r = 0;
  // The ranks fall along the current order, so an earlier item's own Compare gives 1 against a
  // later one. The helper's -1 shows the result turned round for the last, descending sort.
  Check("items: the sort helper compares by the last sort",
        c->QueryInterface(__uuidof(IKestrowSortHelper), reinterpret_cast<void**>(&helper)) == S_OK &&
            helper->Compare(1, 2, &r) == S_OK && r == -1);
  Release(helper);
  for (RankedItem* item : items) item->Release();
  Release(c);
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  CLSID clsid;
  Check("CLSIDFromProgID", CLSIDFromProgID(L"Kestrow.CKestrow", &clsid) == S_OK && clsid == CLSID_CKestrow);
  _CKestrow* c = nullptr;
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_CKestrow), reinterpret_cast<void**>(&c));
  Check("CoCreateInstance", hr == S_OK && c != nullptr);
  if (c != nullptr) {
    Collection(c);
    Enumerate(c);
    Interfaces(c);
    // Has to be asked before c is released, and expects exactly S_FALSE.
    Check("server busy while an object lives", CanUnloadNow() == S_FALSE);
    Release(c);
  }
  StringCollection();
  CompatibilityInterfaces<_CKestrow>(L"Kestrow.CKestrow", false);
  CompatibilityInterfaces<_CCollectionString>(L"Kestrow.CCollectionString", true);
  ItemCallbacks();
  // Has to come before CoUninitialize, which unloads in-process servers: with the DLL gone,
  // CanUnloadNow would give S_OK whatever had leaked. A server object still held by one of the
  // functions above would show up here.
  Check("server may unload afterwards", CanUnloadNow() == S_OK);
  CoUninitialize();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed;
}
