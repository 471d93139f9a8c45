// Owning BSTR. A null BSTR and an empty one are the same string.
#pragma once

#include "host/platform.h"

#include <new>
#include <utility>

#include "host/text_types.h"

namespace kestrow::host {

class Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(TextView text) : s_(Allocate(text)) {}
  explicit Bstr(const OLECHAR* text) : Bstr(text == nullptr ? TextView() : TextView(text)) {}
  Bstr(const Bstr& other) : s_(Allocate(other.View())) {}
  Bstr(Bstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  ~Bstr() { SysFreeString(s_); }

  Bstr& operator=(const Bstr& other) {
    if (this != &other) Bstr(other).Swap(*this);
    return *this;
  }
  Bstr& operator=(Bstr&& other) noexcept {
    Bstr(std::move(other)).Swap(*this);
    return *this;
  }

  // Copies a BSTR that the caller keeps, embedded zeros included.
  static Bstr Copy(BSTR s) { return Bstr(View(s)); }
  // Takes over a BSTR the caller owns.
  static Bstr Adopt(BSTR s) noexcept {
    Bstr b;
    b.s_ = s;
    return b;
  }

  BSTR Get() const noexcept { return s_; }
  BSTR Detach() noexcept { return std::exchange(s_, nullptr); }
  // For out-parameters: frees what is held and returns the slot to fill.
  BSTR* Out() noexcept {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  void Swap(Bstr& other) noexcept { std::swap(s_, other.s_); }

  UINT Length() const noexcept { return SysStringLen(s_); }
  bool Empty() const noexcept { return Length() == 0; }
  TextView View() const noexcept { return View(s_); }
  Text ToText() const { return Text(View()); }

  static TextView View(BSTR s) noexcept { return s == nullptr ? TextView() : TextView(s, SysStringLen(s)); }

  friend bool operator==(const Bstr& a, const Bstr& b) noexcept { return a.View() == b.View(); }

 private:
  static BSTR Allocate(TextView text) {
    if (text.size() > 0x7FFFFFF0u / sizeof(OLECHAR)) throw std::bad_alloc();
    BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (s == nullptr) throw std::bad_alloc();
    return s;
  }

  BSTR s_ = nullptr;
};

}  // namespace kestrow::host
