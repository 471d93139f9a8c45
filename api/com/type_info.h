// Descriptions read from type information, held for as long as they are read and handed back to
// the type information that lent them (Windows).
#pragma once

#include <utility>

#include "api/com/kestrow_api.h"
#include "host/com_ptr.h"

namespace kestrow::api {

// A description that ITypeInfo lends through Get and takes back through Release.
template <class Desc, void (STDMETHODCALLTYPE ITypeInfo::*Release)(Desc*)>
class LentDescription {
 public:
  LentDescription() noexcept = default;
  LentDescription(const LentDescription&) = delete;
  LentDescription& operator=(const LentDescription&) = delete;
  LentDescription(LentDescription&& other) noexcept
      : info_(std::move(other.info_)), desc_(std::exchange(other.desc_, nullptr)) {}
  LentDescription& operator=(LentDescription&& other) noexcept {
    Reset();
    info_ = std::move(other.info_);
    desc_ = std::exchange(other.desc_, nullptr);
    return *this;
  }
  ~LentDescription() { Reset(); }

  // Takes over a description that info lent.
  LentDescription(ITypeInfo* info, Desc* desc) noexcept : info_(info), desc_(desc) {}

  const Desc* Get() const noexcept { return desc_; }
  const Desc* operator->() const noexcept { return desc_; }
  explicit operator bool() const noexcept { return desc_ != nullptr; }
  void Reset() noexcept {
    if (desc_ != nullptr) (info_.Get()->*Release)(std::exchange(desc_, nullptr));
    info_.Reset();
  }

 private:
  host::ComPtr<ITypeInfo> info_;
  Desc* desc_ = nullptr;
};

using TypeAttr = LentDescription<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDesc = LentDescription<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;

// The attributes of a type; empty when they cannot be read.
inline TypeAttr TypeAttrOf(ITypeInfo* info) noexcept {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return TypeAttr();
  return TypeAttr(info, attr);
}

// The description of function index; empty when it cannot be read.
inline FuncDesc FuncDescOf(ITypeInfo* info, UINT index) noexcept {
  FUNCDESC* func = nullptr;
  if (FAILED(info->GetFuncDesc(index, &func))) return FuncDesc();
  return FuncDesc(info, func);
}

}  // namespace kestrow::api
