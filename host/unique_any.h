// An owned handle of the platform that one function releases: one small template, one line per
// kind of handle (host::UniqueAny<HKEY, &RegCloseKey>).
#pragma once

#include <utility>

namespace kestrow::host {

template <class Handle, auto Close, Handle Invalid = Handle{}>
class UniqueAny {
 public:
  UniqueAny() noexcept = default;
  explicit UniqueAny(Handle h) noexcept : h_(h) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : h_(std::exchange(other.h_, Invalid)) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    UniqueAny(std::move(other)).Swap(*this);
    return *this;
  }
  ~UniqueAny() { Reset(); }

  Handle Get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != Invalid; }
  Handle Detach() noexcept { return std::exchange(h_, Invalid); }
  void Reset() noexcept {
    if (h_ != Invalid) Close(std::exchange(h_, Invalid));
  }
  // For out-parameters: releases what is held and returns the slot to fill.
  Handle* Out() noexcept {
    Reset();
    return &h_;
  }
  void Swap(UniqueAny& other) noexcept { std::swap(h_, other.h_); }

 private:
  Handle h_ = Invalid;
};

}  // namespace kestrow::host
