// Uses the collection through the installed headers and library.
#include <iostream>

#include "core/kestrow.h"
#include "kestrow_version.h"

// Adds two text items to a collection, looks one up, and prints the count, its text and the
// version, so compiling, linking and running all get exercised.
int main() {
  using namespace kestrow;
  CKestrow c;
  c.Add(*host::Variant::String(OLESTR("apple")), *host::Variant::String(OLESTR("A")));
  c.Add(*host::Variant::String(OLESTR("pear")), *host::Variant::String(OLESTR("P")));
  const host::Variant v = c.Item(*host::Variant::String(OLESTR("a")));
  std::cout << c.Count() << " items, a = " << ToUtf8(host::Bstr::View(v->bstrVal)) << ", version " << KESTROW_VERSION
            << "\n";
  return 0;
}
