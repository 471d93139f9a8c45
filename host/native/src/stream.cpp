// The memory stream stand-in: an IStream over a growing byte vector, as CreateStreamOnHGlobal
// makes one on Windows.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/memory_stream.h"

// Keeps a COM stream in a byte vector. CreateStreamOnHGlobal makes an empty one and hands its
// first reference to the caller; the last Release destroys it. Read, Write, Seek and CopyTo share
// one position, which may lie past the end of the bytes, so the readers clamp to what is left and
// Write fills the gap. Only the reference count is atomic, so callers must not use one stream from
// several threads at once. Failures, running out of memory among them, come back as HRESULTs.
#define KESTROW_DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// A const at namespace scope is private to its source file by default; EXTERN_C gives these
// definitions external linkage so that other sources can link to them.
KESTROW_DEFINE_GUID(IID_ISequentialStream, 0x0C733A30, 0x2A1C, 0x11CE, 0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D);
KESTROW_DEFINE_GUID(IID_IPersistStream, 0x00000109, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);

namespace {

constexpr uint64_t kMaxSize = kestrow::host::kMaxMemoryStreamSize;

class MemoryStream final : public IStream {
 public:
  MemoryStream() = default;
  MemoryStream(const std::vector<uint8_t>& bytes, uint64_t position) : bytes_(bytes), position_(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
      *object = static_cast<IStream*>(this);
      // The returned pointer carries a reference of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because refs_ no longer exists after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    // Cleared before any check, so a failed call reports zero bytes.
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
    // SetSize can leave the position past the end, where a plain subtraction would wrap to a huge
    // count.
    const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto n = static_cast<ULONG>(std::min<uint64_t>(cb, left));
    if (n != 0) std::memcpy(pv, bytes_.data() + position_, n);
    position_ += n;
    if (pcbRead != nullptr) *pcbRead = n;
    // A short read is a success with S_FALSE: at position 8 of 10 bytes, a request for 4 copies 2.
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    if (position_ + cb > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      // New bytes are zero. Writing 2 bytes at position 6 of a 4-byte stream makes it 8 long, with
      // bytes 4 and 5 zero. If the resize fails, position and contents stay as they were.
      if (position_ + cb > bytes_.size()) bytes_.resize(static_cast<size_t>(position_ + cb));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(bytes_.data() + position_, pv, cb);
    position_ += cb;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const HRESULT hr = kestrow::host::SeekedPosition(move, origin, position_, bytes_.size(), &position_);
    // The caller's copy is set only on success and may be left out by passing null.
    if (SUCCEEDED(hr) && newPosition != nullptr) newPosition->QuadPart = position_;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      // Growth adds zero bytes and shrinking cuts the end off; the position is not moved in either
      // case.
      bytes_.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead != nullptr) pcbRead->QuadPart = 0;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
    if (to == nullptr) return STG_E_INVALIDPOINTER;
    const uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    const auto n = static_cast<ULONG>(std::min<uint64_t>(cb.QuadPart, left));
    ULONG written = 0;
    const HRESULT hr = to->Write(bytes_.data() + position_, n, &written);
    position_ += n;
    if (pcbRead != nullptr) pcbRead->QuadPart = n;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
    // Other success codes from the target are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
  }
  // Writes go straight into the bytes, so there is nothing to commit; Revert likewise succeeds
  // without undoing anything.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    // The name stays null from the clearing above, whatever the flag asks for, so the caller has
    // no string to free.
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    // A copy of the bytes: the system's clone shares them, which no caller here relies on.
    try {
      *clone = new MemoryStream(bytes_, position_);
    } catch (const std::bad_alloc&) {
      return STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
  }

 private:
  // Private, so that a stream can be neither a local variable nor deleted from outside; Release is
  // the way to end it.
  ~MemoryStream() = default;

  // Starts at 1 for whoever creates the stream, so neither Clone nor CreateStreamOnHGlobal calls
  // AddRef.
  std::atomic<ULONG> refs_{1};
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace

STDAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, IStream** ppstm) {
  if (ppstm == nullptr) return E_INVALIDARG;
  *ppstm = nullptr;
  // Memory supplied by the caller is not supported. The second parameter is ignored, as there is
  // no handle to free.
  if (hGlobal != nullptr) return E_INVALIDARG;
  *ppstm = new (std::nothrow) MemoryStream();
  // The nothrow form gives null when memory runs out, so no exception leaves this C function.
  return *ppstm == nullptr ? E_OUTOFMEMORY : S_OK;
}
