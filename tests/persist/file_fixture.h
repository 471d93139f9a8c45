// Writing and reading whole collection files in memory for the tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "persist/collection_file.h"
#include "test_values.h"

namespace kestrow::persist::testing {

struct Item {
  int32_t kind = 0;
  Text tag;
  std::optional<Text> key;
  host::Variant value;
};

inline Item Keyed(const char* key, host::Variant value, const char* tag = "") {
  return Item{kKindPlain, T(tag), T(key), std::move(value)};
}

// A file with the header (its count set to the items') and the items.
inline std::vector<uint8_t> WriteFile(FileHeader header, const std::vector<Item>& items, uint32_t codePage = 1252) {
  std::vector<uint8_t> bytes;
  MemorySink sink(bytes);
  CollectionWriter writer(sink, codePage);
  header.count = static_cast<int32_t>(items.size());
  writer.WriteHeader(header);
  for (const Item& item : items) {
    std::optional<TextView> key;
    if (item.key) key = *item.key;
    writer.WriteItem(item.kind, item.tag, key, *item.value);
  }
  sink.Flush();
  return bytes;
}

struct FileContents {
  FileHeader header;
  std::vector<Item> items;
};

inline FileContents ReadFile(const std::vector<uint8_t>& bytes, uint32_t codePage = 1252) {
  MemorySource source(bytes);
  CollectionReader reader(source, codePage);
  FileContents contents{reader.Header(), {}};
  ItemRecord record;
  while (reader.Next(record)) {
    Item item{record.kind, record.tag, std::nullopt, record.value};
    if (record.hasKey) item.key = record.key;
    contents.items.push_back(std::move(item));
  }
  EXPECT_EQ(reader.Offset(), bytes.size() - reader.Remaining());
  return contents;
}

// The number of the host error that body raises, 0 when it raises none.
inline int32_t RaisedNumber(const std::function<void()>& body) {
  try {
    body();
  } catch (const host::Error& e) {
    EXPECT_EQ(e.Description(), host::StandardDescription(e.Number()));
    return e.Number();
  }
  return 0;
}

// The format error that body raises; fails the test when it raises none or another error.
inline FormatError RaisedFormatError(const std::function<void()>& body) {
  try {
    body();
  } catch (const FormatError& e) {
    EXPECT_EQ(e.Number(), host::kErrInvalidFileFormat);
    EXPECT_EQ(e.Description(), host::StandardDescription(host::kErrInvalidFileFormat));
    return e;
  } catch (const host::Error& e) {
    ADD_FAILURE() << "error " << e.Number() << " instead of a format error";
    return FormatError(~uint64_t{0}, "");
  }
  ADD_FAILURE() << "no error raised";
  return FormatError(~uint64_t{0}, "");
}

inline std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The header of a new collection with count items, as bytes.
inline std::vector<uint8_t> DefaultHeader(uint32_t count) {
  std::vector<uint8_t> h = Hex("00000000 0000 00080000 00040000 00100000 00020000 00040000");
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(count >> (8 * i)));
  return h;
}

}  // namespace kestrow::persist::testing
