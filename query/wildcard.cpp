#include "query/wildcard.h"

#include "host/error.h"

namespace kestrow::query {

namespace {

[[noreturn]] void RaiseInvalidPattern() {
  host::Raise(host::kErrInvalidPattern, TextView(), host::StandardDescription(host::kErrInvalidPattern));
}

}  // namespace

WildcardPattern::WildcardPattern(TextView pattern) {
  tokens_.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const OLECHAR c = pattern[i];
    switch (c) {
      case u'?':
        tokens_.push_back({Kind::AnyOne});
        break;
      case u'#':
        tokens_.push_back({Kind::Digit});
        break;
      case u'*':
        // A run of stars is one star.
        if (tokens_.empty() || tokens_.back().kind != Kind::AnyRun) tokens_.push_back({Kind::AnyRun});
        break;
      case u'[': {
        size_t j = i + 1;
        const bool negated = j < pattern.size() && pattern[j] == u'!';
        if (negated) ++j;
        const auto first = static_cast<uint32_t>(ranges_.size());
        for (; j < pattern.size() && pattern[j] != u']'; ++j) {
          const OLECHAR low = pattern[j];
          // A range needs a character on either side of the -; one at the start or end is itself.
          if (j + 2 < pattern.size() && pattern[j + 1] == u'-' && pattern[j + 2] != u']') {
            const OLECHAR high = pattern[j + 2];
            if (high < low) RaiseInvalidPattern();
            ranges_.push_back({low, high});
            j += 2;
          } else {
            ranges_.push_back({low, low});
          }
        }
        if (j == pattern.size()) RaiseInvalidPattern();
        const auto count = static_cast<uint32_t>(ranges_.size()) - first;
        if (count == 0 && !negated) {
          // [] matches the empty run: nothing to add.
        } else if (count == 0) {
          tokens_.push_back({Kind::AnyOne});
        } else {
          tokens_.push_back({negated ? Kind::NotInList : Kind::InList, 0, first, count});
        }
        i = j;
        break;
      }
      default:
        tokens_.push_back({Kind::Literal, c});
        break;
    }
  }
  for (size_t t = 0; t < tokens_.size(); ++t) {
    if (tokens_[t].kind == Kind::AnyRun) {
      hasRun_ = true;
      tailStart_ = t + 1;
    } else {
      ++fixedLength_;
    }
  }
  matchesEverything_ = tokens_.size() == 1 && hasRun_;
}

bool WildcardPattern::MatchesOne(const Token& token, OLECHAR c) const noexcept {
  switch (token.kind) {
    case Kind::Literal:
      return c == token.c;
    case Kind::AnyOne:
      return true;
    case Kind::Digit:
      return c >= u'0' && c <= u'9';
    case Kind::InList:
    case Kind::NotInList: {
      bool in = false;
      for (uint32_t r = token.first; r < token.first + token.count && !in; ++r)
        in = c >= ranges_[r].low && c <= ranges_[r].high;
      return in == (token.kind == Kind::InList);
    }
    case Kind::AnyRun:
      break;
  }
  return false;
}

// count one-character tokens against as many characters.
bool WildcardPattern::MatchesFixed(const Token* tokens, size_t count, const OLECHAR* text) const noexcept {
  for (size_t k = 0; k < count; ++k)
    if (!MatchesOne(tokens[k], text[k])) return false;
  return true;
}

// Every token but * takes exactly one character, so only the latest * ever needs to take more:
// when the tokens after it fail, that * takes one character more and they are tried again from
// there. Each retry starts one character further on and looks at each token at most once, and a
// token costs at most its own length in the pattern, hence the bound of O(text x pattern).
// The tokens after the last * must match the end of the text, which is checked first.
bool WildcardPattern::Matches(TextView text) const noexcept {
  if (matchesEverything_) return true;
  if (text.size() < fixedLength_) return false;
  if (!hasRun_) return text.size() == fixedLength_ && MatchesFixed(tokens_.data(), tokens_.size(), text.data());

  const size_t tailLength = tokens_.size() - tailStart_;
  const size_t headText = text.size() - tailLength;
  if (!MatchesFixed(tokens_.data() + tailStart_, tailLength, text.data() + headText)) return false;

  // The tokens up to the last * (which ends them) against the text before the tail.
  const size_t m = tailStart_;
  size_t p = 0, t = 0;
  size_t runToken = 0, runText = 0;  // after the latest *: its next token and where it was tried
  bool inRun = false;
  while (t < headText) {
    if (p < m && tokens_[p].kind == Kind::AnyRun) {
      runToken = ++p;
      runText = t;
      inRun = true;
    } else if (p < m && MatchesOne(tokens_[p], text[t])) {
      ++p;
      ++t;
    } else if (inRun) {
      p = runToken;
      t = ++runText;
    } else {
      return false;
    }
  }
  // Whatever is left of the head can only be the final *.
  while (p < m && tokens_[p].kind == Kind::AnyRun) ++p;
  return p == m;
}

bool Like(TextView text, TextView pattern) { return WildcardPattern(pattern).Matches(text); }

}  // namespace kestrow::query
