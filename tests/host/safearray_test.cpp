/*
 * Exercises creation, bounds, element access, locking, copying and destruction of SAFEARRAYs,
 * first through the raw functions and then through the SafeArray and SafeArrayData wrappers. A
 * typical test creates an array, puts elements in, reads them back through SafeArrayGetElement or
 * straight from pvData, and leaves destruction to ArrayGuard. Ownership is proved by pointers that
 * must differ and by the reference count of a CountedObject, which has to outlive the array that
 * refers to it. Cases in which Wine behaves differently are compiled only where _WIN32 is not
 * defined.
 */
#include "host/safearray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "host/bstr.h"
#include "host/variant.h"
#include "tests/support/counted_object.h"

namespace kestrow::host {
namespace {

using kestrow::testing::CountedObject;

// Destroys the array at the end of a test unless the test already did.
struct ArrayGuard {
  // Null means there is nothing to destroy. A test that destroys the array itself must set this to
  // null or do without a guard, or the array would be destroyed twice.
  SAFEARRAY* p;
  ~ArrayGuard() {
    // SafeArrayDestroy refuses a locked array, so locks that a test left behind, on purpose or by
    // stopping at a failed ASSERT, are undone first.
    if (p != nullptr) {
      while (p->cLocks > 0) SafeArrayUnlock(p);
      EXPECT_EQ(SafeArrayDestroy(p), S_OK);
    }
  }
};

TEST(SafeArrayVector, AnyLowerBound) {
  // INT_MIN + 1 is the lowest start that still leaves a representable index below it, INT_MIN, to
  // be refused in the loop.
  std::vector<LONG> lowers = {0, 1, -5, 1000000, INT_MIN + 1};
#ifndef _WIN32
  // Wine refuses every index of a vector that ends at the largest bound.
  lowers.push_back(INT_MAX - 3);
#endif
  for (LONG lower : lowers) {
    SCOPED_TRACE(lower);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, lower, 4);
    ASSERT_NE(psa, nullptr);
    ArrayGuard guard{psa};
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &bound), S_OK);
    EXPECT_EQ(bound, lower);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &bound), S_OK);
    // Four elements from lower end at lower + 3, so a vector that starts at -5 ends at -2.
    EXPECT_EQ(bound, lower + 3);

    for (LONG i = 0; i < 4; ++i) {
      LONG index = lower + i;
      LONG value = 100 + i;
      EXPECT_EQ(SafeArrayPutElement(psa, &index, &value), S_OK);
    }
    LONG index = lower + 3;
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, &index, &value), S_OK);
    EXPECT_EQ(value, 103);
    // pvData points at the first element whatever the lower bound is, so direct access counts from
    // 0 while the functions count from lower.
    EXPECT_EQ(static_cast<LONG*>(psa->pvData)[0], 100);
    // Worked out in 64 bits because a neighbour may not fit a LONG: for lower = INT_MAX - 3 the
    // index after the last would be INT_MAX + 1. Such an index cannot be passed at all and is
    // skipped.
    for (int64_t outside64 : {int64_t(lower) - 1, int64_t(lower) + 4}) {
      if (outside64 < INT_MIN || outside64 > INT_MAX) continue;
      LONG outside = static_cast<LONG>(outside64);
      EXPECT_EQ(SafeArrayGetElement(psa, &outside, &value), DISP_E_BADINDEX);
      EXPECT_EQ(SafeArrayPutElement(psa, &outside, &value), DISP_E_BADINDEX);
    }
  }
}

TEST(SafeArrayVector, EmptyVectorHasUpperBoundBelowLowerBound) {
  // With no elements the upper bound is -2 + 0 - 1 = -3.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, -2, 0);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &bound), S_OK);
  EXPECT_EQ(bound, -3);
  // Even the lower bound itself is no valid index when there are no elements.
  LONG index = -2;
  BSTR s = nullptr;
  EXPECT_EQ(SafeArrayGetElement(psa, &index, &s), DISP_E_BADINDEX);
}

TEST(SafeArray, TheNullArrayHasNoDimensions) {
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  LONG bound = 0;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
  // Starts as some non-null pointer, which is never followed, so that the check below proves the
  // copy wrote null and did not just leave the variable alone.
  SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(&bound);
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), S_OK);
  EXPECT_EQ(copy, nullptr);
}

TEST(SafeArray, RefusesZeroDimensionsAndSizesThatOverflow) {
  // Both bounds are valid, so only the dimension count of 0 can be the reason for the refusal.
  SAFEARRAYBOUND bounds[2] = {{4, 0}, {4, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, bounds), nullptr);
#ifndef _WIN32
  // Wine computes these sizes in 32 bits and creates arrays far smaller than their bounds.

  // 2^16 * 2^16 four-byte elements: the count fits in 32 bits only after it wrapped to 0.
  SAFEARRAYBOUND wraps[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 2, wraps), nullptr);
  // The element count still fits in 32 bits here, but the size of 2^34 bytes does not, so the
  // multiplication by the element size needs its own check.
  SAFEARRAYBOUND wrapsBytes[2] = {{0x8000, 0}, {0x10000, 0}};  // 2^31 elements of 8 bytes
  EXPECT_EQ(SafeArrayCreate(VT_R8, 2, wrapsBytes), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 0x40000000u), nullptr);  // exactly 2^32 bytes
#endif
}

// Element order: the first index varies fastest.
TEST(SafeArray, SeveralDimensionsHaveTheirOwnBoundsAndTheFirstIndexVariesFastest) {
  // Each pair is the element count and then the lower bound, which gives the index ranges 1 to 2,
  // -1 to 1 and 10 to 13, or 24 elements in all.
  SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -1}, {4, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 3, bounds);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  EXPECT_EQ(SafeArrayGetDim(psa), 3u);
  // Dimensions are numbered from 1, while the bounds array counts from 0.
  for (UINT d = 1; d <= 3; ++d) {
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, d, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, d, &upper), S_OK);
    EXPECT_EQ(lower, bounds[d - 1].lLbound);
    // The cast keeps the sum signed: the second dimension gives -1 + 3 - 1 = 1.
    EXPECT_EQ(upper, bounds[d - 1].lLbound + LONG(bounds[d - 1].cElements) - 1);
  }
  LONG bound = 0;
  // Dimensions 0 and 4 lie just outside the valid range 1 to 3.
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 4, &bound), DISP_E_BADINDEX);

  for (LONG k = 0; k < 4; ++k)
    for (LONG j = 0; j < 3; ++j)
      for (LONG i = 0; i < 2; ++i) {
        LONG indices[3] = {1 + i, -1 + j, 10 + k};
        // The decimal digits record the three offsets, so a misplaced element shows where it came
        // from: i = 1, j = 2, k = 3 gives 123.
        LONG value = i * 100 + j * 10 + k;
        ASSERT_EQ(SafeArrayPutElement(psa, indices, &value), S_OK);
        void* cell = nullptr;
        ASSERT_EQ(SafeArrayPtrOfIndex(psa, indices, &cell), S_OK);
        // 2 and 3 are the sizes of the first two dimensions. The last element has the offset 1 + 2
        // * (2 + 3 * 3) = 23.
        EXPECT_EQ(cell, static_cast<LONG*>(psa->pvData) + (i + 2 * (j + 3 * k)));
      }
  LONG* data = nullptr;
  // Access takes a lock along with the pointer, so it must be paired with SafeArrayUnaccessData
  // below.
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 0);     // (1, -1, 10)
  EXPECT_EQ(data[1], 100);   // (2, -1, 10)
  EXPECT_EQ(data[2], 10);    // (1, 0, 10)
  EXPECT_EQ(data[6], 1);     // (1, -1, 11)
  EXPECT_EQ(data[23], 123);  // (2, 1, 13)
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);

  // The first and third indices are valid, which shows that each dimension is checked and not just
  // the resulting offset: 0 + 2 * (3 + 0) = 6 would still lie inside the data.
  LONG outside[3] = {1, 2, 10};  // second index past its upper bound 1
  LONG value = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &value), DISP_E_BADINDEX);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  // The zero in the middle shows that copies go by the stored length and do not stop at the first
  // zero.
  const OLECHAR raw[] = {OLECHAR('x'), 0, OLECHAR('y')};
  const TextView withZero(raw, 3);
  Bstr source(withZero);
  LONG index = 1;
  // For strings the argument is the BSTR itself, not a pointer to it as for the LONG elements
  // above.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, source.Get()), S_OK);
  BSTR stored = static_cast<BSTR*>(psa->pvData)[1];
  EXPECT_NE(stored, source.Get());
  EXPECT_EQ(Bstr::View(stored), withZero);

  Bstr out;
  // The caller receives a string of its own, distinct from both the source and the element.
  ASSERT_EQ(SafeArrayGetElement(psa, &index, out.Out()), S_OK);
  EXPECT_NE(out.Get(), stored);
  EXPECT_EQ(out.View(), withZero);

  // Replacing an element frees the old string.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, Bstr(OLESTR("new")).Get()), S_OK);
  // The temporary Bstr is gone by now, so this reads the copy that belongs to the array.
  EXPECT_EQ(Bstr::View(static_cast<BSTR*>(psa->pvData)[1]), TextView(OLESTR("new")));
  // Null stores an empty string (Wine allocates one, the stand-in keeps null: the same string).
  ASSERT_EQ(SafeArrayPutElement(psa, &index, nullptr), S_OK);
  EXPECT_EQ(SysStringLen(static_cast<BSTR*>(psa->pvData)[1]), 0u);
  // Element 0 was never written. Because out still held a string, the null below also shows that
  // the call stored its result.
  index = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, out.Out()), S_OK);
  EXPECT_EQ(out.Get(), nullptr);
}

TEST(SafeArray, InterfaceElementsHoldTheirOwnReferences) {
  for (VARTYPE vt : {VT_UNKNOWN, VT_DISPATCH}) {
    SCOPED_TRACE(vt);
    // The object counts 1 for the test itself. No ArrayGuard is used in this test, because the
    // final count must be read after both arrays are gone.
    CountedObject object;
    SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, 3);
    ASSERT_NE(psa, nullptr);
    // Index 1 stays null, so the copy and the destruction also have to pass over an element
    // without an object.
    for (LONG index : {LONG(0), LONG(2)})
      ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&object)), S_OK);
    // One for the test and one for each of the two elements.
    EXPECT_EQ(object.refs, 3u);

    LONG index = 0;
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out, static_cast<IDispatch*>(&object));
    EXPECT_EQ(object.refs, 4u);
    // SafeArrayGetElement added a reference for the caller. Giving it back brings the count from 4
    // to 3.
    out->Release();

    // Putting the same object again keeps the count; null gives the reference back.
    ASSERT_EQ(SafeArrayPutElement(psa, &index, static_cast<IDispatch*>(&object)), S_OK);
    EXPECT_EQ(object.refs, 3u);
    ASSERT_EQ(SafeArrayPutElement(psa, &index, nullptr), S_OK);
    EXPECT_EQ(object.refs, 2u);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // Only element 2 still refers to the object, so copying the array adds one reference and not
    // two.
    EXPECT_EQ(object.refs, 3u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // Each destroyed array gave back its one reference, 3 to 2 to 1, which leaves the test's own.
    EXPECT_EQ(object.refs, 1u);
  }
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
  // Declared first so that it is destroyed last, after held and the array have let go of it.
  CountedObject object;
  // The lower bound is 1, so index 1 is pvData[0] and index 2 is pvData[1].
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  LONG index = 1;
  Variant text = Variant::String(OLESTR("text"));
  ASSERT_EQ(SafeArrayPutElement(psa, &index, text.Get()), S_OK);
  EXPECT_NE(static_cast<VARIANT*>(psa->pvData)[0].bstrVal, text->bstrVal);
  index = 2;
  Variant held = Variant::Object(&object);
  ASSERT_EQ(SafeArrayPutElement(psa, &index, held.Get()), S_OK);
  // One each for the test, held and the array element.
  EXPECT_EQ(object.refs, 3u);

  Variant out;
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(psa, &index, out.Get()), S_OK);
  EXPECT_EQ(out.Type(), VT_BSTR);
  EXPECT_NE(out->bstrVal, static_cast<VARIANT*>(psa->pvData)[0].bstrVal);
  EXPECT_EQ(Bstr::View(out->bstrVal), TextView(OLESTR("text")));
  // Replacing an element clears what it held.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, Variant::Long(7).Get()), S_OK);
  index = 2;
  ASSERT_EQ(SafeArrayPutElement(psa, &index, Variant::Long(8).Get()), S_OK);
  // Overwriting index 2 released the element's reference, and held still keeps its own.
  EXPECT_EQ(object.refs, 2u);
}

TEST(SafeArray, ALockedArrayCannotBeDestroyed) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(psa, nullptr);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  void* data = nullptr;
  // Access counts as a further lock on top of SafeArrayLock, hence the 2 below.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(psa->cLocks, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // One unlock is not enough: the array can be destroyed only once the count is back at 0.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  // An unlock too many is refused and must not push the count below 0, or the destruction that
  // follows would fail.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, CopyIsDeepAndKeepsShapeAndType) {
  // The indices run from -1 to 0 and from 5 to 7, so {0, 7} below is the last of the six elements,
  // at offset 1 + 2 * 2 = 5.
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {3, 5}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  LONG indices[2] = {0, 7};
  ASSERT_EQ(SafeArrayPutElement(psa, indices, Bstr(OLESTR("corner")).Get()), S_OK);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);  // a copy starts unlocked

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  ArrayGuard copyGuard{copy};
  EXPECT_NE(copy, psa);
  EXPECT_EQ(copy->cLocks, 0u);
  EXPECT_EQ(SafeArrayGetDim(copy), 2u);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  for (UINT d = 1; d <= 2; ++d) {
    LONG original = 0, copied = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, d, &original), S_OK);
    EXPECT_EQ(SafeArrayGetLBound(copy, d, &copied), S_OK);
    EXPECT_EQ(copied, original);
    EXPECT_EQ(SafeArrayGetUBound(psa, d, &original), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(copy, d, &copied), S_OK);
    EXPECT_EQ(copied, original);
  }
  void* from = nullptr;
  void* to = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, indices, &from), S_OK);
  ASSERT_EQ(SafeArrayPtrOfIndex(copy, indices, &to), S_OK);
  // The string pointers are compared, not the cells: two elements sharing one string would be
  // freed twice.
  EXPECT_NE(*static_cast<BSTR*>(to), *static_cast<BSTR*>(from));
  EXPECT_EQ(Bstr::View(*static_cast<BSTR*>(to)), TextView(OLESTR("corner")));
}

TEST(SafeArray, CopyOfAVariantArrayCopiesNestedArrays) {
  SAFEARRAY* inner = SafeArrayCreateVector(VT_BSTR, 0, 1);
  ASSERT_NE(inner, nullptr);
  LONG index = 0;
  ASSERT_EQ(SafeArrayPutElement(inner, &index, Bstr(OLESTR("deep")).Get()), S_OK);
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_BSTR;
  holder.parray = inner;
  // The Variant takes over the nested array, which is why inner gets no guard. The pointer is
  // still used below for comparison.
  Variant owner = Variant::Adopt(holder);

  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  ASSERT_NE(psa, nullptr);
  ArrayGuard guard{psa};
  // Putting the element copies the nested array once and SafeArrayCopy copies it again, so three
  // separate arrays exist, which the two pointer checks below tell apart.
  ASSERT_EQ(SafeArrayPutElement(psa, &index, owner.Get()), S_OK);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ArrayGuard copyGuard{copy};
  const VARIANT& element = static_cast<VARIANT*>(copy->pvData)[0];
  ASSERT_EQ(element.vt, VT_ARRAY | VT_BSTR);
  EXPECT_NE(element.parray, inner);
  EXPECT_NE(element.parray, static_cast<VARIANT*>(psa->pvData)[0].parray);
  EXPECT_EQ(Bstr::View(static_cast<BSTR*>(element.parray->pvData)[0]), TextView(OLESTR("deep")));
}

TEST(SafeArrayWrapper, OwnsCopiesAndReportsBounds) {
  SafeArray none;
  EXPECT_EQ(none.Dimensions(), 0u);
  // LowerBound without an argument asks for the first dimension, and an empty wrapper has none.
  EXPECT_THROW(none.LowerBound(), Error);

  SafeArray a = SafeArray::Vector(VT_VARIANT, -1, 3);
  EXPECT_EQ(a.Dimensions(), 1u);
  EXPECT_EQ(a.LowerBound(), -1);
  EXPECT_EQ(a.UpperBound(), 1);
  try {
    a.UpperBound(2);
    ADD_FAILURE() << "no error for a missing dimension";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrSubscript);
  }

  {
    // SafeArrayData keeps the array locked for as long as it lives. The braces end that lifetime,
    // so the count can be seen going from 1 back to 0.
    SafeArrayData<VARIANT> data(a.Get());
    // The index counts from 0 whatever the lower bound, so data[2] is the element with index 1.
    // The assignment replaces the raw VARIANT without clearing it, which suits a slot that is
    // still empty, and Detach passes on ownership of the value.
    data[2] = Variant::Long(42).Detach();
    EXPECT_EQ(a.Get()->cLocks, 1u);
    EXPECT_EQ(SafeArrayDestroy(a.Get()), DISP_E_ARRAYISLOCKED);
  }
  EXPECT_EQ(a.Get()->cLocks, 0u);

  SafeArray copy = SafeArray::Copy(a.Get());
  EXPECT_NE(copy.Get(), a.Get());
  EXPECT_EQ(copy.LowerBound(), -1);
  // The temporary lives until the end of the full expression, so the lock is still held while lVal
  // is read.
  EXPECT_EQ(SafeArrayData<VARIANT>(copy.Get())[2].lVal, 42);
  EXPECT_EQ(SafeArray::Copy(nullptr).Get(), nullptr);

  SAFEARRAY* raw = a.Get();
  SafeArray moved(std::move(a));
  EXPECT_EQ(moved.Get(), raw);
  EXPECT_EQ(a.Get(), nullptr);  // NOLINT(bugprone-use-after-move)
  // Detach gives up the pointer and Adopt takes it without copying, so the array has one owner at
  // each step.
  SafeArray adopted = SafeArray::Adopt(moved.Detach());
  EXPECT_EQ(adopted.Get(), raw);
  EXPECT_EQ(moved.Get(), nullptr);
  EXPECT_THROW(SafeArrayData<int>(nullptr), Error);
}

}  // namespace
}  // namespace kestrow::host
