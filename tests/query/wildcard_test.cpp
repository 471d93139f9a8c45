#include "query/wildcard.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/error.h"

namespace kestrow::query {
namespace {

Text T(const char* utf8) { return FromUtf8(utf8); }

struct Case {
  const char* text;
  const char* pattern;
  bool matches;
};

TEST(Wildcard, MatchesByTheTokenRules) {
  const Case cases[] = {
      // Literals: the whole text, code unit by code unit.
      {"", "", true},
      {"a", "", false},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"abc", "ABC", false},
      {"ÄBC", "ÄBC", true},
      {"äbc", "ÄBC", false},
      // ?: exactly one character.
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abbc", "a?c", false},
      {"", "?", false},
      {"é", "?", true},
      // *: any run, the empty one included.
      {"", "*", true},
      {"anything", "*", true},
      {"abc", "a*", true},
      {"a", "a*", true},
      {"ba", "a*", false},
      {"abc", "*c", true},
      {"abcd", "*c", false},
      {"axxxbyyyc", "a*b*c", true},
      {"abcbc", "a*bc", true},
      {"abcb", "a*bc", false},
      {"aaa", "a**a", true},
      {"a", "a**a", false},
      {"abc", "*?*", true},
      {"", "*?*", false},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*ippi*", true},
      {"mississippi", "m*issx*", false},
      // #: one digit 0 to 9, nothing else.
      {"125", "1#5", true},
      {"1a5", "1#5", false},
      {"15", "1#5", false},
      {"٣", "#", false},  // a digit of another script is not 0 to 9
      {"2024-01", "####-##", true},
      // Lists and ranges.
      {"b", "[abc]", true},
      {"d", "[abc]", false},
      {"", "[abc]", false},
      {"ab", "[abc]", false},
      {"c", "[a-f]", true},
      {"f", "[a-f]", true},
      {"g", "[a-f]", false},
      {"C", "[a-f]", false},
      {"5", "[a-cx0-9]", true},
      {"x", "[a-cx0-9]", true},
      {"y", "[a-cx0-9]", false},
      {"e", "[a-a-e]", true},
      {"-", "[a-a-e]", true},
      {"-", "[-a]", true},
      {"-", "[a-]", true},
      {"b", "[a-]", false},
      {"*", "[*]", true},
      {"x", "[*]", false},
      {"?", "[?]", true},
      {"#", "[#]", true},
      {"[", "[[]", true},
      {"!", "[a!]", true},
      {"]", "]", true},
      {"a]", "[a]]", true},
      {"ÿ", "[à-ÿ]", true},
      // [!list]: one character outside the list.
      {"d", "[!abc]", true},
      {"a", "[!abc]", false},
      {"", "[!abc]", false},
      {"A", "[!a-z]", true},
      {"m", "[!a-z]", false},
      {"-", "[!-]", false},
      {"x", "[!-]", true},
      // The empty list matches no character; [!] matches any one.
      {"ab", "a[]b", true},
      {"", "[]", true},
      {"x", "[]", false},
      {"x", "[!]", true},
      {"", "[!]", false},
      // Case: code units only; a caller upper-cases both sides for a case-insensitive match.
      {"Apple", "A*", true},
      {"apple", "A*", false},
      {"apple", "[A-Z]*", false},
      {"APPLE", "[A-Z]*", true},
      // Code units: a character beyond the BMP is two, and ? takes one.
      {"😀", "?", false},
      {"😀", "??", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " Like " + c.pattern);
    EXPECT_EQ(Like(T(c.text), T(c.pattern)), c.matches);
  }
  // Embedded zeros are characters like any other.
  EXPECT_TRUE(Like(Text(OLESTR("a\0b"), 3), T("a?b")));
  EXPECT_FALSE(Like(Text(OLESTR("a\0b"), 3), T("a")));
}

TEST(Wildcard, OneCompiledPatternMatchesManyTexts) {
  const WildcardPattern pattern(T("K*-#[!x]"));
  EXPECT_TRUE(pattern.Matches(T("K-1a")));
  EXPECT_TRUE(pattern.Matches(T("Key-9b")));
  EXPECT_FALSE(pattern.Matches(T("Key-9x")));
  EXPECT_FALSE(pattern.Matches(T("key-9b")));
  EXPECT_TRUE(pattern.Matches(T("K--0-")));
}

TEST(Wildcard, MalformedPatternsRaiseInvalidPattern) {
  for (const char* pattern : {"[", "[abc", "a[b", "[!", "[!ab", "*[a-", "x[z-a]", "[b-a]", "[a-cz-b]"}) {
    SCOPED_TRACE(pattern);
    try {
      WildcardPattern p{T(pattern)};
      ADD_FAILURE() << "no error";
    } catch (const host::Error& e) {
      EXPECT_EQ(e.Number(), 93);
      EXPECT_EQ(ToUtf8(e.Description()), "Invalid pattern string");
    }
  }
}

// Random patterns built from pieces against random texts, beside a plain dynamic-programming
// matcher over the same pieces.
TEST(Wildcard, AgreesWithAReferenceMatcherOnRandomInput) {
  struct Piece {
    const char* pattern;
    bool (*one)(char);  // nullptr for *
  };
  const Piece pieces[] = {
      {"a", [](char c) { return c == 'a'; }},    {"b", [](char c) { return c == 'b'; }},
      {"?", [](char) { return true; }},          {"*", nullptr},
      {"#", [](char c) { return c == '1'; }},    {"[ab]", [](char c) { return c == 'a' || c == 'b'; }},
      {"[!a]", [](char c) { return c != 'a'; }}, {"[a-b]", [](char c) { return c == 'a' || c == 'b'; }},
  };
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<const Piece*> p(next(7));
    std::string pattern;
    for (auto& piece : p) {
      piece = &pieces[next(std::size(pieces))];
      pattern += piece->pattern;
    }
    std::string text(next(9), ' ');
    for (char& c : text) c = "ab1"[next(3)];
    // matches[i][j]: the first i pieces match the first j characters.
    std::vector<std::vector<bool>> matches(p.size() + 1, std::vector<bool>(text.size() + 1));
    matches[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i)
      for (size_t j = 0; j <= text.size(); ++j)
        matches[i][j] = p[i - 1]->one == nullptr ? matches[i - 1][j] || (j > 0 && matches[i][j - 1])
                                                 : j > 0 && matches[i - 1][j - 1] && p[i - 1]->one(text[j - 1]);
    SCOPED_TRACE(text + " Like " + pattern);
    ASSERT_EQ(Like(T(text.c_str()), T(pattern.c_str())), matches[p.size()][text.size()]);
  }
}

// Patterns that make a backtracking matcher exponential: each of these ends in far fewer than a
// billion steps here, so a regression shows as a test that does not finish.
TEST(Wildcard, PathologicalPatternsAnswerCorrectly) {
  const Text as(10000, u'a');
  EXPECT_FALSE(Like(as, T("*a*a*a*a*a*a*b")));
  EXPECT_FALSE(Like(as, T("*a*a*a*a*a*a*b*")));
  EXPECT_TRUE(Like(as, T("*a*a*a*a*a*a*a")));
  EXPECT_TRUE(Like(as + T("b"), T("*a*a*a*a*a*a*b")));
  EXPECT_FALSE(Like(as, T("*aaaaaaaaaaaaaaaaaaab*")));
  Text stars;
  for (int i = 0; i < 30; ++i) stars += T("*a");
  EXPECT_TRUE(Like(as, stars));
  EXPECT_FALSE(Like(as, stars + T("b")));
  EXPECT_TRUE(Like(as, Text(30, u'*')));
  EXPECT_FALSE(Like(Text(40, u'a'), Text(30, u'*') + Text(41, u'?')));
}

}  // namespace
}  // namespace kestrow::query
