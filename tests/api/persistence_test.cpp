// Save and Load through the collections' function tables: the bytes written, the file that
// every build writes alike, the errors with their arguments, the merge rules, items rebuilt
// through a site or from their own bag, and a previous file that no failure may harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "api/com/kestrow_api.h"
#include "host/bstr.h"
#include "host/com_ptr.h"
#include "host/variant.h"
#include "persist/file_fixture.h"
#include "persist/property_bag.h"
#include "persist_clients.h"
#include "saved_kcol.h"
#include "server.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include "host/file.h"
#endif

namespace kestrow::api {
namespace {

using namespace api::testing;
using kestrow::testing::TempFolder;
using persist::testing::Describe;
using persist::testing::EveryValue;
using persist::testing::T;

// Files hold text in code page 1252 in every build, whatever the system's is; the library reads
// this once, before its first file.
const bool kCodePageSet = [] {
#ifdef _WIN32
  // Initialises a namespace-scope constant, so the variable is set during static initialisation,
  // before gtest runs a test body that could make the library open a file.
  _putenv_s("KESTROW_CODEPAGE", "1252");
#else
  // The last argument replaces a value inherited from the shell; with 0 the caller's own code page
  // would win and the byte comparisons below would depend on it.
  setenv("KESTROW_CODEPAGE", "1252", 1);
#endif
  return true;
}();

// The low word of these codes is the error number in hexadecimal: 0x3A is 58, 0x1F43 is 8003,
// 0x1F44 is 8004, 0x141 is 321 and 0x1AD is 429. The tests compare the full HRESULT, so the high
// word 0x8004 matters as well.
constexpr HRESULT kFileExists = static_cast<HRESULT>(0x8004003A);
constexpr HRESULT kSaveFailed = static_cast<HRESULT>(0x80041F43);
constexpr HRESULT kLoadFailed = static_cast<HRESULT>(0x80041F44);
constexpr HRESULT kNotPersistable = static_cast<HRESULT>(0x80041F46);
constexpr HRESULT kOverflow = static_cast<HRESULT>(0x80040006);
constexpr HRESULT kOutOfStack = static_cast<HRESULT>(0x8004001C);
constexpr HRESULT kInvalidFormat = static_cast<HRESULT>(0x80040141);
constexpr HRESULT kCannotCreate = static_cast<HRESULT>(0x800401AD);

// gtest builds a new fixture for each test, so the tests can reuse names such as target.kcol and
// committed.kcol without seeing one another's files.
class PersistenceTest : public RegisteredServerTest {
 protected:
  // Returns the string collection's own interface. Helpers such as Add, Dump and Save take the
  // general view, which the tests get with As<_CKestrow>().
  ComPtr<_CCollectionString> NewStrings() { return Make<_CCollectionString>(server_, CLSID_CCollectionString); }

  TempFolder folder_;
};

// Pins the layout byte by byte, first with the header alone and then with one record after it, so
// a change of field order or width shows up here before the larger committed file is compared.
TEST_F(PersistenceTest, WorkedExampleAndEmptyCollection) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Save(c.Get(), folder_.Path("empty.kcol")), S_OK);
  EXPECT_EQ(ReadBytes(folder_.Native("empty.kcol")), persist::testing::DefaultHeader(0));
  ASSERT_EQ(Add(c.Get(), Variant::Long(5), "k"), S_OK);
  ASSERT_EQ(Save(c.Get(), folder_.Path("one.kcol")), S_OK);
  // Little-endian. The header is 30 bytes: EnumDirection in 4, MatchCase in 2, the sizes 2048,
  // 1024, 4096, 512 and 1024 in 4 each, then the count 1. The record follows: kind 0 in 4 bytes, a
  // tag of length 0, the key as type 8 (string), length 1 and 6B for "k", and the value as type 3
  // (Long) holding 5.
  EXPECT_EQ(ReadBytes(folder_.Native("one.kcol")),
            persist::testing::Hex("00000000 0000 00080000 00040000 00100000 00020000 00040000 01000000"
                                  "00000000 0000 0800 0100 6B 0300 05000000"));
  // The string collection writes the same header, its own interface and its general view alike.
  const ComPtr<_CCollectionString> s = NewStrings();
  Bstr name(folder_.Path("strings.kcol"));
  BSTR arg = name.Get();
  // VARIANT_FALSE forbids overwriting, which is no obstacle here because the file does not exist
  // yet. The last check of this test needs the file this call leaves behind.
  ASSERT_EQ(s->Save(&arg, VARIANT_FALSE), S_OK);
  EXPECT_EQ(ReadBytes(folder_.Native("strings.kcol")), persist::testing::DefaultHeader(0));
  EXPECT_EQ(Save(s.As<_CKestrow>().Get(), folder_.Path("strings.kcol"), false), kFileExists);
}

// Shows that the file follows the collection's current order, not the order of insertion or of the
// keys.
TEST_F(PersistenceTest, ItemsAreWrittenInCollectionOrder) {
  const ComPtr<_CKestrow> c = NewKestrow();
  for (const char* v : {"b", "d", "a", "c"}) ASSERT_EQ(Add(c.Get(), S(v), v), S_OK);
  ASSERT_EQ(c->Sort(colEnumSortAscendingNoCase), S_OK);
  Variant first = Variant::Long(1), missing = Variant::Missing(), last = Variant::Long(4);
  // The missing argument is the "before" position and the last one the "after" position. Sorting
  // gives a, b, c, d; moving item 1 behind item 4 gives b, c, d, a, which is what the loaded copy
  // must show.
  ASSERT_EQ(c->Move(first.Get(), missing.Get(), last.Get()), S_OK);
  ASSERT_EQ(Save(c.Get(), folder_.Path("order.kcol")), S_OK);
  const ComPtr<_CKestrow> back = NewKestrow();
  ASSERT_EQ(Load(back.Get(), folder_.Path("order.kcol")), S_OK);
  // Dump writes value/key/tag and a comma for an item. A key stands in square brackets, so the
  // empty key is [] while an item without a key shows a dash.
  EXPECT_EQ(Dump(back.Get()), "b/[b]/,c/[c]/,d/[d]/,a/[a]/,");
}

// The collection of the committed file: every value type, keys and tags outside ASCII, an item
// without a key and one under the empty key, an item object (kind 1), a collection of each
// class (kind 2), settings of its own, backwards, case-sensitive, and an item moved.
ComPtr<_CKestrow> SavedCollection(const Server& server) {
  // Results are not asserted in this function because gtest's ASSERT macros need a function
  // returning void. A step that failed would show up as a difference from the committed bytes.
  const ComPtr<_CKestrow> c = Make<_CKestrow>(server, CLSID_CKestrow);
  c->put_MatchCase(VARIANT_TRUE);
  c->put_EnumDirection(colEnumDirBackward);
  // Five different numbers, so that two sizes swapped between the settings and the header would
  // change the file. With equal values such a swap would go unnoticed.
  c.As<IKestrowSettings>()->ChangeSettings(100, 300, 200, 500, 400);
  int n = 0;
  for (const Variant& v : EveryValue()) {
    const std::string i = std::to_string(n++);
    // The counter makes the keys distinct (key0, key1 and so on), and the tag carries an accented
    // letter in UTF-8 that has to pass through code page 1252.
    Add(c.Get(), v, ("key" + i).c_str(), "tag \xC3\xA9" + i);
  }
  // A null key means no key at all, while "" on the next line is a real key that happens to be
  // empty. The file has to keep the two apart.
  Add(c.Get(), S("no key"), nullptr, "");
  Add(c.Get(), S("empty key"), "", "");
  // The contents, 42, are what the record stores for this object. The test that loads the file
  // expects a site to receive exactly this value.
  Add(c.Get(), Variant::Object(ItemObject::Make(Variant::Long(42)).Get()), "item", "kind 1");
  const ComPtr<_CKestrow> inner = Make<_CKestrow>(server, CLSID_CKestrow);
  Add(inner.Get(), Variant::Long(1), "a", "");
  Add(inner.Get(), S("two"), nullptr, "t");
  Add(c.Get(), Variant::Object(inner.Get()), "inner", "kind 2");
  const ComPtr<_CCollectionString> strings = Make<_CCollectionString>(server, CLSID_CCollectionString);
  Add(strings.As<_CKestrow>().Get(), S("s1"), "x", "");
  Add(c.Get(), Variant::Object(strings.As<IDispatch>().Get()), "strings", "");
  // n has counted the plain values by now, and five more items were added after the loop: two
  // strings, the item object and two collections. So n + 5 is the last position, and adding
  // another item above means changing this number.
  Variant first = Variant::Long(1), last = Variant::Long(static_cast<LONG>(n + 5)), missing = Variant::Missing();
  c->Move(first.Get(), missing.Get(), last.Get());
  return c;
}

// Checks writing and reading separately: the bytes saved now against the committed array, then the
// committed array loaded back. A mistake that writer and reader share would pass a plain round
// trip but not the first comparison.
TEST_F(PersistenceTest, EveryBuildSavesTheCommittedFileAndLoadsItBack) {
  const ComPtr<_CKestrow> c = SavedCollection(server_);
  ASSERT_EQ(Save(c.Get(), folder_.Path("saved.kcol")), S_OK);
  const std::vector<uint8_t> bytes = ReadBytes(folder_.Native("saved.kcol"));
  // Setting this variable to a path writes the new bytes there, which is how the committed array
  // can be renewed after an intended format change. It comes before the comparison, so the file is
  // written even when the bytes differ.
  if (const char* path = std::getenv("KESTROW_WRITE_SAVED"))
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(kSavedKcol), std::end(kSavedKcol)));

  // The committed bytes, whichever build wrote them, load back into what was saved.
  folder_.Put("committed.kcol", std::vector<uint8_t>(std::begin(kSavedKcol), std::end(kSavedKcol)));
  // A new collection is empty, and only an empty one takes MatchCase and the sizes from the
  // header. With an item already in it the comparison of settings would fail.
  const ComPtr<_CKestrow> back = NewKestrow();
  const ComPtr<SiteObject> site = SiteObject::Make();
  ASSERT_EQ(Load(back.Get(), folder_.Path("committed.kcol"), true, site.Get()), S_OK);
  EXPECT_EQ(Settings(back.Get()), Settings(c.Get()));
  EXPECT_EQ(Dump(back.Get()), Dump(c.Get()));
  // The site is asked once, for the item object alone. The two nested collections are rebuilt from
  // their own saved data without it.
  ASSERT_EQ(site->received.size(), 1u);
  // Type 3 is a Long, and 2A000000 is 42 in little-endian order, the contents given to the item
  // object in SavedCollection.
  EXPECT_EQ(Describe(*site->received[0]), "3:2A000000");
}

TEST_F(PersistenceTest, TextOutsideTheCodePageIsReplaced) {
  const ComPtr<_CCollectionString> s = NewStrings();
  const ComPtr<_CKestrow> g = s.As<_CKestrow>();
  // The accented e, the euro sign and the tag's capital Y with diaeresis exist in code page 1252
  // and must survive. The two Japanese characters and the Greek key do not, and become one
  // question mark each.
  ASSERT_EQ(Add(g.Get(), S("caf\xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC"), "\xCE\xA9", "\xC5\xB8"), S_OK);
  ASSERT_EQ(Save(g.Get(), folder_.Path("text.kcol")), S_OK);
  const ComPtr<_CCollectionString> back = NewStrings();
  Bstr name(folder_.Path("text.kcol"));
  BSTR arg = name.Get();
  ASSERT_EQ(back->Load(&arg, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Dump(back.As<_CKestrow>().Get()),
            "caf\xC3\xA9 \xE2\x82\xAC ?"
            "?/[?]/\xC5\xB8,");
}

// A collection holding a value that cannot go into the file fails with the error given; the
// file that was there before is untouched and nothing else is left in the folder.
TEST_F(PersistenceTest, SaveFailuresKeepThePreviousFile) {
  const std::string old = "previous contents";
  const Text target = folder_.Path("target.kcol");
  // The opening shared by 8003 messages for this target. The reason given by the file system
  // follows the blank line.
  const std::string at = "Unable to save collection to the file '" + ToUtf8(target) + "'\n\n";
  struct Case {
    const char* name;
    // A function rather than a ready value, because the last case has to put the very collection
    // under test into itself, and that collection is created afresh inside the loop.
    std::function<Variant(_CKestrow*)> item;  // the value that fails, given the collection
    HRESULT status;
    std::string description;
  } cases[] = {
      {"object that neither persists itself nor is an item",
       [](_CKestrow*) { return Variant::Object(PlainObject::Make().Get()); }, kNotPersistable,
       "Object must support IKestrowItem or be persistable"},
      {"item whose contents are an object",
       [](_CKestrow*) { return Variant::Object(ItemObject::Make(Variant::Object(PlainObject::Make().Get())).Get()); },
       kTypeMismatch, "Type mismatch"},
      {"text over 65,535 bytes", [](_CKestrow*) { return Variant::String(Text(65536, u'a')); }, kOverflow, "Overflow"},
      {"the collection itself", [](_CKestrow* c) { return Variant::Object(c); }, kOutOfStack, "Out of stack space"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    folder_.Put("target.kcol", old);
    const ComPtr<_CKestrow> c = NewKestrow();
    // The failing item sits behind 2000 good ones and in front of one more, so Save has work
    // behind it when it fails. A writer that wrote straight into the target would already have
    // harmed it.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(Add(c.Get(), Variant::Long(i)), S_OK);
    ASSERT_EQ(Add(c.Get(), k.item(c.Get())), S_OK);
    ASSERT_EQ(Add(c.Get(), Variant::Long(-1)), S_OK);
    std::string source;
    EXPECT_EQ(Save(c.Get(), target), k.status);
    EXPECT_EQ(LastError(&source), k.description);
    EXPECT_EQ(source, "Kestrow.CKestrow");
    EXPECT_EQ(ReadBytes(folder_.Native("target.kcol")), std::vector<uint8_t>(old.begin(), old.end()));
    // The folder must hold the target and nothing else, so a temporary file left behind by a
    // failed Save would be caught here too.
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.kcol"});
    c->Clear();  // the collection that holds itself lets go
  }
  // A tag or key too long fails alike.
  const ComPtr<_CKestrow> c = NewKestrow();
  // The value is an ordinary Long, so the tag alone causes the overflow: 70,000 characters do not
  // fit a length that ends at 65,535. The key further down is one character over that limit.
  ASSERT_EQ(Add(c.Get(), Variant::Long(1), nullptr, std::string(70000, 'x')), S_OK);
  EXPECT_EQ(Save(c.Get(), target), kOverflow);
  ASSERT_EQ(c->Clear(), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Long(1), std::string(65536, 'k').c_str()), S_OK);
  EXPECT_EQ(Save(c.Get(), target), kOverflow);
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.kcol"});

  // The file system's refusals: 58 as it is, the others as 8003 with the name and the reason.
  folder_.Put("target.kcol", old);
  // Emptied so that the contents can no longer be the reason for a failure; what follows is
  // refused by the file system alone.
  ASSERT_EQ(c->Clear(), S_OK);
  EXPECT_EQ(Save(c.Get(), target, false), kFileExists);
  EXPECT_EQ(LastError(), "File already exists");
  std::filesystem::create_directory(folder_.Native("folder.kcol"));
  // A folder already has this name, so the path exists but cannot be replaced by a file.
  EXPECT_EQ(Save(c.Get(), folder_.Path("folder.kcol")), kSaveFailed);
  EXPECT_EQ(LastError(), "Unable to save collection to the file '" + ToUtf8(folder_.Path("folder.kcol")) +
                             "'\n\nPath/File access error");
  // Save does not create the folder that is not there; the list of names at the end of the test
  // confirms it.
  EXPECT_EQ(Save(c.Get(), folder_.Path("missing/x.kcol")), kSaveFailed);
  EXPECT_EQ(LastError(),
            "Unable to save collection to the file '" + ToUtf8(folder_.Path("missing/x.kcol")) + "'\n\nPath not found");
  folder_.MakeReadOnly("target.kcol");
  EXPECT_EQ(Save(c.Get(), target), kSaveFailed);
  EXPECT_EQ(LastError(), at + "Permission denied");
  // The read-only file must still hold the old text, so it may be neither truncated nor replaced
  // before the refusal is noticed.
  EXPECT_EQ(ReadBytes(folder_.Native("target.kcol")), std::vector<uint8_t>(old.begin(), old.end()));
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"folder.kcol", "target.kcol"}));
}

#ifndef _WIN32
// Every call of the file service that Save makes fails in turn (the disk full at the k-th
// write, among them): 8003 each time, and the previous file stays whole.
TEST_F(PersistenceTest, SaveFailingAtEveryFileCallKeepsThePreviousFile) {
  const ComPtr<_CKestrow> c = NewKestrow();
  // Enough items to make the file large, so that the failures below can also strike while the data
  // is being written and not just at opening or finishing.
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(Add(c.Get(), S("value " + std::to_string(i)), nullptr), S_OK);
  const Text target = folder_.Path("target.kcol");
  // A call number of 0 injects no failure. This first Save only measures how many file calls there
  // are and leaves a good file for the later rounds to protect.
  host::testing::FailFileCall(0, 0);
  ASSERT_EQ(Save(c.Get(), target), S_OK);
  const int calls = host::testing::FileCallCount();
  // Guards the loop below: were the calls not counted, it would run zero or few rounds and the
  // test would pass without proving anything.
  ASSERT_GT(calls, 6);
  const std::vector<uint8_t> saved = ReadBytes(folder_.Native("target.kcol"));
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE(k);
    // The k-th call reports a full disk whatever its purpose, be it opening, writing or renaming,
    // so one message is expected in each round.
    host::testing::FailFileCall(k, host::kErrDiskFull);
    EXPECT_EQ(Save(c.Get(), target), kSaveFailed);
    EXPECT_EQ(LastError(), "Unable to save collection to the file '" + ToUtf8(target) + "'\n\nDisk full");
    EXPECT_EQ(ReadBytes(folder_.Native("target.kcol")), saved);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"target.kcol"});
  }
  // Disarms the failure again, so that it cannot strike in a test that runs later in the same
  // process.
  host::testing::FailFileCall(0, 0);
}
#endif

// Save asks an item object for its contents, which runs foreign code in the middle of the walk
// over the items. The collection stays locked during that time, and the test tries to add an item
// from inside the callback.
TEST_F(PersistenceTest, ContentsCannotChangeTheCollectionBeingSaved) {
  const ComPtr<_CKestrow> c = NewKestrow();
  const ComPtr<ItemObject> item = ItemObject::Make(S("contents"));
  // Starts as S_OK so that the later check also proves the callback ran: had it never been called,
  // the value would still be S_OK and not kLocked.
  HRESULT added = S_OK;
  item->onContents = [&] { added = Add(c.Get(), S("new")); };
  ASSERT_EQ(Add(c.Get(), Variant::Object(item.Get()), "k"), S_OK);
  ASSERT_EQ(Save(c.Get(), folder_.Path("c.kcol")), S_OK);
  EXPECT_EQ(added, kLocked);
  EXPECT_EQ(Count(c.Get()), 1);
  // Free again once Save is done.
  EXPECT_EQ(Add(c.Get(), S("after")), S_OK);
  // A Contents that fails leaves the value Empty.
  item->onContents = nullptr;
  // Save still succeeds although the item's contents cannot be read. The record is written with an
  // Empty value and its key, and the site later receives type 0 without data, shown as item(0:).
  item->failContents = true;
  ASSERT_EQ(Save(c.Get(), folder_.Path("c.kcol")), S_OK);
  const ComPtr<_CKestrow> back = NewKestrow();
  const ComPtr<SiteObject> site = SiteObject::Make();
  ASSERT_EQ(Load(back.Get(), folder_.Path("c.kcol"), true, site.Get()), S_OK);
  EXPECT_EQ(Dump(back.Get()), "item(0:)/[k]/,after/-/,");
}

TEST_F(PersistenceTest, LoadFailures) {
  using persist::testing::Item;
  using persist::testing::Keyed;
  const auto file = [&](const char* name, persist::FileHeader header, const std::vector<Item>& items) {
    folder_.Put(name, persist::testing::WriteFile(header, items));
    return folder_.Path(name);
  };
  const Text good = file("good.kcol", {}, {Keyed("a", Variant::Long(1))});
  std::vector<uint8_t> bad = persist::testing::WriteFile({}, {Keyed("a", Variant::Long(1)), Keyed("b", S("x"))});
  bad[bad.size() - 5] = 0x63;  // the second record's value: an unknown type code
  folder_.Put("unknown_type.kcol", bad);
  folder_.Put("short.kcol", std::string(10, '\0'));
  std::filesystem::create_directory(folder_.Native("folder.kcol"));
  persist::FileHeader backwardsCaseSensitive{1, -1, {100, 200, 300, 400, 500}, 0};
  persist::FileHeader badDirection = backwardsCaseSensitive;
  badDirection.enumDirection = 5;
  persist::FileHeader zeroSize = backwardsCaseSensitive;
  zeroSize.settings.hashSize = 0;
  const std::string notFound = "Unable to load the collection from the file '";
  struct Case {
    const char* name;
    Text path;
    HRESULT status;
    std::string description;
    std::string after;  // Dump, then Settings, of a collection that held "kept" before
  } cases[] = {
      {"no such file", folder_.Path("none.kcol"), kLoadFailed,
       notFound + ToUtf8(folder_.Path("none.kcol")) + "'\n\nFile not found", "kept/-/,|0 0 2048 1024 4096 512 1024"},
      {"no such folder", folder_.Path("none/x.kcol"), kLoadFailed,
       notFound + ToUtf8(folder_.Path("none/x.kcol")) + "'\n\nPath not found", "kept/-/,|0 0 2048 1024 4096 512 1024"},
      {"a folder", folder_.Path("folder.kcol"), kLoadFailed,
       notFound + ToUtf8(folder_.Path("folder.kcol")) + "'\n\nPath/File access error",
       "kept/-/,|0 0 2048 1024 4096 512 1024"},
      {"shorter than a header", folder_.Path("short.kcol"), kInvalidFormat, "Invalid file format",
       "kept/-/,|0 0 2048 1024 4096 512 1024"},
      {"an unknown type code: the records before it stay", folder_.Path("unknown_type.kcol"), kInvalidFormat,
       "Invalid file format", "kept/-/,1/[a]/,|0 0 2048 1024 4096 512 1024"},
      {"EnumDirection 5: nothing else taken", file("direction.kcol", badDirection, {Keyed("a", Variant::Long(1))}),
       kInvalidCall, "Invalid procedure call or argument", "kept/-/,|0 0 2048 1024 4096 512 1024"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ComPtr<_CKestrow> c = NewKestrow();
    ASSERT_EQ(Add(c.Get(), S("kept")), S_OK);
    std::string source;
    EXPECT_EQ(Load(c.Get(), k.path), k.status);
    EXPECT_EQ(LastError(&source), k.description);
    EXPECT_EQ(source, "Kestrow.CKestrow");
    EXPECT_EQ(Dump(c.Get()) + "|" + Settings(c.Get()), k.after);
  }
  // A size of 0 fails after EnumDirection and MatchCase were taken over by an empty collection.
  const ComPtr<_CKestrow> c = NewKestrow();
  EXPECT_EQ(Load(c.Get(), file("zero.kcol", zeroSize, {})), kInvalidCall);
  EXPECT_EQ(Settings(c.Get()), "1 -1 2048 1024 4096 512 1024");
  // A kind-2 record whose value is no bag, and one whose bag names a class that is not there.
  EXPECT_EQ(Load(c.Get(), file("kind2.kcol", {}, {Item{persist::kKindObject, Text(), std::nullopt, S("x")}})),
            kInvalidFormat);
  persist::PropertyBag bag;
  persist::PropertyBag inner;
  const GUID nowhere = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
  bag.WriteObject(OLESTR("Item"), nowhere, inner);
  const std::vector<uint8_t> encoding = bag.Encode();
  std::vector<Variant> elements;
  for (uint8_t b : encoding) elements.push_back(persist::testing::Byte(b));
  const Variant bytes = persist::testing::Array(VT_UI1, {{static_cast<uint32_t>(encoding.size()), 0}}, elements);
  EXPECT_EQ(Load(c.Get(), file("nowhere.kcol", {}, {Item{persist::kKindObject, Text(), std::nullopt, bytes}})),
            kCannotCreate);
  EXPECT_EQ(LastError(), "ActiveX component can't create object");
  // The string collection: a value without a text form is an invalid file.
  const ComPtr<_CKestrow> s = NewStrings().As<_CKestrow>();
  EXPECT_EQ(Load(s.Get(), file("null.kcol", {}, {Keyed("n", Variant::Null())})), kInvalidFormat);
  std::string source;
  LastError(&source);
  EXPECT_EQ(source, "Kestrow.CCollectionString");
  EXPECT_EQ(Load(s.Get(), good), S_OK);
}

TEST_F(PersistenceTest, MergeRules) {
  using persist::testing::Item;
  using persist::testing::Keyed;
  const auto keyless = [](const char* value) { return Item{0, Text(), std::nullopt, S(value)}; };
  const persist::FileHeader caseSensitive{1, -1, {100, 200, 300, 400, 500}, 0};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before;  // value, key (nullptr: none)
    persist::FileHeader header;
    std::vector<Item> records;
    bool ignoreDuplicates;
    int loads;
    std::string after;  // Dump|Settings
  } cases[] = {
      {"appended after the items there; only EnumDirection taken",
       {{"a", "ka"}},
       caseSensitive,
       {Keyed("kb", S("b"), "tb")},
       true,
       1,
       "a/[ka]/,b/[kb]/tb,|1 0 2048 1024 4096 512 1024"},
      {"an empty collection takes MatchCase and the sizes",
       {},
       caseSensitive,
       {Keyed("k", S("a")), Keyed("K", S("b"))},
       true,
       1,
       "a/[k]/,b/[K]/,|1 -1 100 200 300 400 500"},
      {"keys that differ in case collide in a collection without MatchCase",
       {{"z", nullptr}},
       caseSensitive,
       {Keyed("k", S("a")), Keyed("K", S("b"))},
       true,
       1,
       "z/-/,a/[k]/,|1 0 2048 1024 4096 512 1024"},
      {"a duplicate dropped, the records after it loaded",
       {{"a", "K"}},
       {},
       {Keyed("k", S("x"), "tx"), Keyed("k2", S("y"))},
       true,
       1,
       "a/[K]/,y/[k2]/,|0 0 2048 1024 4096 512 1024"},
      {"a duplicate replaces the value only",
       {{"a", "K"}},
       {},
       {Keyed("k", S("x"), "tx"), Keyed("k2", S("y"))},
       false,
       1,
       "x/[K]/,y/[k2]/,|0 0 2048 1024 4096 512 1024"},
      {"two records of one key: the first stays",
       {},
       {},
       {Keyed("k", S("a")), Keyed("k", S("b"))},
       true,
       1,
       "a/[k]/,|0 0 2048 1024 4096 512 1024"},
      {"two records of one key: the second's value",
       {},
       {},
       {Keyed("k", S("a")), Keyed("k", S("b"))},
       false,
       1,
       "b/[k]/,|0 0 2048 1024 4096 512 1024"},
      {"Null key against the empty key",
       {},
       {},
       {keyless("a"), Keyed("", S("b"))},
       true,
       1,
       "a/-/,b/[]/,|0 0 2048 1024 4096 512 1024"},
      {"the same file twice",
       {},
       {},
       {Keyed("k", S("a")), keyless("b")},
       true,
       2,
       "a/[k]/,b/-/,b/-/,|0 0 2048 1024 4096 512 1024"},
      {"a kind no writer makes is a plain value",
       {},
       {},
       {Item{7, T("t"), T("k"), S("v")}},
       true,
       1,
       "v/[k]/t,|0 0 2048 1024 4096 512 1024"},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string name = "merge" + std::to_string(n++) + ".kcol";
    folder_.Put(name, persist::testing::WriteFile(k.header, k.records));
    const ComPtr<_CKestrow> c = NewKestrow();
    for (const auto& [value, key] : k.before) ASSERT_EQ(Add(c.Get(), S(value), key), S_OK);
    for (int i = 0; i < k.loads; ++i) ASSERT_EQ(Load(c.Get(), folder_.Path(name), k.ignoreDuplicates), S_OK);
    EXPECT_EQ(Dump(c.Get()) + "|" + Settings(c.Get()), k.after);
  }
}

TEST_F(PersistenceTest, ItemsRestoredThroughTheSite) {
  using persist::testing::Item;
  // A plain record follows the item record, so a case where the object is skipped also shows that
  // loading goes on behind it.
  const std::vector<Item> records = {Item{persist::kKindItem, T("t"), T("k"), S("saved")},
                                     Item{0, Text(), std::nullopt, S("plain")}};
  folder_.Put("kind1.kcol", persist::testing::WriteFile({}, records));
  struct Case {
    const char* name;
    std::optional<SiteObject::Answer> site;
    std::string after;
  } cases[] = {
      {"restored", SiteObject::Answer::kRestore, "item(saved)/[k]/t,plain/-/,"},
      {"no site: skipped", std::nullopt, "plain/-/,"},
      {"a site that fails: skipped", SiteObject::Answer::kFail, "plain/-/,"},
      {"a site that returns nothing: skipped", SiteObject::Answer::kNothing, "plain/-/,"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ComPtr<_CKestrow> c = NewKestrow();
    const ComPtr<SiteObject> site = k.site ? SiteObject::Make(*k.site) : ComPtr<SiteObject>();
    // Load reports success even when the site is absent, fails or returns nothing. The record is
    // lost, not the load.
    ASSERT_EQ(Load(c.Get(), folder_.Path("kind1.kcol"), true, site.Get()), S_OK);
    EXPECT_EQ(Dump(c.Get()), k.after);
    if (site) {
      // The site is asked exactly once whatever it answers, since only one of the two records is
      // of the item kind.
      EXPECT_EQ(site->received.size(), 1u);
    }
  }
  // The general view of a string collection loads as the string collection does: the site is
  // never asked, and the item record's value comes in as text like any other.
  {
    const ComPtr<_CKestrow> view = NewStrings().As<_CKestrow>();
    const ComPtr<SiteObject> site = SiteObject::Make();
    ASSERT_EQ(Load(view.Get(), folder_.Path("kind1.kcol"), true, site.Get()), S_OK);
    EXPECT_EQ(Dump(view.Get()), "saved/[k]/t,plain/-/,");
    EXPECT_TRUE(site->received.empty());
  }
  // A duplicate resolved with IgnoreDuplicates False takes the restored object by reference.
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), S("old"), "K"), S_OK);
  // The record's key k meets the existing K, as MatchCase is off. The restored object takes the
  // place of "old", the key keeps its capital, and the record's tag t is not taken over.
  ASSERT_EQ(Load(c.Get(), folder_.Path("kind1.kcol"), false, SiteObject::Make().Get()), S_OK);
  EXPECT_EQ(Dump(c.Get()), "item(saved)/[K]/,plain/-/,");
}

TEST_F(PersistenceTest, ObjectsThatPersistThemselvesComeBack) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), Variant::Object(StreamObject::Make(FromUtf8("streamed \xC3\xA9")).Get()), "s"), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Object(nullptr), "nothing"), S_OK);
  // Deep, but within the limit: 63 collections inside one another.
  ComPtr<_CKestrow> deepest = NewKestrow();
  ASSERT_EQ(Add(deepest.Get(), S("bottom")), S_OK);
  ComPtr<_CKestrow> chain = deepest;
  // The loop adds 62 collections around the innermost one, making 63. Adding the chain to c makes
  // the saved collection the 64th.
  for (int i = 1; i < 63; ++i) {
    const ComPtr<_CKestrow> outer = NewKestrow();
    ASSERT_EQ(Add(outer.Get(), Variant::Object(chain.Get())), S_OK);
    chain = outer;
  }
  ASSERT_EQ(Add(c.Get(), Variant::Object(chain.Get()), "chain"), S_OK);
  ASSERT_EQ(Save(c.Get(), folder_.Path("objects.kcol")), S_OK);
  const std::vector<uint8_t> bytes = ReadBytes(folder_.Native("objects.kcol"));
  // Kind 2: a one-dimensional Byte array.
  EXPECT_EQ(persist::testing::Hex("02000000 0000 0800 0100 73 1120 0100"),
            std::vector<uint8_t>(bytes.begin() + 30, bytes.begin() + 30 + 15));

  const ComPtr<_CKestrow> back = NewKestrow();
  ASSERT_EQ(Load(back.Get(), folder_.Path("objects.kcol")), S_OK);
  const Variant streamed = Item(back.Get(), 1);
  ASSERT_EQ(streamed.Type(), VT_DISPATCH);
  ComPtr<IPersistStream> persist = ComPtr<IUnknown>(streamed->pdispVal).As<IPersistStream>();
  ASSERT_TRUE(persist);
  // The cast relies on the loaded object being the test's own StreamObject in this process; for
  // another class behind the same interface it would be undefined.
  EXPECT_EQ(ToUtf8(static_cast<StreamObject*>(persist.Get())->text), "streamed \xC3\xA9");
  EXPECT_EQ(Show(Item(back.Get(), 2)), "Nothing");
  EXPECT_EQ(Dump(back.Get()), Dump(c.Get()));

  // One more level is past the limit.
  const ComPtr<_CKestrow> deeper = NewKestrow();
  ASSERT_EQ(Add(deeper.Get(), Variant::Object(chain.Get())), S_OK);
  const ComPtr<_CKestrow> over = NewKestrow();
  // The chain of 63, one collection around it and this outermost one make 65 levels, one more than
  // the save above that succeeded.
  ASSERT_EQ(Add(over.Get(), Variant::Object(deeper.Get())), S_OK);
  EXPECT_EQ(Save(over.Get(), folder_.Path("over.kcol")), kOutOfStack);
  // There was no earlier file under this name, so after the failure there must be none at all, not
  // even an empty one.
  EXPECT_FALSE(std::filesystem::exists(folder_.Native("over.kcol")));
}

// The little-endian bytes of n.
std::vector<uint8_t> U32(uint32_t n) {
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 24)};
}

// A file whose record holds depth CKestrow collections inside one another, each the Item1 of
// the one outside it, as bags (entry kind 2) or in stream form (kind 3); the innermost holds the
// Long 7. Encoded by hand: a writer refuses bags nested past the limit.
std::vector<uint8_t> NestedFile(uint8_t kind, int depth) {
  const auto entry = [](uint8_t k, const std::string& name, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> e{k, static_cast<uint8_t>(name.size()), 0};
    for (char c : name) e.insert(e.end(), {static_cast<uint8_t>(c), 0});
    return persist::testing::Concat({e, U32(static_cast<uint32_t>(payload.size())), payload});
  };
  const auto bag = [](uint32_t count, const std::vector<uint8_t>& entries) {
    return persist::testing::Concat({persist::testing::Hex("4B424147 0100 0000"), U32(count), entries});
  };
  std::vector<uint8_t> classId(16);
  std::memcpy(classId.data(), &CLSID_CKestrow, 16);
  const std::vector<uint8_t> one = entry(1, "Count", persist::testing::Hex("0300 01000000"));
  std::vector<uint8_t> inner =
      bag(2, persist::testing::Concat({one, entry(1, "Item1", persist::testing::Hex("0300 07000000"))}));
  for (int i = 1; i < depth; ++i)
    inner = bag(2, persist::testing::Concat({one, entry(kind, "Item1", persist::testing::Concat({classId, inner}))}));
  const std::vector<uint8_t> record = bag(1, entry(kind, "Item", persist::testing::Concat({classId, inner})));
  return persist::testing::Concat({persist::testing::DefaultHeader(1),
                                   persist::testing::Hex("02000000 0000 0100 1120 0100"),
                                   U32(static_cast<uint32_t>(record.size())), U32(0), record});
}

// One limit for both forms, the writer's: a file that loads saves again, and one that nests
// deeper does not load.
TEST_F(PersistenceTest, NestedCollectionsThatLoadSaveInEitherForm) {
  for (const uint8_t kind : {2, 3}) {
    for (const auto& [inside, status] :
         {std::pair{63, S_OK}, std::pair{64, kInvalidFormat}, std::pair{65, kInvalidFormat}}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(inside) + " inside");
      folder_.Put("nested.kcol", NestedFile(kind, inside));
      const ComPtr<_CKestrow> c = NewKestrow();
      EXPECT_EQ(Load(c.Get(), folder_.Path("nested.kcol")), status);
      if (status != S_OK) {
        EXPECT_EQ(Count(c.Get()), 0);
        continue;
      }
      const std::string dump = Dump(c.Get());
      EXPECT_EQ(std::count(dump.begin(), dump.end(), '{'), inside);
      EXPECT_NE(dump.find("{7/-/,}"), std::string::npos);
      ASSERT_EQ(Save(c.Get(), folder_.Path("saved.kcol")), S_OK);
      const ComPtr<_CKestrow> back = NewKestrow();
      ASSERT_EQ(Load(back.Get(), folder_.Path("saved.kcol")), S_OK);
      EXPECT_EQ(Dump(back.Get()), dump);
    }
  }
}

TEST_F(PersistenceTest, StringCollectionLoadsAGeneralCollectionsFile) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), Variant::Long(5), "five"), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Double(2.5), nullptr, "half"), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Boolean(true)), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Object(ItemObject::Make(S("contents")).Get()), "item"), S_OK);
  // A Byte array and a collection inside (kind 2, its value the bytes of its bag) are the
  // strings of their bytes; the records after them still load.
  using persist::testing::Byte;
  ASSERT_EQ(Add(c.Get(), persist::testing::Array(VT_UI1, {{3, 0}}, {Byte(0x41), Byte(0), Byte(0x42)}), "bytes"), S_OK);
  const ComPtr<_CKestrow> inner = NewKestrow();
  ASSERT_EQ(Add(inner.Get(), S("inside")), S_OK);
  ASSERT_EQ(Add(c.Get(), Variant::Object(inner.Get()), "nested"), S_OK);
  ASSERT_EQ(Add(c.Get(), S("after")), S_OK);
  ASSERT_EQ(Save(c.Get(), folder_.Path("general.kcol")), S_OK);
  const persist::testing::FileContents file = persist::testing::ReadFile(ReadBytes(folder_.Native("general.kcol")));
  ASSERT_EQ(file.items.size(), 7u);
  ASSERT_EQ(file.items[5].kind, persist::kKindObject);
  ASSERT_EQ(file.items[5].value.Type(), VT_ARRAY | VT_UI1);
  const SAFEARRAY* bag = file.items[5].value->parray;
  const Text bagText(static_cast<const OLECHAR*>(bag->pvData), bag->rgsabound[0].cElements / 2);

  const ComPtr<_CCollectionString> s = NewStrings();
  const ComPtr<_CKestrow> view = s.As<_CKestrow>();
  Bstr name(folder_.Path("general.kcol"));
  BSTR arg = name.Get();
  ASSERT_EQ(s->Load(&arg, VARIANT_TRUE), S_OK);
  ASSERT_EQ(Count(view.Get()), 7);
  const Variant nested = Item(view.Get(), 6);
  ASSERT_EQ(nested.Type(), VT_BSTR);
  EXPECT_TRUE(Bstr::View(nested->bstrVal) == bagText);
  Variant nestedKey = S("nested");
  ASSERT_EQ(view->Remove(nestedKey.Get()), S_OK);
  EXPECT_EQ(Dump(view.Get()), "5/[five]/,2.5/-/half,True/-/,contents/[item]/,A/[bytes]/,after/-/,");
  // Loaded again without ignoring duplicates: the keyed values replaced, the others appended.
  ASSERT_EQ(s->Load(&arg, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Count(view.Get()), 10);
  EXPECT_EQ(Show(Item(view.Get(), 1)), "5");
  EXPECT_EQ(Show(Item(view.Get(), 4)), "contents");
  EXPECT_TRUE(Bstr::View(Item(view.Get(), 9)->bstrVal) == bagText);
}

// Through dispatch, as a script calls them, with the optional arguments left out: no site, no
// overwriting, duplicates ignored.
TEST_F(PersistenceTest, SaveAndLoadThroughDispatch) {
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), S("v"), "k"), S_OK);
  // Calls a member late-bound, by name and with a single argument, and returns the error a script
  // would see.
  const auto call = [](IDispatch* d, const OLECHAR* member, Variant arg) {
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = 0;
    if (d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id) != S_OK) return E_FAIL;
    // One positional argument and no named ones. Optional parameters are left out by the count,
    // not passed as missing values, so their defaults are filled in on the other side.
    DISPPARAMS params{arg.Get(), nullptr, 1, 0};
    EXCEPINFO exception{};
    Variant result;
    const HRESULT hr =
        d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Out(), &exception, nullptr);
    // Invoke hands ownership of these strings to the caller. They are null when no exception was
    // raised, which SysFreeString accepts.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // Errors from the member arrive wrapped: Invoke returns DISP_E_EXCEPTION and the real code,
    // such as kFileExists, is in scode.
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
  };
  const Variant path = Variant::String(folder_.Path("dispatch.kcol"));
  ASSERT_EQ(call(c.Get(), OLESTR("Save"), path), S_OK);
  EXPECT_EQ(call(c.Get(), OLESTR("Save"), path), kFileExists);
  const ComPtr<_CKestrow> back = NewKestrow();
  ASSERT_EQ(call(back.Get(), OLESTR("Load"), path), S_OK);
  // The second load finds the key k already there and drops the record, since duplicates are
  // ignored by default. The dump therefore still shows one item.
  ASSERT_EQ(call(back.Get(), OLESTR("Load"), path), S_OK);
  EXPECT_EQ(Dump(back.Get()), "v/[k]/,");
  const ComPtr<_CCollectionString> s = NewStrings();
  ASSERT_EQ(call(s.Get(), OLESTR("Load"), path), S_OK);
  EXPECT_EQ(Dump(s.As<_CKestrow>().Get()), "v/[k]/,");
}

// Load changes a collection as Add and the assignments do: a For Each already running over it
// goes on with the items it started with, in its direction, and one started afterwards sees
// what was loaded.
TEST_F(PersistenceTest, LoadDuringALoopLeavesTheLoopItsItems) {
  folder_.Put("committed.kcol", std::vector<uint8_t>(std::begin(kSavedKcol), std::end(kSavedKcol)));
  const ComPtr<_CKestrow> c = NewKestrow();
  ASSERT_EQ(Add(c.Get(), S("a"), "before a"), S_OK);
  ASSERT_EQ(Add(c.Get(), S("b"), "before b"), S_OK);
  // Fetches one item at a time until Next returns something other than S_OK, which is how an
  // enumerator reports its end. It starts wherever the enumerator stands, so a loop already
  // advanced yields only the rest.
  auto walk = [](IEnumVARIANT* e) {
    std::string s;
    Variant v;
    while (e->Next(1, v.Out(), nullptr) == S_OK) s += Show(v) + ",";
    return s;
  };
  ComPtr<IEnumVARIANT> running, first;
  ASSERT_EQ(c->NewEnum(running.Out()), S_OK);
  // Two loops are opened before Load: this one is advanced past "a", the other has not started. A
  // loop that copied its items only at the first Next would differ between the two.
  ASSERT_EQ(c->NewEnum(first.Out()), S_OK);
  Variant v;
  ASSERT_EQ(first->Next(1, v.Out(), nullptr), S_OK);
  EXPECT_EQ(Show(v), "a");

  const ComPtr<SiteObject> site = SiteObject::Make();
  ASSERT_EQ(Load(c.Get(), folder_.Path("committed.kcol"), true, site.Get()), S_OK);
  // Makes sure that Load really added items; otherwise the loops would show the old ones for a
  // trivial reason.
  ASSERT_GT(Count(c.Get()), 2);
  EXPECT_EQ(walk(first.Get()), "b,");
  EXPECT_EQ(walk(running.Get()), "a,b,");
  ComPtr<IEnumVARIANT> after;
  ASSERT_EQ(c->NewEnum(after.Out()), S_OK);
  // The file sets EnumDirection too: the new loop goes its way, the running ones keep theirs.
  CollectionEnumDirection direction = colEnumDirForward;
  ASSERT_EQ(c->get_EnumDirection(&direction), S_OK);
  ASSERT_EQ(direction, colEnumDirBackward);
  std::string expected;
  // The expected text is built by position from the last item down to the first, independently of
  // an enumerator, because the file has set the direction to backward.
  for (LONG i = Count(c.Get()); i >= 1; --i) expected += Show(Item(c.Get(), i)) + ",";
  EXPECT_EQ(walk(after.Get()), expected);
  // A loop started before Load and reset after it starts again over the items it began with.
  ASSERT_EQ(running->Reset(), S_OK);
  EXPECT_EQ(walk(running.Get()), "a,b,");
}

}  // namespace
}  // namespace kestrow::api
