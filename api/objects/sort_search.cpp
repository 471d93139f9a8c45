// Sort, Find and FindItems of both collection objects.
//
// Each runs inside the boundary of the interface member that was called, which holds a
// reference to the object: client code run meanwhile (an item's own comparison or search, an
// object's default property read for its text) may release the client's last one. The
// collection is guarded for the length of the work (query/members.h), so that such code can
// read it but not change it, and a search's result is a new object of the same class that is
// released, with whatever it holds, when the search fails.
#include "api/objects/collection_string_object.h"
#include "api/objects/item_callbacks.h"
#include "api/objects/kestrow_object.h"
#include "query/members.h"

namespace kestrow::api {

void KestrowObject::SortItems(int32_t sortType) {
  ItemInterfaceCallbacks callbacks;
  SortThroughHelper(sortType, &callbacks);
}

host::ComPtr<KestrowObject> KestrowObject::FindLike(TextView pattern, int32_t compare) {
  // The caller's string is copied first: client code may free it while the search runs.
  const Text like(pattern);
  host::ComPtr<KestrowObject> result = Make();
  query::Find(store_, like, compare, result->store_);
  return result;
}

host::ComPtr<KestrowObject> KestrowObject::FindItemsLike(SAFEARRAY** params) {
  if (params == nullptr) host::Raise(E_POINTER, kSource, host::StandardDescription(E_POINTER));
  host::ComPtr<KestrowObject> result = Make();
  ItemInterfaceCallbacks callbacks;
  query::FindItems(store_, params, callbacks, result->store_);
  return result;
}

void CollectionStringObject::SortItems(int32_t sortType) { SortThroughHelper(sortType, nullptr); }

host::ComPtr<CollectionStringObject> CollectionStringObject::FindLike(TextView pattern, int32_t compare) {
  const Text like(pattern);
  host::ComPtr<CollectionStringObject> result = Make();
  query::Find(store_, like, compare, result->store_);
  return result;
}

}  // namespace kestrow::api
