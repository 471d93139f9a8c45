// What the C++ interface's members share: the VARIANT inside a Value, the library's errors as
// kestrow::Error, and arguments turned into the store's terms without an allocation (text into a
// buffer laid out as a BSTR, an Index into an index VARIANT).
#pragma once

#include <kestrow/kestrow.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/errors.h"
#include "host/bstr.h"
#include "host/error.h"
#include "host/platform.h"
#include "host/text_types.h"
#include "host/variant.h"

namespace kestrow {

struct ValueAccess {
  static VARIANT& Of(Value& v) noexcept { return *std::launder(reinterpret_cast<VARIANT*>(v.storage_)); }
  static const VARIANT& Of(const Value& v) noexcept {
    return *std::launder(reinterpret_cast<const VARIANT*>(v.storage_));
  }
  // A Value that takes over what v holds; v is left Empty.
  static Value Adopt(VARIANT& v) noexcept {
    Value r;
    Of(r) = v;
    VariantInit(&v);
    return r;
  }
  static Value Adopt(host::Variant&& v) noexcept {
    VARIANT raw = v.Detach();
    return Adopt(raw);
  }
};

namespace cpp {

// The error as the C++ interface raises it.
[[noreturn]] void Rethrow(const host::Error& e, const OLECHAR* defaultSource);

// Runs body, the library's errors turned into kestrow::Error (source defaulting to the class's).
template <class Body>
decltype(auto) Guarded(const OLECHAR* source, Body&& body) {
  try {
    return body();
  } catch (const host::Error& e) {
    Rethrow(e, source);
  }
}

// Text given as UTF-8 or UTF-16, as a BSTR: UTF-16 that is not already one, and any UTF-8, is
// copied into a buffer of the object's own laid out as a BSTR (its length in the four bytes
// before it, a zero after), on the stack for short text.
class BorrowedText {
 public:
  explicit BorrowedText(TextArg text) {
    // Short ASCII, the common case, here; the rest in Copy.
    const std::string_view s = text.utf8();
    if (!text.is_utf16() && s.size() <= kRoom) {
      // One pass: widened as ASCII, and done again by Copy when it was not.
      OLECHAR* out = room_ + 2;
      unsigned char high = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        high |= c;
        out[i] = c;
      }
      if (high < 0x80) {
        bstr_ = Place(room_, s.size());
        return;
      }
    }
    Copy(text);
  }
  BorrowedText(const BorrowedText&) = delete;
  BorrowedText& operator=(const BorrowedText&) = delete;

  BSTR Get() const noexcept { return bstr_; }
  TextView View() const noexcept { return TextView(bstr_, size_); }
  // A String VARIANT that borrows the text.
  VARIANT Variant() const noexcept { return host::BorrowedString(bstr_); }

 private:
  static constexpr size_t kRoom = 126;
  void Copy(TextArg text);
  // The length before the text (as a BSTR keeps it, in bytes) and the zero after it.
  BSTR Place(OLECHAR* block, size_t units) noexcept {
    const auto bytes = static_cast<uint32_t>(units * sizeof(OLECHAR));
    std::memcpy(block, &bytes, sizeof bytes);
    block[2 + units] = 0;
    size_ = units;
    return block + 2;
  }

  alignas(8) OLECHAR room_[kRoom + 4];
  std::unique_ptr<OLECHAR[]> heap_;
  BSTR bstr_ = nullptr;
  size_t size_ = 0;
};

// An Index as an index VARIANT: a String borrowing the key, or a Long position.
class IndexVariant {
 public:
  explicit IndexVariant(const Index& index) {
    if (index.is_key()) {
      key_.emplace(index.key());
      v_ = key_->Variant();
    } else {
      VariantInit(&v_);
      v_.vt = VT_I4;
      v_.lVal = index.position();
    }
  }
  const VARIANT& operator*() const noexcept { return v_; }

 private:
  std::optional<BorrowedText> key_;
  VARIANT v_;
};

std::string Utf8(TextView text);

// Adds n to a number held in v, in place (Value::increment); Error 13 or 6 from source.
void Increment(VARIANT& v, int64_t n, const OLECHAR* source);

}  // namespace cpp
}  // namespace kestrow
