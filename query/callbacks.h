// What sorting and searching ask of the items themselves: objects that implement the item
// interface compare themselves with each other and decide whether they match a search. The COM
// layer implements this over the item interface; here it is a plain C++ interface.
#pragma once

#include <cstdint>
#include <optional>

#include "host/platform.h"

namespace kestrow::query {

class ItemCallbacks {
 public:
  // item's own comparison with other (negative: item sorts first), asked with the compare method
  // of the sort (0 binary, 1 text); nullopt when either is not an item or the call fails.
  virtual std::optional<int16_t> CompareItems(IUnknown* item, IUnknown* other, int32_t compareMethod) = 0;

  // Whether item matches the search parameters; the array is handed over by reference, so the
  // item may change its elements or replace it. nullopt when item is not an item or the call
  // fails.
  virtual std::optional<bool> IsLike(IUnknown* item, SAFEARRAY** params) = 0;

 protected:
  ~ItemCallbacks() = default;
};

}  // namespace kestrow::query
