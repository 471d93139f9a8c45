/*
 * Builds the forms by which a sort compares texts, and orders two of them. Make takes the code
 * units or the collation key of a text, keeps them in the arena unless they are used in place, and
 * derives the prefix from their start. CompareForms reads the full data. The free space of the
 * newest block is described by next_ and left_, which must change together.
 */
#include "query/item_compare.h"

#include <algorithm>
#include <cstring>

namespace kestrow::query {

int CompareForms(const ComparisonForm& a, const ComparisonForm& b, int32_t method) noexcept {
  if (method == 0) {
    const TextView x(static_cast<const OLECHAR*>(a.data), a.size);
    const TextView y(static_cast<const OLECHAR*>(b.data), b.size);
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const size_t n = std::min(a.size, b.size);
  const int c = n == 0 ? 0 : std::memcmp(a.data, b.data, n);
  if (c != 0) return c < 0 ? -1 : 1;
  // One form is the start of the other: the shorter sorts first.
  return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

namespace {

void SetPrefix(ComparisonForm& f, int32_t method) noexcept {
  uint64_t prefix = 0;
  if (method == 0) {
    const auto* units = static_cast<const OLECHAR*>(f.data);
    // The first unit lands in the highest bits, so integer order follows text order: "ab" gives
    // 0x0061006200000000.
    for (uint32_t i = 0; i < 4; ++i) prefix = prefix << 16 | (i < f.size ? static_cast<uint16_t>(units[i]) : 0u);
  } else {
    const auto* bytes = static_cast<const uint8_t*>(f.data);
    for (uint32_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < f.size ? bytes[i] : 0u);
  }
  f.prefix = prefix;
}

}  // namespace

ComparisonForm FormArena::Make(TextView text, bool inPlace, int32_t method) {
  ComparisonForm f;
  f.state = ComparisonForm::kReady;
  if (method == 0) {
    f.size = static_cast<uint32_t>(text.size());
    if (inPlace || text.empty()) {
      f.data = text.data();
    } else {
      uint8_t* copy = Allocate(text.size() * sizeof(OLECHAR));
      std::memcpy(copy, text.data(), text.size() * sizeof(OLECHAR));
      f.data = copy;
    }
    SetPrefix(f, method);
    return f;
  }
  // The key goes straight into the current block when it fits, else into a new one.
  size_t n = host::SortKey(text, next_, left_);
  if (n > left_) {
    NewBlock(n);
    // The first call returned the length needed, so the key now fits.
    n = host::SortKey(text, next_, left_);
  }
  f.data = next_;
  f.size = static_cast<uint32_t>(n);
  next_ += n;
  left_ -= n;
  SetPrefix(f, method);
  return f;
}

uint8_t* FormArena::Allocate(size_t bytes) {
  // Code units are 2-byte aligned.
  if (left_ > 0 && (reinterpret_cast<uintptr_t>(next_) & 1) != 0) {
    ++next_;
    --left_;
  }
  if (bytes > left_) NewBlock(bytes);
  uint8_t* p = next_;
  next_ += bytes;
  left_ -= bytes;
  return p;
}

void FormArena::NewBlock(size_t atLeast) {
  // A request above 64 KB gets a block of its own size; what was left of the previous block stays
  // unused.
  const size_t size = std::max(atLeast, kBlockSize);
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
  next_ = blocks_.back().get();
  left_ = size;
}

}  // namespace kestrow::query
