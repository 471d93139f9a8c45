// Collection files through the file service: the same bytes as in memory, read back in pieces,
// and a write that fails at any call leaving the previous file.
#include "persist/byte_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "file_fixture.h"
#include "support/temp_folder.h"

namespace kestrow::persist {
namespace {

using namespace testing;
using ::kestrow::testing::TempFolder;
using ::testing::ElementsAre;

// Enough items for several pieces of the sink and the source, and text that crosses them.
std::vector<Item> ManyItems() {
  std::vector<Item> items;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    // Odd numbers give a Long and even ones a text of i % 97 letters, so records differ in size:
    // 100 gives three letters, 194 gives none.
    items.push_back(Keyed(("key" + n).c_str(), i % 2 ? Long(i) : String(std::string(i % 97, 'x').c_str()), n.c_str()));
  }
  // A tag of 65535 bytes is the longest that a two-byte length can count, and the 300000 array
  // elements follow as one long run.
  items.push_back(Item{0, Text(65535, u't'), std::nullopt, Array(VT_UI1, {{300000, 0}}, {})});
  items.push_back(Keyed("last", StringUnits(Text(65535, u'v'))));
  return items;
}

// Commit is reached only when no write raised, so a failed Save never asks for the target to be
// replaced.
void Save(const Text& path, const std::vector<uint8_t>& bytes, bool overwrite = true) {
  host::ReplacementFile file(path, overwrite);
  FileSink sink(file);
  // As a collection would: the header, then one record after another.
  sink.Write(bytes.data(), kHeaderSize);
  // The last write is shortened to what is left: 2530 bytes go out as 30, 1000, 1000 and 500.
  for (size_t at = kHeaderSize; at < bytes.size(); at += 1000)
    sink.Write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
  sink.Commit();
}

TEST(FileSinkAndSource, FilesHoldTheBytesOfMemoryAndReadBackInPieces) {
  TempFolder folder;
  const Text path = folder.Path("many.kcol");
  const std::vector<Item> items = ManyItems();
  const std::vector<uint8_t> bytes = WriteFile(FileHeader{}, items);
  {
    host::ReplacementFile file(path, false);
    FileSink sink(file);
    CollectionWriter writer(sink, 1252);
    FileHeader header;
    // The count is set by hand before the first record, as WriteHeader has not seen the items; the
    // comparison with WriteFile's bytes depends on it.
    header.count = static_cast<int32_t>(items.size());
    writer.WriteHeader(header);
    for (const Item& item : items) {
      std::optional<TextView> key;
      if (item.key) key = *item.key;
      writer.WriteItem(item.kind, item.tag, key, *item.value);
    }
    EXPECT_EQ(sink.Offset(), bytes.size());
    sink.Commit();
  }
  EXPECT_EQ(host::ReadWholeFile(path), bytes);

  host::InputFile file(path);
  FileSource source(file);
  CollectionReader reader(source, 1252);
  ItemRecord record;
  size_t i = 0;
  for (; reader.Next(record); ++i) {
    // Checked before indexing, so a reader that returns too many records stops the test instead of
    // running off the end of items.
    ASSERT_LT(i, items.size());
    ASSERT_EQ(Describe(*record.value), Describe(*items[i].value)) << i;
    ASSERT_EQ(record.tag, items[i].tag) << i;
  }
  EXPECT_EQ(i, items.size());
  EXPECT_EQ(reader.Offset(), bytes.size());
}

// Makes the first file call fail, then the second and so on, until k passes the last call Save
// makes and it succeeds.
TEST(FileSinkAndSource, AFailureAtAnyFileCallLeavesThePreviousFile) {
  TempFolder folder;
  const Text path = folder.Path("items.kcol");
  const std::vector<uint8_t> previous = WriteFile(FileHeader{}, {Keyed("old", Long(1))});
  Save(path, previous);
  const std::vector<uint8_t> next = WriteFile(FileHeader{}, ManyItems());
  int failures = 0;
  for (int k = 1;; ++k) {
    host::testing::FailFileCall(k, host::kErrDiskFull);
    const int32_t number = RaisedNumber([&] { Save(path, next); });
    // Disarmed before the checks, since reading the file back makes file calls of its own.
    host::testing::FailFileCall(0, 0);
    if (number == 0) break;
    ++failures;
    ASSERT_EQ(number, host::kErrDiskFull);
    ASSERT_EQ(host::ReadWholeFile(path), previous) << "call " << k;
    // A single name in the folder means that the unfinished new file is gone too.
    ASSERT_THAT(folder.Names(), ElementsAre("items.kcol")) << "call " << k;
  }
  EXPECT_GE(failures, 5);  // create, the writes of several pieces, flush, close, replace
  EXPECT_EQ(host::ReadWholeFile(path), next);

  // Reading fails at any call with the error of that call.
  for (int k = 1; k <= 3; ++k) {
    host::testing::FailFileCall(k, host::kErrPathFileAccess);
    EXPECT_EQ(RaisedNumber([&] {
                // Opened inside the lambda so that a failure of the opening call is caught as
                // well.
                host::InputFile file(path);
                FileSource source(file);
                CollectionReader reader(source, 1252);
                ItemRecord record;
                while (reader.Next(record)) {
                }
              }),
              host::kErrPathFileAccess);
    host::testing::FailFileCall(0, 0);
  }
}

TEST(FileSinkAndSource, ARecordThatCannotBeWrittenLeavesThePreviousFile) {
  TempFolder folder;
  const Text path = folder.Path("items.kcol");
  const std::vector<uint8_t> previous = WriteFile(FileHeader{}, {Keyed("old", Long(1))});
  Save(path, previous);
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = nullptr;
  const std::vector<Item> items = ManyItems();
  EXPECT_EQ(RaisedNumber([&] {
              host::ReplacementFile file(path, true);
              FileSink sink(file);
              CollectionWriter writer(sink, 1252);
              writer.WriteHeader(FileHeader{});
              // These records come to about 370,000 bytes, so much of the new content has gone
              // through the sink when the object is refused.
              for (size_t i = 0; i < 10000; ++i) writer.WriteItem(0, Text(), std::nullopt, *items[i].value);
              writer.WriteItem(0, Text(), std::nullopt, object);
              sink.Commit();
            }),
            host::kErrTypeMismatch);
  EXPECT_EQ(host::ReadWholeFile(path), previous);
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol"));
}

#ifndef _WIN32
TEST(FileSinkAndSource, AFileThatShrinksWhileItIsReadEndsEarly) {
  TempFolder folder;
  const Text path = folder.Path("items.kcol");
  Save(path, WriteFile(FileHeader{}, ManyItems()));
  host::InputFile file(path);
  FileSource source(file);
  // Cut after opening, so a length learnt at opening is now too large; the array alone put the
  // file above 300,000 bytes.
  std::filesystem::resize_file(folder.Native("items.kcol"), 100000);
  const FormatError e = RaisedFormatError([&] {
    CollectionReader reader(source, 1252);
    ItemRecord record;
    while (reader.Next(record)) {
    }
  });
  EXPECT_LE(e.Offset(), 100000u);
}
#endif

TEST(MemorySink, AppendsToWhatTheVectorHolds) {
  std::vector<uint8_t> bytes = {9, 9};
  {
    MemorySink sink(bytes);
    sink.Write("abc", 3);
    // Counts this sink's own bytes, not the two already in the vector.
    EXPECT_EQ(sink.Offset(), 3u);
    // Reserve only offers room; the one byte claimed by Advance counts, so the other 999 never
    // reach the vector.
    uint8_t* p = sink.Reserve(1000);
    p[0] = 'd';
    sink.Advance(1);
    EXPECT_EQ(sink.Offset(), 4u);
  }
  EXPECT_THAT(bytes, ElementsAre(9, 9, 'a', 'b', 'c', 'd'));
}

}  // namespace
}  // namespace kestrow::persist
