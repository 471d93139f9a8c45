#include "persist/byte_io.h"

#include <algorithm>

#include "persist/format.h"

namespace kestrow::persist {

namespace {
constexpr size_t kPiece = 256 * 1024;
}

void ByteSink::WriteSlow(const uint8_t* data, size_t n) {
  while (n > 0) {
    if (pos_ == end_) MakeRoom(std::min(n, kPiece));
    const size_t k = std::min(n, static_cast<size_t>(end_ - pos_));
    std::memcpy(pos_, data, k);
    pos_ += k;
    data += k;
    n -= k;
  }
}

MemorySink::MemorySink(std::vector<uint8_t>& bytes) : bytes_(bytes) {
  begin_ = pos_ = end_ = bytes_.data() + bytes_.size();
  drained_ = 0;
}

MemorySink::~MemorySink() { Flush(); }

void MemorySink::Flush() {
  const size_t used = static_cast<size_t>(pos_ - bytes_.data());
  const size_t start = static_cast<size_t>(begin_ - bytes_.data());
  bytes_.resize(used);
  begin_ = bytes_.data() + start;
  pos_ = end_ = bytes_.data() + used;
}

void MemorySink::Clear() noexcept {
  drained_ = Offset();
  bytes_.clear();
  begin_ = pos_ = end_ = bytes_.data();
}

void MemorySink::MakeRoom(size_t n) {
  const size_t start = static_cast<size_t>(begin_ - bytes_.data());
  const size_t used = static_cast<size_t>(pos_ - bytes_.data());
  if (n > bytes_.max_size() - used) throw std::bad_alloc();
  // Room in proportion to what this sink wrote, so that many short sinks on one long vector
  // cost no more than one; the vector's own growth keeps appending amortised.
  const size_t written = used - start;
  bytes_.resize(used + std::max({n, written, size_t{256}}));
  begin_ = bytes_.data() + start;
  pos_ = bytes_.data() + used;
  end_ = bytes_.data() + bytes_.size();
}

FileSink::FileSink(host::ReplacementFile& file) : file_(file), buffer_(kPiece) {
  begin_ = pos_ = buffer_.data();
  end_ = begin_ + buffer_.size();
}

void FileSink::Flush() {
  const size_t used = static_cast<size_t>(pos_ - begin_);
  if (used != 0) file_.Write(begin_, used);
  drained_ += used;
  pos_ = begin_;
}

void FileSink::MakeRoom(size_t n) {
  Flush();
  if (n > buffer_.size()) {
    buffer_.resize(n);
    begin_ = pos_ = buffer_.data();
    end_ = begin_ + buffer_.size();
  }
}

MemorySource::MemorySource(std::span<const uint8_t> bytes, uint64_t base) : ByteSource(base + bytes.size()) {
  base_ = base;
  begin_ = pos_ = bytes.data();
  end_ = bytes.data() + bytes.size();
}

FileSource::FileSource(host::InputFile& file) : ByteSource(file.Size()), file_(file) {
  begin_ = pos_ = end_ = buffer_.data();
}

const uint8_t* FileSource::TakeSlow(size_t n) {
  if (n > Remaining()) return nullptr;
  // Keep what is left of the buffer, then fill it up to its size, the field's, or the file's end.
  const size_t kept = static_cast<size_t>(end_ - pos_);
  const uint64_t offset = Offset();
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kPiece), Remaining()));
  if (buffer_.size() < want) {
    std::vector<uint8_t> bigger(want);
    if (kept != 0) std::memcpy(bigger.data(), pos_, kept);
    buffer_.swap(bigger);
  } else if (kept != 0) {
    std::memmove(buffer_.data(), pos_, kept);
  }
  size_t have = kept;
  while (have < want) {
    const size_t r = file_.Read(buffer_.data() + have, want - have);
    if (r == 0) break;
    have += r;
  }
  begin_ = pos_ = buffer_.data();
  end_ = begin_ + have;
  base_ = offset;
  if (have < n) {
    // The file ended before its size said: nothing more is there.
    size_ = offset + have;
    return nullptr;
  }
  pos_ += n;
  return begin_;
}

}  // namespace kestrow::persist
