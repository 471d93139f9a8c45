// Owning SAFEARRAY, and scoped access to its data.
#pragma once

#include "host/platform.h"

#include <new>
#include <utility>

#include "host/error.h"

namespace kestrow::host {

class SafeArray {
 public:
  SafeArray() noexcept = default;
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  SafeArray(SafeArray&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  SafeArray& operator=(SafeArray&& other) noexcept {
    SafeArray(std::move(other)).Swap(*this);
    return *this;
  }
  ~SafeArray() { SafeArrayDestroy(p_); }

  // A one-dimensional array of count elements of type vt with the given lower bound.
  static SafeArray Vector(VARTYPE vt, LONG lowerBound, ULONG count) {
    SafeArray a;
    a.p_ = SafeArrayCreateVector(vt, lowerBound, count);
    if (a.p_ == nullptr) throw std::bad_alloc();
    return a;
  }
  static SafeArray Adopt(SAFEARRAY* p) noexcept {
    SafeArray a;
    a.p_ = p;
    return a;
  }
  static SafeArray Copy(SAFEARRAY* p) {
    SafeArray a;
    Check(SafeArrayCopy(p, &a.p_));
    return a;
  }

  SAFEARRAY* Get() const noexcept { return p_; }
  SAFEARRAY* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Swap(SafeArray& other) noexcept { std::swap(p_, other.p_); }
  // The null array has no dimensions.
  UINT Dimensions() const noexcept { return SafeArrayGetDim(p_); }
  LONG LowerBound(UINT dimension = 1) const {
    LONG b = 0;
    Check(SafeArrayGetLBound(p_, dimension, &b));
    return b;
  }
  LONG UpperBound(UINT dimension = 1) const {
    LONG b = 0;
    Check(SafeArrayGetUBound(p_, dimension, &b));
    return b;
  }

 private:
  SAFEARRAY* p_ = nullptr;
};

// Locks an array's data for the life of the object; T is the element type.
template <class T>
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* p) : p_(p) {
    void* data = nullptr;
    Check(SafeArrayAccessData(p_, &data));
    data_ = static_cast<T*>(data);
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;
  ~SafeArrayData() { SafeArrayUnaccessData(p_); }

  T* Data() const noexcept { return data_; }
  T& operator[](size_t i) const noexcept { return data_[i]; }

 private:
  SAFEARRAY* p_;
  T* data_ = nullptr;
};

}  // namespace kestrow::host
