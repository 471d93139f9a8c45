/*
 * Checks how failures travel between C++ exceptions, COM status codes and the error information
 * slot that COM keeps for each thread. The slot tests store an object made by MakeErrorInfo, run
 * the code under test and read the result with TakeErrorInfo, which also empties the slot, so a
 * result can be looked at only once. The Boundary tests throw from a lambda and check the returned
 * status together with what was left in the slot. The later tests touch no slot: they check the
 * conversions between numbers, statuses and texts, and what Check and RaiseStatus throw.
 */
#include "host/error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "host/bstr.h"
#include "host/com_ptr.h"

namespace kestrow::host {
namespace {

// Takes this thread's error information, if any.
ComPtr<IErrorInfo> TakeErrorInfo() {
  ComPtr<IErrorInfo> info;
  // An empty slot gives S_FALSE and a null pointer. The status is dropped here, so callers test
  // the pointer instead.
  GetErrorInfo(0, info.Out());
  return info;
}

// Calls through info without a check, so a test has to make sure that the pointer is set first.
// The result is a Text, which compares directly with an OLESTR literal.
Text SourceOf(IErrorInfo* info) {
  Bstr s;
  EXPECT_EQ(info->GetSource(s.Out()), S_OK);
  return s.ToText();
}

Text DescriptionOf(IErrorInfo* info) {
  Bstr s;
  EXPECT_EQ(info->GetDescription(s.Out()), S_OK);
  return s.ToText();
}

GUID GuidOf(IErrorInfo* info) {
  // Zeroed first, so that a failing GetGUID gives a GUID that does not match kInterface.
  GUID g{};
  EXPECT_EQ(info->GetGUID(&g), S_OK);
  return g;
}

// Handed to Boundary as the interface whose member failed and looked for in the error information.
// It only has to differ from the all-zero GUID.
const GUID kInterface = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Runs each test with an empty error slot and leaves it empty.
class ErrorInfoTest : public ::testing::Test {
 protected:
  // The slot belongs to the thread and not to the test, so an object left by one test would be
  // seen by the next one on the same thread.
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override { SetErrorInfo(0, nullptr); }
};

// Writes through ICreateErrorInfo and hands out the IErrorInfo side of the same object. Only the
// description is set; tests use it to tell one object from another. The cast is needed because
// SetDescription takes a non-const pointer, though it does not write to the text.
ComPtr<IErrorInfo> MakeErrorInfo(const OLECHAR* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.Out()), S_OK);
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(description)), S_OK);
  return create.As<IErrorInfo>();
}

TEST_F(ErrorInfoTest, TheErrorObjectKeepsWhatWasSet) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.Out()), S_OK);
  ASSERT_TRUE(create);
  EXPECT_EQ(create->SetGUID(kInterface), S_OK);
  EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(OLESTR("Kestrow.Test"))), S_OK);
  EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(OLESTR("went wrong"))), S_OK);
  EXPECT_EQ(create->SetHelpFile(const_cast<LPOLESTR>(OLESTR("help.chm"))), S_OK);
  EXPECT_EQ(create->SetHelpContext(42), S_OK);

  // What was written through one interface is read back through the other.
  ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
  ASSERT_TRUE(info);
  EXPECT_TRUE(IsEqualGUID(GuidOf(info.Get()), kInterface));
  EXPECT_EQ(SourceOf(info.Get()), OLESTR("Kestrow.Test"));
  EXPECT_EQ(DescriptionOf(info.Get()), OLESTR("went wrong"));
  Bstr helpFile;
  EXPECT_EQ(info->GetHelpFile(helpFile.Out()), S_OK);
  EXPECT_EQ(helpFile.ToText(), OLESTR("help.chm"));
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 42u);
  // Both interfaces are one object.
  EXPECT_TRUE(info.As<ICreateErrorInfo>() == create);
  EXPECT_TRUE(info.As<IUnknown>() == create.As<IUnknown>());
}

TEST_F(ErrorInfoTest, GetErrorInfoEmptiesTheSlot) {
  ComPtr<IErrorInfo> info = MakeErrorInfo(OLESTR("first"));
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  ComPtr<IErrorInfo> got;
  EXPECT_EQ(GetErrorInfo(0, got.Out()), S_OK);
  // The slot gives back the very object that was set, not a copy of it.
  EXPECT_TRUE(got == info);
  // got still holds the object from the first call, and has to come out null when the slot is
  // empty.
  EXPECT_EQ(GetErrorInfo(0, got.Out()), S_FALSE);
  EXPECT_FALSE(got);

  // Setting replaces; setting null clears.
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  // The temporary ComPtr is gone at the end of this statement, so the object lives on only through
  // the reference that the slot took.
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(OLESTR("second")).Get()), S_OK);
  got = TakeErrorInfo();
  ASSERT_TRUE(got);
  EXPECT_EQ(DescriptionOf(got.Get()), OLESTR("second"));
  ASSERT_EQ(SetErrorInfo(0, info.Get()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_FALSE(TakeErrorInfo());
}

// The main thread fills its slot before the other thread starts. A slot shared by both would show
// "main" to the other thread, or lose it by the time the main thread looks.
TEST_F(ErrorInfoTest, EachThreadHasItsOwnSlot) {
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(OLESTR("main")).Get()), S_OK);
  bool otherSawNothing = false;
  Text otherSawOwn;
  std::thread other([&] {
    otherSawNothing = !TakeErrorInfo();
    SetErrorInfo(0, MakeErrorInfo(OLESTR("other")).Get());
    if (ComPtr<IErrorInfo> own = TakeErrorInfo()) otherSawOwn = DescriptionOf(own.Get());
    // Left set: the thread's end must release it.
    SetErrorInfo(0, MakeErrorInfo(OLESTR("left behind")).Get());
  });
  // The results written by the other thread are read only after the join, so they need no lock.
  other.join();
  EXPECT_TRUE(otherSawNothing);
  EXPECT_EQ(otherSawOwn, OLESTR("other"));
  ComPtr<IErrorInfo> mine = TakeErrorInfo();
  ASSERT_TRUE(mine);
  EXPECT_EQ(DescriptionOf(mine.Get()), OLESTR("main"));
}

TEST_F(ErrorInfoTest, BoundaryTurnsAHostErrorIntoItsStatusAndErrorInformation) {
  const HRESULT hr = Boundary(kInterface, OLESTR("Kestrow.Default"),
                              [] { Raise(kErrInvalidPropertyValue, OLESTR("Kestrow.Thrower"), OLESTR("Bad value")); });
  // The number sits in the low 16 bits below 0x800A: 380 is 0x17C, which gives 0x800A017C.
  EXPECT_EQ(hr, static_cast<HRESULT>(0x800A017C));
  ComPtr<IErrorInfo> info = TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(SourceOf(info.Get()), OLESTR("Kestrow.Thrower"));
  EXPECT_EQ(DescriptionOf(info.Get()), OLESTR("Bad value"));
  EXPECT_TRUE(IsEqualGUID(GuidOf(info.Get()), kInterface));

  // Without a source of its own the error gets the boundary's; a status code passes as it is.
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Default"), [] { Raise(E_NOINTERFACE, TextView(), OLESTR("x")); }),
            E_NOINTERFACE);
  info = TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(SourceOf(info.Get()), OLESTR("Kestrow.Default"));
}

TEST_F(ErrorInfoTest, BoundaryMapsOtherFailures) {
  // std::bad_alloc carries neither source nor host text, so the description is the standard one
  // and the source is the boundary's.
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  ComPtr<IErrorInfo> info = TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(DescriptionOf(info.Get()), OLESTR("Out of memory"));
  EXPECT_EQ(SourceOf(info.Get()), OLESTR("Kestrow.Src"));

  // An unknown exception leaves no error information behind, not even an older one.
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(OLESTR("stale")).Get()), S_OK);
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { throw std::runtime_error("?"); }), E_UNEXPECTED);
  EXPECT_FALSE(TakeErrorInfo());
  // An int is not a std::exception, so this passes only if the boundary catches everything. An
  // exception must not cross into a COM caller.
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { throw 42; }), E_UNEXPECTED);
  // A member that is not built: the standard status, and no error information either.
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(OLESTR("stale")).Get()), S_OK);
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { throw NotImplemented(); }), E_NOTIMPL);
  EXPECT_FALSE(TakeErrorInfo());

  // A body that returns nothing counts as S_OK, and one that returns a status has it passed on
  // unchanged. DISP_E_BADINDEX is returned here and not raised, so it does not turn into a host
  // number.
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] {}), S_OK);
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(Boundary(kInterface, OLESTR("Kestrow.Src"), [] { return DISP_E_BADINDEX; }), DISP_E_BADINDEX);
}

// Where a status alone is returned, the exception in flight becomes the same status the
// boundary gives it, and the thread's error information is left alone.
TEST_F(ErrorInfoTest, StatusOfCurrentExceptionMatchesTheBoundary) {
  // StatusOfCurrentException needs an exception in flight, so it is called inside the handler. If
  // nothing is thrown the result is S_OK, which none of the expectations below accepts.
  const auto statusOf = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return StatusOfCurrentException();
    }
    return S_OK;
  };
  // Set once before all the throws and read once after them, so any conversion that touches the
  // slot shows up.
  ASSERT_EQ(SetErrorInfo(0, MakeErrorInfo(OLESTR("kept")).Get()), S_OK);
  EXPECT_EQ(statusOf([] { Raise(kErrDuplicateKey, TextView(), OLESTR("x")); }), static_cast<HRESULT>(0x800A01C9));
  EXPECT_EQ(statusOf([] { Raise(DISP_E_BADINDEX, TextView(), OLESTR("x")); }), DISP_E_BADINDEX);
  EXPECT_EQ(statusOf([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(statusOf([] { throw NotImplemented(); }), E_NOTIMPL);
  EXPECT_EQ(statusOf([] { throw std::runtime_error("?"); }), E_UNEXPECTED);
  ComPtr<IErrorInfo> info = TakeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(DescriptionOf(info.Get()), OLESTR("kept"));
}

TEST(StandardDescription, GivesTheHostTexts) {
  struct Case {
    int32_t number;
    const OLECHAR* text;
  };
  // 1000 and 40000 have no text of their own and get the general one. E_FAIL is a status code, not
  // a host number, and reads as an automation error.
  const Case cases[] = {
      {5, OLESTR("Invalid procedure call or argument")},
      {13, OLESTR("Type mismatch")},
      {53, OLESTR("File not found")},
      {58, OLESTR("File already exists")},
      {61, OLESTR("Disk full")},
      {70, OLESTR("Permission denied")},
      {75, OLESTR("Path/File access error")},
      {76, OLESTR("Path not found")},
      {321, OLESTR("Invalid file format")},
      {380, OLESTR("Invalid property value")},
      {457, OLESTR("This key is already associated with an element of this collection")},
      {1000, OLESTR("Application-defined or object-defined error")},
      {40000, OLESTR("Application-defined or object-defined error")},
      {E_FAIL, OLESTR("Automation error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(StandardDescription(c.number), c.text);
  }
}

TEST(StandardDescription, EveryNumberTheHostMapsAStatusToHasItsOwnText) {
  const HRESULT statuses[] = {E_OUTOFMEMORY,         E_INVALIDARG,       DISP_E_TYPEMISMATCH,
                              DISP_E_OVERFLOW,       DISP_E_BADINDEX,    DISP_E_DIVBYZERO,
                              DISP_E_MEMBERNOTFOUND, DISP_E_UNKNOWNNAME, DISP_E_PARAMNOTOPTIONAL,
                              DISP_E_BADPARAMCOUNT,  DISP_E_NONAMEDARGS, DISP_E_PARAMNOTFOUND,
                              E_NOINTERFACE,         E_NOTIMPL,          DISP_E_BADVARTYPE};
  for (HRESULT hr : statuses) {
    SCOPED_TRACE(hr);
    const int32_t number = NumberFromStatus(hr);
    // A status without a host number stays negative, so a positive result shows that it was
    // mapped.
    EXPECT_GT(number, 0);
    // 1000 gives the fallback text. A mapped number that is missing from the text table would give
    // the same and fail here.
    EXPECT_NE(StandardDescription(number), StandardDescription(1000));
  }
}

TEST(StatusNumbers, HostNumbersTravelInTheControlFacility) {
  struct Case {
    int32_t number;
    uint32_t status;
  };
  // 65535 is the largest number that fits: 0xFFFF fills the low 16 bits and leaves 0x800A above
  // them untouched.
  const Case cases[] = {{5, 0x800A0005}, {13, 0x800A000D}, {380, 0x800A017C}, {457, 0x800A01C9}, {65535, 0x800AFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(StatusFromNumber(c.number), static_cast<HRESULT>(c.status));
    EXPECT_EQ(NumberFromStatus(static_cast<HRESULT>(c.status)), c.number);
    EXPECT_EQ(Error(c.number, Text(), Text()).Status(), static_cast<HRESULT>(c.status));
  }
  // A negative number is a status code already.
  for (HRESULT hr : {E_FAIL, E_NOINTERFACE, static_cast<HRESULT>(0x80040200)}) {
    EXPECT_EQ(StatusFromNumber(hr), hr);
  }
  // Even number 0 must give a failing status, or a COM caller would take the error for success.
  EXPECT_TRUE(FAILED(StatusFromNumber(0)));
}

TEST(StatusNumbers, PlatformStatusesBecomeHostNumbers) {
  EXPECT_EQ(NumberFromStatus(S_OK), 0);
  EXPECT_EQ(NumberFromStatus(S_FALSE), 0);
  EXPECT_EQ(NumberFromStatus(E_INVALIDARG), kErrInvalidCall);
  EXPECT_EQ(NumberFromStatus(E_OUTOFMEMORY), kErrOutOfMemory);
  EXPECT_EQ(NumberFromStatus(DISP_E_TYPEMISMATCH), kErrTypeMismatch);
  EXPECT_EQ(NumberFromStatus(DISP_E_OVERFLOW), kErrOverflow);
  EXPECT_EQ(NumberFromStatus(DISP_E_BADINDEX), kErrSubscript);
  // Others stay status codes, and come back as themselves.
  EXPECT_EQ(NumberFromStatus(E_FAIL), E_FAIL);
  // A status without a host number survives the way there and back.
  EXPECT_EQ(StatusFromNumber(NumberFromStatus(REGDB_E_CLASSNOTREG)), REGDB_E_CLASSNOTREG);
}

TEST(RaiseStatus, RaisesTheHostErrorWithItsStandardText) {
  // Running out of memory is raised as std::bad_alloc and not as Error, so a handler for Error
  // alone does not see it.
  EXPECT_THROW(RaiseStatus(E_OUTOFMEMORY), std::bad_alloc);
  try {
    Check(DISP_E_BADINDEX);
    // Without this line a Check that raises nothing would let the test pass.
    ADD_FAILURE() << "nothing raised";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), kErrSubscript);
    EXPECT_EQ(e.Description(), OLESTR("Subscript out of range"));
    // The original status is not kept: DISP_E_BADINDEX becomes number 9, and that gives
    // 0x800A0009.
    EXPECT_EQ(e.Status(), static_cast<HRESULT>(0x800A0009));
  }
  // S_FALSE is a success code, so Check has to test for failure and not for a difference from
  // S_OK.
  EXPECT_NO_THROW(Check(S_FALSE));
}

}  // namespace
}  // namespace kestrow::host
