// A stream over bytes that it shares and does not copy: what an object stored in a bag as a
// stream reads itself back from. It lies in the bag's own buffer, so that objects inside one
// another, each with the stream of the one inside it, cost no more memory than the bytes of the
// outermost. It reads, seeks and writes as a memory stream does (Windows's CreateStreamOnHGlobal,
// the stand-in on Linux); its first change makes the bytes its own, and the buffer it shares
// stays as it was.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/com/kestrow_api.h"
#include "api/com/module.h"
#include "host/com_ptr.h"
#include "persist/property_bag.h"

namespace kestrow::api {

class ViewStream final : public IStream, private ModuleObject {
 public:
  // A stream over the bytes, at their first.
  static host::ComPtr<IStream> Over(persist::SharedBytes bytes);
  // The object behind a stream of this module's, or nullptr for anyone else's.
  static ViewStream* Own(IStream* stream) noexcept;

  // The bytes from where the stream stands to its end, in the buffer they lie in.
  persist::SharedBytes Rest() const;
  // Moves on by n bytes, at most to the end.
  void Skip(uint64_t n) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;

 private:
  ViewStream(persist::SharedBytes bytes, uint64_t position) noexcept;
  ~ViewStream() = default;

  uint64_t Size() const noexcept { return bytes_.end - bytes_.begin; }
  // Before a change: bytes of the stream's own that no one else holds, at least size long.
  HRESULT MakeOwn(uint64_t size) noexcept;

  const void* module_;
  std::atomic<ULONG> refs_{1};
  persist::SharedBytes bytes_;
  uint64_t position_;
  bool owned_ = false;
};

}  // namespace kestrow::api
