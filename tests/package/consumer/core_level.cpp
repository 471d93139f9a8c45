// The collection of the core layer, with a member of the program's own named interface: only
// the headers of the COM objects (<kestrow/api/...>) bring the macro that the IDL compilers'
// headers need.
#include <kestrow/core/kestrow.h>

struct Plugin {
  const char* interface;
  kestrow::CKestrow items;
};

int CoreLevelCount() {
  Plugin plugin{"items", {}};
  plugin.items.Add(*kestrow::host::Variant::Long(1));
  return plugin.items.Count();
}
