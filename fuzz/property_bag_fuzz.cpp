// The property bag decoder and framer on any bytes: no crash, hang, leak or outsized
// allocation; the framer fed the bytes as a stream gives them finds the length that Extent finds
// over all of them, and a bag that decodes is exactly that long; a bag that decodes encodes back
// to the same bytes, every value and inner bag in it reads, and a write to it keeps it whole.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "persist/property_bag.h"

using namespace kestrow;
using namespace kestrow::persist;

namespace {

void ReadAll(const PropertyBag& bag) {
  for (const BagEntry& e : bag.Entries()) {
    if (!bag.Find(e.name)) __builtin_trap();
    if (e.kind == BagEntryKind::kValue) bag.ReadValue(e);
    if (e.kind == BagEntryKind::kObject) ReadAll(bag.ReadObject(e));
  }
}

// The length the framer finds, given the bytes no faster than it asks for them; 0 when they end
// first or are not a bag.
size_t Framed(const uint8_t* data, size_t size) {
  BagFramer framer;
  try {
    size_t arrived = 0;
    for (size_t n; (n = framer.More(Bytes(data, arrived))) != 0; arrived += n)
      if (n > size - arrived) return 0;
  } catch (const FormatError& e) {
    if (e.Offset() > size) __builtin_trap();
    return 0;
  }
  return framer.Size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryBound bound(size);
  const size_t framed = Framed(data, size);
  try {
    if (PropertyBag::Extent(Bytes(data, size)) != framed) __builtin_trap();
  } catch (const FormatError&) {
    if (framed != 0) __builtin_trap();
  }
  try {
    PropertyBag bag = PropertyBag::Decode(Bytes(data, size));
    if (framed != size) __builtin_trap();
    const std::vector<uint8_t> again = bag.Encode();
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
    ReadAll(bag);
    bag.ClassIds();
    const std::vector<BagEntry> entries = bag.Entries();
    if (!entries.empty()) {
      // Writing the first entry's value again under its name keeps the count.
      const host::Variant first = bag.ReadValue(entries.front());
      bag.WriteValue(entries.front().name, *first);
      if (bag.Count() != entries.size()) __builtin_trap();
      PropertyBag::Decode(bag.Encode());
    }
  } catch (const FormatError& e) {
    if (e.Offset() > size) __builtin_trap();
  }
  return 0;
}
