/*
 * Checks the byte encoding of property bags: what a bag writes, what it reads back, and which
 * faults it reports at which offset. Most tests encode the bag from Sample, decode it and look
 * entries up by name, so the order and nesting of Sample's entries are part of what they expect.
 * Others build bytes by hand to reach states that the writing side refuses, such as 65 nested
 * bags. The last two tests cover BagFramer, which finds a bag's end while its bytes still arrive,
 * and NestingLevel, which limits the depth of nesting.
 */
#include "persist/property_bag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file_fixture.h"

namespace kestrow::persist {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr GUID kClassA = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
constexpr GUID kClassB = {0xA1A2A3A4, 0xB1B2, 0xC1C2, {1, 1, 1, 1, 2, 2, 2, 2}};
constexpr GUID kClassC = {0xCAFEF00D, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// An absent name gives a marker text instead of a failure, so a test can expect absence in the
// same way as a value.
std::string ValueOf(const PropertyBag& bag, const char* name) {
  const std::optional<BagEntry> e = bag.Find(T(name));
  if (!e) return "<absent>";
  return Describe(*bag.ReadValue(*e));
}

// A bag holding a collection-like set of names, an object with a bag of its own that holds
// another, an object with a stream, and an empty object.
PropertyBag Sample() {
  // Built from the inside out: innermost goes into inner before inner goes into the bag, which
  // makes three levels.
  PropertyBag inner;
  inner.WriteValue(T("Count"), *Long(1));
  inner.WriteValue(T("Item1"), *String("inner"));
  PropertyBag innermost;
  innermost.WriteValue(T("x"), *Double(2.5));
  inner.WriteObject(T("Item2"), kClassB, innermost);

  PropertyBag bag;
  bag.WriteValue(T("EnumDirection"), *Long(1));
  // 0xD800 is the first half of a surrogate pair, and 0x4E2D can't complete it. The text comes
  // back unchanged only if its units are stored as they are, without conversion.
  bag.WriteValue(T("Tag1"), *StringUnits(Text{u'a', static_cast<OLECHAR>(0xD800), static_cast<OLECHAR>(0x4E2D)}));
  bag.WriteObject(T("Item"), kClassA, inner);
  const uint8_t stream[] = {1, 2, 3, 4, 5};
  bag.WriteStream(T("Stream"), kClassC, Bytes(stream));
  bag.WriteNothing(T("Nothing"));
  return bag;
}

// An entry is a kind byte, a 16-bit name length in UTF-16 units, the name, a 32-bit payload length
// and the payload. For "A" the payload is 6 bytes: 2 for the type code and 4 for the Long. For "s"
// it is 10: 2 for the type code, 4 for the text's length and 2 for each of its two units. Numbers
// are stored low byte first.
TEST(PropertyBag, EncodingByteForByte) {
  PropertyBag bag;
  bag.WriteValue(T("A"), *Long(5));
  bag.WriteValue(T("s"), *String("h\xC3\xA9"));
  bag.WriteNothing(T(""));
  EXPECT_EQ(bag.Encode(), Hex("4B424147 0100 0000 03000000"
                              "01 0100 4100 06000000 0300 05000000"
                              "01 0100 7300 0A000000 0800 02000000 6800 E900"
                              "04 0000 00000000"));
  EXPECT_EQ(PropertyBag().Encode(), Hex("4B424147 0100 0000 00000000"));
}

TEST(PropertyBag, EveryValueRoundTripsLosslessly) {
  PropertyBag bag;
  const std::vector<host::Variant> values = EveryValue();
  for (size_t i = 0; i < values.size(); ++i) bag.WriteValue(T(("v" + std::to_string(i)).c_str()), *values[i]);
  // Text the code pages lack stays.
  bag.WriteValue(T("text"), *StringUnits(Text{u'x', static_cast<OLECHAR>(0xDC00), static_cast<OLECHAR>(0x1F600)}));
  const PropertyBag read = PropertyBag::Decode(bag.Encode());
  ASSERT_EQ(read.Count(), values.size() + 1);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(ValueOf(read, ("v" + std::to_string(i)).c_str()), Describe(*values[i]));
  EXPECT_EQ(ValueOf(read, "text"),
            Describe(*StringUnits(Text{u'x', static_cast<OLECHAR>(0xDC00), static_cast<OLECHAR>(0x1F600)})));
}

TEST(PropertyBag, ObjectsStreamsAndEmptyObjectsRoundTrip) {
  const PropertyBag bag = PropertyBag::Decode(Sample().Encode());
  EXPECT_EQ(bag.Count(), 5u);
  // The levels are the bag itself, the one under "Item" and the one under that bag's "Item2".
  EXPECT_EQ(bag.Depth(), 3u);

  const std::optional<BagEntry> item = bag.Find(T("item"));  // names ignore the case of ASCII letters
  ASSERT_TRUE(item);
  EXPECT_EQ(item->kind, BagEntryKind::kObject);
  EXPECT_EQ(item->name, T("Item"));
  EXPECT_TRUE(item->classId == kClassA);
  const PropertyBag inner = bag.ReadObject(*item);
  EXPECT_EQ(ValueOf(inner, "COUNT"), Describe(*Long(1)));
  EXPECT_EQ(ValueOf(inner, "Item1"), Describe(*String("inner")));
  const std::optional<BagEntry> item2 = inner.Find(T("Item2"));
  ASSERT_TRUE(item2);
  EXPECT_EQ(ValueOf(inner.ReadObject(*item2), "x"), Describe(*Double(2.5)));
  EXPECT_EQ(Describe(*bag.ReadValue(*item)), "0:");  // not a value

  const std::optional<BagEntry> stream = bag.Find(T("Stream"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->kind, BagEntryKind::kStream);
  EXPECT_TRUE(stream->classId == kClassC);
  EXPECT_THAT(std::vector<uint8_t>(stream->payload.begin(), stream->payload.end()), ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(bag.Find(T("Nothing"))->kind, BagEntryKind::kNothing);
  EXPECT_FALSE(bag.Find(T("Missing")));
  // Only case is ignored in a lookup; a trailing space makes another name.
  EXPECT_FALSE(bag.Find(T("Item ")));

  std::vector<std::string> names;
  for (const BagEntry& e : bag.Entries()) names.push_back(ToUtf8(e.name));
  EXPECT_THAT(names, ElementsAre("EnumDirection", "Tag1", "Item", "Stream", "Nothing"));
  // The first entry starts right after the 12-byte header.
  EXPECT_EQ(bag.Entries()[0].offset, 12u);

  // Identifiers come in the order of a walk that enters each nested bag where it stands: Item, the
  // Item2 inside it, then Stream. The Nothing entry has no class and adds none.
  const std::vector<GUID> ids = bag.ClassIds();
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_TRUE(ids[0] == kClassA);
  EXPECT_TRUE(ids[1] == kClassB);
  EXPECT_TRUE(ids[2] == kClassC);
}

// What an object reads itself back from lies in the bag's buffer: a stream's bytes, and a bag
// decoded from them in place, share it; a bag that changes copies what it keeps first.
TEST(PropertyBag, ABagReadInPlaceSharesItsBuffer) {
  std::vector<uint8_t> streamed = Sample().Encode();
  const size_t bagSize = streamed.size();
  streamed.insert(streamed.end(), {'E', 'N', 'D'});  // the stream goes on after the bag
  PropertyBag outer;
  outer.WriteStream(T("s"), kClassC, streamed);
  const std::vector<uint8_t> encoding = outer.Encode();
  // Held by a shared pointer so that the tests below can compare pointers: an equal pointer shows
  // that the bytes were not copied.
  const auto buffer = std::make_shared<std::vector<uint8_t>>(encoding);

  PropertyBag read = PropertyBag::Decode(SharedBytes{buffer, 0, buffer->size()});
  const SharedBytes stream = read.Share(*read.Find(T("s")));
  EXPECT_EQ(stream.buffer, buffer);
  EXPECT_EQ(std::vector<uint8_t>(stream.View().begin(), stream.View().end()), streamed);
  ASSERT_EQ(PropertyBag::Extent(stream.View()), bagSize);
  // Decode refuses bytes after the last entry, so the range must end where Extent says the bag
  // ends, before the three extra bytes.
  const PropertyBag inner = PropertyBag::Decode(SharedBytes{buffer, stream.begin, stream.begin + bagSize});
  EXPECT_EQ(inner.Encode(), Sample().Encode());
  EXPECT_EQ(inner.Share(*inner.Find(T("Stream"))).buffer, buffer);

  // After this write, read has its new value, while the buffer and inner, which still reads from
  // it, must be as before.
  read.WriteValue(T("s"), *Long(1));
  EXPECT_EQ(ValueOf(read, "s"), Describe(*Long(1)));
  EXPECT_EQ(*buffer, encoding);
  EXPECT_EQ(inner.Encode(), Sample().Encode());

  // Extent must not guess a size: every prefix shorter than the bag raises a format error, the
  // empty one included.
  for (size_t length = 0; length < bagSize; ++length) {
    SCOPED_TRACE(length);
    RaisedFormatError([&] { PropertyBag::Extent(Bytes(streamed.data(), length)); });
  }
}

TEST(PropertyBag, ANameWrittenAgainGetsTheNewEntry) {
  PropertyBag bag = PropertyBag::Decode(Sample().Encode());
  // The name matches "Tag1" without regard to case, so this replaces an entry. Only "new" adds
  // one, which takes the count from 5 to 6.
  bag.WriteValue(T("TAG1"), *Long(2));
  bag.WriteValue(T("new"), *Long(3));
  EXPECT_EQ(bag.Count(), 6u);
  EXPECT_EQ(ValueOf(bag, "tag1"), Describe(*Long(2)));
  const PropertyBag read = PropertyBag::Decode(bag.Encode());
  EXPECT_EQ(read.Count(), 6u);
  EXPECT_EQ(ValueOf(read, "Tag1"), Describe(*Long(2)));
  EXPECT_EQ(ValueOf(read, "new"), Describe(*Long(3)));
  EXPECT_EQ(ValueOf(read, "EnumDirection"), Describe(*Long(1)));

  // A bag read out of another is its own: writing to it leaves the outer one as it was.
  const std::vector<uint8_t> before = read.Encode();
  PropertyBag inner = read.ReadObject(*read.Find(T("Item")));
  inner.WriteValue(T("Item1"), *String("changed"));
  inner.WriteValue(T("Item3"), *Long(3));
  EXPECT_EQ(read.Encode(), before);
  EXPECT_EQ(ValueOf(inner, "Item1"), Describe(*String("changed")));
  EXPECT_EQ(ValueOf(PropertyBag::Decode(inner.Encode()), "Item3"), Describe(*Long(3)));
}

TEST(PropertyBag, AWriteThatFailsLeavesTheBagAsItWas) {
  PropertyBag bag = Sample();
  const std::vector<uint8_t> before = bag.Encode();
  // An object is no value that WriteValue can store, and it is refused by its type even though its
  // pointer is null. Tag1 must keep its entry after the error.
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = nullptr;
  EXPECT_EQ(RaisedNumber([&] { bag.WriteValue(T("Tag1"), object); }), host::kErrTypeMismatch);
  // An array of variants is accepted, even with an Empty element, so this write does replace Tag1.
  // The next one puts the old value back.
  EXPECT_EQ(RaisedNumber([&] {
              bag.WriteValue(T("Tag1"), *Array(VT_VARIANT, {{2, 0}}, {Long(1), host::Variant()}));
            }),
            0);
  bag.WriteValue(T("Tag1"), *StringUnits(Text{u'a', static_cast<OLECHAR>(0xD800), static_cast<OLECHAR>(0x4E2D)}));
  // The name length has 16 bits, so 65535 units is the longest name and 65536 overflows.
  EXPECT_EQ(RaisedNumber([&] { bag.WriteValue(Text(65536, u'n'), *Long(1)); }), host::kErrOverflow);
  host::Variant deep = Long(1);
  // Each turn wraps the value in another one-element array; 65 arrays are one more than the
  // nesting limit of 64.
  for (int i = 0; i < 65; ++i) deep = Array(VT_VARIANT, {{1, 0}}, {deep});
  EXPECT_EQ(RaisedNumber([&] { bag.WriteValue(T("deep"), *deep); }), host::kErrOutOfStack);
  // Tag1 was written again, with its old value: it is now the last entry.
  const PropertyBag read = PropertyBag::Decode(bag.Encode());
  EXPECT_EQ(read.Count(), 5u);
  EXPECT_EQ(read.Entries().back().name, T("Tag1"));
  EXPECT_EQ(ValueOf(read, "Tag1"), ValueOf(PropertyBag::Decode(before), "Tag1"));
  EXPECT_EQ(ValueOf(read, "deep"), "<absent>");
}

// bags nested count deep: each holds the next under "Item".
PropertyBag Nested(unsigned count) {
  PropertyBag bag;
  bag.WriteValue(T("leaf"), *Long(1));
  // Starts at 1 because the bag with the leaf is already the first level: a count of 64 wraps it
  // 63 times.
  for (unsigned i = 1; i < count; ++i) {
    PropertyBag outer;
    outer.WriteObject(T("Item"), kClassA, bag);
    bag = std::move(outer);
  }
  return bag;
}

TEST(PropertyBag, BagsNestAtMost64Deep) {
  PropertyBag deepest = Nested(64);
  EXPECT_EQ(deepest.Depth(), 64u);
  PropertyBag outer;
  // The deepest bag is still allowed by itself; putting it into another would make 65 levels, so
  // the write raises before any such bytes exist.
  EXPECT_EQ(RaisedNumber([&] { outer.WriteObject(T("Item"), kClassA, deepest); }), host::kErrOutOfStack);
  const PropertyBag read = PropertyBag::Decode(deepest.Encode());
  // The outermost bag isn't an object in another one, so 64 levels have 63 class identifiers.
  EXPECT_EQ(read.ClassIds().size(), 63u);

  // 65 deep, by hand: each level is a bag with one object entry holding the next.
  std::vector<uint8_t> bytes = Hex("4B424147 0100 0000 00000000");
  // Starts from an empty bag and puts 64 more around it, innermost first, because each entry's
  // length depends on the finished bag inside it.
  for (int i = 0; i < 64; ++i) {
    std::vector<uint8_t> entry = Hex("02 0000");
    // An object's payload is a 16-byte class identifier followed by the nested bag. The resize
    // below adds that identifier as zero bytes.
    const auto size = static_cast<uint32_t>(16 + bytes.size());
    for (int b = 0; b < 4; ++b) entry.push_back(static_cast<uint8_t>(size >> (8 * b)));
    entry.resize(entry.size() + 16);
    bytes = Concat({Hex("4B424147 0100 0000 01000000"), entry, bytes});
  }
  const FormatError e = RaisedFormatError([&] { PropertyBag::Decode(bytes); });
  EXPECT_THAT(e.Reason(), HasSubstr("nested more than 64"));
  // Each level puts a 12-byte header and 23 bytes of entry before the next bag: 3 for kind and
  // name length, 4 for the payload length, 16 for the class identifier. The 65th bag thus starts
  // at 64 * 35 = 2240, and the error points there.
  EXPECT_EQ(e.Offset(), 64u * (12 + 23));
}

TEST(PropertyBag, ABagCutShortAtAnyOffsetIsAFormatError) {
  const std::vector<uint8_t> whole = Sample().Encode();
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const FormatError e = RaisedFormatError([&] { PropertyBag::Decode(Bytes(whole.data(), length)); });
    // The offset may equal the length, when the missing bytes were due at the very end, but it
    // must not lie beyond the data.
    EXPECT_LE(e.Offset(), length);
  }
}

TEST(PropertyBag, HostileEncodingsAreFormatErrors) {
  struct Case {
    const char* bytes;
    uint64_t offset;
    const char* reason;
  };
  // The offset tells which part is at fault. Header faults give the field's own position, and a
  // count too large for the bytes that follow is refused at 8, even when the first entry is whole.
  // Faults in an entry's frame give the entry's start, 12 for the first. Faults in a value count
  // from its payload: with an empty name that is 12 + 3 + 4 = 19, and a nested bag follows its
  // class identifier at 19 + 16 = 35. The repeated name is reported at the second entry, 12 + 9 =
  // 21.
  const Case cases[] = {
      {"4B424148 0100 0000 00000000", 0, "not a property bag"},
      {"4B424147 0200 0000 00000000", 4, "another version"},
      {"4B424147 0100 0100 00000000", 6, "flags"},
      {"4B424147 0100 0000 01000000", 8, "ends before the bag's entries"},
      {"4B424147 0100 0000 FFFFFFFF 04 0000 00000000", 8, "ends before the bag's entries"},
      {"4B424147 0100 0000 01000000 05 0000 00000000", 12, "unknown bag entry kind 5"},
      {"4B424147 0100 0000 01000000 00 0000 00000000", 12, "unknown bag entry kind 0"},
      {"4B424147 0100 0000 01000000 04 FFFF 00000000", 12, "inside a bag entry's name"},
      {"4B424147 0100 0000 01000000 04 0000 FFFFFFFF", 12, "inside a bag entry"},
      {"4B424147 0100 0000 01000000 04 0000 01000000 00", 12, "an empty object with data"},
      {"4B424147 0100 0000 01000000 03 0000 0F000000 000000000000000000000000000000", 12, "class identifier"},
      {"4B424147 0100 0000 01000000 02 0000 10000000 00000000000000000000000000000000", 35, "bag's header"},
      {"4B424147 0100 0000 01000000 01 0000 03000000 0000 00", 21, "bytes after a bag entry's value"},
      {"4B424147 0100 0000 01000000 01 0000 02000000 0900", 19, "unknown type code 9"},
      {"4B424147 0100 0000 01000000 01 0000 06000000 0800 05000000", 19, "inside counted text"},
      {"4B424147 0100 0000 01000000 01 0000 10000000 0E00 1D00 00000000 0000000000000000", 19, "Decimal"},
      {"4B424147 0100 0000 02000000 04 0100 6100 00000000 04 0100 4100 00000000", 21, "a name that the bag holds"},
      {"4B424147 0100 0000 01000000 04 0000 00000000 00", 19, "bytes after the bag's last entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const FormatError e = RaisedFormatError([&] { PropertyBag::Decode(Hex(c.bytes)); });
    EXPECT_EQ(e.Offset(), c.offset);
    EXPECT_THAT(e.Reason(), HasSubstr(c.reason));
  }
}

TEST(PropertyBag, ManyEntries) {
  PropertyBag bag;
  // Each write must first find out whether the name is already there, so this also exercises
  // lookup while the bag grows. The lookups below use another case than the names written.
  for (int i = 1; i <= 100000; ++i) bag.WriteValue(T(("Item" + std::to_string(i)).c_str()), *Long(i));
  const PropertyBag read = PropertyBag::Decode(bag.Encode());
  EXPECT_EQ(read.Count(), 100000u);
  for (int i : {1, 2, 99999, 100000, 4711})
    EXPECT_EQ(ValueOf(read, ("ITEM" + std::to_string(i)).c_str()), Describe(*Long(i)));
  EXPECT_EQ(ValueOf(read, "Item0"), "<absent>");
}

// Fed as a stream would feed it, no more than it asks for, the framer takes the whole bag and
// nothing that follows; it asks for each length as the bytes give it, whether or not they back it.
TEST(BagFramer, AsksForTheBagAndNothingAfterIt) {
  std::vector<uint8_t> streamed = Sample().Encode();
  const size_t bagSize = streamed.size();
  streamed.insert(streamed.end(), {'E', 'N', 'D'});
  BagFramer framer;
  size_t arrived = 0;
  std::vector<size_t> asked;
  // More gets all the bytes so far and returns how many it still needs, 0 once the bag is
  // complete. Exactly that many are added before the next call, so a request that reached into
  // "END" would show in arrived.
  for (size_t n; (n = framer.More(Bytes(streamed.data(), arrived))) != 0; arrived += n) asked.push_back(n);
  EXPECT_EQ(arrived, bagSize);
  EXPECT_EQ(framer.Size(), bagSize);
  // The header, then per entry its kind and name length, its name and payload length, its payload.
  ASSERT_GE(asked.size(), 4u);
  // For the first entry: 13 letters at 2 bytes each plus the 4-byte payload length make 30, and
  // the Long's payload is 2 + 4 = 6.
  EXPECT_THAT(std::vector<size_t>(asked.begin(), asked.begin() + 4),
              ElementsAre(12, 3, 2 * std::string("EnumDirection").size() + 4, 6));

  // A length far beyond the bytes is asked for as it stands: the reader, not the framer, makes
  // room for what arrives.
  const std::vector<uint8_t> claim = Hex("4B424147 0100 0000 01000000 01 0000 FFFFFF7F");
  BagFramer claiming;
  // The 19 bytes given hold the header, the kind, an empty name and the payload length, so one
  // call passes all these steps and asks for the payload. Size then counts only what has been
  // framed so far.
  EXPECT_EQ(claiming.More(claim), 0x7FFFFFFFu);
  EXPECT_EQ(claiming.Size(), claim.size());
  const FormatError e = RaisedFormatError([] { BagFramer().More(Hex("4B424148 0100 0000 00000000")); });
  EXPECT_THAT(e.Reason(), HasSubstr("not a property bag"));
  // Three bytes are too few to judge the header, so the framer asks for the other 9 of its 12
  // instead of raising.
  EXPECT_EQ(BagFramer().More(Hex("4B4241")), 9u);
}

TEST(NestingLevel, The65thRaises) {
  for (const auto& [direction, number] : {std::pair{NestingLevel::Direction::kWriting, host::kErrOutOfStack},
                                          std::pair{NestingLevel::Direction::kReading, host::kErrInvalidFileFormat}}) {
    std::vector<std::unique_ptr<NestingLevel>> levels;
    // A level counts for as long as its object lives, so the vector keeps all 64 open and pop_back
    // closes one.
    for (unsigned i = 0; i < kMaxNesting; ++i) levels.push_back(std::make_unique<NestingLevel>(direction));
    EXPECT_EQ(RaisedNumber([&] { NestingLevel one(direction); }), number);
    levels.pop_back();
    // Succeeds only if the attempt that raised left nothing counted; otherwise 64 levels would
    // still be open after the pop_back.
    EXPECT_EQ(RaisedNumber([&] { NestingLevel one(direction); }), 0);
  }
}

}  // namespace
}  // namespace kestrow::persist
