// The enumerator behind For Each: the standard IEnumVARIANT (EnumVariant) driving a walker, a
// cursor over a snapshot of one collection (enum/snapshot.h), which reads the items in place
// until the collection changes. A walker holds a counted reference to the collection object,
// which therefore lives as long as any enumeration over it.
#pragma once

#include <cstdint>
#include <optional>

#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "core/kestrow.h"
#include "enum/snapshot.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"
#include "string/collection_string.h"

namespace kestrow::api {

// Error number a walker raises when asked to step past the end.
inline constexpr int32_t kErrPastEnd = 1;

// The enumerator status for an error number raised by a walker: 0 and 1 as they are, a status
// code (negative) unchanged, any other number in the host's own range, n | 0x800A0000.
HRESULT ErrorToStatus(int32_t number) noexcept;

// The walker class of each collection class, told apart by its private identifier.
template <class Collection>
struct WalkerClass;
template <>
struct WalkerClass<CKestrow> {
  using Interface = _CCollectionWalker;
};
template <>
struct WalkerClass<CCollectionString> {
  using Interface = _CCollectionStringWalker;
};

// Starts an enumeration of collection c, which the collection object owner owns: a walker over a
// snapshot of c in its present EnumDirection, and the enumerator over the walker. With fromSlot
// the walk starts at the item in that slot (at the end when the snapshot has none there).
template <class Collection>
HRESULT NewEnumerator(IUnknown* owner, const Collection& c, IEnumVARIANT** result,
                      std::optional<int32_t> fromSlot = std::nullopt) noexcept;

// The standard enumerator over a walker.
class EnumVariant final : public ComObject<EnumVariant, IEnumVARIANT> {
 public:
  static constexpr const OLECHAR* kSource = OLESTR("");

  // Fetches the walker's next value into an empty VARIANT, as IVariantWalker::More does: a walker
  // of the library's own gives the enumerator this shorter way to it.
  using Fetch = HRESULT (*)(IVariantWalker* walker, VARIANT* value, bool* more) noexcept;

  explicit EnumVariant(IVariantWalker* walker, Fetch fetch = nullptr) noexcept : walker_(walker), fetch_(fetch) {}

  // Fills up to count elements: S_OK when all of them were fetched (none asked for included),
  // S_FALSE when fewer, with the number in fetched. On a failure the elements written by this
  // call are emptied again and the count fetched is 0.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* values, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** result) override;

  // Its private class's identifier names the enumerator interface too.
  void* QueryAlias(REFIID iid) noexcept {
    return IsEqualIID(iid, __uuidof(_CEnumVariant)) ? static_cast<IEnumVARIANT*>(this) : nullptr;
  }

 private:
  ~EnumVariant() override = default;

  host::ComPtr<IVariantWalker> walker_;
  Fetch fetch_;
};

// A walker of one collection class: the snapshot, the collection object that keeps the
// collection alive, and the collection itself, for the new snapshot of a clone.
template <class Collection>
class Walker final : public ComObject<Walker<Collection>, Implements<Walker<Collection>, IVariantWalker>> {
 public:
  static constexpr const OLECHAR* kSource = OLESTR("");

  Walker(IUnknown* owner, const Collection& c) : owner_(owner), collection_(&c), snapshot_(Snapshot::Of(c)) {}

  // Continues from the item now in slot; at the end when the snapshot holds none there.
  void SetCursor(int32_t slot) noexcept { snapshot_.SetCursor(slot); }

  // IVariantWalker
  HRESULT STDMETHODCALLTYPE More(VARIANT* value, VARIANT_BOOL* result) override {
    return Boundary([&] {
      if (value == nullptr || result == nullptr) return E_POINTER;
      *result = VARIANT_FALSE;
      if (snapshot_.AtEnd()) return S_OK;
      host::Variant copy = ToVariant(snapshot_.Current());
      host::Check(VariantClear(value));
      *value = copy.Detach();
      snapshot_.Step();
      *result = VARIANT_TRUE;
      return S_OK;
    });
  }
  // More into an empty VARIANT, for the enumerator. It releases nothing, so no client code runs
  // and the walker need not hold itself.
  static HRESULT FetchNext(IVariantWalker* self, VARIANT* value, bool* more) noexcept {
    Walker& w = *static_cast<Walker*>(self);
    return api::Boundary(__uuidof(IVariantWalker), kSource, [&] {
      *more = !w.snapshot_.AtEnd();
      if (!*more) return;
      CopyOut(w.snapshot_.Current(), value);
      w.snapshot_.Step();
    });
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    snapshot_.Reset();
    return S_OK;
  }
  // Steps taken before the end stay taken.
  HRESULT STDMETHODCALLTYPE Skip(LONG count) override {
    for (LONG i = 0; i < count; ++i)
      if (!snapshot_.Step()) return host::StatusFromNumber(kErrPastEnd);
    return S_OK;
  }
  // A new enumerator over a new walker of the collection in its present state, continuing from
  // this walker's cursor slot.
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** result) override {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return NewEnumerator(owner_.Get(), *collection_, result, snapshot_.CursorSlot());
  }

  // The walker class's identifier names the walker interface too.
  void* QueryAlias(REFIID iid) noexcept {
    return IsEqualIID(iid, __uuidof(typename WalkerClass<Collection>::Interface)) ? static_cast<IVariantWalker*>(this)
                                                                                  : nullptr;
  }

 private:
  using Snapshot = enumeration::Snapshot<Collection>;
  using Implements<Walker, IVariantWalker>::Boundary;

  ~Walker() override = default;

  // A stored value as the enumeration hands it out.
  static host::Variant ToVariant(const host::Variant& value) { return value; }
  static host::Variant ToVariant(const host::Bstr& value) { return host::Variant::String(value.View()); }
  // The same, written into an empty VARIANT.
  static void CopyOut(const host::Variant& value, VARIANT* out) {
    host::Check(VariantCopy(out, host::Mutable(value.Get())));
  }
  static void CopyOut(const host::Bstr& value, VARIANT* out) { *out = host::Variant::String(value.View()).Detach(); }

  host::ComPtr<IUnknown> owner_;
  const Collection* collection_;  // the owner's, alive as long as owner_
  Snapshot snapshot_;             // ends before owner_ lets the collection go
};

template <class Collection>
HRESULT NewEnumerator(IUnknown* owner, const Collection& c, IEnumVARIANT** result,
                      std::optional<int32_t> fromSlot) noexcept {
  return Boundary(IID_IEnumVARIANT, TextView(), [&] {
    if (result == nullptr) return boundary::BadArgument(E_POINTER);
    *result = nullptr;
    host::ComPtr<Walker<Collection>> walker = Walker<Collection>::Make(owner, c);
    if (fromSlot) walker->SetCursor(*fromSlot);
    *result = EnumVariant::Make(walker.Get(), &Walker<Collection>::FetchNext).Detach();
    return S_OK;
  });
}

}  // namespace kestrow::api
