// The dispatch tables of the library's interfaces: names, dispatch identifiers, kinds, table
// slots, parameters and defaults, and for each member a call through the function table. They
// are generated from kestrow.idl at build time (api/idl_gen.py). The Linux build dispatches by
// them; on Windows the members scripts call most are called through them directly, and a test
// holds them against the type library.
#pragma once

#include <span>
#include <stdexcept>
#include <vector>

#include "api/com/kestrow_api.h"

namespace kestrow::api {

// How a parameter is passed: the VARIANT type the member receives (VT_BYREF for a pointer).
struct DispatchParam {
  const OLECHAR* name;
  VARTYPE type;              // VT_VARIANT|VT_BYREF, VT_BSTR|VT_BYREF, VT_I4, VT_I2, VT_BOOL, VT_UNKNOWN, ...
  const IID* iid = nullptr;  // for an interface parameter (type VT_UNKNOWN)
  bool optional = false;
  bool hasDefault = false;
  LONG defaultValue = 0;
  bool inOut = false;
};

class DispatchArguments;
using DispatchCall = HRESULT (*)(IUnknown* self, DispatchArguments& args, VARIANT* result) noexcept;

struct DispatchMember {
  const OLECHAR* name;
  DISPID id;
  WORD kind;  // one of DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF
  int slot;
  std::vector<DispatchParam> params;
  VARTYPE result;  // VT_EMPTY for none; VT_UNKNOWN with resultIid for an interface
  const IID* resultIid;
  DispatchCall call;
  bool hidden = false;
};

struct DispatchInterface {
  const IID* iid;
  std::span<const DispatchMember> members;
};

// The table of an interface the library implements; nullptr for any other.
const DispatchInterface* DispatchTableOf(REFIID iid) noexcept;
// Every table.
std::span<const DispatchInterface> DispatchTables() noexcept;

// The arguments of one call, converted to the parameters' types, in parameter order: values of
// its own, or a caller's VARIANT that it borrows as it is (never cleared here). No member has more
// than kMaxParams parameters, so the arguments live where the call does.
class DispatchArguments {
 public:
  static constexpr size_t kMaxParams = 8;

  explicit DispatchArguments(size_t count) : count_(count) {
    if (count > kMaxParams) throw std::length_error("too many parameters");
    for (size_t i = 0; i < count; ++i) {
      VariantInit(&values_[i]);
      at_[i] = &values_[i];
    }
  }
  DispatchArguments(const DispatchArguments&) = delete;
  DispatchArguments& operator=(const DispatchArguments&) = delete;
  ~DispatchArguments() {
    for (size_t i = 0; i < count_; ++i) VariantClear(&values_[i]);
  }

  // The value of its own for argument i.
  VARIANT& operator[](size_t i) noexcept { return values_[i]; }
  // Argument i is the caller's given, which outlives the call and is only read.
  void Borrow(size_t i, const VARIANT* given) noexcept { at_[i] = const_cast<VARIANT*>(given); }

  VARIANT* Var(size_t i) noexcept { return at_[i]; }
  BSTR* Str(size_t i) noexcept { return &at_[i]->bstrVal; }
  LONG Long(size_t i) const noexcept { return at_[i]->lVal; }
  VARIANT_BOOL Bool(size_t i) const noexcept { return at_[i]->boolVal; }
  // An in/out array: the caller's reference.
  SAFEARRAY** Array(size_t i) noexcept { return static_cast<SAFEARRAY**>(at_[i]->byref); }
  template <class Itf>
  Itf* Object(size_t i) const noexcept {
    return static_cast<Itf*>(at_[i]->punkVal);
  }

 private:
  size_t count_;
  VARIANT values_[kMaxParams];
  VARIANT* at_[kMaxParams];
};

}  // namespace kestrow::api
