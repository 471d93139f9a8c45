// A first look at the collection: add items with and without keys, read them by key and by
// position, count words, loop over the entries while changing the collection, save and load a
// file, and see the error a missing key raises.
#include <kestrow/kestrow.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void Print(const kestrow::Collection& c) {
  for (const kestrow::Entry& e : c)
    std::printf("  %d: %-10s key=%-8s tag=%s\n", e.position(), e.value().as_string().c_str(), e.key().c_str(),
                e.tag().c_str());
}

}  // namespace

int main() {
  kestrow::Collection c;
  c.insert("A", "apple", "fruit");  // key, value, tag
  c.insert("answer", 42);
  c.push_back("no key");
  c.insert("half", 2.5, "", kestrow::before("answer"));
  std::printf("%d items:\n", c.size());
  Print(c);

  std::printf("c.at(\"ANSWER\") = %d (keys ignore case)\n", c.at("ANSWER").as_int());
  c.move("a", kestrow::after(c.size()));
  std::printf("after moving A to the end:\n");
  Print(c);

  // Counting words: a missing key is added with an Empty value, which counts as 0.
  kestrow::Collection words;
  for (const char* w : {"the", "cat", "The", "hat", "THE", "cat"}) ++words[w];
  words.sort();  // by the values' text: the counts
  for (const kestrow::Entry& e : words) std::printf("  %s %d\n", e.key().c_str(), e.value().as_int());

  // A loop sees the collection as it was when it began, whatever its body changes.
  for (const kestrow::Entry& e : words)
    if (e.key() == "cat") words.erase("hat");
  std::printf("%d words left\n", words.size());

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "kestrow_example.kcol";
  words.save(file, true);
  kestrow::Collection loaded;
  loaded.load(file);
  std::printf("loaded %d items, the(%d)\n", loaded.size(), loaded.at("the").as_int());
  std::filesystem::remove(file);

  try {
    c.at("pear");
  } catch (const kestrow::Error& e) {
    std::printf("error %08X from %s: %s\n", static_cast<unsigned>(e.number()), e.source().c_str(), e.what());
  }
  return 0;
}
