#include "host/file.h"

#include "host/error.h"

namespace kestrow::host {

namespace {
struct FileFault {
  int failAt = 0;  // the call that fails, counted from 1; 0: none
  int calls = 0;
  int32_t number = 0;
};
thread_local FileFault tlsFault;
}  // namespace

namespace testing {

void FailFileCall(int k, int32_t number) {
  tlsFault.failAt = k;
  tlsFault.calls = 0;
  tlsFault.number = number;
}

int FileCallCount() noexcept { return tlsFault.calls; }

}  // namespace testing

namespace internal {

void CountFileCall() {
  ++tlsFault.calls;
  if (tlsFault.failAt != 0 && tlsFault.calls == tlsFault.failAt) RaiseFileError(tlsFault.number);
}

void RaiseFileError(int32_t number) { Raise(number, TextView(), StandardDescription(number)); }

}  // namespace internal

std::vector<uint8_t> ReadWholeFile(TextView path) {
  InputFile file(path);
  std::vector<uint8_t> bytes;
  // The size is a hint only: the file may change while it is read.
  const uint64_t hint = file.Size();
  bytes.resize(hint < (uint64_t{1} << 30) ? static_cast<size_t>(hint) + 1 : size_t{1} << 20);
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const size_t n = file.Read(bytes.data() + used, bytes.size() - used);
    if (n == 0) break;
    used += n;
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace kestrow::host
