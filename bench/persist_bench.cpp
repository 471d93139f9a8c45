// The collection file writer and reader beside plain stdio moving the same bytes, for 1,048,576
// items with keys ("key1" ...) and numbers for values (Long, Double, Integer, Currency in turn).
//
//   Write: the records into a new file, not flushed to the disk; kestrow writes a temporary file
//          that it then removes, fwrite writes the bytes with one call and the file is removed.
//   Save:  the same, flushed to the disk and put in the target's place (fsync and rename both).
//   Load:  kestrow decodes every record (key and tag into text, the value into a VARIANT);
//          fread reads the file's bytes into memory.
//
// Then Save and Load of a whole CKestrow through its members (_CKestrow::Save and Load, called
// through the function table as a client calls them), for keyed strings ("value1" under "key1"
// ...) and for keyed mixed numbers, beside fwrite (flushed and renamed) and fread of the file
// that Save writes. Load builds the collection: every item is added with its key. It is held
// against add, which builds the same collection by Add from the same keys and values in memory
// (String VARIANTs and the values as Load makes them).
//
// Benchmarks are named <operation>/<implementation>/<N>; tools/bench_ratios.py does not apply
// (its peers are the store's), compare the kestrow and stdio times of one operation.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/objects/kestrow_object.h"
#include "host/file.h"
#include "persist/collection_file.h"

namespace {

using namespace kestrow;

constexpr int kItems = 1048576;

struct Items {
  std::vector<Text> keys;
  std::vector<host::Variant> values;
  std::vector<uint8_t> bytes;  // the file they make
};

host::Variant Number(int i) {
  VARIANT v;
  VariantInit(&v);
  switch (i % 4) {
    case 0:
      v.vt = VT_I4, v.lVal = i;
      break;
    case 1:
      v.vt = VT_R8, v.dblVal = i * 0.5;
      break;
    case 2:
      v.vt = VT_I2, v.iVal = static_cast<SHORT>(i);
      break;
    default:
      v.vt = VT_CY, v.cyVal.int64 = int64_t{i} * 10000;
  }
  return host::Variant::Adopt(v);
}

void WriteItems(const Items& items, persist::ByteSink& sink) {
  persist::CollectionWriter writer(sink, 1252);
  persist::FileHeader header;
  header.count = static_cast<int32_t>(items.keys.size());
  writer.WriteHeader(header);
  for (size_t i = 0; i < items.keys.size(); ++i)
    writer.WriteItem(persist::kKindPlain, TextView(), TextView(items.keys[i]), *items.values[i]);
  sink.Flush();
}

const Items& TheItems() {
  static const Items items = [] {
    Items it;
    for (int i = 1; i <= kItems; ++i) {
      it.keys.push_back(FromUtf8("key" + std::to_string(i)));
      it.values.push_back(Number(i));
    }
    persist::MemorySink sink(it.bytes);
    WriteItems(it, sink);
    return it;
  }();
  return items;
}

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("kestrow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

Text PathText(const std::filesystem::path& p) { return FromUtf8(p.string()); }

void Write_kestrow(benchmark::State& state) {
  const Items& items = TheItems();
  const Text target = PathText(Folder() / "write.kcol");
  for (auto _ : state) {
    host::ReplacementFile file(target, true);
    persist::FileSink sink(file);
    WriteItems(items, sink);
  }  // not committed: the temporary file goes
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.bytes.size()));
}

void Write_fwrite(benchmark::State& state) {
  const Items& items = TheItems();
  const std::string path = (Folder() / "write.bin").string();
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(items.bytes.data(), 1, items.bytes.size(), f);
    std::fclose(f);
    std::remove(path.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.bytes.size()));
}

void Save_kestrow(benchmark::State& state) {
  const Items& items = TheItems();
  const Text target = PathText(Folder() / "save.kcol");
  for (auto _ : state) {
    host::ReplacementFile file(target, true);
    persist::FileSink sink(file);
    WriteItems(items, sink);
    sink.Commit();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.bytes.size()));
}

void Save_fwrite(benchmark::State& state) {
  const Items& items = TheItems();
  const std::string temporary = (Folder() / "save.bin.tmp").string();
  const std::string target = (Folder() / "save.bin").string();
  for (auto _ : state) {
    FILE* f = std::fopen(temporary.c_str(), "wb");
    std::fwrite(items.bytes.data(), 1, items.bytes.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    std::rename(temporary.c_str(), target.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * items.bytes.size()));
}

const std::string& LoadPath() {
  static const std::string path = [] {
    const std::string p = (Folder() / "load.kcol").string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(TheItems().bytes.data(), 1, TheItems().bytes.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void Load_kestrow(benchmark::State& state) {
  const Text path = FromUtf8(LoadPath());
  int64_t records = 0;
  for (auto _ : state) {
    host::InputFile file(path);
    persist::FileSource source(file);
    persist::CollectionReader reader(source, 1252);
    persist::ItemRecord item;
    while (reader.Next(item)) benchmark::DoNotOptimize(item.value.Get());
    records += reader.RecordsRead();
  }
  if (records != state.iterations() * kItems) state.SkipWithError("records missing");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheItems().bytes.size()));
}

void Load_fread(benchmark::State& state) {
  const std::string& path = LoadPath();
  std::vector<uint8_t> buffer(TheItems().bytes.size());
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TheItems().bytes.size()));
}

// ---- Through the collection's members ----

enum class Values { kStrings, kNumbers };

// A collection of kItems keyed items, and the bytes its Save writes.
struct Collection {
  host::ComPtr<api::KestrowObject> object;
  std::vector<uint8_t> bytes;
};

const Collection& TheCollection(Values values) {
  static Collection collections[2];
  Collection& c = collections[values == Values::kStrings ? 0 : 1];
  if (c.object) return c;
  c.object = api::KestrowObject::Make();
  for (int i = 1; i <= kItems; ++i) {
    const std::string n = std::to_string(i);
    const host::Variant key = host::Variant::String(FromUtf8("key" + n));
    c.object->Store().Add(values == Values::kStrings ? *host::Variant::String(FromUtf8("value" + n)) : *Number(i),
                          *key);
  }
  const Text path = PathText(Folder() / "collection.kcol");
  host::Bstr name(path);
  BSTR arg = name.Get();
  if (FAILED(c.object->DefaultInterface()->Save(&arg, VARIANT_TRUE))) std::abort();
  c.bytes = host::ReadWholeFile(path);
  return c;
}

void SaveMembers(benchmark::State& state, Values values) {
  const Collection& c = TheCollection(values);
  host::Bstr name(PathText(Folder() / "members.kcol"));
  BSTR arg = name.Get();
  for (auto _ : state)
    if (FAILED(c.object->DefaultInterface()->Save(&arg, VARIANT_TRUE))) state.SkipWithError("Save failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

void SaveFwrite(benchmark::State& state, Values values) {
  const Collection& c = TheCollection(values);
  const std::string temporary = (Folder() / "members.bin.tmp").string();
  const std::string target = (Folder() / "members.bin").string();
  for (auto _ : state) {
    FILE* f = std::fopen(temporary.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
    std::rename(temporary.c_str(), target.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

const std::string& MembersFile(Values values) {
  static std::string paths[2];
  std::string& p = paths[values == Values::kStrings ? 0 : 1];
  if (p.empty()) {
    const Collection& c = TheCollection(values);
    p = (Folder() / (values == Values::kStrings ? "strings.kcol" : "numbers.kcol")).string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
  }
  return p;
}

void LoadMembers(benchmark::State& state, Values values) {
  const Collection& c = TheCollection(values);
  host::Bstr name(FromUtf8(MembersFile(values)));
  BSTR arg = name.Get();
  for (auto _ : state) {
    host::ComPtr<api::KestrowObject> target = api::KestrowObject::Make();
    if (FAILED(target->DefaultInterface()->Load(&arg, VARIANT_TRUE, nullptr)) || target->Store().Count() != kItems)
      state.SkipWithError("Load failed");
    state.PauseTiming();  // releasing the collection is not loading it
    target.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

// The items of TheCollection(values) in memory: a key and a value for each, as a client hands
// them to Add.
struct Arguments {
  std::vector<host::Variant> keys;
  std::vector<host::Variant> values;
};

const Arguments& TheArguments(Values values) {
  static Arguments arguments[2];
  Arguments& a = arguments[values == Values::kStrings ? 0 : 1];
  if (!a.keys.empty()) return a;
  for (int i = 1; i <= kItems; ++i) {
    const std::string n = std::to_string(i);
    a.keys.push_back(host::Variant::String(FromUtf8("key" + n)));
    a.values.push_back(values == Values::kStrings ? host::Variant::String(FromUtf8("value" + n)) : Number(i));
  }
  return a;
}

// The collection that LoadMembers makes, built by Add from the same items in memory: what Load
// is held against.
void AddMembers(benchmark::State& state, Values values) {
  const Collection& c = TheCollection(values);
  const Arguments& a = TheArguments(values);
  for (auto _ : state) {
    host::ComPtr<api::KestrowObject> target = api::KestrowObject::Make();
    kestrow::CKestrow& store = target->Store();
    for (size_t i = 0; i < a.keys.size(); ++i) store.Add(*a.values[i], *a.keys[i]);
    if (store.Count() != kItems) state.SkipWithError("Add failed");
    state.PauseTiming();
    target.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

void LoadFread(benchmark::State& state, Values values) {
  const Collection& c = TheCollection(values);
  const std::string& path = MembersFile(values);
  std::vector<uint8_t> buffer(c.bytes.size());
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes.size()));
}

}  // namespace

BENCHMARK(Write_kestrow)->Name("Write/kestrow/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Write_fwrite)->Name("Write/fwrite/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Save_kestrow)->Name("Save/kestrow/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Save_fwrite)->Name("Save/fwrite/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_kestrow)->Name("Load/kestrow/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Load_fread)->Name("Load/fread/1048576")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SaveMembers, strings, Values::kStrings)
    ->Name("SaveStrings/members/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SaveFwrite, strings, Values::kStrings)
    ->Name("SaveStrings/fwrite/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadMembers, strings, Values::kStrings)
    ->Name("LoadStrings/members/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AddMembers, strings, Values::kStrings)
    ->Name("LoadStrings/add/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadFread, strings, Values::kStrings)
    ->Name("LoadStrings/fread/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SaveMembers, numbers, Values::kNumbers)
    ->Name("SaveNumbers/members/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SaveFwrite, numbers, Values::kNumbers)
    ->Name("SaveNumbers/fwrite/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadMembers, numbers, Values::kNumbers)
    ->Name("LoadNumbers/members/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AddMembers, numbers, Values::kNumbers)
    ->Name("LoadNumbers/add/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(LoadFread, numbers, Values::kNumbers)
    ->Name("LoadNumbers/fread/1048576")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
