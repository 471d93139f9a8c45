/*
 * Pins the byte layout of a saved collection by writing items, comparing the bytes with
 * hand-written hex, and reading them back. A file is a 30-byte header, whose last four bytes count
 * the records, followed by the records: kind, tag, key and value, with numbers little-endian.
 * CollectionWriter and CollectionReader work on whole items and convert text through a code page,
 * while the Fields tests drive FieldWriter and FieldReader, which pass text on as raw bytes. A
 * source that cannot be read raises FormatError with an offset, and these offsets are checked as
 * exactly as the bytes.
 */
#include "persist/collection_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "file_fixture.h"

namespace kestrow::persist {
namespace {

using namespace testing;

TEST(CollectionFile, WorkedExampleIs47Bytes) {
  // FileHeader{} is passed without setting a count, yet the file says 1: the count written is that
  // of the items.
  const std::vector<uint8_t> bytes = WriteFile(FileHeader{}, {Keyed("k", Long(5))});
  // The record takes 17 bytes: kind 4, tag length 2, key type 2, key length 2, the letter k 1,
  // value type 2 and the Long 4. With the 30 of the header that makes 47.
  EXPECT_EQ(bytes, Concat({DefaultHeader(1), Hex("00000000 0000 0800 0100 6B 0300 05000000")}));
  EXPECT_EQ(bytes.size(), 47u);

  const FileContents read = ReadFile(bytes);
  EXPECT_EQ(read.header, (FileHeader{0, 0, {2048, 1024, 4096, 512, 1024}, 1}));
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].kind, 0);
  EXPECT_EQ(read.items[0].tag, Text());
  EXPECT_EQ(read.items[0].key, T("k"));
  EXPECT_EQ(Describe(*read.items[0].value), Describe(*Long(5)));
}

TEST(CollectionFile, HeaderFieldsInOrderAndAnEmptyCollectionIs30Bytes) {
  // The fields all differ, so two swapped ones would show in the bytes. The second field has two
  // bytes, so -1 is FFFF; the others have four.
  const FileHeader header{1, -1, {7, 11, 13, 17, 19}, 0};
  const std::vector<uint8_t> bytes = WriteFile(header, {});
  EXPECT_EQ(bytes, Hex("01000000 FFFF 07000000 0B000000 0D000000 11000000 13000000 00000000"));
  const FileContents read = ReadFile(bytes);
  EXPECT_EQ(read.header, header);
  EXPECT_TRUE(read.items.empty());
}

TEST(CollectionFile, NullKeyAndEmptyKeyStayApart) {
  const std::vector<uint8_t> bytes =
      WriteFile(FileHeader{}, {Item{0, T(""), std::nullopt, Long(1)}, Item{0, T("t"), T(""), Long(2)}});
  // Skips the 30-byte header. The null key is the bare type code 0100 with no length after it,
  // while the empty key is a string, 0800, of length 0000. The tag has no type code, so it has no
  // null form.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 30, bytes.end()), Hex("00000000 0000 0100 0300 01000000"
                                                                       "00000000 0100 74 0800 0000 0300 02000000"));
  const FileContents read = ReadFile(bytes);
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[0].key, std::nullopt);
  EXPECT_EQ(read.items[1].key, Text());
  EXPECT_EQ(read.items[1].tag, T("t"));
}

// The value field of each value, byte for byte.
TEST(CollectionFile, ValueFieldsByteForByte) {
  // bytes holds the type code and the data of the value, without the rest of the record.
  struct Case {
    host::Variant value;
    const char* bytes;
  };
  // The type code comes first, low byte first, and an array adds 0x2000 to that of its elements:
  // 0220 is 0x2002, an array of Integer. After it come the number of dimensions and, for each one,
  // its element count and lower bound. Elements of a Variant array carry their own type codes;
  // others do not. A Boolean is normalised on writing, so 1 and 2 both become FFFF.
  const Case cases[] = {
      {host::Variant(), "0000"},
      {host::Variant::Null(), "0100"},
      {Integer(-2), "0200 FEFF"},
      {Long(-2), "0300 FEFFFFFF"},
      {Single(1.5f), "0400 0000C03F"},
      {Double(-2.5), "0500 00000000000004C0"},
      {Currency(12345), "0600 3930000000000000"},
      {Date(1.25), "0700 000000000000F43F"},
      {String("h\xC3\xA9"), "0800 0200 68E9"},
      {ErrorValue(0x800A0005), "0A00 05000A80"},
      {Boolean(true), "0B00 FFFF"},
      {Scalar(VT_BOOL, static_cast<VARIANT_BOOL>(1)), "0B00 FFFF"},
      {Boolean(false), "0B00 0000"},
      // Scale, sign, high 32 bits, low 64 bits.
      {Decimal(2, true, 1, 0x0102030405060708ull), "0E00 02 80 01000000 0807060504030201"},
      {Byte(200), "1100 C8"},
      // A Byte array, as a kind-2 record holds a bag.
      {Array(VT_UI1, {{3, 0}}, {Byte(1), Byte(2), Byte(3)}), "1120 0100 03000000 00000000 010203"},
      // Two dimensions: the bound pairs dimension 1 first, the elements with the first index
      // varying fastest: (1,0) (2,0) (1,1) (2,1) (1,2) (2,2).
      {Array(VT_I2, {{2, 1}, {3, 0}}, {Integer(10), Integer(20), Integer(11), Integer(21), Integer(12), Integer(22)}),
       "0220 0200 02000000 01000000 03000000 00000000 0A00 1400 0B00 1500 0C00 1600"},
      {Array(VT_BSTR, {{2, -1}}, {String("a"), String("")}), "0820 0100 02000000 FFFFFFFF 0100 61 0000"},
      {Array(VT_VARIANT, {{2, 0}}, {Long(1), String("b")}), "0C20 0100 02000000 00000000 0300 01000000 0800 0100 62"},
      {Array(VT_BOOL, {{2, 0}}, {Boolean(true), Scalar(VT_BOOL, static_cast<VARIANT_BOOL>(2))}),
       "0B20 0100 02000000 00000000 FFFF FFFF"},
      {Array(VT_DECIMAL, {{1, 0}}, {Decimal(28, false, 0, 5)}),
       "0E20 0100 01000000 00000000 1C 00 00000000 0500000000000000"},
      // The null array has no dimensions.
      {Array(VT_I4, {}, {}), "0320 0000"},
      {Array(VT_I4, {{0, 5}}, {}), "0320 0100 00000000 05000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(*c.value));
    const std::vector<uint8_t> bytes = WriteFile(FileHeader{}, {Item{0, T(""), std::nullopt, c.value}});
    // The value starts at 38: header 30, kind 4, length of the empty tag 2 and type code of the
    // null key 2. The offsets 38 in the tests below come from the same sum.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 38, bytes.end()), Hex(c.bytes));
  }
}

TEST(CollectionFile, EveryValueTypeRoundTrips) {
  // n gives each item its own key and a kind of 0, 1 or 2 in turn. The braces evaluate from left
  // to right, so n % 3 sees n before n++ raises it: the fifth item has kind 1 and key "key4".
  std::vector<Item> items;
  int n = 0;
  for (host::Variant& v : EveryValue())
    items.push_back(Item{n % 3, T("tag"), T(("key" + std::to_string(n++)).c_str()), v});
  const FileContents read = ReadFile(WriteFile(FileHeader{}, items));
  // Stops the test on a wrong count, since the loop indexes both vectors by the same i.
  ASSERT_EQ(read.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(Describe(*read.items[i].value), Describe(*items[i].value));
    EXPECT_EQ(read.items[i].kind, items[i].kind);
    EXPECT_EQ(read.items[i].key, items[i].key);
    EXPECT_EQ(read.items[i].tag, T("tag"));
  }
}

TEST(CollectionFile, ByReferenceValuesAreWrittenAsTheirValues) {
  // inner and n must outlive the writing, because the two raw VARIANTs only point at them. Those
  // own nothing, so they need no VariantClear.
  host::Variant inner = String("x");
  VARIANT byref;
  VariantInit(&byref);
  byref.vt = VT_BYREF | VT_VARIANT;
  byref.pvarVal = inner.Get();
  LONG n = 9;
  VARIANT byrefLong;
  VariantInit(&byrefLong);
  byrefLong.vt = VT_BYREF | VT_I4;
  byrefLong.plVal = &n;
  std::vector<uint8_t> bytes;
  {
    // The block ends the life of writer and sink before bytes is compared. Where the sink is still
    // alive at the comparison, as in the Fields test, Flush() comes first.
    MemorySink sink(bytes);
    CollectionWriter writer(sink, 1252);
    writer.WriteItem(0, Text(), std::nullopt, byref);
    writer.WriteItem(0, Text(), std::nullopt, byrefLong);
  }
  // The by-reference flag 0x4000 leaves no trace: the records hold a plain String, 0800, and a
  // plain Long, 0300. The reader refuses a code with that flag, such as 0x4003.
  EXPECT_EQ(bytes, Hex("00000000 0000 0100 0800 0100 78 00000000 0000 0100 0300 09000000"));
}

TEST(CollectionFile, TextGoesThroughTheCodePage) {
  // A macron A and an emoji are not in 1252: one '?' for each code unit.
  const Item item{0, T("t\xC4\x80"), T("\xE2\x82\xAC"), String("a\xC4\x80\xF0\x9F\x98\x80")};
  const std::vector<uint8_t> bytes = WriteFile(FileHeader{}, {item});
  // 1252 has the euro sign as the single byte 80, so the key survives. The value becomes four
  // bytes: a, one '?' for the macron A and two for the surrogate pair of the emoji.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 30, bytes.end()),
            Hex("00000000 0200 743F 0800 0100 80 0800 0400 613F3F3F"));
  const FileContents read = ReadFile(bytes);
  EXPECT_EQ(read.items[0].tag, T("t?"));
  EXPECT_EQ(read.items[0].key, T("\xE2\x82\xAC"));
  EXPECT_EQ(Describe(*read.items[0].value), Describe(*String("a???")));

  // Another code page keeps them.
  const FileContents utf8 = ReadFile(WriteFile(FileHeader{}, {item}, 65001), 65001);
  // The header has no field for the code page, so the reader must be given the one used for
  // writing. With 1251 the key's byte 80 is not the euro sign but U+0402, and no error tells of
  // it.
  EXPECT_EQ(utf8.items[0].tag, item.tag);
  EXPECT_EQ(Describe(*utf8.items[0].value), Describe(*item.value));
  // And reads the 1252 file's bytes differently.
  EXPECT_EQ(ReadFile(bytes, 1251).items[0].key, T("\xD0\x82"));
}

// The length of counted text is a 16-bit number of encoded bytes, not of characters, so the limit
// depends on the code page.
TEST(CollectionFile, CountedTextLongerThan65535BytesOverflows) {
  const Text fits(65535, u'x');
  const Text longer(65536, u'x');
  const Text wide(32768, static_cast<OLECHAR>(0xE9));  // two bytes each in UTF-8
  std::vector<uint8_t> bytes;
  MemorySink sink(bytes);
  CollectionWriter writer(sink, 1252);
  // Exactly at the limit: tag, key and value of 65535 bytes each are accepted. The calls below
  // exceed it by one byte in the tag, the key, the value and an element of a string array.
  writer.WriteItem(0, fits, fits, *StringUnits(fits));
  EXPECT_EQ(RaisedNumber([&] { writer.WriteItem(0, longer, std::nullopt, *host::Variant()); }), host::kErrOverflow);
  EXPECT_EQ(RaisedNumber([&] { writer.WriteItem(0, Text(), longer, *host::Variant()); }), host::kErrOverflow);
  EXPECT_EQ(RaisedNumber([&] { writer.WriteItem(0, Text(), std::nullopt, *StringUnits(longer)); }), host::kErrOverflow);
  EXPECT_EQ(RaisedNumber([&] {
              writer.WriteItem(0, Text(), std::nullopt, *Array(VT_BSTR, {{1, 0}}, {StringUnits(longer)}));
            }),
            host::kErrOverflow);
  CollectionWriter utf8(sink, 65001);
  // 32768 characters of two bytes make 65536, one byte too many. Without the first character they
  // make 65534, which fits, and RaisedNumber gives 0 when nothing was raised.
  EXPECT_EQ(RaisedNumber([&] { utf8.WriteItem(0, wide, std::nullopt, *host::Variant()); }), host::kErrOverflow);
  EXPECT_EQ(RaisedNumber([&] { utf8.WriteItem(0, wide.substr(1), std::nullopt, *host::Variant()); }), 0);
}

// An object value with a null pointer is enough here, as the writer refuses it by its type.
// Clearing it later has no object to release.
host::Variant Object(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  v.punkVal = nullptr;
  return host::Variant::Adopt(v);
}

TEST(CollectionFile, ObjectsAndTypesTheFormatLacksAreATypeMismatch) {
  host::Variant objects = Array(VT_VARIANT, {{1, 0}}, {});
  // Changes the type of the array's one element in place, which puts an object inside an array
  // whose own type, Variant, is allowed.
  reinterpret_cast<VARIANT*>(objects.Get()->parray->pvData)->vt = VT_DISPATCH;
  // The element type alone decides for arrays: the one with no elements and the one with no
  // dimensions are refused too. The integer types at the end are not converted to a type that the
  // format has.
  const host::Variant values[] = {
      Object(VT_DISPATCH),
      Object(VT_UNKNOWN),
      Array(VT_DISPATCH, {{0, 0}}, {}),
      Array(VT_UNKNOWN, {}, {}),
      objects,
      Scalar(VT_I8, int64_t{1}),
      Scalar(VT_UI4, uint32_t{1}),
      Scalar(VT_I1, int8_t{1}),
  };
  for (const host::Variant& v : values) {
    SCOPED_TRACE(v.Type());
    std::vector<uint8_t> bytes;
    MemorySink sink(bytes);
    CollectionWriter writer(sink, 1252);
    EXPECT_EQ(RaisedNumber([&] { writer.WriteItem(0, Text(), std::nullopt, *v); }), host::kErrTypeMismatch);
  }
}

// count arrays of Variant, one inside the other, around a Long.
host::Variant Nested(unsigned count) {
  // Built from the inside out: Nested(2) is an array holding an array holding the Long 1.
  host::Variant v = Long(1);
  for (unsigned i = 0; i < count; ++i) v = Array(VT_VARIANT, {{1, 0}}, {v});
  return v;
}

// The limit holds on both sides with different errors: the writer raises kErrOutOfStack, the
// reader a FormatError.
TEST(CollectionFile, ArraysNestAtMost64Deep) {
  const FileContents read = ReadFile(WriteFile(FileHeader{}, {Item{0, Text(), std::nullopt, Nested(64)}}));
  EXPECT_EQ(Describe(*read.items[0].value), Describe(*Nested(64)));

  EXPECT_EQ(RaisedNumber([&] {
              WriteFile(FileHeader{}, {Item{0, Text(), std::nullopt, Nested(65)}});
            }),
            host::kErrOutOfStack);
  // The same nesting, written by hand.
  std::vector<uint8_t> bytes = Concat({DefaultHeader(1), Hex("00000000 0000 0100")});
  // Each level is 12 bytes: type code 2, number of dimensions 2, element count 4 and lower bound
  // 4.
  for (int i = 0; i < 65; ++i) bytes = Concat({bytes, Hex("0C20 0100 01000000 00000000")});
  bytes = Concat({bytes, Hex("0000")});
  const FormatError e = RaisedFormatError([&] { ReadFile(bytes); });
  // The 64 allowed levels take 768 bytes after offset 38, so the error points at 806, the type
  // code of the 65th array.
  EXPECT_EQ(e.Offset(), 38u + 64 * 12);
}

// Items of several kinds of field, to cut short.
std::vector<uint8_t> SmallFile() {
  // Four records that cover a tag, a null key, text, a nested array and a Decimal, so that cuts
  // fall inside each of these.
  return WriteFile(FileHeader{},
                   {Keyed("a", Long(1), "tag"), Item{1, T(""), std::nullopt, String("text")},
                    Keyed("b", Array(VT_VARIANT, {{2, 0}}, {Double(1), Array(VT_UI1, {{2, 0}}, {Byte(1), Byte(2)})})),
                    Keyed("c", Decimal(1, false, 0, 10))});
}

TEST(CollectionFile, AFileCutShortAtAnyOffsetIsAFormatError) {
  const std::vector<uint8_t> whole = SmallFile();
  // Found by reading the uncut file. The first record is 20 bytes long, so ends starts with 50.
  std::vector<uint64_t> ends;  // where each record ends
  {
    MemorySource source(whole);
    CollectionReader reader(source, 1252);
    ItemRecord record;
    while (reader.Next(record)) ends.push_back(reader.Offset());
  }
  ASSERT_EQ(ends.size(), 4u);
  ASSERT_EQ(ends.back(), whole.size());
  // Stops one short of the full size, since the uncut file is no error. A cut exactly between two
  // records is one, because the count in the header still promises four.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    MemorySource source(cut);
    // Declared outside the lambda so that the number of records read before the exception is still
    // there afterwards.
    int read = 0;
    const FormatError e = RaisedFormatError([&] {
      CollectionReader reader(source, 1252);
      ItemRecord record;
      while (reader.Next(record)) ++read;
    });
    // Every whole record before the cut was read; the error is inside the first one cut.
    const auto whole_records = static_cast<int>(std::upper_bound(ends.begin(), ends.end(), length) - ends.begin());
    // upper_bound counts the ends at or before the cut, so a record that ends exactly there is
    // whole: a cut at 50 gives 1, one at 49 gives 0. Below 30 not even the header is complete.
    EXPECT_EQ(read, length < 30 ? 0 : whole_records);
    EXPECT_LE(e.Offset(), length);
    if (length >= 30) {
      // The error lies no earlier than the start of the first incomplete record, which is the end
      // of the last one read, or 30 if none was.
      EXPECT_GE(e.Offset(), read == 0 ? 30 : ends[static_cast<size_t>(read - 1)]);
    }
  }
}

// What the reader makes of bytes, records and where it stopped, by either of its paths.
std::string Summary(const std::vector<uint8_t>& bytes, bool shortPath) {
  // Records read before a failure stay in the text, so two summaries agree only if both paths
  // deliver the same records and then stop at the same offset. A null key shows as "-", apart from
  // an empty one.
  MemorySource source(bytes);
  std::string out;
  try {
    CollectionReader reader(source, 1252, shortPath);
    ItemRecord r;
    while (reader.Next(r))
      out += std::to_string(r.offset) + " " + std::to_string(r.kind) + DescribeText(r.tag) +
             (r.hasKey ? DescribeText(r.key) : "-") + Describe(*r.value) + "\n";
  } catch (const FormatError& e) {
    // Keeps the offset but not the reason, so the wording of the two paths may differ.
    out += "error " + std::to_string(e.Offset());
  }
  return out;
}

TEST(CollectionFile, TheShortPathReadsAsTheFieldReaderDoes) {
  const std::vector<uint8_t> whole = WriteFile(
      FileHeader{}, {Keyed("a", Long(1), "tag"), Item{1, T("t\xC3\xA9"), T("\xE2\x82\xAC"), String("\xC3\xA9")},
                     Item{0, T(""), std::nullopt, Decimal(1, false, 0, 10)}, Keyed("", Array(VT_I4, {}, {})),
                     Keyed("b", String("text"))});
  // Includes the full length, so the two paths are compared on the complete file as well as on
  // each cut of it.
  for (size_t length = 0; length <= whole.size(); ++length) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
    ASSERT_EQ(Summary(cut, true), Summary(cut, false)) << length;
  }
}

TEST(CollectionFile, UnknownTypeCodesAreFormatErrors) {
  for (uint16_t code : {9, 13, 15, 16, 18, 20, 36, 0x1000, 0x2000, 0x2001, 0x2009, 0x200D, 0x4003, 0x8000, 0xFFFF}) {
    SCOPED_TRACE(code);
    // Low byte first, as in the file: 0x2009 becomes 09 20.
    const std::vector<uint8_t> type = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
    // As the value, and inside an array of Variant.
    const std::vector<uint8_t> asValue = Concat({DefaultHeader(1), Hex("00000000 0000 0100"), type, Hex("00000000")});
    // Four zero bytes follow the code, so there is data left to read and the code itself is what
    // fails. The reason names it in decimal: 16387 for 0x4003.
    FormatError e = RaisedFormatError([&] { ReadFile(asValue); });
    EXPECT_EQ(e.Offset(), 38u);
    EXPECT_THAT(e.Reason(), ::testing::HasSubstr("type code " + std::to_string(code)));
    const std::vector<uint8_t> inArray =
        Concat({DefaultHeader(1), Hex("00000000 0000 0100 0C20 0100 01000000 00000000"), type, Hex("00000000")});
    e = RaisedFormatError([&] { ReadFile(inArray); });
    // The array of Variant at 38 has 12 bytes before its first element, so the element's type code
    // is at 50. The error points there, not at the array.
    EXPECT_EQ(e.Offset(), 50u);
  }
}

TEST(CollectionFile, CountsLargerThanTheFileAreFormatErrors) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t offset;
    const char* reason;
  };
  const std::vector<uint8_t> record = Hex("00000000 0000 0100");
  // The offset is where the damaged field begins, not where the bytes run out: 34 is the tag's
  // length, 38 the value's type code, 26 the count in the header. The five strings need at least
  // 10 bytes for their lengths, and 4 are there. Two elements from lower bound 2147483647 would
  // end at 2147483648, which no Long holds. A count of FFFFFFFF in the header reads as -1.
  const Case cases[] = {
      {Concat({DefaultHeader(1), Hex("00000000 FFFF 41")}), 34, "inside counted text"},
      {Concat({DefaultHeader(1), record, Hex("0800 0500 414243")}), 38, "inside counted text"},
      {Concat({DefaultHeader(1), record, Hex("0320 FFFF 01000000 00000000")}), 38, "inside an array's dimensions"},
      {Concat({DefaultHeader(1), record, Hex("1120 0100 FFFFFF7F 00000000 00")}), 38, "inside an array's elements"},
      {Concat({DefaultHeader(1), record, Hex("0820 0100 05000000 00000000 0000 0000")}), 38,
       "inside an array's elements"},
      {Concat({DefaultHeader(1), record, Hex("1120 0200 FFFFFF7F 00000000 FFFFFF7F 00000000")}), 38,
       "inside an array's elements"},
      {Concat({DefaultHeader(1), record, Hex("1120 0100 02000000 FFFFFF7F 0000")}), 38, "beyond the range of a Long"},
      {Concat({DefaultHeader(1), record, Hex("1120 0100 FFFFFFFF 00000000 0000")}), 38, "beyond the range of a Long"},
      {Concat({DefaultHeader(2), record, Hex("0000")}), 40, "inside an item record"},
      {DefaultHeader(0xFFFFFFFF), 26, "negative count"},
      {Hex("00000000 0000"), 0, "inside the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const FormatError e = RaisedFormatError([&] { ReadFile(c.bytes); });
    EXPECT_EQ(e.Offset(), c.offset);
    EXPECT_THAT(e.Reason(), ::testing::HasSubstr(c.reason));
  }
  // A dimension of no elements makes the whole array empty, however large the others are.
  const FileContents read =
      ReadFile(Concat({DefaultHeader(1), record, Hex("1120 0200 FFFFFF7F 00000000 00000000 00000000")}));
  // 8209 is 0x2011, an array of Byte. Each dimension is shown as count@lower bound, so both
  // survive although there are no elements.
  EXPECT_EQ(Describe(*read.items[0].value), "8209:[2147483647@0 0@0 ]{}");
}

TEST(CollectionFile, KeysOtherThanStringOrNullAndBadDecimalsAreFormatErrors) {
  // The key's type code is at 36, after the header, the kind and the length of the empty tag. Here
  // it says Long.
  EXPECT_EQ(RaisedFormatError([&] {
              ReadFile(Concat({DefaultHeader(1), Hex("00000000 0000 0300 01000000 0000")}));
            }).Offset(),
            36u);
  // A key that is an array of strings is refused as well, even one with no dimensions.
  EXPECT_EQ(RaisedFormatError([&] {
              ReadFile(Concat({DefaultHeader(1), Hex("00000000 0000 0820 0000 0000")}));
            }).Offset(),
            36u);
  // A Decimal's scale goes up to 28, and 1D is 29. The error points at the value's type code at
  // 38, not at the scale byte at 40.
  EXPECT_EQ(RaisedFormatError([&] {
              ReadFile(Concat({DefaultHeader(1), Hex("00000000 0000 0100 0E00 1D00 00000000 0000000000000000")}));
            }).Offset(),
            38u);
  // The sign byte is 00 or 80; 01 is refused.
  EXPECT_EQ(RaisedFormatError([&] {
              ReadFile(Concat({DefaultHeader(1), Hex("00000000 0000 0100 0E00 0001 00000000 0000000000000000")}));
            }).Offset(),
            38u);
}

TEST(CollectionFile, UnknownKindsAndTrailingBytesArePassedUp) {
  // The record is 10 bytes long and ends at 40. Kind 7 and the two bytes after the last record
  // raise nothing: the caller learns of them from kind and Remaining() and has to judge them
  // itself.
  const std::vector<uint8_t> bytes = Concat({DefaultHeader(1), Hex("07000000 0000 0100 0000 FFEE")});
  MemorySource source(bytes);
  CollectionReader reader(source, 1252);
  ItemRecord record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(record.kind, 7);
  EXPECT_FALSE(reader.Next(record));
  EXPECT_EQ(reader.Offset(), 40u);
  EXPECT_EQ(reader.Remaining(), 2u);
}

// Decoding into a FieldWriter gives the same bytes back, whatever the text holds, and the
// visitor sees each field where it is.
TEST(Fields, DecodingIntoAWriterCopiesByteForByte) {
  // The header of the small file is replaced by one that counts 5, for its four records and the
  // one written by hand.
  std::vector<uint8_t> whole = SmallFile();
  // Bytes that no code page reads back: 1252's undefined 0x81 and a broken UTF-8 sequence.
  whole = Concat({DefaultHeader(5), std::vector<uint8_t>(whole.begin() + 30, whole.end()),
                  Hex("02000000 0300 81C3FF 0800 0100 9D 0820 0100 01000000 00000000 0100 C3")});
  MemorySource source(whole);
  FieldReader reader(source, TextForm::kCodePage);
  std::vector<uint8_t> copy;
  MemorySink sink(copy);
  FieldWriter writer(sink, TextForm::kCodePage);
  writer.Header(reader.ReadHeader());
  // Five calls, to match the count in the header copied before. Each passes the fields of one
  // record straight to the writer.
  for (int i = 0; i < 5; ++i) reader.ReadRecord(writer);
  // The sink is still alive when copy is compared, so what it holds has to be handed over first.
  sink.Flush();
  EXPECT_EQ(copy, whole);

  // Notes each call as one line of text. Calls it has no method for, such as ArrayEnd, leave no
  // line in seen.
  struct Recorder : FieldVisitor {
    std::vector<std::string> seen;
    void Item(uint64_t offset, int32_t kind) {
      seen.push_back("item " + std::to_string(offset) + " " + std::to_string(kind));
    }
    void Tag(const TextField& t) {
      seen.push_back("tag " + std::to_string(t.offset) + " " + Hex(t.text.data(), t.text.size()));
    }
    // The key comes through here too, as a value of type 8 at depth 0. The offset is that of the
    // type code, while the data leaves out the code and the length.
    void Scalar(const ScalarField& f) {
      seen.push_back("value " + std::to_string(f.offset) + " " + std::to_string(f.type) + " d" +
                     std::to_string(f.depth) + " " + Hex(f.data.data(), f.data.size()));
    }
    void ArrayBegin(const ArrayField& a) {
      seen.push_back("array " + std::to_string(a.offset) + " " + std::to_string(a.bounds.size()) + " " +
                     std::to_string(a.count));
    }
    // Elements of a fixed size come together as one run of bytes, at the offset of the first.
    // Those of a string array come one by one to TextElement, at the offset of their length.
    void Elements(const ElementsField& e) {
      seen.push_back("elements " + std::to_string(e.offset) + " " + Hex(e.data.data(), e.data.size()));
    }
    void TextElement(const TextField& t) {
      seen.push_back("text " + std::to_string(t.offset) + " " + Hex(t.text.data(), t.text.size()));
    }
  } recorder;
  const std::vector<uint8_t> one =
      Concat({DefaultHeader(1), Hex("02000000 0300 81C3FF 0800 0100 9D 0C20 0100 02000000 00000000 1120 0100 01000000 "
                                    "00000000 07 0820 0100 01000000 00000000 0100 C3")});
  MemorySource oneSource(one);
  FieldReader oneReader(oneSource, TextForm::kCodePage);
  oneReader.ReadHeader();
  oneReader.ReadRecord(recorder);
  // The tag's length is at 34 and its three bytes end at 39, where the key's type code stands. The
  // key takes 5 bytes, so the value starts at 44; each array head adds 12, which gives 56, 68 and,
  // after the one Byte, 69 and 81.
  EXPECT_THAT(recorder.seen, ::testing::ElementsAre("item 30 2", "tag 34 81C3FF", "value 39 8 d0 9D", "array 44 1 2",
                                                    "array 56 1 1", "elements 68 07", "array 69 1 1", "text 81 C3"));
}

TEST(Fields, TheWriterRefusesElementsThatDoNotMatchTheDimensions) {
  std::vector<uint8_t> bytes;
  MemorySink sink(bytes);
  FieldWriter writer(sink, TextForm::kCodePage);
  const ArrayBound two[] = {{2, 0}};
  const uint8_t data[4] = {};
  // Opens an array of two Bytes. The writer now holds it open until two elements of that type have
  // come and ArrayEnd closes it.
  writer.ArrayBegin(ArrayField{0, kTypeArray | kTypeByte, 0, two, 2});
  EXPECT_EQ(RaisedNumber([&] {
              writer.Elements(ElementsField{0, kTypeByte, Bytes(data, 3), 3});
            }),
            host::kErrInvalidCall);
  // One Integer would not exceed the count, so the wrong type is what is refused.
  EXPECT_EQ(RaisedNumber([&] {
              writer.Elements(ElementsField{0, kTypeInteger, Bytes(data, 2), 1});
            }),
            host::kErrInvalidCall);
  // Too early, as no elements have been accepted. The refused calls change nothing: the right
  // elements and the end still go through below.
  EXPECT_EQ(RaisedNumber([&] { writer.ArrayEnd(); }), host::kErrInvalidCall);
  writer.Elements(ElementsField{0, kTypeByte, Bytes(data, 2), 2});
  writer.ArrayEnd();
  // No array is open any more.
  EXPECT_EQ(RaisedNumber([&] { writer.ArrayEnd(); }), host::kErrInvalidCall);
  // A Long needs four bytes and gets two; the next call has a type code that the format lacks.
  EXPECT_EQ(RaisedNumber([&] { writer.Scalar(ScalarField{0, kTypeLong, 0, Bytes(data, 2)}); }), host::kErrInvalidCall);
  EXPECT_EQ(RaisedNumber([&] { writer.Scalar(ScalarField{0, 99, 0, Bytes()}); }), host::kErrInvalidCall);
}

}  // namespace
}  // namespace kestrow::persist
