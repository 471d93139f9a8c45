#include "api/objects/item_callbacks.h"

#include "host/com_ptr.h"

namespace kestrow::api {

namespace {

// The object's item interface, or null. What a failed query leaves in its out-parameter is not
// trusted.
host::ComPtr<IKestrowItem> ItemInterface(IUnknown* object) noexcept {
  void* item = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(__uuidof(IKestrowItem), &item))) return {};
  return host::ComPtr<IKestrowItem>::Adopt(static_cast<IKestrowItem*>(item));
}

// A failed callback leaves no error information of its own behind.
template <class T>
std::optional<T> Failed() noexcept {
  SetErrorInfo(0, nullptr);
  return std::nullopt;
}

}  // namespace

std::optional<int16_t> ItemInterfaceCallbacks::CompareItems(IUnknown* item, IUnknown* other, int32_t compareMethod) {
  const host::ComPtr<IKestrowItem> a = ItemInterface(item);
  if (!a) return std::nullopt;
  const host::ComPtr<IKestrowItem> b = ItemInterface(other);
  if (!b) return std::nullopt;
  short answer = 0;
  if (FAILED(a->Compare(b.Get(), static_cast<VbCompareMethod>(compareMethod), &answer))) return Failed<int16_t>();
  return static_cast<int16_t>(answer);
}

std::optional<bool> ItemInterfaceCallbacks::IsLike(IUnknown* item, SAFEARRAY** params) {
  const host::ComPtr<IKestrowItem> a = ItemInterface(item);
  if (!a) return std::nullopt;
  VARIANT_BOOL like = VARIANT_FALSE;
  if (FAILED(a->IsLike(params, &like))) return Failed<bool>();
  return like != VARIANT_FALSE;
}

}  // namespace kestrow::api
