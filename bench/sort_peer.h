// What the sort benchmarks share: the values they sort, the four modes they sort them in, and the
// peer, std::sort of the same values as text with the same comparator, host::Compare (ordinal for
// binary, the locale collator for text). Doubles are compared as their text, which the peer makes
// in the timed run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/bstr.h"
#include "host/convert.h"
#include "host/text.h"
#include "host/variant.h"
#include "query/members.h"

namespace kestrow::bench {

constexpr int kN = 1048576;

// Random words of 4 to 16 letters, either case, the same every run.
inline const std::vector<host::Variant>& Strings() {
  static const std::vector<host::Variant> values = [] {
    std::mt19937 random(2024);
    std::vector<host::Variant> v;
    v.reserve(kN);
    Text word;
    for (int i = 0; i < kN; ++i) {
      word.assign(4 + random() % 13, u'a');
      for (auto& c : word) {
        const unsigned r = random() % 52;
        c = static_cast<OLECHAR>(r < 26 ? u'a' + r : u'A' + (r - 26));
      }
      v.push_back(host::Variant::String(word));
    }
    return v;
  }();
  return values;
}

// Random doubles, the same every run.
inline const std::vector<host::Variant>& Doubles() {
  static const std::vector<host::Variant> values = [] {
    std::mt19937_64 random(2025);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<host::Variant> v;
    v.reserve(kN);
    for (int i = 0; i < kN; ++i) v.push_back(host::Variant::Double(d(random)));
    return v;
  }();
  return values;
}

enum class Values { Strings, Doubles };
inline const std::vector<host::Variant>& ValuesOf(Values which) {
  return which == Values::Strings ? Strings() : Doubles();
}

// The ascending sort for a compare method.
inline int32_t SortType(host::CompareMethod method) {
  return method == host::CompareMethod::Text ? query::kSortAscendingNoCase : query::kSortAscendingCase;
}

struct SortMode {
  const char* name;
  Values values;
  host::CompareMethod method;
};
inline constexpr SortMode kSortModes[] = {
    {"SortStringBinary", Values::Strings, host::CompareMethod::Binary},
    {"SortStringText", Values::Strings, host::CompareMethod::Text},
    {"SortDoubleBinary", Values::Doubles, host::CompareMethod::Binary},
    {"SortDoubleText", Values::Doubles, host::CompareMethod::Text},
};

// The texts the peer sorts: the strings themselves, or the doubles made text in the timed run.
inline std::vector<host::Bstr> PeerTexts(benchmark::State& state, Values which) {
  std::vector<host::Bstr> texts;
  texts.reserve(kN);
  if (which == Values::Strings) {
    state.PauseTiming();
    for (const host::Variant& v : Strings()) texts.emplace_back(host::Bstr::View(v->bstrVal));
    state.ResumeTiming();
  } else {
    for (const host::Variant& v : Doubles()) texts.emplace_back(host::ValueToText(*v));
  }
  return texts;
}

inline void StdSort(benchmark::State& state, Values which, host::CompareMethod method) {
  for (auto _ : state) {
    std::vector<host::Bstr> texts = PeerTexts(state, which);
    std::sort(texts.begin(), texts.end(), [method](const host::Bstr& a, const host::Bstr& b) {
      return host::Compare(a.View(), b.View(), method) < 0;
    });
    benchmark::DoNotOptimize(texts.data());
    state.PauseTiming();
    texts = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

}  // namespace kestrow::bench
