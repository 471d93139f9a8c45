#include "api/objects/kestrow_object.h"

#include "api/objects/enumerator.h"

namespace kestrow::api {

HRESULT KestrowObject::NewEnumerator(IEnumVARIANT** result) noexcept {
  return api::NewEnumerator(DefaultInterface(), store_, result);
}

host::ComPtr<KestrowObject> KestrowObject::Duplicate() const {
  host::ComPtr<KestrowObject> clone = Make();
  store_.CloneInto(clone->store_);
  return clone;
}

}  // namespace kestrow::api
