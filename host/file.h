// Files of the host: the existence test, reading a file whole or in pieces, and writing a file
// that takes the place of its target in one step. Paths are UTF-16 text: wide calls on Windows,
// UTF-8 elsewhere. Failures raise the host's file error numbers with their standard
// descriptions: 53 file not found, 58 file already exists, 61 disk full, 70 permission denied,
// 75 path/file access error, 76 path not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/text_types.h"

namespace kestrow::host {

// True when a file or a folder of that name exists. Never raises.
bool FileExists(TextView path) noexcept;

// A file open for reading.
class InputFile {
 public:
  // Raises 53 when there is no such file, 76 when its folder is missing, 75 for a folder and 70
  // when access is denied.
  explicit InputFile(TextView path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The size of the file when it was opened.
  uint64_t Size() const noexcept { return size_; }
  // Reads up to n bytes into buffer; fewer only at the end of the file, 0 there.
  size_t Read(void* buffer, size_t n);

 private:
  intptr_t handle_;
  uint64_t size_ = 0;
};

// The whole content of a file.
std::vector<uint8_t> ReadWholeFile(TextView path);

// Writes a new file under a temporary name in the target's folder; Commit flushes it to the disk
// and puts it in the target's place in one step. Until then the target is untouched, and a file
// that is not committed is removed when the object goes, whatever failed.
// A target that is a symbolic link stays one: the file it points to (through every link in a
// row, whether or not that file exists yet) is the one written, and the temporary file goes
// beside it. The new file keeps what the previous one had: its permission bits on POSIX systems
// (and its owner and group, as far as the process may give them), its attributes and security
// on Windows. A new target gets the defaults.
class ReplacementFile {
 public:
  // Raises 58 when the target exists and replaceExisting is false, 75 when the target is a
  // folder, 70 when it is read-only or the folder cannot be written, 76 when the folder is
  // missing.
  ReplacementFile(TextView target, bool replaceExisting);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // Writes all n bytes (61 when the disk is full).
  void Write(const void* data, size_t n);
  // Writes n bytes again at offset, within what was written; the next Write goes on at the end.
  void WriteAt(uint64_t offset, const void* data, size_t n);
  // Flushes, closes and replaces the target (58 when it appeared meanwhile and replaceExisting is
  // false). Call once.
  void Commit();

  const Text& TemporaryPath() const noexcept { return temporary_; }

 private:
  void Discard() noexcept;
#ifdef _WIN32
  // Puts the new file in the place of the one that exists; false when that went meanwhile.
  bool Replace();
  bool exists_ = false;
#endif

  Text target_;
  Text temporary_;
  intptr_t handle_;
  bool replaceExisting_;
  bool committed_ = false;
};

// Fault injection for tests, per thread: every operation of the file service that can fail
// (open, create, read, write, flush, close, replace) counts as one call.
namespace testing {
// From now on, the k-th call (1 for the next one) fails with the host error number; k = 0 turns
// the fault off. Resets the count.
void FailFileCall(int k, int32_t number);
// The calls made since the last FailFileCall.
int FileCallCount() noexcept;
}  // namespace testing

namespace internal {
// Counts one call of the file service; raises the injected error when it is the one to fail.
void CountFileCall();
// Raises a file error number with its standard description.
[[noreturn]] void RaiseFileError(int32_t number);
}  // namespace internal

}  // namespace kestrow::host
