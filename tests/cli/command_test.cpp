// The kestrow command run in-process: each subcommand on good and broken files, the lossless
// round trip from a file through JSON and back, exit statuses, and check creating nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/command.h"
#include "cli/stored_object.h"
#include "corpus.h"
#include "host/com_ptr.h"
#include "host/text.h"
#include "kestrow_version.h"
#include "library_saved_kcol.h"
#include "sample_kcol.h"
#include "support/temp_folder.h"

namespace kestrow::cli {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::Not;

// What one run of the command leaves behind. The two streams are kept apart so that a test can ask
// for an error text on err and, separately, for what had already been reported on out.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// The test framework builds a new fixture for each test, so each one starts with its own folder_
// and files named alike in two tests do not meet. Within one test the folder is shared: a loop
// that puts "bad.json" again works on the same path as the pass before it.
class CommandTest : public ::testing::Test {
 protected:
  // Calls RunCommand with string streams in place of the process's own, so no process is started
  // and the status is simply the return value. The input is a std::string, which carries zero
  // bytes, so a whole binary file can be handed over as standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunCommand(args, in, out, err);
    return Result{status, out.str(), err.str()};
  }
  // Only builds a path, in UTF-8 as the command takes its arguments; it creates nothing. That
  // makes it fit for naming outputs that must not exist yet and files that are meant to be
  // missing.
  std::string PathOf(const std::string& name) const { return ToUtf8(folder_.Path(name)); }
  std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
    folder_.Put(name, bytes);
    return PathOf(name);
  }
  std::string Put(const std::string& name, const std::string& text) const {
    folder_.Put(name, text);
    return PathOf(name);
  }
  // Reads the file as raw bytes: in text mode Windows would turn line ends and stop at a 0x1A
  // byte, and the byte comparisons would fail for the wrong reason. A file that cannot be opened
  // gives an empty vector and no error.
  std::vector<uint8_t> Get(const std::string& name) const {
    std::ifstream in(folder_.Native(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_.Native(name)); }

  // export then import, and the bytes that come back.
  std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& file, const std::string& codePage) {
    // The same three names serve each call, and the tests call this in loops, so both commands
    // that write a file need --force: from the second round on, out.json and back.kcol are already
    // there and would be refused.
    const std::string in = Put("in.kcol", file);
    Result r = Run({"export", in, "-o", PathOf("out.json"), "--force", "--codepage", codePage});
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one. After a failure the steps below still run and may report
    // follow-on failures.
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard output carries the same JSON.
    Result piped = Run({"export", in, "--codepage", codePage});
    const std::vector<uint8_t> json = Get("out.json");
    EXPECT_EQ(piped.out, std::string(json.begin(), json.end()));
    // No --codepage is given here: import has to take it from the "codepage" member that export
    // wrote. Bytes that come back unchanged therefore also show that the JSON names the right code
    // page.
    r = Run({"import", PathOf("out.json"), "-o", PathOf("back.kcol"), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Get("back.kcol");
  }

  // Holds all the files of one test, and is reached through the helpers above.
  kestrow::testing::TempFolder folder_;
};

// The worked example of the format: one item, value the Long 5, key "k", empty tag.
const std::vector<uint8_t> kExample = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04,
                                       0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04,
                                       0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x08, 0x00, 0x01, 0x00, 0x6B, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00};

// The 47 bytes are a header of 30 and a record of 17. The header's numbers are little-endian, so
// 00 08 00 00 at offset 6 is the hashSize 2048. The record is kind 0 in 4 bytes, an empty tag as a
// 2-byte count of 0, the key as type 8, count 1 and 0x6B ("k") in 5, and the value as type 3 and a
// 4-byte 5 in 6.
TEST_F(CommandTest, ExportWritesEachRecordAsOneLineOfJson) {
  const Result r = Run({"export", Put("example.kcol", kExample), "--codepage", "1252"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared as a whole, not by parts, so the spacing, the order of members and the line breaks
  // are all pinned: the header on one line, and each item on a line of its own.
  EXPECT_EQ(r.out,
            "{\n"
            "  \"format\": \"kestrow-collection\",\n"
            "  \"version\": 1,\n"
            "  \"codepage\": 1252,\n"
            "  \"header\": {\"enumDirection\": 0, \"matchCase\": false, \"hashSize\": 2048, \"hashLookupChunkSize\": "
            "1024, \"hashLookupInitialSize\": 4096, \"itemChunkSize\": 512, \"itemInitialSize\": 1024, \"count\": 1},\n"
            "  \"items\": [\n"
            "    {\"kind\": 0, \"tag\": \"\", \"key\": \"k\", \"value\": {\"type\": 3, \"value\": 5}}\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(r.err, "");
}

// Each file goes to JSON and back and must match byte for byte, so anything that export rounds,
// normalises or leaves out shows up here, even where the JSON itself looks right.
TEST_F(CommandTest, ExportThenImportGivesBackTheSameBytes) {
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* codePage;
  } corpus[] = {
      {"every value type", EveryValueFile(), "1252"},
      {"objects", ObjectFile(), "1252"},
      {"empty collection", WriteFile(FileHeader{}, {}), "1252"},
      // Bytes that 1252 leaves undefined, control characters, a lone C1 byte.
      {"raw bytes, 1252", RawFile({"\x81\x8D\x8F\x90\x9D", "tab\tnew\nline\x01", "caf\xE9"}), "1252"},
      // Sequences that are no UTF-8: a lone lead byte, an encoded surrogate, an overlong form.
      {"raw bytes, UTF-8", RawFile({"\xC3", "\xED\xA0\x80", "\xC0\xAF", "caf\xC3\xA9 \xE2\x82\xAC"}), "65001"},
      {"every value type, UTF-8", EveryValueFile(65001), "65001"},
      // The largest Single's shortest text reads as a double above it.
      {"the largest numbers",
       WriteFile(FileHeader{},
                 {Item{0, T(""), std::nullopt, persist::testing::Single(std::numeric_limits<float>::max())},
                  Item{0, T(""), std::nullopt,
                       persist::testing::Array(VT_R4, {{2, 0}},
                                               {persist::testing::Single(-std::numeric_limits<float>::max()),
                                                persist::testing::Single(std::numeric_limits<float>::denorm_min())})},
                  Item{0, T(""), std::nullopt, persist::testing::Double(std::numeric_limits<double>::max())}}),
       "1252"},
  };
  for (const auto& c : corpus) {
    // Names the case in the failures reported inside RoundTrip as well, which by themselves would
    // not tell which file was being converted.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoundTrip(c.file, c.codePage), c.file);
  }
}

// Looks at the JSON itself for values that a plainer notation would lose: text that does not
// decode, numbers outside the usual set for their type, and keys that differ only in being absent
// or empty.
TEST_F(CommandTest, ExportKeepsWhatTheCodePageCannotTellApart) {
  // A lone lead byte is no UTF-8: the text goes out as its bytes, "café" as text.
  const Result r = Run({"export", Put("raw.kcol", RawFile({"\xC3", "caf\xC3\xA9"})), "--codepage", "65001"});
  ASSERT_EQ(r.status, 0) << r.err;
  // "ww==" is base64 for the single byte C3. The member is an object with "bytes" in place of a
  // string, which is how import can tell raw bytes from text that happens to look like base64.
  EXPECT_THAT(r.out, HasSubstr("\"tag\": {\"bytes\": \"ww==\"}, \"key\": {\"bytes\": \"ww==\"}"));
  EXPECT_THAT(r.out, HasSubstr("\"tag\": \"caf\xC3\xA9\", \"key\": \"caf\xC3\xA9\""));
  // Type 11 is a Boolean, whose True is -1 on this platform. A stored 1 is neither that nor 0, so
  // it goes out as the number it is.
  EXPECT_THAT(r.out, HasSubstr("{\"type\": 11, \"value\": 1}"));
  // The bits FFC00001 are a Single that is not a number: the exponent is all ones and the fraction
  // is not zero. JSON has no number for it, and only the bits keep the sign and the low 1.
  EXPECT_THAT(r.out, HasSubstr("{\"type\": 4, \"value\": {\"bits\": \"FFC00001\"}}"));
  EXPECT_THAT(r.out, HasSubstr("\"kind\": 7"));
  // matchCase 1 is written as a number because true stands for -1 on import; writing true here
  // would bring back other bytes.
  EXPECT_THAT(r.out, HasSubstr("\"header\": {\"enumDirection\": 5, \"matchCase\": 1, \"hashSize\": -1"));
  // Bytes after the last record are kept too: "dGFpbA==" is base64 for "tail".
  EXPECT_THAT(r.out, HasSubstr("\"trailing\": \"dGFpbA==\""));

  const Result keys = Run({"export", Put("every.kcol", EveryValueFile()), "--codepage", "1252"});
  // A record without a key gives null and one whose key is the empty string gives "". The two are
  // different records in the file, so they must not merge here.
  EXPECT_THAT(keys.out, HasSubstr("\"key\": null, \"value\": {\"type\": 8, \"value\": \"no key\"}"));
  EXPECT_THAT(keys.out, HasSubstr("\"key\": \"\", \"value\": {\"type\": 8, \"value\": \"empty key\"}"));
  // Currency is a 64-bit count of ten-thousandths, and this is its lowest value,
  // -9223372036854775808 / 10000. It is a string because a JSON number read as a double keeps
  // about 15 to 17 digits, and this one has 19.
  EXPECT_THAT(keys.out, HasSubstr("{\"type\": 6, \"value\": \"-922337203685477.5808\"}"));
  // The Decimal nearest to zero from below: a 1 scaled by 28 places, with the sign kept. It is
  // written out in full, without an exponent.
  EXPECT_THAT(keys.out, HasSubstr("{\"type\": 14, \"value\": \"-0.0000000000000000000000000001\"}"));
  // The number is the value itself, in days from 1899-12-30; "date" gives the same moment in
  // readable form. -657434 is the first day of the year 100, the earliest date the type covers.
  EXPECT_THAT(keys.out, HasSubstr("{\"type\": 7, \"value\": -657434.0, \"date\": \"0100-01-01 00:00:00\"}"));
  // 8194 is 8192, the array flag, plus 2 for Integer. With a lower bound of -2 and a count of 3
  // the elements have the indexes -2, -1 and 0.
  EXPECT_THAT(keys.out,
              HasSubstr("{\"type\": 8194, \"bounds\": [{\"lower\": -2, \"count\": 3}], \"elements\": [-1, 0, 1]}"));
  // 8209 is 8192 plus 17 for Byte. Arrays of bytes go out as base64 instead of a list of numbers:
  // "AAH+/w==" is 00 01 FE FF.
  EXPECT_THAT(keys.out,
              HasSubstr("{\"type\": 8209, \"bounds\": [{\"lower\": 0, \"count\": 4}], \"bytes\": \"AAH+/w==\"}"));
}

TEST_F(CommandTest, ExportShowsStoredObjectsByClassAndBag) {
  // No --codepage here: the command falls back on its default, which is enough because the strings
  // looked for below are all plain ASCII.
  const Result r = Run({"export", Put("objects.kcol", ObjectFile())});
  ASSERT_EQ(r.status, 0) << r.err;
  // Stops after the opening quote of "bag": the class is not one of the library's, so its bag goes
  // out as a base64 string and not as a collection spelled out in members.
  EXPECT_THAT(r.out, HasSubstr("\"object\": {\"class\": \"{11111111-2222-3333-4444-555555555555}\", \"bag\": \""));
  // "AQID/w==" is the four bytes 01 02 03 FF, the same stream that show gives as "(stream, 4
  // bytes)".
  EXPECT_THAT(r.out, HasSubstr("\"object\": {\"class\": \"{01020304-0506-0708-090A-0B0C0D0E0F10}\", \"stream\": "
                               "\"AQID/w==\"}"));
  EXPECT_THAT(r.out, HasSubstr("\"lower\": 1}"));
  // A bag that holds more than the object stays a Byte array.
  EXPECT_THAT(r.out, HasSubstr("{\"kind\": 2, \"tag\": \"\", \"key\": null, \"value\": {\"type\": 8209"));
}

// Export writes all the members of a record, but a person need not. Left-out members take
// defaults: kind 0, an empty tag, no key, the default header sizes, and a count taken from the
// items.
TEST_F(CommandTest, ImportTakesJsonWrittenByHand) {
  const std::string json = R"({"header": {"matchCase": true},
    "items": [
      {"key": "a", "value": {"type": 8, "value": "caf\u00e9"}},
      {"tag": "t", "value": {"type": 7, "date": "2024-01-01 12:00:00"}},
      {"value": {"type": 6, "value": 12}},
      {"value": {"type": 8204, "bounds": [{"lower": 1, "count": 2}],
                 "elements": [{"type": 3, "value": 1}, {"type": 0}]}}]})";
  const Result r = Run({"import", Put("hand.json", json), "-o", PathOf("hand.kcol"), "--codepage", "1252"});
  ASSERT_EQ(r.status, 0) << r.err;
  const persist::testing::FileContents read = persist::testing::ReadFile(Get("hand.kcol"));
  FileHeader expected;
  // JSON true becomes -1, the True of the platform, and not 1.
  expected.matchCase = -1;
  // The document gives no count. The file must still say 4, or a reader would stop early or run
  // past the end.
  expected.count = 4;
  EXPECT_EQ(read.header, expected);
  // ASSERT, because the lines below index the items and would read past the vector if some were
  // missing.
  ASSERT_EQ(read.items.size(), 4u);
  EXPECT_EQ(read.items[0].key, T("a"));
  EXPECT_EQ(persist::testing::Describe(*read.items[0].value), "8:\"caf\\u00E9\"");
  EXPECT_EQ(read.items[1].key, std::nullopt);
  EXPECT_EQ(read.items[1].tag, T("t"));
  // Only "date" was given, so the number has to be worked out from it: 2024-01-01 is day 45292
  // counted from 1899-12-30, and noon adds a half.
  EXPECT_EQ(persist::testing::Describe(*read.items[1].value),
            persist::testing::Describe(*persist::testing::Date(45292.5)));
  // The plain number 12 is a whole amount, stored as 12 * 10000 ten-thousandths.
  EXPECT_EQ(persist::testing::Describe(*read.items[2].value),
            persist::testing::Describe(*persist::testing::Currency(120000)));
  // 8204 is 8192 plus 12, an array of Variants. That is why each of its elements in the JSON
  // carries a type of its own.
  EXPECT_EQ(read.items[3].value->vt, VT_ARRAY | VT_VARIANT);
}

// Each refusal must name the place, give one line, exit with 1 and leave no output file. Syntax
// errors are placed by byte offset, and errors in a document that parses by the path of the
// member.
TEST_F(CommandTest, ImportRefusesWhatIsNoCollection) {
  // Some cases sit right at a limit. 3.4028236e38 is refused because it lies beyond the point,
  // about 3.40282357e38, up to which numbers still round to the largest Single. A lower bound of
  // 2147483647 with a count of 2 would end at 2147483648, one more than a Long holds. Offsets
  // count from 0 and columns from 1, so the x in "[1, x]" is at offset 4, column 5.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {"{", "offset 1: parse error at line 1, column 2: syntax error"},
      {"[1, x]", "offset 4: parse error at line 1, column 5"},
      {"[]", "/: the document is an object, not an array of 0"},
      {R"({"items": {}})", "/items: \"items\" is an array"},
      {R"({"items": [], "extra": 1})", "/extra: unknown member \"extra\""},
      // Control characters in a name are escaped: the message stays one line.
      {R"({"items": [], "new\nline\u0001": 1})", R"(/new\nline\u0001: unknown member "new\nline\u0001")"},
      {R"({"items": [{"tags": ""}]})", "/items/0/tags: unknown member \"tags\""},
      {R"({"items": [{"value": {"type": 99}}]})", "/items/0/value/type: unknown type code 99"},
      {R"({"items": [{"value": {"type": 2, "value": 40000}}]})", "/items/0/value/value: not a value of type Integer"},
      {R"({"items": [{"value": {"type": 4, "value": 3.4028236e38}}]})",
       "/items/0/value/value: not a value of type Single"},
      {R"({"items": [{"value": {"type": 8194, "bounds": [{"lower": 0, "count": 3}], "elements": [1, 2]}}]})",
       "/items/0/value/elements: 2 elements for bounds of 3"},
      {R"({"items": [{"value": {"type": 8194, "bounds": [{"lower": 2147483647, "count": 2}], "elements": [1, 2]}}]})",
       "/items/0/value/bounds/0: an upper bound beyond the range of a Long"},
      // The product of the counts, 2^88, saturates rather than wrap to 0.
      {R"({"items": [{"value": {"type": 8194, "bounds": [{"lower": -2147483648, "count": 4294967295},
          {"lower": -2147483648, "count": 4294967295}, {"lower": 0, "count": 16777216}], "elements": []}}]})",
       "/items/0/value/elements: 0 elements for bounds of 1099511627776"},
      {R"({"items": [{"tag": "\u4e2d", "value": {"type": 0}}]})", "/items/0/tag: text that code page 1252 cannot hold"},
      {R"({"items": [{"tag": {"bytes": "*"}, "value": {"type": 0}}]})", "/items/0/tag/bytes: not base64"},
      {R"({"items": [{"object": {"class": "{11111111-2222-3333-4444-555555555555}", "bag": "AAAA"}}]})",
       "/items/0/object/bag: not a bag"},
      {R"({"header": {"count": 2}, "items": [{"value": {"type": 0}}]})", "/header/count: a count of 2 for 1 items"},
      // Collections inside records: only the library's, in their own forms.
      {R"({"items": [{"object": {"class": "{11111111-2222-3333-4444-555555555555}", "bag": {"items": []}}}]})",
       "/items/0/object/bag: only the library's collections are given as collections"},
      {R"({"items": [{"object": {"class": "{FBD94E8B-9EAE-11D4-944B-0008C70519A0}", "stream": {"items": [
          {"value": {"type": 3, "value": 1}}]}}}]})",
       "/items/0/object/stream/items/0/value: a CCollectionString holds String values (type 8)"},
      {R"({"items": [{"object": {"class": "{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "bag": {"header": {"count": 1},
          "items": []}}}]})",
       "/items/0/object/bag/header/count: a count of 1 for 0 items"},
      {R"({"items": [{"object": {"class": "{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "bag": {"items": [
          {"object": {"class": "{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "bag": {"items": []}, "lower": 1}}]}}}]})",
       "/items/0/object/bag/items/0/object/lower: unknown member \"lower\""},
      {R"({"items": [{"object": {"class": "{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "bag": {"items": [
          {"kind": 0, "value": {"type": 0}}]}}}]})",
       "/items/0/object/bag/items/0/kind: unknown member \"kind\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Result r =
        Run({"import", Put("bad.json", std::string(c.json)), "-o", PathOf("bad.kcol"), "--codepage", "1252"});
    // A file that is at fault gives 1; the 2 of the usage test is kept for errors in the command
    // line itself.
    EXPECT_EQ(r.status, 1);
    // The expected text has to follow the file's name directly, so its beginning is exact, while
    // its end may be cut short as in the case with the parse error's detail left off.
    EXPECT_THAT(r.err, HasSubstr("bad.json: " + std::string(c.error)));
    // The first line break is the last character, so the error is a single line. This needs the
    // check above it: with an empty err both sides would be the same wrapped-around value and
    // compare equal.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // Import has to judge the whole document before it creates the file. The cases also depend on
    // this: none passes --force, so a file left by one would make the next fail with "File already
    // exists".
    EXPECT_FALSE(Exists("bad.kcol"));
  }
  // Nesting deeper than any stack: refused by the message's summary, not by a crash.
  const std::string deep = R"({"items": [{"value": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
  // The brackets are valid JSON, so the parser has to get through 100,000 levels before the value
  // is refused for its shape. The message only says "an array of 1" and does not print what is
  // inside.
  const Result d = Run({"import", Put("deep.json", deep), "-o", PathOf("deep.kcol"), "--codepage", "1252"});
  EXPECT_EQ(d.status, 1);
  EXPECT_THAT(d.err, HasSubstr("deep.json: /items/0/value: a value is {\"type\": code, ...}: an array of 1"));
  // As deep in an array's bounds, deeper than a copy of them could recurse.
  const std::string deepBounds = R"({"items": [{"value": {"type": 8194, "bounds": )" + std::string(300000, '[') +
                                 std::string(300000, ']') + "}}]}";
  const Result b = Run({"import", Put("bounds.json", deepBounds), "-o", PathOf("bounds.kcol"), "--codepage", "1252"});
  EXPECT_EQ(b.status, 1);
  // The path ends at bounds/0: the outer array passes as a list of bounds, and its first element
  // is refused for being an array and not an object with "lower" and "count".
  EXPECT_THAT(b.err, HasSubstr("bounds.json: /items/0/value/bounds/0: a bound is {\"lower\": n, \"count\": n}"));

  // The JSON's code page counts when the command line names none.
  const Result r =
      Run({"import", Put("cp.json", std::string(R"({"codepage": 99999, "items": []})")), "-o", PathOf("cp.kcol")});
  // The same bad code page given with --codepage is a usage error and exits with 2; here it stands
  // in the document, so it counts as a fault of the file.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("cp.json: /codepage: not a code page this build converts: 99999"));
}

// The rule is tried in both directions, since import and export each write a file, and with both
// spellings of the option, -f and --force.
TEST_F(CommandTest, OutputFilesAreReplacedOnlyWhenForced) {
  const std::string json = Put("a.json", std::string(R"({"items": []})"));
  const std::string target = Put("a.kcol", std::string("old"));
  Result r = Run({"import", json, "-o", target});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("a.kcol: File already exists (--force replaces it)"));
  // The refusal must come before the target is opened for writing, or the old contents would
  // already be gone.
  EXPECT_EQ(Get("a.kcol"), std::vector<uint8_t>({'o', 'l', 'd'}));
  r = Run({"import", json, "-o", target, "-f"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A collection with no items is the header alone, so the size shows that the new file replaced
  // the three old bytes.
  EXPECT_EQ(Get("a.kcol").size(), persist::kHeaderSize);
  // The target here is the JSON that the import above was read from, so it exists and export must
  // refuse it.
  r = Run({"export", target, "-o", json});
  EXPECT_EQ(r.status, 1);
  r = Run({"export", target, "-o", json, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A file of three records whose fields begin at known offsets.
std::vector<uint8_t> ThreeRecords() {
  // The next test cuts and patches these bytes by offset, so a change to any text or value here
  // moves its numbers. Record 1, for example, takes 4 bytes for the kind, 5 for the tag (a 2-byte
  // count and "tag"), 5 for the key and 8 for the value: 22, from 30 to 52.
  return WriteFile(
      FileHeader{},
      {Item{0, T("tag"), T("a"), persist::testing::String("text")},
       Item{0, T(""), std::nullopt,
            persist::testing::Array(VT_I2, {{2, 0}}, {persist::testing::Integer(1), persist::testing::Integer(2)})},
       Item{0, T(""), T("c"), persist::testing::Double(1.5)}});
}

// Runs each broken file through show, check and export and expects the very same error line from
// all three, so that a reader can go from one subcommand to another and find the same place.
TEST_F(CommandTest, EverySubcommandStopsAtTheFirstByteThatDoesNotDecode) {
  const std::vector<uint8_t> good = ThreeRecords();
  // Record 1 starts at 30: kind, tag at 34, key at 39, value at 44; record 2 at 52, its value at
  // 60; record 3 at 76, its value at 87.
  ASSERT_EQ(good.size(), 97u);
  std::vector<uint8_t> unknownType = good;
  // Offset 60 is where the type code of record 2's value begins. Both of its bytes are set: 99 in
  // the low one, and 0 in the high one, which held the array flag.
  unknownType[60] = 99;
  unknownType[61] = 0;
  std::vector<uint8_t> tooMany = good;
  // The count of records lies at offset 26, least byte first, so E8 03 is 0x03E8. The three real
  // records still decode, and the error falls on record 4, at offset 97, where the file ends.
  tooMany[26] = 0xE8;
  tooMany[27] = 0x03;  // 1,000 records
  std::vector<uint8_t> negative = good;
  // Byte 29 is the highest of the count, so this sets its sign bit and leaves the 3: 0x80000003 is
  // -2147483645. It has to be refused as a count, before any record is read.
  negative[29] = 0x80;
  std::vector<uint8_t> numberKey = good;
  numberKey[39] = 3;  // a Long where the key is
  // The offset is the start of the field that failed, not the place where the bytes run out. Cut
  // at 36, the file still has the tag's count but none of its text, and the error says 34; without
  // its last byte it is 96 bytes long, and the error says 87, where the last value begins.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "offset 0: the data ends inside the header"},
      {"inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "offset 0: the data ends inside the header"},
      {"after the header", std::vector<uint8_t>(good.begin(), good.begin() + 30),
       "offset 30: record 1 of 3: the data ends inside an item record"},
      {"inside a tag", std::vector<uint8_t>(good.begin(), good.begin() + 36),
       "offset 34: record 1 of 3: the data ends inside counted text"},
      {"inside an array", std::vector<uint8_t>(good.begin(), good.begin() + 74),
       "offset 60: record 2 of 3: the data ends inside an array's elements"},
      {"inside the last value", std::vector<uint8_t>(good.begin(), good.end() - 1),
       "offset 87: record 3 of 3: the data ends inside a value field"},
      {"unknown type code", unknownType, "offset 60: record 2 of 3: unknown type code 99"},
      {"count larger than the file", tooMany, "offset 97: record 4 of 1000: the data ends inside an item record"},
      {"negative count", negative, "offset 26: a negative count of items (-2147483645)"},
      {"key of another type", numberKey, "offset 39: record 1 of 3: a key that is neither String nor Null"},
  };
  for (const auto& c : cases) {
    const std::string file = Put("broken.kcol", c.bytes);
    for (const char* sub : {"show", "check", "export"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + sub);
      // Builds the arguments for both kinds of subcommand: export gets "-o" and a path, so that a
      // left-over output could be seen, and the others get "--codepage" and "1252".
      const Result r = Run({sub, file, "-" + std::string(sub == std::string("export") ? "o" : "-codepage"),
                            sub == std::string("export") ? PathOf("broken.json") : "1252"});
      EXPECT_EQ(r.status, 1);
      // The whole of err is compared, so a second message or a hint after the error would fail the
      // test.
      EXPECT_EQ(r.err, "kestrow: " + file + ": " + c.error + "\n");
      // Export must not leave half a document behind when decoding stops partway.
      EXPECT_FALSE(Exists("broken.json"));
    }
  }
}

// Sixty items are ten more than show lists by default, so one file covers the cut at 50 and its
// note as well as the full listing.
TEST_F(CommandTest, ShowListsTheHeaderAndTheFirstItems) {
  std::vector<Item> items;
  for (int i = 1; i <= 60; ++i)
    items.push_back(Item{0, T(i == 1 ? "first" : ""),
                         i == 2 ? std::nullopt : std::optional<Text>(T(("k" + std::to_string(i)).c_str())),
                         persist::testing::Long(i)});
  const std::string file = Put("sixty.kcol", WriteFile(FileHeader{}, items));
  Result r = Run({"show", file, "--codepage", "1252"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("EnumDirection  0 (forward)\n"));
  EXPECT_THAT(r.out, HasSubstr("MatchCase      False (keys compare without regard to case)\n"));
  EXPECT_THAT(r.out, HasSubstr("HashSize 2048, HashLookupChunkSize 1024, HashLookupInitialSize 4096,\n"));
  EXPECT_THAT(r.out, HasSubstr("Count          60\n"));
  EXPECT_THAT(r.out, HasSubstr("\n #  Kind   Key       Tag      Value\n"));
  // Columns are as wide as their widest entry. "(no key)" makes the Key column 8 wide, so the 4
  // characters of "k1" in its quotes are followed by 4 spaces of padding and 2 between columns.
  EXPECT_THAT(r.out, HasSubstr("\n 1  plain  \"k1\"      \"first\"  Long 1\n"));
  // An item without a key shows (no key) without quotes, so it cannot be taken for a key of that
  // text. The empty tag is left blank.
  EXPECT_THAT(r.out, HasSubstr("\n 2  plain  (no key)           Long 2\n"));
  EXPECT_THAT(r.out, HasSubstr("\n50  plain  \"k50\""));
  // Checks the first item past the limit, so a listing that is one too long is caught as well.
  EXPECT_THAT(r.out, Not(HasSubstr("\"k51\"")));
  EXPECT_THAT(r.out, HasSubstr("50 of 60 items shown (--limit N shows more, --limit 0 all).\n"));
  r = Run({"show", file, "--limit", "0"});
  EXPECT_THAT(r.out, HasSubstr("\"k60\""));
  EXPECT_THAT(r.out, HasSubstr("60 items, all shown.\n"));

  r = Run({"show", Put("objects.kcol", ObjectFile())});
  EXPECT_THAT(r.out, HasSubstr("Object {11111111-2222-3333-4444-555555555555} (bag, "));
  EXPECT_THAT(r.out, HasSubstr("Object {01020304-0506-0708-090A-0B0C0D0E0F10} (stream, 4 bytes)"));
}

// Counts what is asked of it: check must ask nothing.
class CountingFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    ++queries;
    // Registration and lookup ask for these two interfaces, so both must be answered or the
    // factory could not be registered at all. The count is taken first, so refused questions are
    // counted too.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factories are local variables of the test and are not freed by reference counting, so the
  // numbers returned are fixed and stand for nothing.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Counts the attempt and then refuses it: the test needs to know that it was made, not to have
  // an object.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
    ++creations;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  int queries = 0;
  int creations = 0;
};

// A file may name any class, and creating an object runs that class's code. Check must therefore
// read the classes from the bytes alone, which is proved by registering a counting factory for
// each and finding it untouched.
TEST_F(CommandTest, CheckListsTheClassesLoadingWouldCreateAndCreatesNone) {
  // COM has to be initialised on this thread before anything is registered, and is released only
  // after the last class has been revoked.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  CountingFactory factories[4];
  const GUID* classes[] = {&kOuterClass, &kInnerClass, &kStreamClass, &kLooseClass};
  DWORD cookies[4];
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(CoRegisterClassObject(*classes[i], &factories[i], CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[i]),
              S_OK);
  // Registering may itself query a factory, so the counts are taken after it and compared with
  // these, not with 0. Creations need no such start, as registering creates nothing.
  int queries[4];
  for (int i = 0; i < 4; ++i) queries[i] = factories[i].queries;

  const Result r = Run({"check", Put("objects.kcol", ObjectFile())});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(factories[i].creations, 0);
    EXPECT_EQ(factories[i].queries, queries[i]);
    // Revoked before the factories go out of scope: COM would otherwise keep pointers to local
    // variables that are gone.
    CoRevokeClassObject(cookies[i]);
  }
  CoUninitialize();

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The 4 is smaller than the list below, which comes to 1 + 2 + 1 + 1 = 5, because that list also
  // takes in objects found inside the bags of other objects.
  EXPECT_THAT(r.out, HasSubstr("\n  1 item object's Contents, 4 objects\n"));
  EXPECT_THAT(r.out, HasSubstr("Loading it creates objects of these classes (those inside objects' bags included):\n"
                               "  {11111111-2222-3333-4444-555555555555}  1 object, first in record 1\n"
                               "  {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}  2 objects, first in record 1\n"
                               "  {01020304-0506-0708-090A-0B0C0D0E0F10}  1 object, first in record 2\n"
                               "  {FEDCBA98-7654-3210-0102-030405060708}  1 object, first in record 3\n"));
  EXPECT_THAT(r.out, HasSubstr("note: 1 record holds what an item object's Contents returned"));
  EXPECT_THAT(r.out, HasSubstr("No problems: Load reads every record.\n"));
}

// A record holding collections of the class inside one another, depth of them in all: each
// stored in stream form or in bag form (levels from streamFrom on in stream form), each holding
// the next as its only item, the innermost empty and of the class innermost when given; the
// level "hollow" (0 for none) counts no items, so that Load reads nothing inside it.
std::vector<uint8_t> NestedCollections(unsigned depth, unsigned streamFrom, const GUID& classId = kCollectionClass,
                                       unsigned hollow = 0, const GUID* innermost = nullptr) {
  // Built from the inside out. It begins as the bag of the innermost collection, which is empty,
  // and each pass of the loop wraps it in the bag of the level outside it, so at the end it is the
  // bag of the record.
  PropertyBag contents;
  contents.WriteValue(OLESTR("Count"), *persist::testing::Long(0));
  // In the pass for a level, contents is the bag of that level's collection and outer is what
  // holds it, so the Count written to outer belongs to level - 1. That is why the hollow level is
  // recognised by hollow + 1. At level 1 outer is the record's bag, which has no Count.
  for (unsigned level = depth; level >= 1; --level) {
    PropertyBag outer;
    // The record's bag holds the outermost under "Item"; each collection the next under "Item1".
    if (level != 1) outer.WriteValue(OLESTR("Count"), *persist::testing::Long(level == hollow + 1 ? 0 : 1));
    const TextView name = level == 1 ? TextView(OLESTR("Item")) : TextView(OLESTR("Item1"));
    // Only the deepest level takes the other class; the levels around it keep classId.
    const GUID& id = innermost != nullptr && level == depth ? *innermost : classId;
    // With streamFrom 1 all levels are in stream form, and with a number above depth all are in
    // bag form, as in the call (63, 64). Numbers between give bag form outside and stream form
    // inside.
    if (level >= streamFrom) {
      // The stream form holds the same bag as the other, only encoded to bytes first, so a reader
      // has to decode the stream to find the next level.
      const std::vector<uint8_t> stream = contents.Encode();
      outer.WriteStream(name, id, stream);
    } else {
      outer.WriteObject(name, id, contents);
    }
    contents = std::move(outer);
  }
  // Kind 2 marks the value as an object: a Byte array whose bytes are the encoded bag.
  return WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, ByteArray(contents.Encode())}});
}

// Covers files that decode without error and would still lose something or fail when loaded, as
// well as files that look odd and are fine. Each problem must be placed at the field at fault, on
// one line.
TEST_F(CommandTest, CheckReportsWhatLoadWouldRefuseOrDrop) {
  FileHeader caseRule;
  caseRule.matchCase = -1;
  // Equal unless case counts, so the same two records are a fault under the default header and
  // none under caseRule. The second key is at offset 53: record 1 takes 17 bytes from 30 to 47,
  // and then come 4 bytes of kind and 2 of tag.
  const std::vector<Item> twins = {Item{0, T(""), T("a"), persist::testing::Long(1)},
                                   Item{0, T(""), T("A"), persist::testing::Long(2)}};
  // The keys are two characters longer than in twins, so the second one begins at 55.
  const std::vector<Item> lineBreaks = {Item{0, T(""), T("a\nb"), persist::testing::Long(1)},
                                        Item{0, T(""), T("A\nB"), persist::testing::Long(2)}};
  FileHeader direction;
  direction.enumDirection = 2;
  FileHeader zeroSize;
  zeroSize.settings.hashSize = 0;
  // A size of -1 leaves the collection's own setting as it is, so five of them are no problem,
  // while the 0 in zeroSize is refused.
  FileHeader keptSizes{0, 0, {-1, -1, -1, -1, -1}, 0};
  PropertyBag noItem;
  noItem.WriteValue(OLESTR("Other"), *persist::testing::Long(1));
  PropertyBag notABag;
  const uint8_t threeBytes[] = {1, 2, 3};
  // Three bytes are too few for any bag, so decoding runs out of data; the twelve below reach the
  // length of an empty bag and have to be refused for what they hold.
  notABag.WriteStream(OLESTR("Item"), kCollectionClass, persist::Bytes(threeBytes, sizeof threeBytes));
  // As long as a bag with no entries, but no bag.
  PropertyBag notABag12;
  const uint8_t twelveBytes[12] = {'K', 'B', 'A', 'X'};
  notABag12.WriteStream(OLESTR("Item"), kCollectionClass, persist::Bytes(twelveBytes, sizeof twelveBytes));
  // Offset 38 is where the value of a first record with no tag and no key begins: 30 for the
  // header, 4 for the kind, 2 for the tag's count, 2 for the Null key. Byte 4294 is 43 to the
  // first level's bag, 62 * 68 = 4216 on to the 63rd's, and 35 past that bag's start and its Count
  // to the entry for the 64th.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;  // nullptr: no problem
  } cases[] = {
      {"keys differing in case", WriteFile(FileHeader{}, twins),
       "offset 53: record 2 of 2: the key \"A\" of record 1 again: Load drops this record"},
      {"the same keys, compared by case", WriteFile(caseRule, twins), nullptr},
      // Escaped, so that the error stays one line.
      {"keys with a line break", WriteFile(FileHeader{}, lineBreaks),
       "offset 55: record 2 of 2: the key \"A\\nB\" of record 1 again"},
      {"EnumDirection 2", WriteFile(direction, {}), "offset 0: EnumDirection 2 is neither 0 nor 1"},
      {"a size of 0", WriteFile(zeroSize, {}), "offset 6: HashSize 0 is not a size"},
      {"sizes that keep the collection's", WriteFile(keptSizes, {}), nullptr},
      {"an object that is a number", WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, persist::testing::Long(1)}}),
       "offset 38: record 1 of 1: an object's value (type 3) is no Byte array"},
      {"an object whose bag does not decode",
       WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, ByteArray({1, 2, 3})}}),
       "offset 38: record 1 of 1: an object's bag does not decode (at byte 0 of the bag"},
      {"an object whose bag holds no Item",
       WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, ByteArray(noItem.Encode())}}),
       "offset 38: record 1 of 1: an object's bag holds no \"Item\""},
      // Collections inside collections: 63 inside the file's, in either form or both.
      {"63 collections in stream form", NestedCollections(63, 1), nullptr},
      {"63 collections in bag form", NestedCollections(63, 64), nullptr},
      // The 64th's entry: 43 bytes to the first level's bag, 68 for each level after it.
      {"64 collections in stream form", NestedCollections(64, 1),
       "offset 38: record 1 of 1: the object in its bag (at byte 4294 of the bag): collections nested more than 63 "
       "deep (here an object of class CKestrow {FBD94E82-9EAE-11D4-944B-0008C70519A0}): Load fails with error 321"},
      {"64 string collections in stream form", NestedCollections(64, 1, kStringCollectionClass),
       "offset 38: record 1 of 1: the object in its bag (at byte 4294 of the bag): collections nested more than 63 "
       "deep (here an object of class CCollectionString {FBD94E8B-9EAE-11D4-944B-0008C70519A0})"},
      {"64 collections, the outer ones in bag form", NestedCollections(64, 33),
       "offset 38: record 1 of 1: the object in its bag (at byte "},
      // Load reads no item of a collection whose Count is 0, nor what it holds; nor the objects
      // of a class that is not the library's.
      {"70 collections, the 10th counting none", NestedCollections(70, 1, kCollectionClass, 10), nullptr},
      {"70 objects of another class", NestedCollections(70, 1, kOuterClass), nullptr},
      {"the library's GCasts", NestedCollections(1, 1, kCastsClass),
       "offset 38: record 1 of 1: the object in its bag (at byte 12 of the bag): an object of the library's class "
       "GCasts {FBD94E78-9EAE-11D4-944B-0008C70519A0}, which does not store itself: Load fails with error 430"},
      // A collection drops the items it cannot read back.
      {"GCasts inside a collection", NestedCollections(2, 1, kCollectionClass, 0, &kCastsClass), nullptr},
      {"a collection whose stream holds something else",
       WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, ByteArray(notABag12.Encode())}}),
       "offset 38: record 1 of 1: the object in its bag (at byte 12 of the bag): a collection's stream holds no bag "
       "(at "
       "byte 0 of the stream: "},
      {"a collection whose stream holds no bag",
       WriteFile(FileHeader{}, {Item{2, T(""), std::nullopt, ByteArray(notABag.Encode())}}),
       "offset 38: record 1 of 1: the object in its bag (at byte 12 of the bag): a collection's stream holds no bag "
       "(at "
       "byte 0 of the stream: the data ends inside a property bag): Load fails with error 321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Put("check.kcol", c.file);
    const Result r = Run({"check", file, "--codepage", "1252"});
    // A case without an error must also say so in the report, since status 0 alone would not show
    // that the check had run to its end.
    if (c.error == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_THAT(r.out, HasSubstr("No problems"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, HasSubstr("kestrow: " + file + ": " + c.error));
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      // The report on out mentions the problem too, so a caller that keeps only standard output
      // does not take the file for a good one.
      EXPECT_THAT(r.out, HasSubstr("problem"));
    }
  }
}

// show and check name the library's own classes beside their identifiers, and only those.
TEST_F(CommandTest, ShowAndCheckNameTheLibrarysClasses) {
  // Two levels: a CKestrow in bag form, and inside it an empty CCollectionString in stream form.
  // Naming the inner class takes a reader that goes through both forms.
  const std::string file = Put("named.kcol", NestedCollections(2, 2, kCollectionClass, 0, &kStringCollectionClass));
  Result r = Run({"show", file, "--codepage", "1252"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Object CKestrow {FBD94E82-9EAE-11D4-944B-0008C70519A0} (bag, "));
  r = Run({"check", file, "--codepage", "1252"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each class counts one object, and both are first met in record 1, because the inner collection
  // is inside that record and has none of its own.
  EXPECT_THAT(r.out,
              HasSubstr("  CKestrow {FBD94E82-9EAE-11D4-944B-0008C70519A0}  1 object, first in record 1\n"
                        "  CCollectionString {FBD94E8B-9EAE-11D4-944B-0008C70519A0}  1 object, first in record 1\n"));
}

// Status 2 means that the command line is wrong, and 1 that it was understood but the work failed.
// A missing file is therefore 1, while a code page that is not known is 2 when given as an option.
TEST_F(CommandTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  const std::string file = Put("example.kcol", kExample);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* text;  // in the output for status 0, in the error otherwise
  } cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"bogus"}, 2, "kestrow: \"bogus\" is not a subcommand: show, check, export, import or help"},
      {{"--bogus"}, 2, "kestrow: unknown option \"--bogus\""},
      {{"-V"}, 2, "kestrow: unknown option \"-V\""},
      {{"--bogus=1", "show", file}, 2, "kestrow: unknown option \"--bogus\""},
      {{"show"}, 2, "kestrow: show: FILE is required (kestrow show --help lists its options)"},
      {{"show", file, "--limit", "-1"}, 2, "--limit: takes 0 (all) or more, not -1"},
      {{"help", "bogus"}, 2, "kestrow: help: \"bogus\" is not a subcommand"},
      {{"help"}, 0, "Subcommands:"},
      {{"help", "check"}, 0, "Usage: kestrow check [OPTIONS] FILE"},
      {{"show", file, "--limit", "x"}, 2, "--limit"},
      {{"show", file, "--codepage", "99999"}, 2, "--codepage 99999: not a code page this build converts"},
      {{"import", file}, 2, "--output is required"},
      {{"check", PathOf("missing.kcol")}, 1, "missing.kcol: File not found"},
      {{"--help"}, 0, "Subcommands:"},
      {{"--version"}, 0, "kestrow " KESTROW_VERSION},
      {{"show", "--help"}, 0, "Usage: kestrow show [OPTIONS] FILE"},
      {{"check", "--help"}, 0, "Usage: kestrow check [OPTIONS] FILE"},
      {{"export", "--help"}, 0, "-o,--output"},
      {{"import", "--help"}, 0, "--codepage"},
#ifdef _WIN32
      {{"show", "--help"}, 0, "else the system's ANSI code page)"},
#else
      {{"show", "--help"}, 0, "else 1252)"},
#endif
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(r.status, c.status);
    // Help and version text belongs on standard output, so that it can be piped, and errors on the
    // error stream; the status decides which one is searched.
    EXPECT_THAT(c.status == 0 ? r.out : r.err, HasSubstr(c.text));
    if (c.status != 0) {
      // One line, and the hint at the subcommands only where the error is not about one.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      // Leaves out the cases with no subcommand or an unknown one, where the hint at the list of
      // subcommands is of use. The test for an empty list comes first because args[0] does not
      // exist there.
      if (!c.args.empty() && c.args[0] != "bogus" && c.args[0][0] != '-') {
        EXPECT_THAT(r.err, Not(HasSubstr("lists the subcommands")));
      }
    }
  }
}

// "-" is standard input for every subcommand and standard output for -o; the bytes come through
// unchanged both ways.
TEST_F(CommandTest, DashIsStandardInputAndOutput) {
  const std::vector<uint8_t> sample = SampleFile();
  // Made from a range and not from a C string, so the zero bytes of the file stay in it.
  const std::string bytes(sample.begin(), sample.end());
  Result r = Run({"show", "-", "--codepage", "1252"}, bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("standard input (434 bytes"));
  r = Run({"check", "-", "--codepage", "1252"}, bytes);
  EXPECT_EQ(r.status, 0) << r.err;
  const Result json = Run({"export", "-", "-o", "-", "--codepage", "1252"}, bytes);
  ASSERT_EQ(json.status, 0) << json.err;
  // Naming "-" for the output gives the same as naming none, and input from a stream gives the
  // same JSON as input from a file.
  EXPECT_EQ(json.out, Run({"export", Put("sample.kcol", sample), "--codepage", "1252"}).out);
  // Feeds the exported JSON straight back without --codepage, so the code page again comes from
  // the document. The result is binary, and any change of line ends on the way out would break the
  // comparison below.
  const Result back = Run({"import", "-", "-o", "-"}, json.out);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, bytes);
  // Errors name standard input.
  r = Run({"check", "-"}, bytes.substr(0, 20));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("kestrow: standard input: offset 0"));
}

#ifndef _WIN32
// A pipe tells no size: it is read to its end, as standard input is.
TEST_F(CommandTest, ReadsFromAPipeByName) {
  const std::string fifo = PathOf("pipe.kcol");
  // Stops the test here if the pipe cannot be made, before a thread exists: returning with a
  // thread that has not been joined would end the whole program.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<uint8_t> sample = SampleFile();
  // Opening a pipe waits until its other end is open too, so the writer needs a thread of its own;
  // writing first and running the command afterwards would wait for ever.
  std::thread writer([&] {
    std::ofstream(fifo, std::ios::binary)
        .write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
  });
  const Result r = Run({"check", fifo, "--codepage", "1252"});
  // Joined before the results are looked at; the lambda refers to fifo and sample, which must
  // outlive it.
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  // The full size and all the records, so nothing was lost for want of a size known beforehand.
  EXPECT_THAT(r.out, HasSubstr("434 bytes, header and 7 records"));
}
#endif

// show and check count the same records when decoding stops: those that decoded whole, and the
// record it stopped in as the error line names it.
TEST_F(CommandTest, ShowAndCheckAgreeWhereDecodingStops) {
  // The same cut file is given to both subcommands, which word their results differently: show
  // ends with the record it stopped in, and check counts the records before it.
  const std::vector<uint8_t> sample = SampleFile();
  // 30 bytes are the header alone, so it stops in record 1 with nothing decoded. 99 bytes end
  // inside record 3, so two records are whole and are still counted.
  const struct {
    size_t bytes;
    const char* stopped;  // show's last line
    const char* error;
    const char* counted;  // check's count of what decoded, "" for none
  } cases[] = {
      {30, "Decoding stopped in record 1 of 7.", "record 1 of 7", ""},
      {99, "Decoding stopped in record 3 of 7.", "record 3 of 7", "2 plain values (before decoding stopped)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string file = Put("cut.kcol", std::vector<uint8_t>(sample.begin(), sample.begin() + c.bytes));
    const Result show = Run({"show", file, "--codepage", "1252"});
    EXPECT_EQ(show.status, 1);
    EXPECT_THAT(show.out, HasSubstr(c.stopped));
    EXPECT_THAT(show.err, HasSubstr(c.error));
    const Result check = Run({"check", file, "--codepage", "1252"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.err, HasSubstr(c.error));
    // An empty text stands for no count at all: with no whole record, check must leave the line
    // out and not print one for 0 values.
    if (*c.counted != 0)
      EXPECT_THAT(check.out, HasSubstr(c.counted));
    else
      EXPECT_THAT(check.out, Not(HasSubstr("plain value")));
  }
}

// Collections of the library's inside a record, as the library saves them (the file that the
// persistence tests hold what Save writes on every build) and in stream form, inside one another
// up to the limit of the nesting: each shown and exported as a collection where the bytes are
// exactly what the collection writes, and import writes every one back byte for byte.
TEST_F(CommandTest, NestedCollectionsAreShownAndExportedAsCollections) {
  const std::vector<uint8_t> saved(std::begin(kLibrarySaved), std::end(kLibrarySaved));
  const std::string file = Put("saved.kcol", saved);
  Result r = Run({"export", file, "--codepage", "1252"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Items inside a collection have no "kind", unlike the records of the file, and import refuses
  // one there. The rest of the item is written as in a record.
  EXPECT_THAT(r.out, HasSubstr(R"({"kind": 2, "tag": "kind 2", "key": "inner", "object": {"class": )"
                               R"("{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "bag": {"header": {"enumDirection": 0, )"
                               R"("matchCase": false, "hashSize": 2048, "hashLookupChunkSize": 1024, )"
                               R"("hashLookupInitialSize": 4096, "itemChunkSize": 512, "itemInitialSize": 1024, )"
                               R"("count": 2}, "items": [{"tag": "", "key": "a", "value": {"type": 3, "value": 1}}, )"
                               R"({"tag": "t", "key": null, "value": {"type": 8, "value": "two"}}]}}})"));
  EXPECT_THAT(r.out, HasSubstr(R"("{FBD94E8B-9EAE-11D4-944B-0008C70519A0}", "bag": {"header": )"));
  EXPECT_THAT(r.out, HasSubstr(R"("items": [{"tag": "", "key": "x", "value": {"type": 8, "value": "s1"}}]}}})"));
  EXPECT_EQ(RoundTrip(saved, "1252"), saved);
  r = Run({"show", file, "--codepage", "1252", "--limit", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Items inside a record are numbered after it, so 42.2 is the second item of the collection in
  // record 42. The columns are shared, so the inner keys and tags line up with the outer ones.
  EXPECT_THAT(r.out, HasSubstr("  42  object  \"inner\"    \"kind 2\"   Collection CKestrow "
                               "{FBD94E82-9EAE-11D4-944B-0008C70519A0} (bag): 2 items, EnumDirection 0, MatchCase "
                               "False, default sizes\n"
                               "42.1  plain   \"a\"                   Long 1\n"
                               "42.2  plain   (no key)   \"t\"        String \"two\"\n"));
  EXPECT_THAT(r.out, HasSubstr("43.1  plain   \"x\"                   String \"s1\"\n"));
  // Counts the records of the file and not the items inside their collections.
  EXPECT_THAT(r.out, HasSubstr("44 items, all shown.\n"));

  // An item that the collection could not store, an empty reference, another class's object,
  // and settings of its own.
  persist::BagSettings settings{1, true, {16, 8, 32, 4, 64}, 0};
  // The item with neither value nor writer leaves a gap under its number, and its key "lost" is
  // not in the file. The expected JSON further down shows such a gap as null in its place, so the
  // items after it keep their numbers and the count stays 4.
  const PropertyBag odd =
      StateBag(persist::CollectionClass::kGeneral, settings,
               {{persist::testing::Double(2.5), std::nullopt, T("t\xC3\xA9")},
                {std::nullopt, T("lost"), T("")},
                {std::nullopt, T("none"), T(""), [](PropertyBag& b, const Text& name) { b.WriteNothing(name); }},
                {std::nullopt, T("other"), T(""),
                 [](PropertyBag& b, const Text& name) { b.WriteObject(name, kOuterClass, OuterContents()); }}});
  // Bags that no collection writes so: a setting of another type, an entry more, a name in
  // other case, a stream with a byte after its bag.
  PropertyBag longMatchCase = StateBag(persist::CollectionClass::kGeneral, {}, {});
  longMatchCase.WriteValue(persist::kBagMatchCase, *persist::testing::Long(0));
  PropertyBag extra = StateBag(persist::CollectionClass::kGeneral, {}, {});
  extra.WriteValue(T("Other"), *persist::testing::Long(0));
  PropertyBag otherCase = StateBag(persist::CollectionClass::kGeneral, {}, {});
  otherCase.WriteValue(T("count"), *persist::testing::Long(0));
  // Wraps a bag as the one object of a file with one record. byteAfter has an effect in stream
  // form only: the bag form encodes the bag itself and does not use the bytes.
  const auto record = [](const GUID& id, const PropertyBag& bag, bool stream, bool byteAfter = false) {
    PropertyBag holder;
    std::vector<uint8_t> bytes = bag.Encode();
    if (byteAfter) bytes.push_back(0);
    if (stream)
      holder.WriteStream(T("Item"), id, bytes);
    else
      holder.WriteObject(T("Item"), id, bag);
    return WriteFile(FileHeader{}, {Item{2, T(""), T("c"), ByteArray(holder.Encode())}});
  };
  // A collection is spelled out only if writing it again gives exactly the bytes read. Where that
  // does not hold, the expected count is 0 and the object stays base64, which import can still
  // bring back unchanged.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    size_t collections;  // shown as collections
  } cases[] = {
      {"2 in bag form", NestedStates(2, 99), 2},
      {"3 in stream form", NestedStates(3, 1), 3},
      {"3, the inner ones in stream form", NestedStates(3, 2), 3},
      {"63 in stream form", NestedStates(63, 1), 63},
      {"63 in bag form", NestedStates(63, 99), 63},
      {"63, the inner half in stream form", NestedStates(63, 32), 63},
      // Beyond the limit, where Load refuses the file, the innermost stays its bytes.
      {"64 in stream form", NestedStates(64, 1), 63},
      {"items of every form", record(kCollectionClass, odd, false), 1},
      {"MatchCase a Long", record(kCollectionClass, longMatchCase, false), 0},
      {"an entry more", record(kCollectionClass, extra, false), 0},
      {"a name in other case", record(kCollectionClass, otherCase, true), 0},
      {"a byte after the stream's bag",
       record(kCollectionClass, StateBag(persist::CollectionClass::kGeneral, {}, {}), true, true), 0},
      {"another class", record(kOuterClass, StateBag(persist::CollectionClass::kGeneral, {}, {}), false), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("nested.kcol", c.file);
    r = Run({"export", path, "--codepage", "1252"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t collections = 0;
    // Counts the collections in the JSON by the text where one opens as the value of "bag" or
    // "stream". The file's own header does not match, as its "header" stands at the start of a
    // line and not after a colon and a brace.
    for (size_t at = r.out.find(": {\"header\": "); at != std::string::npos; at = r.out.find(": {\"header\": ", at + 1))
      ++collections;
    EXPECT_EQ(collections, c.collections);
    // Holds for the cases with 0 collections as well: those are the ones where spelling out the
    // members would have changed the bytes.
    EXPECT_EQ(RoundTrip(c.file, "1252"), c.file);
    r = Run({"show", path, "--codepage", "1252", "--limit", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Show and export have to agree on what is a collection, so the word may appear in the listing
    // only if export found at least one.
    EXPECT_EQ(c.collections != 0, r.out.find("Collection ") != std::string::npos);
  }
  const std::string odds = Put("odd.kcol", record(kCollectionClass, odd, false));
  r = Run({"export", odds, "--codepage", "1252"});
  // The raw string is broken off around the two bytes of the accented letter, because escapes such
  // as \xC3 are not translated inside one. The five sizes are all different, so two that were
  // swapped would show.
  EXPECT_THAT(r.out, HasSubstr(R"("header": {"enumDirection": 1, "matchCase": true, "hashSize": 16, )"
                               R"("hashLookupChunkSize": 8, "hashLookupInitialSize": 32, "itemChunkSize": 4, )"
                               R"("itemInitialSize": 64, "count": 4}, "items": [{"tag": "t)"
                               "\xC3\xA9"
                               R"(", "key": null, )"
                               R"("value": {"type": 5, "value": 2.5}}, null, {"tag": "", "key": "none", "object": )"
                               R"(null}, {"tag": "", "key": "other", "object": {"class": )"
                               R"("{11111111-2222-3333-4444-555555555555}", "bag": ")"));
  // The limit is applied to the items inside the collection by themselves: 2 of the 4 are listed,
  // and the record that holds them does not use up one of the two.
  r = Run({"show", odds, "--codepage", "1252", "--limit", "2"});
  EXPECT_THAT(r.out, HasSubstr("(bag): 4 items, EnumDirection 1, MatchCase True, HashSize 16, HashLookupChunkSize 8, "
                               "HashLookupInitialSize 32, ItemChunkSize 4, ItemInitialSize 64\n"));
  EXPECT_THAT(r.out, HasSubstr("  (nothing stored under this number)\n"
                               " 1.                          (2 more items not shown)\n"));

  // A document that nests collections deeper than Load reads is refused.
  std::string deep = R"({"items": [{"object": )";
  // Opens 64 collections, each as the only item of the one before, and the loop below closes the
  // item, the list, the stream and the object of each. The limit is 63, so this is the smallest
  // depth that is refused.
  for (int i = 0; i < 64; ++i)
    deep += R"({"class": "{FBD94E82-9EAE-11D4-944B-0008C70519A0}", "stream": {"items": [{"object": )";
  deep += "null";
  for (int i = 0; i < 64; ++i) deep += "}]}}";
  deep += "}]}";
  r = Run({"import", Put("deep.json", deep), "-o", PathOf("deep.kcol")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(": collections nested more than 63 deep"));
}

// The file that the command's own tests run on every build (tests/cli/data/sample.kcol) is
// what the library writes. To write it again:
//   KESTROW_WRITE_SAMPLE=tests/cli/data/sample.kcol build/linux/tests/cli/cli_command_test
// and its export, tests/cli/data/sample.json, with
//   build/linux/cli/kestrow export --codepage 1252 tests/cli/data/sample.kcol >tests/cli/data/sample.json
TEST(SampleFile, IsWhatTheLibraryWrites) {
  // Compares what the library writes now with the copy of the sample that is compiled into the
  // test, so a change in the written format cannot go unnoticed.
  const std::vector<uint8_t> bytes = SampleFile();
  // Writes the file only if the variable is set, and then goes on to the comparison. That one uses
  // the copy compiled in, so a run that writes different bytes still fails until the test is built
  // with them.
  if (const char* path = std::getenv("KESTROW_WRITE_SAMPLE"))
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(bytes, std::vector<uint8_t>(kSampleKcol, kSampleKcol + sizeof kSampleKcol - 1));  // less the 0 after it
}

}  // namespace
}  // namespace kestrow::cli
