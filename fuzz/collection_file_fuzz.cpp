// The collection file reader on any bytes: no crash, hang, leak or outsized allocation; the
// fields of what decodes encode back to the same bytes; a kind-2 record's bag decodes or is
// refused like any other.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "persist/collection_file.h"
#include "persist/property_bag.h"
#include "persist/test_values.h"

using namespace kestrow;
using namespace kestrow::persist;

namespace {

// The records and where reading stopped, for comparing the reader's two paths.
std::string Summary(const uint8_t* data, size_t size, bool shortPath) {
  MemorySource source(Bytes(data, size));
  std::string out;
  try {
    CollectionReader reader(source, 1252, shortPath);
    ItemRecord item;
    while (reader.Next(item)) {
      out += std::to_string(item.offset) + " " + std::to_string(item.kind) + " " + testing::DescribeText(item.tag) +
             (item.hasKey ? " " + testing::DescribeText(item.key) : " -") + " " + testing::Describe(*item.value) + "\n";
    }
    out += "end " + std::to_string(reader.Offset());
  } catch (const FormatError& e) {
    out += "error " + std::to_string(e.Offset()) + " " + e.Reason();
  }
  return out;
}

void ReadCollection(const uint8_t* data, size_t size) {
  if (Summary(data, size, true) != Summary(data, size, false)) __builtin_trap();
  MemorySource source(Bytes(data, size));
  try {
    CollectionReader reader(source, 1252);
    ItemRecord item;
    while (reader.Next(item)) {
      const VARIANT& v = *item.value;
      if (item.kind == kKindObject && v.vt == (VT_ARRAY | VT_UI1) && v.parray != nullptr && v.parray->cDims == 1) {
        try {
          const PropertyBag bag = PropertyBag::Decode(
              Bytes(static_cast<const uint8_t*>(v.parray->pvData), v.parray->rgsabound[0].cElements));
          bag.ClassIds();
        } catch (const FormatError&) {
        }
      }
    }
  } catch (const FormatError& e) {
    if (e.Offset() > size) __builtin_trap();
  }
}

// Decoding into a field writer gives back the bytes decoded, whatever they hold.
void CopyFields(const uint8_t* data, size_t size) {
  MemorySource source(Bytes(data, size));
  FieldReader reader(source, TextForm::kCodePage);
  std::vector<uint8_t> copy;
  uint64_t decoded = 0;
  {
    MemorySink sink(copy);
    FieldWriter writer(sink, TextForm::kCodePage);
    try {
      const FileHeader header = reader.ReadHeader();
      writer.Header(header);
      decoded = reader.Offset();
      for (int32_t i = 0; i < header.count; ++i) {
        reader.ReadRecord(writer);
        decoded = reader.Offset();
      }
    } catch (const FormatError&) {
      return;
    }
  }
  if (copy.size() != decoded || std::memcmp(copy.data(), data, copy.size()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryBound bound(size);
  ReadCollection(data, size);
  CopyFields(data, size);
  return 0;
}
