/*
 * Enumerates the string collection and copies it into a new object with its own store.
 */
#include "api/objects/collection_string_object.h"

#include "api/objects/enumerator.h"

namespace kestrow::api {

HRESULT CollectionStringObject::NewEnumerator(IEnumVARIANT** result) noexcept {
  // The api:: is needed because the member's name hides the free function.
  return api::NewEnumerator(DefaultInterface(), store_, result);
}

host::ComPtr<CollectionStringObject> CollectionStringObject::Duplicate() const {
  host::ComPtr<CollectionStringObject> clone = Make();
  store_.CloneInto(clone->store_);
  return clone;
}

}  // namespace kestrow::api
