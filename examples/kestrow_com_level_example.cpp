// The same first look through the COM-level class, as the Windows builds have it: the store of
// Kestrow.dll's CKestrow with VARIANT and BSTR arguments (kestrow_example.cpp shows the plain C++
// interface): add items with and without keys, read them by key and by position, move one, and
// see the error a missing key raises.
#include <cstdio>
#include <string>

#include "core/kestrow.h"
#include "host/convert.h"

using kestrow::CKestrow;
namespace host = kestrow::host;

namespace {

host::Variant Str(const char* s) { return host::Variant::String(kestrow::FromUtf8(s)); }

std::string Text(const host::Variant& v) { return kestrow::ToUtf8(host::ValueToText(*v)); }

void Print(const CKestrow& c) {
  for (int32_t i = 1; i <= c.Count(); ++i) {
    const host::Variant position = host::Variant::Long(i);
    std::printf("  %d: %-10s key=%-8s tag=%s\n", i, Text(c.Item(*position)).c_str(),
                kestrow::ToUtf8(c.Key(*position).View()).c_str(), kestrow::ToUtf8(c.Tag(*position).View()).c_str());
  }
}

}  // namespace

int main() {
  CKestrow c;
  c.Add(*Str("apple"), *Str("A"), kestrow::FromUtf8("fruit"));
  c.Add(*host::Variant::Long(42), *Str("answer"));
  c.Add(*Str("no key"));
  c.Add(*host::Variant::Double(2.5), *Str("half"), kestrow::TextView(), *Str("answer"));
  std::printf("%d items:\n", c.Count());
  Print(c);

  std::printf("c(\"ANSWER\") = %s (keys ignore case)\n", Text(c.Item(*Str("ANSWER"))).c_str());
  c.Move(*Str("a"), *host::Variant::Missing(), *host::Variant::Long(c.Count()));
  std::printf("after moving A to the end:\n");
  Print(c);

  try {
    c.Item(*Str("pear"));
  } catch (const host::Error& e) {
    std::printf("error %08X from %s: %s\n", static_cast<unsigned>(e.Number()), kestrow::ToUtf8(e.Source()).c_str(),
                kestrow::ToUtf8(e.Description()).c_str());
  }
  return 0;
}
