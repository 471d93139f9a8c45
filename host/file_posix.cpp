// The file service on POSIX systems: UTF-8 paths, rename after fsync.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "host/error.h"
#include "host/file.h"

namespace kestrow::host {

namespace {

using internal::CountFileCall;
using internal::RaiseFileError;

// 0 is a valid descriptor, so -1 marks the state in which there is nothing to close.
constexpr intptr_t kNoHandle = -1;

std::string Native(TextView path) { return ToUtf8(path); }

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".", so the result can be passed to
  // stat or open as it stands.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host's number for a failed call. ENOENT is a missing file when the folder is there.
int32_t NumberOf(int error, const std::string& path, bool creating) {
  switch (error) {
    case ENOENT:
      // open reports ENOENT for a missing file and for a missing folder alike, so the folder is
      // looked up to choose between 53 and 76. When creating, the file's own absence is no error,
      // which leaves the folder: 76.
      return !creating && IsFolder(FolderOf(path)) ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EEXIST:
      return kErrFileExists;
    default:
      return kErrPathFileAccess;
  }
}

[[noreturn]] void RaiseErrno(const std::string& path, bool creating) {
  // errno is copied into the argument before NumberOf runs, whose stat call may change it. Call
  // this directly after the failed call.
  RaiseFileError(NumberOf(errno, path, creating));
}

// A name in the target's folder that no one else uses, from a counter and the clock.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  // The counter tells apart names made by one process within the same clock tick, and the process
  // id separates processes. Two names can still coincide; O_EXCL at the open settles that.
  static std::atomic<uint64_t> counter{0};
  std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (counter.fetch_add(1) << 20) ^ (static_cast<uint64_t>(::getpid()) << 40) ^ attempt);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random() & 0xFFFFFFFFu));
  // Appending to the full target path keeps the temporary file in the same folder, and rename
  // needs both names on one file system.
  return target + suffix;
}

// The file that a path names once its symbolic links are followed: the path itself when it is
// no link, the last link's target otherwise, whether or not that exists (a link that points
// nowhere names the file that writing through it creates). Relative targets are taken from
// the link's folder, as the system takes them.
std::string LinkTarget(const std::string& path) {
  std::string resolved = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return resolved;
    // As many links in a row as the system follows in a path.
    if (hops >= 40) RaiseFileError(kErrPathFileAccess);
    std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX, '\0');
    const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
    if (n < 0) RaiseErrno(resolved, false);
    // A link that grew meanwhile: read it again.
    if (static_cast<size_t>(n) >= target.size()) continue;
    target.resize(static_cast<size_t>(n));
    if (target.empty()) RaiseFileError(kErrPathNotFound);
    if (target.front() == '/') {
      resolved = std::move(target);
    } else {
      std::string next = FolderOf(resolved);
      next += '/';
      next += target;
      resolved = std::move(next);
    }
  }
}

}  // namespace

// Any failure of stat counts as absent, including a folder on the way that may not be searched.
bool FileExists(TextView path) noexcept {
  try {
    struct stat st;
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0;
  } catch (...) {
    return false;
  }
}

InputFile::InputFile(TextView path) : handle_(kNoHandle) {
  const std::string native = Native(path);
  if (native.empty()) RaiseFileError(kErrPathFileAccess);
  CountFileCall();
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrno(native, false);
  handle_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason is saved first. The descriptor is closed by hand
    // because the destructor does not run when a constructor throws.
    const int error = errno;
    ::close(fd);
    handle_ = kNoHandle;
    RaiseFileError(NumberOf(error, native, false));
  }
  // Opening a folder for reading succeeds on POSIX, so it has to be refused here. Testing the open
  // descriptor examines the very object that was opened.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    handle_ = kNoHandle;
    RaiseFileError(kErrPathFileAccess);
  }
  size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) ::close(Fd(handle_));
}

size_t InputFile::Read(void* buffer, size_t n) {
  if (n == 0) return 0;
  for (;;) {
    CountFileCall();
    const ssize_t r = ::read(Fd(handle_), buffer, n);
    if (r >= 0) return static_cast<size_t>(r);
    // A read interrupted by a signal is repeated, and the repeat counts as another call for fault
    // injection. No path is kept after opening, hence the empty one.
    if (errno != EINTR) RaiseFileError(errno == EISDIR ? kErrPathFileAccess : NumberOf(errno, "", false));
  }
}

ReplacementFile::ReplacementFile(TextView target, bool replaceExisting)
    : target_(target), handle_(kNoHandle), replaceExisting_(replaceExisting) {
  const std::string given = Native(target);
  if (given.empty() || given.back() == '/') RaiseFileError(kErrPathFileAccess);
  // A link stays a link: the file it points to is the one replaced.
  const std::string native = LinkTarget(given);
  target_ = FromUtf8(native);
  struct stat st;
  const bool exists = ::stat(native.c_str(), &st) == 0;
  if (exists) {
    if (!replaceExisting) RaiseFileError(kErrFileExists);
    if (S_ISDIR(st.st_mode)) RaiseFileError(kErrPathFileAccess);
    // A file without write permission is not replaced, whoever asks (the folder's permission
    // alone would let rename do it).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseFileError(kErrPermissionDenied);
  }
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = TemporaryName(native, attempt);
    CountFileCall();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd >= 0) {
      handle_ = fd;
      temporary_ = FromUtf8(name);
      break;
    }
    if (errno != EEXIST || attempt >= 100) RaiseErrno(name, true);
  }
  if (!exists) return;
  // The replacement keeps the previous file's owner and group, as far as this process may give
  // them (a process may give its files a group it is in; only a privileged one another owner),
  // and its permission bits: a file that only its owner could read stays so. It is created
  // readable by the owner alone until then.
  struct stat mine;
  if (::fstat(Fd(handle_), &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
      ::fchown(Fd(handle_), st.st_uid, st.st_gid) != 0 && mine.st_gid != st.st_gid &&
      ::fchown(Fd(handle_), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Another group than the previous file's: its bits would grant that group's access to ours.
    st.st_mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  }
  if (::fchmod(Fd(handle_), st.st_mode & 07777) != 0) {
    const int error = errno;
    Discard();
    RaiseFileError(NumberOf(error, "", true));
  }
}

ReplacementFile::~ReplacementFile() {
  if (!committed_) Discard();
}

// Works from any state: a failed Commit may have closed the descriptor already, and then just the
// file is removed. Converting the path can throw, which must not leave a noexcept function.
void ReplacementFile::Discard() noexcept {
  if (handle_ != kNoHandle) ::close(Fd(handle_));
  handle_ = kNoHandle;
  if (!temporary_.empty()) {
    try {
      ::unlink(Native(temporary_).c_str());
    } catch (...) {
    }
  }
}

void ReplacementFile::Write(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    CountFileCall();
    const ssize_t w = ::write(Fd(handle_), p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(NumberOf(errno, "", true));
    }
    // write may take less than asked: of 10 bytes it may accept 6, and the next round offers the
    // remaining 4.
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void ReplacementFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    CountFileCall();
    const ssize_t w = ::pwrite(Fd(handle_), p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseFileError(NumberOf(errno, "", true));
    }
    p += w;
    offset += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
}

void ReplacementFile::Commit() {
  CountFileCall();
  // The content must reach the disk before the name changes; otherwise a crash could leave the
  // target's name on incomplete data.
  if (::fsync(Fd(handle_)) != 0) RaiseFileError(NumberOf(errno, "", true));
  CountFileCall();
  // The handle is given up before close reports its result, so Discard does not close the same
  // number again after a failure, when it may already belong to another file.
  const int fd = Fd(std::exchange(handle_, kNoHandle));
  if (::close(fd) != 0 && errno != EINTR) RaiseFileError(NumberOf(errno, "", true));
  const std::string from = Native(temporary_);
  const std::string to = Native(target_);
  CountFileCall();
  if (replaceExisting_) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      RaiseFileError(errno == EISDIR ? kErrPathFileAccess : NumberOf(errno, to, true));
    }
  } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL and ENOSYS mean that the flag or the call is not supported, and lead to the hard
    // link. Other errors are final; EEXIST, a target that appeared meanwhile, gives 58.
    if (errno != EINVAL && errno != ENOSYS) RaiseFileError(NumberOf(errno, to, true));
    // A file system without the flag: a hard link fails as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) RaiseFileError(NumberOf(errno, to, true));
    ::unlink(from.c_str());
  }
  // From here on the destructor leaves the files alone, and a failure to sync the folder is not
  // reported.
  committed_ = true;
  // The new name is durable once the folder is; the file is in place whatever this returns.
  const int folder = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace kestrow::host
