// Owning pointer to a COM interface: one counted reference, released on destruction.
#pragma once

#include "host/platform.h"

#include <utility>

#include "host/error.h"

namespace kestrow::host {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) noexcept : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr c;
    c.p_ = p;
    return c;
  }

  void Reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // For out-parameters: releases what is held and returns the slot to fill.
  T** Out() noexcept {
    Reset();
    return &p_;
  }
  void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

  // Queries for another interface; an empty pointer when it is not supported.
  template <class Q>
  ComPtr<Q> As() const noexcept {
    ComPtr<Q> q;
    if (p_ != nullptr) p_->QueryInterface(__uuidof(Q), q.OutVoid());
    return q;
  }

  // Hands out a new reference through an out-parameter.
  void CopyTo(T** out) const noexcept {
    if (p_ != nullptr) p_->AddRef();
    *out = p_;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace kestrow::host
