// Uses the COM-level headers (the static library): the collection object by its C++ name, the
// way the README shows it, beside a header of the consumer's own named core/errors.h.
#include <kestrow/api/objects/kestrow_object.h>
#include <kestrow/kestrow_version.h>
#include <iostream>

#include "core/errors.h"

#if __has_include(<windows.h>)
#error "the platform's stand-ins are on the include path"
#endif
static_assert(plugin::kErrorCount == 3);

int CoreLevelCount();

int main() {
  using namespace kestrow;
  CKestrow c;
  c.Add(*host::Variant::String(OLESTR("apple")), *host::Variant::String(OLESTR("A")));
  c.Add(*host::Variant::String(OLESTR("pear")), *host::Variant::String(OLESTR("P")));
  const host::Variant v = c.Item(*host::Variant::String(OLESTR("a")));
  std::cout << c.Count() << " items, a = " << ToUtf8(host::Bstr::View(v->bstrVal)) << ", version " << KESTROW_VERSION
            << "\n";
  const host::ComPtr<api::KestrowObject> object = api::KestrowObject::Make();
  return object && CoreLevelCount() == 1 ? 0 : 1;
}
