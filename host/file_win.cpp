// The file service on Windows: wide paths; after FlushFileBuffers, ReplaceFileW in the place of
// a file that exists (it keeps that file's attributes and security), MoveFileExW for a new one.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <utility>

#include "host/error.h"
#include "host/file.h"

namespace kestrow::host {

namespace {

using internal::CountFileCall;
using internal::RaiseFileError;

// Not constexpr, because a reinterpret_cast is not allowed in a constant expression.
const intptr_t kNoHandle = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

HANDLE Handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Windows reports a missing file and a missing folder with different codes, so no look at the
// folder is needed here. A file that another process holds open in a conflicting way counts as
// permission denied, 70.
int32_t NumberOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kErrFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return kErrPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return kErrPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kErrDiskFull;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kErrFileExists;
    default:
      return kErrPathFileAccess;
  }
}

// Call directly after the failed call, since another API call may replace the thread's last error.
[[noreturn]] void RaiseLastError() { RaiseFileError(NumberOf(GetLastError())); }

DWORD Attributes(const Text& path) { return GetFileAttributesW(path.c_str()); }

bool IsFolder(DWORD attributes) {
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit among them, so a missing path
  // would pass for a folder without the first test.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Text TemporaryName(const Text& target, unsigned attempt) {
  static std::atomic<uint64_t> counter{0};
  // The tick count advances in steps of several milliseconds, so names made in quick succession
  // depend on the counter to differ. CREATE_NEW catches those that still coincide.
  std::mt19937_64 random(GetTickCount64() ^ (counter.fetch_add(1) << 20) ^
                         (static_cast<uint64_t>(GetCurrentProcessId()) << 40) ^ attempt);
  wchar_t suffix[32];
  // The suffix takes 13 characters and a terminator, well within the 32 of the buffer.
  std::swprintf(suffix, 32, L".%08x.tmp", static_cast<unsigned>(random() & 0xFFFFFFFFu));
  return target + suffix;
}

// The file that a symbolic link (or another reparse point) resolves to, when it resolves to one;
// the path itself otherwise.
Text LinkTarget(const Text& path, DWORD attributes) {
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  Text resolved(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  if (n >= resolved.size()) {
    resolved.resize(n);
    n = GetFinalPathNameByHandleW(h, resolved.data(), static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= resolved.size()) return path;
  resolved.resize(n);
  return resolved;
}

// A name beside target that no file has.
Text UnusedName(const Text& target) {
  for (unsigned attempt = 0;; ++attempt) {
    Text name = TemporaryName(target, attempt);
    if (Attributes(name) == INVALID_FILE_ATTRIBUTES || attempt >= 100) return name;
  }
}

}  // namespace

bool FileExists(TextView path) noexcept {
  try {
    return !path.empty() && Attributes(Text(path)) != INVALID_FILE_ATTRIBUTES;
  } catch (...) {
    return false;
  }
}

InputFile::InputFile(TextView path) : handle_(kNoHandle) {
  const Text native(path);
  if (native.empty()) RaiseFileError(kErrPathFileAccess);
  CountFileCall();
  // Other readers are admitted but no writers: while this handle is open the file cannot be opened
  // for writing, and a file already open for writing fails here with a sharing violation, raised
  // as 70.
  HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved before Attributes makes another API call. Opening a folder this way fails with access
    // denied, which would read as 70, so the folder is recognised separately and gives 75.
    const DWORD error = GetLastError();
    if (IsFolder(Attributes(native))) RaiseFileError(kErrPathFileAccess);
    RaiseFileError(NumberOf(error));
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) RaiseLastError();
  size_ = size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
}

size_t InputFile::Read(void* buffer, size_t n) {
  if (n == 0) return 0;
  CountFileCall();
  DWORD read = 0;
  // ReadFile counts in 32 bits, so one call asks for at most 1 GiB; the loop in ReadWholeFile goes
  // on until it gets 0.
  const DWORD chunk = n > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(n);
  if (!ReadFile(Handle(handle_), buffer, chunk, &read, nullptr)) RaiseLastError();
  return read;
}

ReplacementFile::ReplacementFile(TextView target, bool replaceExisting)
    : target_(target), handle_(kNoHandle), replaceExisting_(replaceExisting) {
  if (target_.empty() || target_.back() == L'\\' || target_.back() == L'/') RaiseFileError(kErrPathFileAccess);
  // A link stays a link: the file it points to is the one replaced.
  target_ = LinkTarget(target_, Attributes(target_));
  const DWORD attributes = Attributes(target_);
  exists_ = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists_) {
    if (!replaceExisting) RaiseFileError(kErrFileExists);
    if (IsFolder(attributes)) RaiseFileError(kErrPathFileAccess);
    if (attributes & FILE_ATTRIBUTE_READONLY) RaiseFileError(kErrPermissionDenied);
  }
  for (unsigned attempt = 0;; ++attempt) {
    Text name = TemporaryName(target_, attempt);
    CountFileCall();
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(h);
      temporary_ = std::move(name);
      return;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100) {
      RaiseFileError(NumberOf(error));
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) Discard();
}

void ReplacementFile::Discard() noexcept {
  // The handle is closed before the deletion because the file was opened without sharing, and
  // DeleteFileW would fail while it is open.
  if (handle_ != kNoHandle) CloseHandle(Handle(handle_));
  handle_ = kNoHandle;
  if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
}

void ReplacementFile::Write(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    CountFileCall();
    // WriteFile also counts in 32 bits: 2.5 GiB go out as 1, 1 and 0.5 GiB if each call writes all
    // it is given.
    const DWORD chunk = n > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!WriteFile(Handle(handle_), p, chunk, &written, nullptr)) RaiseLastError();
    // A call that succeeds without writing anything would repeat forever, so it is raised as a
    // full disk.
    if (written == 0) RaiseFileError(kErrDiskFull);
    p += written;
    n -= written;
  }
}

void ReplacementFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  CountFileCall();
  if (!SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN)) RaiseLastError();
  Write(data, n);
  at.QuadPart = 0;
  CountFileCall();
  if (!SetFilePointerEx(Handle(handle_), at, nullptr, FILE_END)) RaiseLastError();
}

void ReplacementFile::Commit() {
  CountFileCall();
  if (!FlushFileBuffers(Handle(handle_))) RaiseLastError();
  CountFileCall();
  if (!CloseHandle(Handle(handle_))) {
    handle_ = kNoHandle;
    RaiseLastError();
  }
  handle_ = kNoHandle;
  CountFileCall();
  if (exists_ && replaceExisting_ && Replace()) return;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting_ ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temporary_.c_str(), target_.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (IsFolder(Attributes(target_))) RaiseFileError(kErrPathFileAccess);
    RaiseFileError(NumberOf(error));
  }
  committed_ = true;
}

bool ReplacementFile::Replace() {
  // The previous file goes under a backup name first, so that it survives whatever step of the
  // replacement fails; it is removed once the new file is in place.
  const Text backup = UnusedName(target_);
  // ReplaceFileW merges the previous file's attributes into the new one; given to the new file
  // first as well, they stay where a system's ReplaceFileW does not merge them.
  const DWORD previous = Attributes(target_);
  const DWORD kept = previous == INVALID_FILE_ATTRIBUTES
                         ? 0
                         : previous & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (kept != 0) SetFileAttributesW(temporary_.c_str(), kept);
  if (ReplaceFileW(target_.c_str(), temporary_.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
    committed_ = true;
    DeleteFileW(backup.c_str());
    return true;
  }
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      // The previous file went meanwhile: the new one takes a free place.
      if (Attributes(target_) == INVALID_FILE_ATTRIBUTES) return false;
      break;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The previous file is under the backup name and the new one under its own: the previous
      // one goes back.
      MoveFileExW(backup.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
      break;
    default:
      break;
  }
  if (IsFolder(Attributes(target_))) RaiseFileError(kErrPathFileAccess);
  RaiseFileError(NumberOf(error));
}

}  // namespace kestrow::host
