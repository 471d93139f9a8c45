#include "api/persistence/view_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "host/memory_stream.h"

namespace kestrow::api {

namespace {

// Identifies our own streams behind IStream; never leaves the library.
const IID kIidViewStream = {0x5D0B7A21, 0x8C3E, 0x4F6A, {0x9B, 0x12, 0x7E, 0x40, 0xC5, 0x3A, 0x61, 0xD8}};

// Its address tells this module's streams from another module's.
const char kModuleMarker = 0;

constexpr uint64_t kMaxSize = host::kMaxMemoryStreamSize;

}  // namespace

ViewStream::ViewStream(persist::SharedBytes bytes, uint64_t position) noexcept
    : module_(&kModuleMarker), bytes_(std::move(bytes)), position_(position) {}

host::ComPtr<IStream> ViewStream::Over(persist::SharedBytes bytes) {
  return host::ComPtr<IStream>::Adopt(new ViewStream(std::move(bytes), 0));
}

ViewStream* ViewStream::Own(IStream* stream) noexcept {
  if (stream == nullptr) return nullptr;
  void* own = nullptr;
  if (FAILED(stream->QueryInterface(kIidViewStream, &own)) || own == nullptr) return nullptr;
  auto* view = static_cast<ViewStream*>(static_cast<IStream*>(own));
  // The caller holds the stream; the reference the query added is not kept.
  view->Release();
  return view->module_ == &kModuleMarker ? view : nullptr;
}

persist::SharedBytes ViewStream::Rest() const {
  persist::SharedBytes rest = bytes_;
  rest.begin += static_cast<size_t>(std::min(position_, Size()));
  return rest;
}

void ViewStream::Skip(uint64_t n) noexcept { position_ = std::min(position_ + std::min(n, Size()), Size()); }

HRESULT ViewStream::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream) ||
      IsEqualIID(iid, kIidViewStream)) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ViewStream::AddRef() { return ++refs_; }

ULONG ViewStream::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT ViewStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  const uint64_t left = position_ < Size() ? Size() - position_ : 0;
  const auto n = static_cast<ULONG>(std::min<uint64_t>(cb, left));
  if (n != 0) std::memcpy(pv, bytes_.buffer->data() + bytes_.begin + position_, n);
  position_ += n;
  if (pcbRead != nullptr) *pcbRead = n;
  return n < cb ? S_FALSE : S_OK;
}

HRESULT ViewStream::MakeOwn(uint64_t size) noexcept {
  if (size > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    if (!owned_ || bytes_.buffer.use_count() > 1) {
      const persist::Bytes view = bytes_.View();
      auto own = std::make_shared<std::vector<uint8_t>>(view.begin(), view.end());
      bytes_ = persist::SharedBytes{std::move(own), 0, view.size()};
      owned_ = true;
    }
    if (size > Size()) bytes_.buffer->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  bytes_.end = std::max<size_t>(bytes_.end, static_cast<size_t>(size));
  return S_OK;
}

HRESULT ViewStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  if (cb == 0) return S_OK;
  const HRESULT hr = MakeOwn(std::max(Size(), position_ + cb));
  if (FAILED(hr)) return hr;
  std::memcpy(bytes_.buffer->data() + position_, pv, cb);
  position_ += cb;
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT ViewStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  const HRESULT hr = host::SeekedPosition(move, origin, position_, Size(), &position_);
  if (SUCCEEDED(hr) && newPosition != nullptr) newPosition->QuadPart = position_;
  return hr;
}

HRESULT ViewStream::SetSize(ULARGE_INTEGER size) {
  if (size.QuadPart == Size()) return S_OK;
  const HRESULT hr = MakeOwn(size.QuadPart);
  if (FAILED(hr)) return hr;
  bytes_.buffer->resize(static_cast<size_t>(size.QuadPart));
  bytes_.end = static_cast<size_t>(size.QuadPart);
  return S_OK;
}

HRESULT ViewStream::CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
  if (pcbRead != nullptr) pcbRead->QuadPart = 0;
  if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
  if (to == nullptr) return STG_E_INVALIDPOINTER;
  const uint64_t left = position_ < Size() ? Size() - position_ : 0;
  const auto n = static_cast<ULONG>(std::min<uint64_t>(cb.QuadPart, left));
  // The bytes are held while the other stream's code runs, whatever it does to this one.
  const persist::SharedBytes from = Rest();
  ULONG written = 0;
  const HRESULT hr = to->Write(from.buffer->data() + from.begin, n, &written);
  position_ += n;
  if (pcbRead != nullptr) pcbRead->QuadPart = n;
  if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ViewStream::Commit(DWORD) { return S_OK; }

HRESULT ViewStream::Revert() { return S_OK; }

HRESULT ViewStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT ViewStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT ViewStream::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = Size();
  return S_OK;
}

HRESULT ViewStream::Clone(IStream** clone) {
  if (clone == nullptr) return STG_E_INVALIDPOINTER;
  // The clone shares the bytes as they are now; a change of either is its own.
  *clone = new (std::nothrow) ViewStream(bytes_, position_);
  return *clone == nullptr ? STG_E_INSUFFICIENTMEMORY : S_OK;
}

}  // namespace kestrow::api
