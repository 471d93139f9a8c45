// Writes the fuzz targets' seed corpus with the library's own writers, and with Save and the
// stream form of the collections themselves (saved_*):
//   persist_seed_corpus fuzz/corpus
// makes fuzz/corpus/collection_file/*.kcol and fuzz/corpus/property_bag/*.kbag, and the same
// files behind the byte that tells collection_load_fuzz what to load them with in
// fuzz/corpus/collection_load.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"
#include "api/persistence/property_bag.h"
#include "host/file.h"
#include "persist/collection_file.h"
#include "persist/property_bag.h"
#include "persist/test_values.h"

using namespace kestrow;
using namespace kestrow::persist;
using namespace kestrow::persist::testing;

namespace {

// An ofstream makes no folders, so the target folder has to exist already; a file that cannot be
// opened is left unwritten without a message. A file already there is replaced.
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One item for File to write. A null key and "" are different cases: the first writes a record
// without a key, the second a record whose key is the empty string.
struct Record {
  int32_t kind;
  const char* tag;
  const char* key;  // nullptr: no key
  host::Variant value;
};

// Builds a whole collection file in memory. The header is a copy whose count is overwritten with
// the number of records, so callers need not keep the two in step.
std::vector<uint8_t> File(FileHeader header, const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  MemorySink sink(bytes);
  CollectionWriter writer(sink, 1252);
  header.count = static_cast<int32_t>(records.size());
  writer.WriteHeader(header);
  for (const Record& r : records) {
    // For a null r.key the local key is empty too, so the optional passed to WriteItem is what
    // tells "no key" from an empty one.
    const Text tag = T(r.tag), key = r.key ? T(r.key) : Text();
    writer.WriteItem(r.kind, tag, r.key ? std::optional<TextView>(key) : std::nullopt, *r.value);
  }
  // The sink writes into bytes, so whatever it may still hold has to arrive there before the
  // vector is returned.
  sink.Flush();
  return bytes;
}

// Wraps bytes as a one-dimensional VT_UI1 array, the shape collection_file_fuzz looks for in a
// kKindObject record before it decodes the contents as a bag.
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
  // Names count from 1, and odd items are numbers, even ones text: CollectionBag(3) holds Item1 =
  // 1, Item2 = "text" and Item3 = 3, which with keys, tags and the four settings makes 13 values.
  for (int i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    bag.WriteValue(T(("Item" + n).c_str()), i % 2 ? *Long(i) : *String("text"));
    bag.WriteValue(T(("Key" + n).c_str()), *String(("k" + n).c_str()));
    bag.WriteValue(T(("Tag" + n).c_str()), *String(""));
  }
  return bag;
}

// A collection of each class with keys, tags and values of several kinds, the string collection
// inside the other, which is inside a third.
host::ComPtr<api::KestrowObject> SavedCollection() {
  // Built from the inside out, since each collection must exist before it can be wrapped as an
  // item of the next.
  const auto strings = api::CollectionStringObject::Make();
  strings->Store().Add(T("s1"), *String("x"), T("tag"));
  strings->Store().Add(T("caf\xC3\xA9"));
  const auto inner = api::KestrowObject::Make();
  inner->Store().Add(*Long(1), *String("a"));
  inner->Store().Add(*host::Variant::Object(strings->DefaultInterface()), *String("strings"));
  inner->Store().LetEnumDirection(1);
  const auto outer = api::KestrowObject::Make();
  outer->Store().Add(*String("text"), *String("k"), T("t"));
  outer->Store().Add(*Double(2.5));
  outer->Store().Add(*host::Variant::Object(inner->DefaultInterface()), *String("inner"), T("kind 2"));
  // This item passes an empty string as its key, while the 2.5 above passes no key at all.
  outer->Store().Add(*host::Variant::Null(), *String(""));
  return outer;
}

// What Save writes for the object.
template <class Object>
void Save(const host::ComPtr<Object>& object, const std::string& path) {
  // name owns the string and arg only borrows it, so name has to outlive the call to Save.
  host::Bstr name(FromUtf8(path));
  BSTR arg = name.Get();
  // A failure is reported, but the run carries on with the remaining seeds.
  if (FAILED(object->DefaultInterface()->Save(&arg, VARIANT_TRUE)))
    std::fprintf(stderr, "cannot save %s\n", path.c_str());
}

// The class id given to each object and stream that main writes into a bag by hand.
const GUID kCollection = {0x4B455354, 0x524F, 0x5700, {0, 0, 0, 0, 0, 0, 0, 1}};

// CKestrow collections in stream form inside one another, levels deep, each the Item1 of the one
// outside it, the innermost holding text of padding bytes: past the nesting limit, refused only
// once the levels inside it have been read, each of them in place.
std::vector<uint8_t> StreamChain(int levels, size_t padding) {
  PropertyBag bag;
  bag.WriteValue(T("Count"), *Long(0));
  bag.WriteValue(T("Pad"), *String(std::string(padding / 2, 'x').c_str()));
  for (int i = 1; i < levels; ++i) {
    PropertyBag outer;
    outer.WriteValue(T("Count"), *Long(1));
    outer.WriteStream(T("Item1"), CLSID_CKestrow, bag.Encode());
    bag = std::move(outer);
  }
  return bag.Encode();
}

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
      File(FileHeader{1, -1, {100, 200, 300, 400, 500}, 0}, {{0, "tag", nullptr, String("no key")},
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

  Save(SavedCollection(), files + "saved_collection.kcol");
  const auto strings = api::CollectionStringObject::Make();
  strings->Store().Add(T("one"), *String("k1"));
  strings->Store().Add(T("two"), core::MissingArgument(), T("tag"));
  Save(strings, files + "saved_strings.kcol");
  // The stream form of a collection: the bag its IPersistStreamInit writes.
  const host::ComPtr<IStream> saving = api::NewStream();
  IPersistStreamInit* persist = nullptr;
  const auto saved = SavedCollection();
  saved->DefaultInterface()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
  if (persist == nullptr || FAILED(persist->Save(saving.Get(), TRUE))) std::fprintf(stderr, "cannot save a stream\n");
  if (persist != nullptr) persist->Release();
  Put(bags + "saved_collection.kbag", api::StreamContents(saving.Get()));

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
  // Files for Load (0, 4: ignoring duplicates or not; 1: the string collection) and bags for the
  // stream form (2, 3).
  const std::string loads = std::string(argv[1]) + "/collection_load/";
  for (const char* name :
       {"saved_collection", "saved_strings", "worked_example", "keys_and_tags", "nested_collection"}) {
    const std::vector<uint8_t> bytes = host::ReadWholeFile(FromUtf8(files + name + ".kcol"));
    for (uint8_t how : {0, 1, 4}) {
      std::vector<uint8_t> seed{how};
      seed.insert(seed.end(), bytes.begin(), bytes.end());
      Put(loads + name + "_" + std::to_string(how) + ".bin", seed);
    }
  }
  for (const char* name : {"saved_collection", "collection"}) {
    const std::vector<uint8_t> bytes = host::ReadWholeFile(FromUtf8(bags + name + ".kbag"));
    for (uint8_t how : {2, 3}) {
      std::vector<uint8_t> seed{how};
      seed.insert(seed.end(), bytes.begin(), bytes.end());
      Put(loads + name + "_bag_" + std::to_string(how) + ".bin", seed);
    }
  }
  // Collections in stream form nested past the limit around 64 KB, in a file's record and as
  // the stream form of the collection loaded: every level reads the bytes it was given in place.
  const std::vector<uint8_t> chain = StreamChain(65, 64 * 1024);
  PropertyBag streamed;
  streamed.WriteStream(T("Item"), CLSID_CKestrow, chain);
  std::vector<uint8_t> seed{0};
  const std::vector<uint8_t> file = File(FileHeader{}, {{kKindObject, "", nullptr, ByteArray(streamed.Encode())}});
  seed.insert(seed.end(), file.begin(), file.end());
  Put(loads + "nested_streams_0.bin", seed);
  seed = {2};
  seed.insert(seed.end(), chain.begin(), chain.end());
  Put(loads + "nested_streams_bag_2.bin", seed);
  return 0;
}
