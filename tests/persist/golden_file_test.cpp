// Every build writes the same bytes: the writer's output for a collection of every value type
// against a file committed in tests/persist/data. To write that file again:
//   KESTROW_WRITE_GOLDEN=tests/persist/data/golden.kcol build/linux/tests/persist/persist_golden_file_test
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "file_fixture.h"
#include "golden_kcol.h"

namespace kestrow::persist {
namespace {

using namespace testing;

// Both tests build their expected items here, so adding a value, reordering values or changing a
// tag changes the bytes and calls for a new golden file. The tags hold an accented letter that
// code page 1252 can encode.
std::vector<Item> GoldenItems() {
  std::vector<Item> items;
  int n = 0;
  for (host::Variant& v : EveryValue()) {
    const std::string i = std::to_string(n++);
    items.push_back(Item{n % 3, T(("tag \xC3\xA9" + i).c_str()), T(("key" + i).c_str()), v});
  }
  // These two differ in having no key and having an empty one, which the file must keep apart.
  items.push_back(Item{0, Text(), std::nullopt, String("no key")});
  items.push_back(Item{0, Text(), T(""), String("empty key")});
  return items;
}

// The count stays 0 here: WriteFile sets it from the items, and the reading test sets it before it
// compares headers.
const FileHeader kGoldenHeader{1, -1, {100, 200, 300, 400, 500}, 0};

TEST(GoldenFile, EveryBuildWritesTheCommittedBytes) {
  const std::vector<uint8_t> bytes = WriteFile(kGoldenHeader, GoldenItems(), 1252);
  // Writing the file doesn't skip the check below, which uses the array compiled into this
  // program. When the bytes have changed, the run that writes them still fails.
  if (const char* path = std::getenv("KESTROW_WRITE_GOLDEN")) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(kGoldenKcol), std::end(kGoldenKcol)));
}

TEST(GoldenFile, EveryBuildReadsTheCommittedFile) {
  const FileContents read = ReadFile(std::vector<uint8_t>(std::begin(kGoldenKcol), std::end(kGoldenKcol)), 1252);
  const std::vector<Item> items = GoldenItems();
  FileHeader header = kGoldenHeader;
  header.count = static_cast<int32_t>(items.size());
  EXPECT_EQ(read.header, header);
  ASSERT_EQ(read.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.items[i].kind, items[i].kind);
    EXPECT_EQ(read.items[i].tag, items[i].tag);
    EXPECT_EQ(read.items[i].key, items[i].key);
    EXPECT_EQ(Describe(*read.items[i].value), Describe(*items[i].value));
  }
}

}  // namespace
}  // namespace kestrow::persist
