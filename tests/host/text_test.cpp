/*
 * Checks upper-casing, comparison, sort keys, replacement and code page conversion of UTF-16 text.
 * Inputs are written as UTF-8 literals and turned into Text by T, or given unit by unit through
 * Units where UTF-8 cannot express them. The ways to upper-case are held against each other, and
 * sort keys against Compare, so a change to one of them has to keep the others in step. Two pieces
 * of state lie outside the tests, ICU's default locale and the ANSI code page; the tests that
 * change them put them back.
 */
#include "host/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/error.h"

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

namespace kestrow::host {
namespace {

Text T(const char* utf8) { return FromUtf8(utf8); }
// Makes text that no valid UTF-8 literal can give, above all lone surrogates.
Text Units(std::initializer_list<unsigned> units) {
  Text t;
  for (unsigned u : units) t.push_back(static_cast<OLECHAR>(u));
  return t;
}

TEST(UpperCase, MapsEachCharacterToOneAndKeepsTheLength) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The final ς and the ordinary σ both become Σ, and ÿ becomes Ÿ, which lies outside the Latin-1
  // range that ÿ belongs to.
  const Case cases[] = {
      {"", ""},
      {"abc xyz 09 !?", "ABC XYZ 09 !?"},
      {"àéîõüçñÿ æø", "ÀÉÎÕÜÇÑŸ ÆØ"},
      {"straße", "STRAßE"},  // no expansion to SS: the length is kept
      {"αβγ ωσς ά", "ΑΒΓ ΩΣΣ Ά"},
      {"привет", "ПРИВЕТ"},
      {"ABC Éé", "ABC ÉÉ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Text upper = UpperCase(T(c.in));
    EXPECT_EQ(ToUtf8(upper), c.out);
    EXPECT_EQ(upper.size(), T(c.in).size());
  }
}

// Into a buffer: the same text as UpperCase, written only when it fits.
TEST(UpperCase, IntoABufferGivesTheSameText) {
  for (const char* in : {"", "abc xyz 09 !?", "Key1048576", "àéîõüçñÿ æø", "straße", "привет", "x𐐨"}) {
    SCOPED_TRACE(in);
    const Text upper = UpperCase(T(in));
    // The # fill shows whether the buffer was touched; no input contains that character.
    OLECHAR room[16];
    std::fill(std::begin(room), std::end(room), u'#');
    ASSERT_EQ(UpperCaseInto(T(in), room, 16), upper.size());
    EXPECT_EQ(Text(room, upper.size()), upper);
    // Too small a room is left alone.
    if (!upper.empty()) {
      std::fill(std::begin(room), std::end(room), u'#');
      // One unit short: the call still returns the full length, so a caller can tell that it did
      // not fit and how much room it takes.
      EXPECT_EQ(UpperCaseInto(T(in), room, upper.size() - 1), upper.size());
      EXPECT_EQ(room[0], u'#');
    }
  }
}

// Each character upper-cases on its own, whatever surrounds it: texts of random characters,
// ASCII letters beside their neighbours in code and characters beyond ASCII at every place of a
// run of four, give the characters' own upper cases one after the other, and the same again into
// one buffer that is kept from text to text.
void ExpectEachCharacterUpperCasesOnItsOwn() {
  const Text alphabet[] = {T("a"),        T("i"),          T("m"),          T("z"),          T("A"),  T("I"),
                           T("`"),        T("{"),          T("@"),          T("["),          T("0"),  T(" "),
                           T("é"),        T("ı"),          T("ß"),          T("ſ"),          T("ａ"), T("ｉ"),
                           Units({0x80}), Units({0xFFE1}), Units({0xFFFF}), Units({0xDC00}), T("𐐨")};
  // A fixed seed, so a failing round comes up again on the next run.
  std::mt19937 random(19);
  std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
  Text kept;
  for (int round = 0; round < 2000; ++round) {
    Text in;
    Text expected;
    // Lengths run from 0 to 13. Rounds divisible by 3 draw from the whole alphabet and the others
    // from its first 12 entries; as 14 and 3 share no factor, both kinds meet every length.
    const int length = round % 14;
    for (int i = 0; i < length; ++i) {
      // Mostly ASCII, as keys are.
      const Text& c = alphabet[round % 3 == 0 ? pick(random) : pick(random) % 12];
      in += c;
      expected += UpperCase(c);
    }
    SCOPED_TRACE(ToUtf8(in));
    ASSERT_EQ(UpperCase(in), expected);
    // kept still holds the text of the round before, which may be longer. Nothing of it may
    // remain.
    UpperCaseInto(in, kept);
    ASSERT_EQ(kept, expected);
    // The longest text is 13 characters of two units each, 26 in all, so 32 is enough.
    OLECHAR room[32];
    ASSERT_EQ(UpperCaseInto(in, room, 32), expected.size());
    ASSERT_EQ(Text(room, expected.size()), expected);
  }
}

TEST(UpperCase, EachCharacterOnItsOwnWhateverSurroundsIt) {
  // Pins the ordinary mapping of i. The same random texts also run under the Turkish locale, where
  // i becomes İ.
  EXPECT_EQ(UpperCase(T("i")), T("I"));
  ExpectEachCharacterUpperCasesOnItsOwn();
}

TEST(UpperCase, KeepsLoneSurrogatesAndEmbeddedZeros) {
  // A zero is a character like others and does not end the text.
  EXPECT_EQ(UpperCase(Units({'a', 0, 'b', 0})), Units({'A', 0, 'B', 0}));
  EXPECT_EQ(UpperCase(Units({0xD800, 'a', 0xDC00, 'b', 0xDBFF})), Units({0xD800, 'A', 0xDC00, 'B', 0xDBFF}));
  // A proper pair stays a pair.
  EXPECT_EQ(UpperCase(Units({'x', 0xD83D, 0xDE00})), Units({'X', 0xD83D, 0xDE00}));
  // These letters have upper cases although each takes two units: 𐐨 is 0xD801 0xDC28 and becomes
  // 0xD801 0xDC00, so a mapping that works unit by unit would miss them.
  EXPECT_EQ(ToUtf8(UpperCase(T("𐐨𐐩"))), "𐐀𐐁");
}

#ifndef _WIN32
// The locale is ICU's default locale on Linux; on Windows it is the user's, which a test cannot set.
class TurkishLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept as a copy, because the name is needed again after the default has changed.
    saved_ = uloc_getDefault();
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("tr_TR", &status);
    ASSERT_TRUE(U_SUCCESS(status));
  }
  // Runs after a failed assertion too, so later tests do not inherit the Turkish rules.
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(saved_.c_str(), &status);
  }
  std::string saved_;
};

TEST_F(TurkishLocale, UpperCaseOfDottedIIsTheDottedCapital) {
  EXPECT_EQ(ToUtf8(UpperCase(T("istanbul ı"))), "İSTANBUL I");
  OLECHAR room[8];
  ASSERT_EQ(UpperCaseInto(T("kilo"), room, 8), 4u);
  EXPECT_EQ(ToUtf8(Text(room, 4)), "KİLO");
  EXPECT_EQ(Compare(T("İ"), T("i"), CompareMethod::Text), 0);
  EXPECT_NE(Compare(T("I"), T("i"), CompareMethod::Text), 0);
  // The expected texts are built with UpperCase under the current locale, so the same check holds
  // here.
  ExpectEachCharacterUpperCasesOnItsOwn();
}

// What the locale decides is asked again after every change of it, back and forth.
TEST_F(TurkishLocale, FollowsEachChangeOfLocale) {
  Text kept;
  // Goes into the Turkic rules and out of them more than once. An answer remembered from the
  // locale before would be wrong in one of the checks below, which cover each form of upper-casing
  // and Compare.
  for (const char* locale : {"en_US", "tr_TR", "en_US", "az", "de_DE", "tr_TR"}) {
    SCOPED_TRACE(locale);
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(locale, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The first letter is enough only for this list, where tr_TR and az are the Turkic ones. A
    // locale such as "ar" would be misjudged.
    const bool turkic = locale[0] == 't' || locale[0] == 'a';
    EXPECT_EQ(ToUtf8(UpperCase(T("kilo"))), turkic ? "KİLO" : "KILO");
    UpperCaseInto(T("mini"), kept);
    EXPECT_EQ(ToUtf8(kept), turkic ? "MİNİ" : "MINI");
    OLECHAR room[8];
    ASSERT_EQ(UpperCaseInto(T("i"), room, 8), 1u);
    // 0x0130 is İ, a single unit, so the length is 1 in either case.
    EXPECT_EQ(room[0], turkic ? 0x0130 : u'I');
    EXPECT_EQ(Compare(T("İ"), T("i"), CompareMethod::Text) == 0, turkic);
  }
}
#endif

// result is the exact value Compare has to return, -1, 0 or 1, and not just its sign.
struct CompareCase {
  const char* a;
  const char* b;
  int result;
};

TEST(Compare, BinaryOrdersByCodeUnit) {
  const CompareCase cases[] = {
      {"B", "a", -1},    {"a", "B", 1},
      {"abc", "abc", 0}, {"abc", "ABC", 1},
      {"ab", "abc", -1}, {"", "", 0},
      {"", "a", -1},     {"é", "f", 1},
      {"Z", "é", -1},    {"\xEF\xBC\xA1", "\xF0\x90\x80\x80", 1},  // U+FF21 after U+10000, whose first unit is 0xD800
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " : " + c.b);
    EXPECT_EQ(Compare(T(c.a), T(c.b), CompareMethod::Binary), c.result);
  }
  // The comparison goes on past a zero, and a trailing zero makes a text longer and therefore
  // greater.
  EXPECT_EQ(Compare(Units({'a', 0, 'b'}), Units({'a', 0, 'c'}), CompareMethod::Binary), -1);
  EXPECT_EQ(Compare(Units({'a', 0}), Units({'a'}), CompareMethod::Binary), 1);
}

// The orderings are those of English and the root collation (the test environment's locale).
TEST(Compare, TextIgnoresCaseAndOrdersByLocale) {
  // Unlike the binary order, "a" comes before "B", and accented letters stand beside their base
  // letter: e, é, f.
  const CompareCase cases[] = {
      {"abc", "ABC", 0},   {"Straße", "STRAßE", 0}, {"ÀÉ", "àé", 0},   {"a", "B", -1}, {"B", "a", 1},
      {"abc", "abcd", -1}, {"", "a", -1},           {"e", "é", -1},    {"é", "f", -1}, {"ä", "b", -1},
      {"1", "a", -1},      {"Zebra", "apple", 1},   {"ΑΒΓ", "αβγ", 0},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " : " + c.b);
    EXPECT_EQ(Compare(T(c.a), T(c.b), CompareMethod::Text), c.result);
  }
  // An empty view may have no storage at all.
  EXPECT_EQ(Compare(TextView(), T("a"), CompareMethod::Text), -1);
  EXPECT_EQ(Compare(T("a"), TextView(), CompareMethod::Text), 1);
  EXPECT_EQ(Compare(TextView(), TextView(), CompareMethod::Text), 0);
}

// Sorting compares collation keys instead of texts: every pair must come out as Compare has it.
TEST(SortKey, KeysCompareAsTheTextsDo) {
  std::vector<Text> texts;
  for (const char* s :
       {"",       "a",      "A",      "b",       "B",     "ab",    "aB", "abc",    "ABC", "abcd", "résumé", "Résumé",
        "resume", "straße", "STRAßE", "strasse", "10",    "9",     "1",  "abc 10", "a-b", "ab-",  "co-op",  "coop",
        "Å",      "ä",      "Ä",      "z",       "Zebra", "apple", "ﬁ",  "fi",     "Ａ",  "ｶ",    "カ",     "か",
        "ΑΒΓ",    "αβγ",    "привет", "ПРИВЕТ",  "😀",     "\t",    " ",  "İ",      "ı",   "I",    "i"})
    texts.push_back(T(s));
  texts.push_back(Units({'a', 0, 'b'}));
  texts.push_back(Units({0xD800, 'x'}));
  // Its key is too long for a small fixed buffer.
  texts.push_back(Text(3000, u'q'));
  std::vector<std::vector<uint8_t>> keys;
  for (const Text& t : texts) {
    // Asked first without room, then filled: both answers give the same length.
    const size_t n = SortKey(t, nullptr, 0);
    std::vector<uint8_t> key(n);
    ASSERT_EQ(SortKey(t, key.data(), key.size()), n);
    keys.push_back(std::move(key));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each pair is taken in both orders, and each text also with itself, so equality and the
    // reversed result are covered too.
    for (size_t j = 0; j < texts.size(); ++j) {
      SCOPED_TRACE(ToUtf8(texts[i]) + " : " + ToUtf8(texts[j]));
      // Bytes compare as unsigned values, and a key that is the beginning of another one comes
      // first.
      const auto order =
          std::lexicographical_compare_three_way(keys[i].begin(), keys[i].end(), keys[j].begin(), keys[j].end());
      const int byKeys = order < 0 ? -1 : (order > 0 ? 1 : 0);
      EXPECT_EQ(byKeys, Compare(texts[i], texts[j], CompareMethod::Text));
    }
  }
}

TEST(ReplaceAll, ReplacesEveryNonOverlappingOccurrenceFromTheStart) {
  struct Case {
    const char* text;
    const char* find;
    const char* replacement;
    const char* result;
  };
  // The search goes on behind each match: "aaa" with "aa" to "b" matches at 0, leaves one a and
  // gives "ba". Inserted text is not searched again, so X to XX ends. An empty search text changes
  // nothing, an empty replacement deletes, and case counts.
  const Case cases[] = {
      {"aaa", "aa", "b", "ba"}, {"abcabc", "bc", "X", "aXaX"},   {"abc", "", "X", "abc"},  {"", "a", "b", ""},
      {"abc", "abc", "", ""},   {"aXbXc", "X", "XX", "aXXbXXc"}, {"aAa", "a", "-", "-A-"}, {"abc", "d", "e", "abc"},
      {"ééé", "é", "e", "eee"}, {"xaaaax", "aa", "a", "xaax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.find);
    EXPECT_EQ(ToUtf8(ReplaceAll(T(c.text), T(c.find), T(c.replacement))), c.result);
  }
  EXPECT_EQ(ReplaceAll(Units({'a', 0, 'b', 0}), Units({0}), Units({'-'})), Units({'a', '-', 'b', '-'}));
}

// All of 1252 that Windows defines: printable ASCII and 0x80..0xFF less the five undefined bytes.
std::string All1252() {
  std::string bytes;
  // The counter is an int, since an unsigned char would wrap after 0xFF and never end the loop.
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

TEST(CodePage, Windows1252RoundTripsEveryCharacter) {
  const std::string bytes = All1252();
  const Text text = FromCodePage(bytes, 1252);
  // One unit for each byte, 218 in all: 224 values from 0x20 to 0xFF less the 6 skipped ones.
  ASSERT_EQ(text.size(), bytes.size());
  EXPECT_EQ(ToCodePage(text, 1252), bytes);
  EXPECT_EQ(FromCodePage("\x80", 1252), T("€"));
  EXPECT_EQ(FromCodePage("\x9F\xE9\xFF", 1252), T("Ÿéÿ"));
  EXPECT_EQ(ToCodePage(T("€"), 1252), "\x80");
  EXPECT_EQ(ToCodePage(Text(), 1252), "");
  EXPECT_EQ(FromCodePage("", 1252), Text());
  // The length is given, as the literal alone would end at its zero.
  EXPECT_EQ(ToCodePage(Units({'a', 0, 'b'}), 1252), std::string("a\0b", 3));
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
  // No best-fit mapping: a macron A is not A.
  EXPECT_EQ(ToCodePage(T("aĀbαc中d"), 1252), "a?b?c?d");
  EXPECT_EQ(ToCodePage(Units({'a', 0xD800, 'b', 0xDC00, 'c', 0xDBFF}), 1252), "a?b?c?");
  // 20127 is plain US-ASCII, which has no é.
  EXPECT_EQ(ToCodePage(T("é"), 20127), "?");
  EXPECT_EQ(ToCodePage(T("a😀b"), 1252), "a??b");  // one for each code unit, as Windows does
}

TEST(CodePage, UndefinedBytesOf1252ReadAsControlCharacters) {
  // Each byte keeps its value as a code unit, so the text is as long as the bytes even where the
  // code page defines nothing.
  EXPECT_EQ(FromCodePage("\x81\x8D\x8F\x90\x9D", 1252), Units({0x81, 0x8D, 0x8F, 0x90, 0x9D}));
}

TEST(CodePage, OtherCodePages) {
  struct Case {
    uint32_t codePage;
    const char* utf8;
    const char* bytes;
  };
  // The same é is 0xE9 in 28591 and 0x82 in 437. 932 takes two bytes for each of these characters
  // and 65001 up to four, so byte and unit counts differ.
  const Case cases[] = {
      {1250, "łŻ", "\xB3\xAF"},
      {1251, "Жж", "\xC6\xE6"},
      {28591, "é", "\xE9"},
      {437, "é", "\x82"},
      {932, "日本", "\x93\xFA\x96\x7B"},
      {65001, "aé€😀", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(ToCodePage(T(c.utf8), c.codePage), c.bytes);
    EXPECT_EQ(FromCodePage(c.bytes, c.codePage), T(c.utf8));
  }
}

TEST(CodePage, Utf8InvalidBytesBecomeReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the b
  // would become part of it.
  EXPECT_EQ(FromCodePage("a\xFF"
                         "b",
                         65001),
            Units({'a', 0xFFFD, 'b'}));
  // 0x80 can only continue a sequence; with no lead byte before it, it is replaced by itself.
  EXPECT_EQ(FromCodePage("a\x80"
                         "b",
                         65001),
            Units({'a', 0xFFFD, 'b'}));
  EXPECT_EQ(FromCodePage("a\xC3", 65001), Units({'a', 0xFFFD}));
  EXPECT_EQ(FromCodePage("a\xE2\x82"
                         "b",
                         65001),
            Units({'a', 0xFFFD, 'b'}));  // cut short
}

TEST(CodePage, Utf8WritesLoneSurrogatesAsReplacementCharacters) {
  // EF BF BD is U+FFFD in UTF-8. Each lone surrogate gives one.
  EXPECT_EQ(ToCodePage(Units({'a', 0xD800, 'b', 0xDC00}), 65001),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(ToCodePage(Units({'a', 0xDBFF}), 65001), "a\xEF\xBF\xBD");
}

TEST(CodePage, SetAnsiCodePageRefusesAnUnknownCodePageWithError5) {
  // The code page is shared by the whole process. The test relies on finding 1252 and sets it
  // again at the end.
  ASSERT_EQ(AnsiCodePage(), 1252u);
  for (uint32_t codePage : {0u, 12345u, 99999u}) {
    SCOPED_TRACE(codePage);
    try {
      SetAnsiCodePage(codePage);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kErrInvalidCall);
      EXPECT_EQ(e.Description(), StandardDescription(kErrInvalidCall));
    }
    // A refused number leaves the setting as it was.
    EXPECT_EQ(AnsiCodePage(), 1252u);
  }
  // The conversions refuse an unknown code page as well, and do not fall back to the current one.
  EXPECT_THROW(ToCodePage(T("a"), 12345), Error);
  EXPECT_THROW(FromCodePage("a", 12345), Error);

  SetAnsiCodePage(65001);
  // An expectation and not an assertion, so a mismatch does not stop the test before 1252 is set
  // again.
  EXPECT_EQ(AnsiCodePage(), 65001u);
  SetAnsiCodePage(1251);
  EXPECT_EQ(AnsiCodePage(), 1251u);
  SetAnsiCodePage(1252);
  EXPECT_EQ(AnsiCodePage(), 1252u);
}

TEST(Utf8, RoundTripsAndReplacesWhatItCannotRead) {
  const char* text = "aé€😀";
  // 😀 is U+1F600: less 0x10000 that is 0xF600, whose upper ten bits, 0x3D, give 0xD83D and whose
  // lower ten, 0x200, give 0xDE00.
  EXPECT_EQ(FromUtf8(text), Units({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(ToUtf8(FromUtf8(text)), text);
  EXPECT_EQ(ToUtf8(Units({'a', 0xD800, 'b', 0xDC00})),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(FromUtf8("a\xFF"
                     "b"),
            Units({'a', 0xFFFD, 'b'}));
  EXPECT_EQ(FromUtf8("a\xE2\x82"
                     "b"),
            Units({'a', 0xFFFD, 'b'}));                      // cut short
  // A malformed sequence counts as a whole: two, three or four bytes give a single U+FFFD here.
  // Decoded blindly they would be a slash, 0xD800 and 0x110000.
  EXPECT_EQ(FromUtf8("\xC0\xAF"), Units({0xFFFD}));          // overlong
  EXPECT_EQ(FromUtf8("\xED\xA0\x80"), Units({0xFFFD}));      // encoded surrogate
  EXPECT_EQ(FromUtf8("\xF4\x90\x80\x80"), Units({0xFFFD}));  // beyond U+10FFFF
  EXPECT_EQ(FromUtf8(std::string("a\0b", 3)), Units({'a', 0, 'b'}));
}

}  // namespace
}  // namespace kestrow::host
