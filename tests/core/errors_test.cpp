/*
 * Checks how an error code turns into the number and text that a client receives. Where only that
 * mapping matters, the tests call ErrorNumber and ErrorDescription directly; where the raised
 * object counts, they go through RaiseError and look at the host::Error it throws. A table of
 * cases covers the filling of placeholders and the choice between the library's own messages and
 * the generic texts. The tests share no state.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include "test_values.h"

namespace kestrow {
namespace {

using testing::RaisedDescription;
using testing::T;

TEST(RaiseError, PositionNotFoundCarriesNumberSourceAndFilledMessage) {
  const std::string description =
      RaisedDescription([] { RaiseError(kErrItemNotFound, kSourceKestrow, {7}); }, kErrItemNotFound);
  EXPECT_EQ(description, "Item '7' not found in this collection");
  // 8001 is 0x1F41, and with the interface bits 0x80040000 added it becomes 0x80041F41.
  EXPECT_EQ(ErrorNumber(kErrItemNotFound), static_cast<int32_t>(0x80041F41u));
}

TEST(RaiseError, DescriptionsOfTheLibrarysMessages) {
  struct Case {
    int32_t code;
    std::vector<Text> args;
    const char* expected;
  } cases[] = {
      {8001, {T("ABC")}, "Item 'ABC' not found in this collection"},
      {8001, {}, "Item '%s1' not found in this collection"},
      {8002, {T("ignored")}, "The HashSize property cannot be changed when there are items in the Collection"},
      {8003, {T("C:\\x.dat"), T("Disk full")}, "Unable to save collection to the file 'C:\\x.dat'\n\nDisk full"},
      {8004,
       {T("a.dat"), T("File not found")},
       "Unable to load the collection from the file 'a.dat'\n\nFile not found"},
      // The text put in for %s1 is searched again for %s2.
      {8003, {T("%s2"), T("X")}, "Unable to save collection to the file 'X'\n\nX"},
      {8005, {}, "The MatchCase property cannot be changed when there are items in the collection"},
      {8006, {}, "Object must support IKestrowItem or be persistable"},
      // Codes below 8001 never use the messages, whatever the arguments.
      {5, {T("x")}, "Invalid procedure call or argument"},
      {13, {}, "Type mismatch"},
      {457, {}, "This key is already associated with an element of this collection"},
      {9999, {}, "Application-defined or object-defined error"},
  };
  for (const Case& c : cases) {
    std::string description;
    // The number of items in a braced list is fixed at compile time, so each argument count needs
    // its own call. With no arguments the placeholder stays in the text, as the '%s1' case
    // expects.
    if (c.args.empty()) {
      description = ToUtf8(ErrorDescription(c.code));
    } else if (c.args.size() == 1) {
      description = ToUtf8(ErrorDescription(c.code, {TextView(c.args[0])}));
    } else {
      description = ToUtf8(ErrorDescription(c.code, {TextView(c.args[0]), TextView(c.args[1])}));
    }
    EXPECT_EQ(description, c.expected) << "code " << c.code;
  }
}

TEST(RaiseError, NumberIsCodeOrInterfaceBits) {
  EXPECT_EQ(ErrorNumber(5), static_cast<int32_t>(0x80040005u));
  // 457 is 0x1C9, which fills the low bits below 0x80040000.
  EXPECT_EQ(ErrorNumber(457), static_cast<int32_t>(0x800401C9u));
  // A number that already carries the bits passes unchanged, with the generic text.
  const auto passedOn = static_cast<int32_t>(0x80040046u);
  EXPECT_EQ(ErrorNumber(passedOn), passedOn);
  try {
    RaiseError(passedOn, kSourceKestrow);
    FAIL();
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Number(), passedOn);
    EXPECT_EQ(e.Status(), passedOn);
    EXPECT_EQ(ToUtf8(e.Description()), "Automation error");
  }
}

TEST(RaiseError, ArgumentsInTheirStringForm) {
  // The smallest int32_t is written as a subtraction because 2147483648 doesn't fit in an int and
  // so can't be negated as one.
  EXPECT_EQ(ToUtf8(ErrorDescription(8001, {-2147483647 - 1})), "Item '-2147483648' not found in this collection");
  const host::Variant value = host::Variant::Double(2.5);
  EXPECT_EQ(ToUtf8(ErrorDescription(8001, {*value})), "Item '2.5' not found in this collection");
}

}  // namespace
}  // namespace kestrow
