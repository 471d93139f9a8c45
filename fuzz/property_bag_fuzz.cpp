// The property bag decoder on any bytes: no crash, hang, leak or outsized allocation; a bag
// that decodes encodes back to the same bytes, every value and inner bag in it reads, and a
// write to it keeps it whole.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryBound bound(size);
  try {
    PropertyBag bag = PropertyBag::Decode(Bytes(data, size));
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
