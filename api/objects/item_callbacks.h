// What sorting and searching ask of items that are client objects: the item interface's own
// comparison and its search callback, reached through IKestrowItem.
#pragma once

#include <cstdint>
#include <optional>

#include "api/com/kestrow_api.h"
#include "query/callbacks.h"

namespace kestrow::api {

// Every call is client code. A failure of any kind (an object without the item interface, a
// callback that raises) is an answer of nullopt, never an error: the members then treat the
// item as the query layer says, and no error information of the client's is left standing.
class ItemInterfaceCallbacks final : public query::ItemCallbacks {
 public:
  // item.Compare(other, compareMethod), both asked for IKestrowItem.
  std::optional<int16_t> CompareItems(IUnknown* item, IUnknown* other, int32_t compareMethod) override;
  // item.IsLike(params), the array handed over by reference as it is.
  std::optional<bool> IsLike(IUnknown* item, SAFEARRAY** params) override;
};

}  // namespace kestrow::api
