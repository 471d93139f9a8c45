// Buffered byte sinks and sources: records are written and read through a buffer, so that no
// field costs a call of the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "host/file.h"

namespace kestrow::persist {

// Where records are written. Small writes go into a buffer; a subclass drains it.
class ByteSink {
 public:
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  void Write(const void* data, size_t n) {
    if (static_cast<size_t>(end_ - pos_) >= n) {
      if (n != 0) std::memcpy(pos_, data, n);
      pos_ += n;
      return;
    }
    WriteSlow(static_cast<const uint8_t*>(data), n);
  }
  // Room for n bytes written in place; Advance(k) then keeps the first k of them.
  uint8_t* Reserve(size_t n) {
    if (static_cast<size_t>(end_ - pos_) < n) MakeRoom(n);
    return pos_;
  }
  void Advance(size_t n) noexcept { pos_ += n; }
  // Bytes written so far.
  uint64_t Offset() const noexcept { return drained_ + static_cast<uint64_t>(pos_ - begin_); }
  // Hands everything buffered on.
  virtual void Flush() = 0;

 protected:
  ByteSink() = default;
  // Leaves room for at least n bytes at pos_.
  virtual void MakeRoom(size_t n) = 0;

  uint8_t* begin_ = nullptr;
  uint8_t* pos_ = nullptr;
  uint8_t* end_ = nullptr;
  uint64_t drained_ = 0;  // bytes handed on before begin_

 private:
  void WriteSlow(const uint8_t* data, size_t n);
};

// Appends to a byte vector that the caller owns.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::vector<uint8_t>& bytes);
  ~MemorySink() override;
  // Trims the vector to what was written.
  void Flush() override;
  // Empties the vector, for a sink whose bytes are taken in pieces; offsets go on counting.
  void Clear() noexcept;

 private:
  void MakeRoom(size_t n) override;
  std::vector<uint8_t>& bytes_;
};

// Writes into a replacement file in pieces of 256 KiB.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(host::ReplacementFile& file);
  void Flush() override;
  // Flushes, then commits the file: it takes the target's place.
  void Commit() {
    Flush();
    file_.Commit();
  }

 private:
  void MakeRoom(size_t n) override;
  host::ReplacementFile& file_;
  std::vector<uint8_t> buffer_;
};

// Where records are read from; knows its size, so that every count can be checked against the
// bytes that remain.
class ByteSource {
 public:
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  uint64_t Offset() const noexcept { return base_ + static_cast<uint64_t>(pos_ - begin_); }
  uint64_t Size() const noexcept { return size_; }
  uint64_t Remaining() const noexcept { return size_ - Offset(); }
  // The next n bytes, contiguous and valid until the next call; nullptr, consuming nothing, when
  // fewer remain.
  const uint8_t* Take(size_t n) {
    if (static_cast<size_t>(end_ - pos_) >= n) {
      const uint8_t* p = pos_;
      pos_ += n;
      return p;
    }
    return TakeSlow(n);
  }
  // The bytes that can be taken without reading more, and taking n of them.
  std::span<const uint8_t> Buffered() const noexcept { return {pos_, static_cast<size_t>(end_ - pos_)}; }
  void Skip(size_t n) noexcept { pos_ += n; }

 protected:
  explicit ByteSource(uint64_t size) : size_(size) {}
  virtual const uint8_t* TakeSlow(size_t n) = 0;

  const uint8_t* begin_ = nullptr;
  const uint8_t* pos_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t base_ = 0;  // offset of begin_
  uint64_t size_;
};

// Bytes in memory that outlive the source; base: the offset of their first byte in the whole
// that they come from.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes, uint64_t base = 0);

 private:
  const uint8_t* TakeSlow(size_t) override { return nullptr; }
};

// An input file, read in pieces of 256 KiB (more when one field needs more). Its size is the
// size at opening: a file that shrinks meanwhile ends early, one that grows is read no further.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(host::InputFile& file);

 private:
  const uint8_t* TakeSlow(size_t n) override;
  host::InputFile& file_;
  std::vector<uint8_t> buffer_;
};

}  // namespace kestrow::persist
