// The kestrow command's subcommands on a file of 1,000,000 items beside the collection reader
// decoding the same file (the speed that they aim at), all reading the file from disk:
//   Read/reader:   persist::CollectionReader, every record into text and a VARIANT
//   Read/fields:   persist::FieldReader handing every field to a visitor that does nothing
//   Check/kestrow: kestrow check (keys folded and tested for duplicates, objects' bags decoded)
//   Show/kestrow:  kestrow show (header and 50 rows; every record decoded)
//   Export/kestrow: kestrow export -o (the whole file as JSON, written to a file)
// Items: keys "key1" ..., every 16th item without one, tags on every 8th, values Long, Double,
// String and Currency in turn, and every 1,000th an object stored as a bag.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

#include "cli/subcommands.h"
#include "host/file.h"
#include "persist/collection_file.h"
#include "persist/property_bag.h"

namespace {

using namespace kestrow;

constexpr int kItems = 1000000;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

host::Variant ValueOf(int i, const std::vector<uint8_t>& bag) {
  VARIANT v;
  VariantInit(&v);
  if (i % 1000 == 999) {
    SAFEARRAYBOUND b{static_cast<ULONG>(bag.size()), 0};
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreate(VT_UI1, 1, &b);
    std::memcpy(v.parray->pvData, bag.data(), bag.size());
    return host::Variant::Adopt(v);
  }
  switch (i % 4) {
    case 0:
      v.vt = VT_I4, v.lVal = i;
      break;
    case 1:
      v.vt = VT_R8, v.dblVal = i * 0.5;
      break;
    case 2:
      return host::Variant::String(FromUtf8("value " + std::to_string(i)));
    default:
      v.vt = VT_CY, v.cyVal.int64 = int64_t{i} * 10000;
  }
  return host::Variant::Adopt(v);
}

// Removes the file when the program ends.
struct Removed {
  std::string path;
  ~Removed() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// The file, written once into the temporary folder.
const std::string& TestFile() {
  static const Removed written{[] {
    const std::string p = (std::filesystem::temp_directory_path() / "kestrow_cli_bench.kcol").string();
    persist::PropertyBag contents;
    contents.WriteValue(OLESTR("Count"), *host::Variant::String(OLESTR("0")));
    persist::PropertyBag bag;
    const GUID id{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
    bag.WriteObject(OLESTR("Item"), id, contents);
    const std::vector<uint8_t> bagBytes = bag.Encode();

    host::ReplacementFile file(FromUtf8(p), true);
    persist::FileSink sink(file);
    persist::CollectionWriter writer(sink, 1252);
    persist::FileHeader header;
    header.count = kItems;
    writer.WriteHeader(header);
    for (int i = 0; i < kItems; ++i) {
      const Text key = FromUtf8("key" + std::to_string(i + 1));
      const Text tag = i % 8 == 0 ? FromUtf8("tag " + std::to_string(i)) : Text();
      std::optional<TextView> k;
      if (i % 16 != 15) k = key;
      writer.WriteItem(i % 1000 == 999 ? 2 : 0, tag, k, *ValueOf(i, bagBytes));
    }
    sink.Flush();
    file.Commit();
    return p;
  }()};
  return written.path;
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kItems);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(TestFile()));
}

void ReadReader(benchmark::State& state) {
  const std::string& path = TestFile();
  for (auto _ : state) {
    host::InputFile file(FromUtf8(path));
    persist::FileSource source(file);
    persist::CollectionReader reader(source, 1252);
    persist::ItemRecord item;
    int n = 0;
    while (reader.Next(item)) ++n;
    benchmark::DoNotOptimize(n);
  }
  Report(state);
}

void ReadFields(benchmark::State& state) {
  const std::string& path = TestFile();
  struct Nothing : persist::FieldVisitor {};
  for (auto _ : state) {
    host::InputFile file(FromUtf8(path));
    persist::FileSource source(file);
    persist::FieldReader reader(source, persist::TextForm::kCodePage);
    const persist::FileHeader h = reader.ReadHeader();
    Nothing v;
    for (int i = 0; i < h.count; ++i) reader.ReadRecord(v);
    benchmark::DoNotOptimize(reader.Offset());
  }
  Report(state);
}

void Check(benchmark::State& state) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  cli::CheckOptions options{TestFile(), 1252};
  for (auto _ : state) cli::Check(options, std::cin, out);
  Report(state);
}

void Show(benchmark::State& state) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  cli::ShowOptions options{TestFile(), 1252, 50};
  for (auto _ : state) cli::Show(options, std::cin, out);
  Report(state);
}

void Export(benchmark::State& state) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  const std::string json = (std::filesystem::temp_directory_path() / "kestrow_cli_bench.json").string();
  cli::ExportOptions options{TestFile(), json, true, 1252};
  for (auto _ : state) cli::Export(options, std::cin, out);
  state.counters["json bytes"] = static_cast<double>(std::filesystem::file_size(json));
  std::filesystem::remove(json);
  Report(state);
}

// import of what export writes, into a collection file.
void Import(benchmark::State& state) {
  NullBuffer buffer;
  std::ostream out(&buffer);
  const std::string json = (std::filesystem::temp_directory_path() / "kestrow_cli_bench_import.json").string();
  const std::string kcol = (std::filesystem::temp_directory_path() / "kestrow_cli_bench_import.kcol").string();
  cli::Export(cli::ExportOptions{TestFile(), json, true, 1252}, std::cin, out);
  const Removed removeJson{json}, removeKcol{kcol};
  cli::ImportOptions options{json, kcol, true, std::nullopt};
  for (auto _ : state) cli::Import(options, std::cin, out);
  state.counters["json bytes"] = static_cast<double>(std::filesystem::file_size(json));
  Report(state);
}

BENCHMARK(ReadReader)->Name("Read/reader/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFields)->Name("Read/fields/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Check)->Name("Check/kestrow/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Show)->Name("Show/kestrow/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Export)->Name("Export/kestrow/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Import)->Name("Import/kestrow/1000000")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
