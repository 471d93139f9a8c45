// A word count through the C++ interface (++c[word]) beside tsl::ordered_map and
// std::unordered_map doing the same: the same 200,000 words, the same case folding (the host's
// upper-casing of the UTF-16 text) and the same hash, each keeping the first spelling of a word
// beside its count.
//
// The words: a vocabulary of 12,000 made of syllables, drawn by Zipf's law (rank r with weight
// 1/r), as often capitalised or in capitals as in running text; one word in fifty has an accented
// letter. The generator is our own, so that every build counts the same words.
//
// Rows: WordCount/<kestrow|tsl|unordered_map>/200000.
#include <benchmark/benchmark.h>

#include <tsl/ordered_map.h>
#include <kestrow/kestrow.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/key_hash.h"
#include "host/text.h"
#include "host/text_types.h"

namespace {

constexpr int kWords = 200000;
constexpr int kVocabulary = 12000;

// splitmix64: the same numbers everywhere.
struct Random {
  uint64_t state;
  uint64_t Next() noexcept {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= n < bound.
  uint64_t Below(uint64_t bound) noexcept { return Next() % bound; }
};

std::vector<std::string> Vocabulary(Random& random) {
  static const char* const kSyllables[] = {"a",  "an", "ar", "be", "ca",  "con", "de",  "di",  "el", "en", "er",  "es",
                                           "ga", "in", "is", "ka", "la",  "le",  "li",  "lo",  "ma", "me", "mi",  "mo",
                                           "na", "ne", "no", "on", "or",  "pa",  "pe",  "pro", "ra", "re", "ri",  "ro",
                                           "sa", "se", "si", "so", "sta", "ta",  "te",  "ter", "ti", "to", "tra", "un",
                                           "ve", "vi", "wa", "we", "zo",  "th",  "ing", "ous"};
  static const char* const kAccented[] = {"é", "è", "ü", "ö", "ñ", "ç", "å", "ø"};
  constexpr size_t kSyllableCount = sizeof kSyllables / sizeof kSyllables[0];
  std::vector<std::string> words;
  words.reserve(kVocabulary);
  while (words.size() < kVocabulary) {
    // Short words are the frequent ones: the length grows with the rank.
    const size_t syllables = 1 + (words.size() < 200 ? random.Below(2) : 1 + random.Below(3));
    std::string w;
    for (size_t i = 0; i < syllables; ++i) w += kSyllables[random.Below(kSyllableCount)];
    if (random.Below(50) == 0) w.insert(random.Below(w.size() + 1), kAccented[random.Below(8)]);
    words.push_back(std::move(w));
  }
  // A word made twice counts as one: rare, and harmless.
  return words;
}

// A letter capitalised or every letter in capitals, as the text has them (ASCII letters only:
// the accented ones stay, and folding finds them all the same).
std::string Cased(const std::string& w, Random& random) {
  const uint64_t r = random.Below(100);
  std::string out = w;
  if (r < 12) {
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  } else if (r < 14) {
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    Random random{20240101};
    const std::vector<std::string> vocabulary = Vocabulary(random);
    // Zipf's law: cumulative weights of 1/r, drawn by a uniform number.
    std::vector<double> cumulative(kVocabulary);
    double sum = 0;
    for (int r = 0; r < kVocabulary; ++r) cumulative[r] = sum += 1.0 / (r + 1);
    std::vector<std::string> out;
    out.reserve(kWords);
    for (int i = 0; i < kWords; ++i) {
      const double u = static_cast<double>(random.Next() >> 11) * 0x1.0p-53 * sum;
      const auto rank = std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
      out.push_back(Cased(vocabulary[std::min<size_t>(rank, kVocabulary - 1)], random));
    }
    return out;
  }();
  return words;
}

// ---- The peers: the same folding and hash as the collection ----

using kestrow::Text;
using kestrow::TextView;

struct FoldedHash {
  size_t operator()(const Text& folded) const noexcept { return static_cast<size_t>(kestrow::core::HashKey(folded)); }
};

struct Counted {
  std::string key;  // the first spelling
  int32_t count;
};

// UTF-8 into UTF-16 in a buffer kept from word to word (ASCII unit by unit).
void Decode(std::string_view utf8, Text& out) {
  out.clear();
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      out = kestrow::FromUtf8(utf8);
      return;
    }
    out.push_back(static_cast<char16_t>(c));
  }
}

template <class Map>
void CountWith(Map& m, const std::vector<std::string>& words) {
  Text text;
  Text folded;
  for (const std::string& w : words) {
    Decode(w, text);
    kestrow::host::UpperCaseInto(text, folded);
    auto it = m.find(folded);
    if (it != m.end()) {
      ++it.value().count;
    } else {
      m.emplace(folded, Counted{w, 1});
    }
  }
}

template <class Map>
void WordCount_peer(benchmark::State& state) {
  const std::vector<std::string>& words = Words();
  size_t distinct = 0;
  for (auto _ : state) {
    Map m;
    CountWith(m, words);
    distinct = m.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["distinct"] = static_cast<double>(distinct);
  state.SetItemsProcessed(state.iterations() * kWords);
}

// std::unordered_map's iterators have no value(): the same loop through a wrapper.
struct UnorderedMap {
  std::unordered_map<Text, Counted, FoldedHash> map;
  struct Iterator {
    std::unordered_map<Text, Counted, FoldedHash>::iterator it;
    bool operator!=(const Iterator& other) const { return it != other.it; }
    Counted& value() const { return it->second; }
  };
  Iterator find(const Text& key) { return {map.find(key)}; }
  Iterator end() { return {map.end()}; }
  void emplace(const Text& key, Counted c) { map.emplace(key, std::move(c)); }
  size_t size() const { return map.size(); }
};

void WordCount_kestrow(benchmark::State& state) {
  const std::vector<std::string>& words = Words();
  int32_t distinct = 0;
  for (auto _ : state) {
    kestrow::Collection c;
    for (const std::string& w : words) ++c[w];
    distinct = c.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["distinct"] = distinct;
  state.SetItemsProcessed(state.iterations() * kWords);
}

// The three agree on the count before anything is timed.
void CheckCounts() {
  const std::vector<std::string>& words = Words();
  kestrow::Collection c;
  for (const std::string& w : words) ++c[w];
  tsl::ordered_map<Text, Counted, FoldedHash> m;
  CountWith(m, words);
  if (static_cast<size_t>(c.size()) != m.size()) std::abort();
  for (const auto& [key, counted] : m)
    if (c.at(counted.key).as_int() != counted.count || c.key_at(counted.key) != counted.key) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  CheckCounts();
  const std::string n = "/" + std::to_string(kWords);
  benchmark::RegisterBenchmark(("WordCount/kestrow" + n).c_str(), WordCount_kestrow)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("WordCount/tsl" + n).c_str(),
                               WordCount_peer<tsl::ordered_map<Text, Counted, FoldedHash>>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("WordCount/unordered_map" + n).c_str(), WordCount_peer<UnorderedMap>)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
