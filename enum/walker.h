// Walkers: cursors over a snapshot of a collection's items, taken when an enumeration starts,
// so that changing the collection during the loop never disturbs it. A walker holds a counted
// reference to its collection, which therefore lives as long as any enumeration over it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "api/kestrow_api.h"
#include "api/module.h"
#include "core/store.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"

namespace kestrow::enumeration {

// Error number a walker raises when asked to step past the end.
inline constexpr int32_t kErrPastEnd = 1;

// Creates the enumerator over a walker (defined in enum_variant.cpp).
HRESULT NewEnumVariant(IVariantWalker* walker, IEnumVARIANT** result) noexcept;

// How a walker hands out one stored value.
inline host::Variant ValueToVariant(const host::Variant& value) { return value; }
inline host::Variant ValueToVariant(const host::Bstr& value) { return host::Variant::String(value.View()); }

// A walker of one collection class. Store is the class's store (core::KeyedStore<Traits>);
// the walker's interface id tells the two walker classes apart.
template <class Store>
class Walker final : public IVariantWalker, private api::ModuleObject {
 public:
  using Value = typename Store::Value;

  // A new walker over a snapshot of store, whose collection object owner keeps alive. The
  // direction is the store's EnumDirection at this moment. One reference, held by the caller.
  static host::ComPtr<Walker> Attach(IUnknown* owner, const Store& store, const IID& iid) {
    auto* w = new Walker(owner, store, iid);
    return host::ComPtr<Walker>::Adopt(w);
  }

  // Continues from the item now in slot, along the collection's current links; at the end when
  // that slot holds no item of this walker's snapshot.
  void SetCursor(int32_t slot) noexcept {
    cursor_ = entries_.size();
    endSlot_ = slot;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].slot == slot) {
        cursor_ = i;
        break;
      }
    }
  }
  // The slot the cursor names: the next item's, or where the walk ended.
  int32_t CursorSlot() const noexcept { return cursor_ < entries_.size() ? entries_[cursor_].slot : endSlot_; }

  // A new enumerator over this walker.
  HRESULT NewEnum(IEnumVARIANT** result) noexcept { return NewEnumVariant(this, result); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IVariantWalker) || riid == iid_) {
      *object = static_cast<IVariantWalker*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IVariantWalker
  HRESULT STDMETHODCALLTYPE More(VARIANT* value, VARIANT_BOOL* result) override {
    return host::Guard(__uuidof(IVariantWalker), TextView(), [&] {
      if (value == nullptr || result == nullptr) return E_POINTER;
      *result = VARIANT_FALSE;
      if (cursor_ >= entries_.size()) return S_OK;
      host::Variant copy = ValueToVariant(entries_[cursor_].value);
      host::Check(VariantClear(value));
      *value = copy.Detach();
      ++cursor_;
      *result = VARIANT_TRUE;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    cursor_ = 0;
    return S_OK;
  }

  // Steps taken before the end stay taken.
  HRESULT STDMETHODCALLTYPE Skip(LONG count) override {
    for (LONG i = 0; i < count; ++i) {
      if (cursor_ >= entries_.size()) return host::StatusFromNumber(kErrPastEnd);
      ++cursor_;
    }
    return S_OK;
  }

  // A new enumerator over a new walker of the collection in its present state, continuing from
  // this walker's cursor slot.
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** result) override {
    return host::Guard(__uuidof(IVariantWalker), TextView(), [&] {
      if (result == nullptr) return E_POINTER;
      *result = nullptr;
      host::ComPtr<Walker> clone = Attach(owner_.Get(), *store_, iid_);
      clone->SetCursor(CursorSlot());
      return clone->NewEnum(result);
    });
  }

 private:
  struct Entry {
    int32_t slot;
    Value value;
  };

  Walker(IUnknown* owner, const Store& store, const IID& iid) : owner_(owner), store_(&store), iid_(iid) {
    const int32_t count = store.Count();
    entries_.reserve(static_cast<size_t>(count));
    const bool backward = store.EnumDirection() == core::kEnumBackward;
    int32_t slot = backward ? store.LastItem() : store.FirstItem();
    for (int32_t i = 0; i < count; ++i) {
      const auto& record = store.ItemAt(slot);
      entries_.push_back(Entry{slot, record.value});
      slot = backward ? record.prev : record.next;
    }
    // Forwards the walk ends on the slot after the last item (0 or a free record); backwards
    // on the first item's 0.
    endSlot_ = count == 0 ? 0 : slot;
  }
  ~Walker() = default;

  std::atomic<ULONG> refs_{1};
  host::ComPtr<IUnknown> owner_;
  const Store* store_;  // the owner's, alive as long as owner_
  IID iid_;
  std::vector<Entry> entries_;
  size_t cursor_ = 0;
  int32_t endSlot_ = 0;
};

// Starts an enumeration of store, owned by the collection object owner: a walker and the
// enumerator over it, as IEnumVARIANT.
template <class Store>
HRESULT NewEnum(IUnknown* owner, const Store& store, const IID& walkerIid, IEnumVARIANT** result) noexcept {
  return host::Guard(IID_IEnumVARIANT, TextView(), [&] {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return Walker<Store>::Attach(owner, store, walkerIid)->NewEnum(result);
  });
}

}  // namespace kestrow::enumeration
