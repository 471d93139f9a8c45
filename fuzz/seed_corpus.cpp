// Writes the fuzz targets' seed corpus with the library's own writers:
//   persist_seed_corpus fuzz/corpus
// makes fuzz/corpus/collection_file/*.kcol and fuzz/corpus/property_bag/*.kbag.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "persist/collection_file.h"
#include "persist/property_bag.h"
#include "persist/test_values.h"

using namespace kestrow;
using namespace kestrow::persist;
using namespace kestrow::persist::testing;

namespace {

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Record {
  int32_t kind;
  const char* tag;
  const char* key;  // nullptr: no key
  host::Variant value;
};

std::vector<uint8_t> File(FileHeader header, const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  MemorySink sink(bytes);
  CollectionWriter writer(sink, 1252);
  header.count = static_cast<int32_t>(records.size());
  writer.WriteHeader(header);
  for (const Record& r : records) {
    const Text tag = T(r.tag), key = r.key ? T(r.key) : Text();
    writer.WriteItem(r.kind, tag, r.key ? std::optional<TextView>(key) : std::nullopt, *r.value);
  }
  sink.Flush();
  return bytes;
}

host::Variant ByteArray(const std::vector<uint8_t>& bytes) {
  std::vector<host::Variant> elements;
  for (uint8_t b : bytes) elements.push_back(Byte(b));
  return Array(VT_UI1, {{static_cast<uint32_t>(bytes.size()), 0}}, elements);
}

// What a collection writes into a bag: its settings, then each item's value, key and tag.
PropertyBag CollectionBag(int items) {
  PropertyBag bag;
  bag.WriteValue(T("EnumDirection"), *Long(0));
  bag.WriteValue(T("HashSize"), *Long(2048));
  bag.WriteValue(T("MatchCase"), *Boolean(false));
  bag.WriteValue(T("Count"), *Long(items));
  for (int i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    bag.WriteValue(T(("Item" + n).c_str()), i % 2 ? *Long(i) : *String("text"));
    bag.WriteValue(T(("Key" + n).c_str()), *String(("k" + n).c_str()));
    bag.WriteValue(T(("Tag" + n).c_str()), *String(""));
  }
  return bag;
}

const GUID kCollection = {0x4B455354, 0x524F, 0x5700, {0, 0, 0, 0, 0, 0, 0, 1}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: persist_seed_corpus DIRECTORY\n");
    return 2;
  }
  const std::string files = std::string(argv[1]) + "/collection_file/";
  const std::string bags = std::string(argv[1]) + "/property_bag/";

  Put(files + "empty.kcol", File(FileHeader{}, {}));
  Put(files + "worked_example.kcol", File(FileHeader{}, {{0, "", "k", Long(5)}}));
  Put(files + "keys_and_tags.kcol",
      File(FileHeader{1, -1, 100, 200, 300, 400, 500, 0}, {{0, "tag", nullptr, String("no key")},
                                                           {0, "", "", String("empty key")},
                                                           {7, "caf\xC3\xA9", "K", host::Variant::Null()}}));
  std::vector<Record> every;
  int n = 0;
  for (host::Variant& v : EveryValue()) every.push_back({0, "", nullptr, v});
  for (size_t i = 0; i < every.size(); i += 8) {
    std::vector<Record> some(every.begin() + static_cast<ptrdiff_t>(i),
                             every.begin() + static_cast<ptrdiff_t>(std::min(every.size(), i + 8)));
    Put(files + "values_" + std::to_string(n++) + ".kcol", File(FileHeader{}, some));
  }
  PropertyBag item;
  item.WriteObject(T("Item"), kCollection, CollectionBag(3));
  Put(files + "nested_collection.kcol", File(FileHeader{}, {{kKindObject, "", "inner", ByteArray(item.Encode())},
                                                            {kKindItem, "", "contents", String("x")}}));

  Put(bags + "empty.kbag", PropertyBag().Encode());
  Put(bags + "collection.kbag", CollectionBag(4).Encode());
  PropertyBag values;
  n = 0;
  for (host::Variant& v : EveryValue()) values.WriteValue(T(("v" + std::to_string(n++)).c_str()), *v);
  Put(bags + "values.kbag", values.Encode());
  PropertyBag objects;
  PropertyBag two;
  two.WriteObject(T("Item1"), kCollection, CollectionBag(1));
  objects.WriteObject(T("Item"), kCollection, two);
  const uint8_t stream[] = {1, 2, 3};
  objects.WriteStream(T("Stream"), kCollection, Bytes(stream));
  objects.WriteNothing(T("Nothing"));
  Put(bags + "objects.kbag", objects.Encode());
  return 0;
}
