/*
 * Checks how VARIANT values are copied, dereferenced, cleared and refused, first with VariantCopy,
 * VariantCopyInd and VariantClear and then through the Variant wrapper. Ownership is the common
 * thread: strings and arrays must come out as separate copies, objects as one more reference on a
 * CountedObject, and references as the same pointer, until VariantCopyInd follows them. Raw
 * VARIANTs are initialised before use and cleared by hand when they own something, while Variant
 * objects do this for themselves. Failures must leave the destination as it was, except where Wine
 * differs.
 */
#include "host/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/bstr.h"
#include "host/safearray.h"
#include "tests/support/counted_object.h"

namespace kestrow::host {
namespace {

using kestrow::testing::CountedObject;

// The value bytes of a VARIANT: everything after the type and the reserved words.
const unsigned char* ValueBytes(const VARIANT& v) { return reinterpret_cast<const unsigned char*>(&v.llVal); }

struct Scalar {
  VARTYPE vt;
  // The number of value bytes that belong to the type. Only these are compared, since the rest of
  // the union carries no meaning.
  size_t width;
};
// Used for both the copies by value and those through a reference, so a type added here is covered
// by both tests.
constexpr Scalar kScalars[] = {
    {VT_I1, 1},   {VT_UI1, 1}, {VT_I2, 2},    {VT_UI2, 2}, {VT_BOOL, 2}, {VT_I4, 4}, {VT_UI4, 4}, {VT_INT, 4},
    {VT_UINT, 4}, {VT_R4, 4},  {VT_ERROR, 4}, {VT_I8, 8},  {VT_UI8, 8},  {VT_R8, 8}, {VT_CY, 8},  {VT_DATE, 8},
};

TEST(VariantCopy, CopiesEveryScalarTypeAndClearLeavesEmpty) {
  for (const Scalar& s : kScalars) {
    SCOPED_TRACE(s.vt);
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = s.vt;
    // All eight bytes differ, so a copy that is too narrow or shifted cannot match by accident.
    src.llVal = 0x0123456789ABCDEFLL;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, s.vt);
    // Comparing bytes treats all types alike, and the pattern need not be a sensible double or
    // date.
    EXPECT_EQ(std::memcmp(ValueBytes(dst), ValueBytes(src), s.width), 0);
    EXPECT_EQ(VariantClear(&dst), S_OK);
    EXPECT_EQ(dst.vt, VT_EMPTY);
  }
  // These two types carry no value, so the type alone is checked.
  for (VARTYPE vt : {VT_EMPTY, VT_NULL}) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = vt;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, vt);
  }
}

TEST(VariantCopy, CopiesTheWholeDecimal) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.decVal.scale = 4;
  src.decVal.sign = DECIMAL_NEG;
  src.decVal.Hi32 = 0x89ABCDEF;
  src.decVal.Lo64 = 0x0123456789ABCDEFULL;
  // A DECIMAL overlays the whole VARIANT, and its reserved first word shares its bytes with vt.
  // The type is therefore set after the number, since storing a complete DECIMAL later would
  // overwrite it.
  src.vt = VT_DECIMAL;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_DECIMAL);
  EXPECT_EQ(dst.decVal.scale, 4);
  EXPECT_EQ(dst.decVal.sign, DECIMAL_NEG);
  // Scale, sign and Hi32 lie in what are reserved words for other types, so copying only the eight
  // value bytes would lose them.
  EXPECT_EQ(dst.decVal.Hi32, 0x89ABCDEFu);
  EXPECT_EQ(dst.decVal.Lo64, 0x0123456789ABCDEFULL);
}

TEST(VariantCopy, DuplicatesStringsAndClearFreesThem) {
  const OLECHAR raw[] = {OLECHAR('a'), 0, OLECHAR('b')};
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  // The length is given because the text contains a zero.
  src.bstrVal = SysAllocStringLen(raw, 3);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(Bstr::View(dst.bstrVal), TextView(raw, 3));
  // Copying over a string frees the old one (the sanitizer build reports a leak otherwise).
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(VariantClear(&dst), S_OK);
  EXPECT_EQ(VariantClear(&src), S_OK);

  // VariantClear left src empty, so the type has to be set again. A null BSTR is a valid empty
  // string, and its copy must still be a string.
  src.vt = VT_BSTR;
  src.bstrVal = nullptr;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);  // Wine gives an empty string, the stand-in null
  EXPECT_EQ(VariantClear(&dst), S_OK);
}

TEST(VariantCopy, SharesObjectsByReference) {
  for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
    SCOPED_TRACE(vt);
    CountedObject object;
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = vt;
    // The pointer shares its storage with punkVal and IDispatch derives from IUnknown, so this
    // line serves both types. src only borrows the object without adding a reference and is
    // therefore never cleared.
    src.pdispVal = &object;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.pdispVal, &object);
    EXPECT_EQ(object.refs, 2u);
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);  // releases the old reference
    // The second copy adds a reference and releases the one dst held, so the count stays at 2.
    EXPECT_EQ(object.refs, 2u);
    EXPECT_EQ(VariantClear(&dst), S_OK);
    EXPECT_EQ(object.refs, 1u);

    // A null object is a valid value: the type is copied and there is no reference to count.
    src.pdispVal = nullptr;
    ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, vt);
    EXPECT_EQ(dst.punkVal, nullptr);
    EXPECT_EQ(VariantClear(&dst), S_OK);
  }
}

TEST(VariantCopy, CopiesArraysDeeply) {
  CountedObject object;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  ASSERT_NE(psa, nullptr);
  LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&object)), S_OK);
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_ARRAY | VT_UNKNOWN;
  src.parray = psa;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_ARRAY | VT_UNKNOWN);
  ASSERT_NE(dst.parray, nullptr);
  EXPECT_NE(dst.parray, psa);
  // One for the test and one for the element in each of the two arrays.
  EXPECT_EQ(object.refs, 3u);
  EXPECT_EQ(VariantClear(&dst), S_OK);
  // src owns psa, so clearing it destroys the array and gives back the last element's reference. A
  // separate SafeArrayDestroy would free it twice.
  EXPECT_EQ(VariantClear(&src), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantCopy, CopiesAReferenceAsAReference) {
  LONG target = 5;
  BSTR text = SysAllocString(OLESTR("kept"));
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &target;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BYREF | VT_I4);
  // The pointer itself is copied, so both variants refer to the same variable.
  EXPECT_EQ(dst.plVal, &target);

  // Clearing a reference leaves what it refers to alone.
  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &text;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.pbstrVal, &text);
  // Neither clear may free the string, because a reference owns nothing. Reading text afterwards
  // would otherwise touch freed memory.
  EXPECT_EQ(VariantClear(&dst), S_OK);
  EXPECT_EQ(VariantClear(&src), S_OK);
  EXPECT_EQ(Bstr::View(text), TextView(OLESTR("kept")));
  // The string belongs to the test throughout, so the test frees it.
  SysFreeString(text);
}

TEST(VariantCopyInd, DereferencesScalars) {
  // Sixteen distinct bytes behind the reference; a DECIMAL uses all but its first two.
  alignas(8) unsigned char storage[16];
  // The values run from 0x10 to 0x1F. The array is aligned to 8 because it is read as types of up
  // to that size.
  for (int i = 0; i < 16; ++i) storage[i] = static_cast<unsigned char>(0x10 + i);
  for (const Scalar& s : kScalars) {
    SCOPED_TRACE(s.vt);
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    src.vt = VT_BYREF | s.vt;
    src.byref = storage;
    ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
    EXPECT_EQ(dst.vt, s.vt);
    EXPECT_EQ(std::memcmp(ValueBytes(dst), storage, s.width), 0);
  }
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BYREF | VT_DECIMAL;
  src.byref = storage;
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_DECIMAL);
  // The first two bytes of the copy hold its type, not data from the source, so the comparison
  // covers the remaining 16 - 2 = 14.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const unsigned char*>(&dst.decVal) + 2, storage + 2, 14), 0);
}

TEST(VariantCopyInd, DereferencedStringsObjectsAndArraysAreOwnedCopies) {
  CountedObject object;
  Bstr text(OLESTR("referred"));
  IUnknown* unknown = &object;
  SafeArray array = SafeArray::Vector(VT_BSTR, 3, 1);
  LONG index = 3;
  ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, text.Get()), S_OK);
  // A reference to an array is the address of a SAFEARRAY pointer, so a variable is needed to take
  // the address of. raw and unknown serve the same purpose.
  SAFEARRAY* arrayRef = array.Get();

  Variant fromString, fromObject, fromArray;
  // src holds nothing but references in this test, so it can be given a new type each time without
  // being cleared.
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BYREF | VT_BSTR;
  BSTR raw = text.Get();
  src.pbstrVal = &raw;
  ASSERT_EQ(VariantCopyInd(fromString.Get(), &src), S_OK);
  EXPECT_EQ(fromString.Type(), VT_BSTR);
  EXPECT_NE(fromString->bstrVal, raw);
  EXPECT_EQ(Bstr::View(fromString->bstrVal), TextView(OLESTR("referred")));

  src.vt = VT_BYREF | VT_UNKNOWN;
  src.ppunkVal = &unknown;
  ASSERT_EQ(VariantCopyInd(fromObject.Get(), &src), S_OK);
  EXPECT_EQ(fromObject.Type(), VT_UNKNOWN);
  EXPECT_EQ(fromObject->punkVal, unknown);
  // The copy holds its own reference besides the test's.
  EXPECT_EQ(object.refs, 2u);

  src.vt = VT_BYREF | VT_ARRAY | VT_BSTR;
  src.pparray = &arrayRef;
  ASSERT_EQ(VariantCopyInd(fromArray.Get(), &src), S_OK);
  EXPECT_EQ(fromArray.Type(), VT_ARRAY | VT_BSTR);
  EXPECT_NE(fromArray->parray, arrayRef);
  // Even the strings inside are separate, so the copy does not depend on the original array.
  EXPECT_NE(static_cast<BSTR*>(fromArray->parray->pvData)[0], static_cast<BSTR*>(arrayRef->pvData)[0]);

  // Cleared early so that the count can be checked while the test still runs.
  fromObject.Clear();
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantCopyInd, DereferencesAVariantReference) {
  Variant inner = Variant::String(OLESTR("inner"));
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BYREF | VT_VARIANT;
  src.pvarVal = inner.Get();
  Variant dst;
  ASSERT_EQ(VariantCopyInd(dst.Get(), &src), S_OK);
  EXPECT_EQ(dst.Type(), VT_BSTR);
  // The result is the string itself and not a variant around it, and it is a fresh copy.
  EXPECT_NE(dst->bstrVal, inner->bstrVal);
  EXPECT_EQ(Bstr::View(dst->bstrVal), TextView(OLESTR("inner")));

  // A reference to a variant that is itself a variant reference is refused; the destination stays.
  VARIANT nested;
  VariantInit(&nested);
  nested.vt = VT_BYREF | VT_VARIANT;
  nested.pvarVal = inner.Get();
  // src now leads through nested to inner, which is one level of variant references too many.
  src.pvarVal = &nested;
#ifndef _WIN32
  // Wine clears the destination before it finds the nested reference.
  const BSTR before = dst->bstrVal;
  EXPECT_EQ(VariantCopyInd(dst.Get(), &src), E_INVALIDARG);
  EXPECT_EQ(dst.Type(), VT_BSTR);
  // The same pointer shows that the old string was neither freed nor replaced by an equal one.
  EXPECT_EQ(dst->bstrVal, before);
#else
  EXPECT_EQ(VariantCopyInd(dst.Get(), &src), E_INVALIDARG);
#endif

  // The variant referred to may hold a reference itself; the copy holds the value.
  LONG target = 17;
  VARIANT byref;
  VariantInit(&byref);
  byref.vt = VT_BYREF | VT_I4;
  byref.plVal = &target;
  src.pvarVal = &byref;
  // Two steps are followed here, from src to byref and from there to target, and they end in the
  // plain value 17.
  ASSERT_EQ(VariantCopyInd(dst.Get(), &src), S_OK);
  EXPECT_EQ(dst.Type(), VT_I4);
  EXPECT_EQ(dst->lVal, 17);
}

TEST(VariantCopyInd, InPlaceTurnsAReferenceIntoAValue) {
  LONG target = 41;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = &target;
  // Source and destination are the same variant, so the pointer must be read before the value
  // overwrites it, as both share the same bytes.
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 41);

  Bstr text(OLESTR("own"));
  BSTR raw = text.Get();
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &raw;
  ASSERT_EQ(VariantCopyInd(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_NE(v.bstrVal, raw);
  // v now owns a copy that has to be freed, while raw still belongs to text.
  EXPECT_EQ(VariantClear(&v), S_OK);

  // Not a reference: a plain copy.
  Variant value = Variant::Long(3);
  Variant copy;
  // The source has no VT_BYREF flag, so there is nothing to follow and the type stays VT_I4.
  ASSERT_EQ(VariantCopyInd(copy.Get(), value.Get()), S_OK);
  EXPECT_EQ(copy.Type(), VT_I4);
  EXPECT_EQ(copy->lVal, 3);
}

// Types no VARIANT can carry.
std::vector<VARTYPE> BadTypes() {
  // The array flag does not make a bad element type valid, and VT_EMPTY and VT_NULL, valid on
  // their own, cannot be the element type of an array.
  std::vector<VARTYPE> types = {
      15, 32, 0x0FFF, VT_VECTOR | VT_I4, VT_RESERVED | VT_I4, VT_ARRAY | VT_EMPTY, VT_ARRAY | VT_NULL, VT_ARRAY | 15};
#ifndef _WIN32
  // Wine takes a bare VT_VARIANT for an empty value, and reads through the pointer of the
  // others in VariantCopyInd.
  types.insert(types.end(), {VT_VARIANT, VT_BYREF | 15, 0x7FFF, 0xFFFF});
#endif
  return types;
}

TEST(VariantBadType, IsRefusedWithoutTouchingEitherSide) {
  for (VARTYPE vt : BadTypes()) {
    SCOPED_TRACE(vt);
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = vt;
    // Not a usable address, so code that treated the value as a pointer before checking the type
    // would crash here.
    bad.llVal = 0x1234;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(bad.vt, vt);

    Variant dst = Variant::String(OLESTR("stays"));
    // Remembered so that the last check can tell the untouched string from a new one with the same
    // text.
    const BSTR before = dst->bstrVal;
    EXPECT_EQ(VariantCopy(dst.Get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(dst.Get(), &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dst.Type(), VT_BSTR);
    EXPECT_EQ(dst->bstrVal, before);
  }
}

#ifndef _WIN32
// Wine empties the destination even though it cannot destroy its array (which then leaks).
TEST(VariantCopy, AFailedClearOfTheDestinationLeavesItIntact) {
  SAFEARRAY* locked = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_NE(locked, nullptr);
  // The lock is what makes clearing the destination fail, since a locked array cannot be
  // destroyed.
  ASSERT_EQ(SafeArrayLock(locked), S_OK);
  VARIANT dst;
  VariantInit(&dst);
  dst.vt = VT_ARRAY | VT_I4;
  dst.parray = locked;
  Variant src = Variant::String(OLESTR("new"));
  // The destination is cleared before the new value goes in, so the error of that clear is what
  // the copy returns.
  EXPECT_EQ(VariantCopy(&dst, src.Get()), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(dst.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(dst.parray, locked);
  EXPECT_EQ(VariantClear(&dst), DISP_E_ARRAYISLOCKED);
  // Once unlocked, the array can be destroyed by the clear below, which still finds it in dst.
  ASSERT_EQ(SafeArrayUnlock(locked), S_OK);
  EXPECT_EQ(VariantClear(&dst), S_OK);
}
#endif

TEST(VariantWrapper, FactoriesMakeTheExpectedValues) {
  EXPECT_EQ(Variant().Type(), VT_EMPTY);
  EXPECT_EQ(Variant::Null().Type(), VT_NULL);
  EXPECT_TRUE(IsMissing(*Variant::Missing()));
  // A value of 0 is a real argument and must not be taken for a missing one.
  EXPECT_FALSE(IsMissing(*Variant::Long(0)));
  EXPECT_EQ(Variant::Long(-7)->lVal, -7);
  EXPECT_EQ(Variant::Integer(-3)->iVal, -3);
  EXPECT_EQ(Variant::Double(2.5)->dblVal, 2.5);
  // VARIANT_TRUE is -1 and not 1, so a plain conversion from bool would give the wrong value.
  EXPECT_EQ(Variant::Boolean(true)->boolVal, VARIANT_TRUE);
  EXPECT_EQ(Variant::Boolean(false)->boolVal, VARIANT_FALSE);
  const Variant s = Variant::String(OLESTR("text"));
  EXPECT_EQ(s.Type(), VT_BSTR);
  EXPECT_EQ(Bstr::View(s->bstrVal), TextView(OLESTR("text")));

  CountedObject object;
  {
    // The inner scope destroys o, which shows that the wrapper takes a reference when made and
    // returns it at its end.
    Variant o = Variant::Object(&object);
    EXPECT_EQ(o.Type(), VT_DISPATCH);
    EXPECT_EQ(object.refs, 2u);
  }
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(Variant::Object(nullptr)->pdispVal, nullptr);
}

TEST(VariantWrapper, CopiesOwnTheirValuesAndMovesTransferThem) {
  CountedObject object;
  Variant s = Variant::String(OLESTR("text"));
  Variant copy(s);
  EXPECT_NE(copy->bstrVal, s->bstrVal);
  EXPECT_EQ(Bstr::View(copy->bstrVal), TextView(OLESTR("text")));

  Variant o = Variant::Object(&object);
  copy = o;
  // One each for the test, o and copy, whose earlier string was replaced by the object.
  EXPECT_EQ(object.refs, 3u);
  copy = copy;  // self-assignment keeps the value
  EXPECT_EQ(object.refs, 3u);
  const BSTR raw = s->bstrVal;
  // copy drops its reference to the object, 3 to 2, and takes the string pointer from s without
  // duplicating it.
  copy = std::move(s);
  EXPECT_EQ(object.refs, 2u);
  EXPECT_EQ(copy->bstrVal, raw);
  EXPECT_EQ(s.Type(), VT_EMPTY);  // NOLINT(bugprone-use-after-move)

  VARIANT detached = copy.Detach();
  EXPECT_EQ(copy.Type(), VT_EMPTY);
  Variant adopted = Variant::Adopt(detached);
  // Adopt empties the VARIANT it takes from, so the string cannot end up with two owners.
  EXPECT_EQ(detached.vt, VT_EMPTY);
  EXPECT_EQ(adopted->bstrVal, raw);
  // Out empties the wrapper before handing out the address for a new value, so raw must not be
  // used from here on.
  VARIANT* out = adopted.Out();
  EXPECT_EQ(out->vt, VT_EMPTY);

  LONG target = 9;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  // Copy keeps the reference, while CopyInd follows it and gives the 9 it finds.
  EXPECT_EQ(Variant::Copy(ref).Type(), VT_BYREF | VT_I4);
  EXPECT_EQ(Variant::CopyInd(ref)->lVal, 9);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 15;
  try {
    Variant::Copy(bad);
    ADD_FAILURE() << "no error for a bad type";
  } catch (const Error& e) {
    // The expected status takes the same way through the error number and back, because that
    // conversion need not return the original status.
    EXPECT_EQ(e.Status(), StatusFromNumber(NumberFromStatus(DISP_E_BADVARTYPE)));
  }
}

}  // namespace
}  // namespace kestrow::host
