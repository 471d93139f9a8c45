// The wildcard matcher: whether a whole text matches a pattern, comparing UTF-16 code units.
//
//   ?        any one character
//   *        any run of characters, the empty run included
//   #        any one digit 0 to 9
//   [list]   any one character of the list; a-f in a list is the range a to f in code-unit order
//   [!list]  any one character that is not in the list
//   other    the character itself
//
// In a list, ?, *, # and [ stand for themselves; a - at the start or the end of a list, or right
// after the !, stands for itself. An empty list [] matches the empty run (no character); [!]
// matches any one character. An unclosed list, or a range whose first character comes after its
// last, makes the pattern malformed: compiling it raises error 93.
//
// Case: the matcher compares code units. A caller that wants case not to count upper-cases both
// the pattern and the text first.
#pragma once

#include <cstdint>
#include <vector>

#include "host/text_types.h"

namespace kestrow::query {

class WildcardPattern {
 public:
  // Compiles the pattern; raises error 93 ("Invalid pattern string") when it is malformed.
  explicit WildcardPattern(TextView pattern);

  // Cost: O(text length x pattern length) time at worst, whatever the pattern, and no memory.
  bool Matches(TextView text) const noexcept;

 private:
  enum class Kind : uint8_t { Literal, AnyOne, Digit, InList, NotInList, AnyRun };
  struct Token {
    Kind kind;
    OLECHAR c = 0;       // Literal
    uint32_t first = 0;  // InList, NotInList: the token's ranges in ranges_
    uint32_t count = 0;
  };
  struct Range {
    OLECHAR low;
    OLECHAR high;
  };

  bool MatchesOne(const Token& token, OLECHAR c) const noexcept;
  bool MatchesFixed(const Token* tokens, size_t count, const OLECHAR* text) const noexcept;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
  size_t fixedLength_ = 0;  // the number of one-character tokens: the shortest text that can match
  bool hasRun_ = false;     // the pattern has a *
  size_t tailStart_ = 0;    // with a *: the first token after the last *
  bool matchesEverything_ = false;
};

// Compiles the pattern and matches one text against it.
bool Like(TextView text, TextView pattern);

}  // namespace kestrow::query
