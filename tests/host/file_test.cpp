/*
 * Checks reading files and replacing them through a temporary file that takes the target's place
 * on Commit. Most tests work in a TempFolder, go through WriteReplacing or ReadWholeFile, and then
 * compare both the content and the list of names, so that a temporary file left behind is noticed.
 * Failures are compared by host error number through NumberOf. FailFileCall makes a chosen file
 * call fail; the setting outlives the call it hits, so tests reset it before they go on.
 */
#include "host/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/error.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrow::host {
namespace {

namespace fs = std::filesystem;
using ::kestrow::testing::TempFolder;
using ::testing::ElementsAre;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Runs f and gives the number of the Error it throws, or 0 if it throws nothing. On the way it
// checks that the error carries the standard text for its number, so the failure tests need not do
// so. Other exceptions pass through and fail the test.
int32_t NumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    EXPECT_EQ(e.Description(), StandardDescription(e.Number()));
    return e.Number();
  }
  return 0;
}

void WriteReplacing(TextView target, const std::string& content, bool replace = true) {
  ReplacementFile file(target, replace);
  // In pieces, so that a fault can hit a write in the middle.
  for (size_t at = 0; at < content.size(); at += 3)
    file.Write(content.data() + at, std::min<size_t>(3, content.size() - at));
  // Until this call the target is untouched. If a write throws first, the destructor of file
  // removes the temporary file.
  file.Commit();
}

TEST(File, ExistsForFilesAndFoldersOnly) {
  TempFolder folder;
  folder.Put("a.bin", "x");
  EXPECT_TRUE(FileExists(folder.Path("a.bin")));
  EXPECT_TRUE(FileExists(folder.Path("")));
  EXPECT_FALSE(FileExists(folder.Path("missing.bin")));
  EXPECT_FALSE(FileExists(folder.Path("missing/a.bin")));
  // An empty path is simply not there; asking about it raises nothing.
  EXPECT_FALSE(FileExists(Text()));
}

TEST(File, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempFolder folder;
  const Text target = folder.Path("items.kcol");
  // The first call creates the target and the second one replaces it.
  WriteReplacing(target, "first version");
  EXPECT_EQ(ReadWholeFile(target), Bytes("first version"));
  WriteReplacing(target, "second");
  EXPECT_EQ(ReadWholeFile(target), Bytes("second"));
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol"));

  // Not committed: the temporary file goes, the target stays.
  {
    // The inner block ends the object's life without a Commit, so its destructor has to do the
    // tidying that is checked after it.
    ReplacementFile file(target, true);
    file.Write("third", 5);
    EXPECT_TRUE(FileExists(file.TemporaryPath()));
  }
  EXPECT_EQ(ReadWholeFile(target), Bytes("second"));
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol"));
}

TEST(File, NamesOutsideAscii) {
  TempFolder folder;
  // The name is "été 中" as UTF-8 bytes. Windows code page 1252 has no 中, so the name would not
  // survive a trip through that code page.
  const Text target = folder.Path("\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD.kcol");
  WriteReplacing(target, "abc");
  EXPECT_TRUE(FileExists(target));
  EXPECT_EQ(ReadWholeFile(target), Bytes("abc"));
}

TEST(File, AnExistingTargetIsKeptUnlessReplacing) {
  TempFolder folder;
  folder.Put("items.kcol", "old");
  const Text target = folder.Path("items.kcol");
  // The constructor already refuses, before anything is written, and leaves no temporary file.
  EXPECT_EQ(NumberOf([&] { ReplacementFile file(target, false); }), kErrFileExists);
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol"));

  // The target appears while the file is written: still not replaced.
  const Text other = folder.Path("late.kcol");
  EXPECT_EQ(NumberOf([&] {
              ReplacementFile file(other, false);
              file.Write("mine", 4);
              // The target comes into being after the constructor looked for it, so Commit has to
              // refuse by itself and not rely on that earlier answer.
              folder.Put("late.kcol", "theirs");
              file.Commit();
            }),
            kErrFileExists);
  EXPECT_EQ(ReadWholeFile(other), Bytes("theirs"));
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol", "late.kcol"));
}

TEST(File, FailuresLeaveTheTargetAsItWas) {
  TempFolder folder;
  folder.Put("readonly.kcol", "kept");
  folder.MakeReadOnly("readonly.kcol");
  fs::create_directory(folder.Native("folder.kcol"));
  struct Case {
    const char* name;
    int32_t number;
  };
  // On POSIX a rename needs write permission on the folder and not on the file it replaces, so the
  // read-only file stays only if its own permission is looked at. The two folder cases must fail
  // with and without the trailing slash.
  const Case cases[] = {
      {"missing/items.kcol", kErrPathNotFound},
      {"readonly.kcol", kErrPermissionDenied},
      {"folder.kcol", kErrPathFileAccess},
      {"folder.kcol/", kErrPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NumberOf([&] { WriteReplacing(folder.Path(c.name), "new"); }), c.number);
    EXPECT_THAT(folder.Names(), ElementsAre("folder.kcol", "readonly.kcol"));
  }
  EXPECT_EQ(ReadWholeFile(folder.Path("readonly.kcol")), Bytes("kept"));
  EXPECT_TRUE(fs::is_empty(folder.Native("folder.kcol")));
}

TEST(File, AFailureAtAnyCallLeavesThePreviousFileAndNoTemporaryFile) {
  TempFolder folder;
  const Text target = folder.Path("items.kcol");
  WriteReplacing(target, "previous");
  int failures = 0;
  // Each round makes a later call fail, until k lies beyond the last call and the write succeeds.
  // With nine calls that is k = 10. The limit of 100 only stops a loop that would never succeed.
  for (int k = 1; k < 100; ++k) {
    testing::FailFileCall(k, kErrDiskFull);
    const int32_t number = NumberOf([&] { WriteReplacing(target, "the new content"); });
    // Reset before the checks, because ReadWholeFile makes file calls of its own that could be
    // hit.
    testing::FailFileCall(0, 0);
    if (number == 0) break;
    ++failures;
    EXPECT_EQ(number, kErrDiskFull) << "call " << k;
    EXPECT_EQ(ReadWholeFile(target), Bytes("previous")) << "call " << k;
    EXPECT_THAT(folder.Names(), ElementsAre("items.kcol")) << "call " << k;
  }
  // Create, five writes, flush, close, replace.
  EXPECT_EQ(failures, 9);
  EXPECT_EQ(ReadWholeFile(target), Bytes("the new content"));
}

#ifndef _WIN32
// Follows links and drops the file type, leaving the permission bits and the set-id and sticky
// bits.
mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(File, ALinkStaysALinkAndItsTargetIsReplaced) {
  TempFolder folder;
  fs::create_directory(folder.Native("data"));
  folder.Put("data/items.kcol", "old");
  // A chain: a relative link to a link in another folder, which points on to the file.
  fs::create_symlink("items.kcol", folder.Native("data/current.kcol"));
  // A relative link is read from the folder it lies in. So link.kcol leads to data/current.kcol,
  // whose "items.kcol" means data/items.kcol and not a file beside link.kcol.
  fs::create_symlink("data/current.kcol", folder.Native("link.kcol"));
  // A link that points nowhere yet.
  fs::create_symlink("data/new.kcol", folder.Native("dangling.kcol"));

  WriteReplacing(folder.Path("link.kcol"), "new");
  // Not replacing is no obstacle here: the link exists, but the file it names does not.
  WriteReplacing(folder.Path("dangling.kcol"), "created", false);
  for (const char* link : {"link.kcol", "data/current.kcol", "dangling.kcol"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(fs::is_symlink(folder.Native(link)));
  }
  EXPECT_EQ(ReadWholeFile(folder.Path("data/items.kcol")), Bytes("new"));
  EXPECT_EQ(ReadWholeFile(folder.Path("data/new.kcol")), Bytes("created"));
  // The temporary files went beside the targets, and went.
  EXPECT_THAT(folder.Names(), ElementsAre("dangling.kcol", "data", "link.kcol"));
  std::vector<std::string> inData;
  for (const auto& entry : fs::directory_iterator(folder.Native("data"))) inData.push_back(entry.path().filename());
  // A directory iterator gives names in no fixed order.
  std::sort(inData.begin(), inData.end());
  EXPECT_THAT(inData, ElementsAre("current.kcol", "items.kcol", "new.kcol"));

  // A link to an existing file is an existing file.
  EXPECT_EQ(NumberOf([&] { ReplacementFile file(folder.Path("link.kcol"), false); }), kErrFileExists);
  // Links in a loop lead to no file.
  fs::create_symlink("loop2", folder.Native("loop1"));
  fs::create_symlink("loop1", folder.Native("loop2"));
  EXPECT_EQ(NumberOf([&] { WriteReplacing(folder.Path("loop1"), "x"); }), kErrPathFileAccess);
  EXPECT_TRUE(fs::is_symlink(folder.Native("loop1")));
}

TEST(File, TheReplacementKeepsThePermissionBits) {
  TempFolder folder;
  // With the common umask 022 a new file would get 0644, which is none of these, so a match means
  // that the bits were carried over.
  for (const mode_t mode : {0600, 0640, 0604, 0755}) {
    SCOPED_TRACE(mode);
    folder.Put("items.kcol", "old");
    ASSERT_EQ(::chmod(folder.Native("items.kcol").c_str(), mode), 0);
    WriteReplacing(folder.Path("items.kcol"), "new");
    EXPECT_EQ(ModeOf(folder.Native("items.kcol")), mode);
    EXPECT_EQ(ReadWholeFile(folder.Path("items.kcol")), Bytes("new"));
  }
  // Through a link, the target's bits; a new file has the default ones.
  ASSERT_EQ(::chmod(folder.Native("items.kcol").c_str(), 0600), 0);
  fs::create_symlink("items.kcol", folder.Native("link.kcol"));
  WriteReplacing(folder.Path("link.kcol"), "newer");
  EXPECT_EQ(ModeOf(folder.Native("items.kcol")), 0600u);
  // The owner and the group too, where this process may give them.
  if (::geteuid() == 0) {
    // Only root may give a file away, hence the condition. Giving the file a new owner must not
    // loosen its 0600 bits either.
    ASSERT_EQ(::chown(folder.Native("items.kcol").c_str(), 1, 1), 0);
    WriteReplacing(folder.Path("items.kcol"), "owned");
    struct stat st;
    ASSERT_EQ(::stat(folder.Native("items.kcol").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_gid, 1u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // The mask can be read only by setting it, so it is set to some value and put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  WriteReplacing(folder.Path("fresh.kcol"), "x");
  EXPECT_EQ(ModeOf(folder.Native("fresh.kcol")), 0666u & ~mask);
}
#else
TEST(File, TheReplacementKeepsTheAttributes) {
  TempFolder folder;
  folder.Put("items.kcol", "old");
  const Text target = folder.Path("items.kcol");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // A file system may accept the attribute without storing it, so it is read back before anything
  // is expected of the replacement.
  if ((GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0)
    GTEST_SKIP() << "the file system keeps no hidden attribute";
  WriteReplacing(target, "new");
  EXPECT_EQ(ReadWholeFile(target), Bytes("new"));
  // Only the hidden bit is checked. Windows sets the archive bit on written files by itself, so it
  // would prove nothing.
  EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_THAT(folder.Names(), ElementsAre("items.kcol"));
}
#endif

TEST(File, ReadingFailures) {
  TempFolder folder;
  fs::create_directory(folder.Native("sub"));
  EXPECT_EQ(NumberOf([&] { InputFile file(folder.Path("missing.kcol")); }), kErrFileNotFound);
  EXPECT_EQ(NumberOf([&] { InputFile file(folder.Path("missing/a.kcol")); }), kErrPathNotFound);
  EXPECT_EQ(NumberOf([&] { InputFile file(folder.Path("sub")); }), kErrPathFileAccess);
  // Braces, because with parentheses the line would declare a function and open nothing.
  EXPECT_EQ(NumberOf([&] { InputFile file{Text()}; }), kErrPathFileAccess);

  folder.Put("a.kcol", "abcdef");
  // A failure after the first call has to come out as an Error and not as a shorter result.
  testing::FailFileCall(2, kErrPathFileAccess);
  EXPECT_EQ(NumberOf([&] { ReadWholeFile(folder.Path("a.kcol")); }), kErrPathFileAccess);
  testing::FailFileCall(0, 0);
}

TEST(File, ReadsInPieces) {
  TempFolder folder;
  // 100000 is no multiple of the 4096-byte buffer: 24 full reads take 98304 bytes and leave 1696,
  // so the last piece is a short one.
  std::string content(100000, '\0');
  // Steps of 7 pass through all 256 byte values, zero and line ends included, so a text-mode
  // conversion would change the content.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  folder.Put("big.bin", content);
  InputFile file(folder.Path("big.bin"));
  EXPECT_EQ(file.Size(), content.size());
  std::string read;
  char buffer[4096];
  while (size_t n = file.Read(buffer, sizeof buffer)) read.append(buffer, n);
  EXPECT_EQ(read, content);
  EXPECT_EQ(ReadWholeFile(folder.Path("big.bin")), Bytes(content));
  // An empty file gives an empty result and no error.
  folder.Put("empty.bin", "");
  EXPECT_TRUE(ReadWholeFile(folder.Path("empty.bin")).empty());
}

}  // namespace
}  // namespace kestrow::host
