// Uses the plain C++ interface through the installed headers and library, in a program that has
// names of its own that the library's tree also has.
#include <kestrow/kestrow_version.h>
#include <cstdio>
#include <iostream>
#include <kestrow/kestrow.hpp>
#include <sstream>
#include <string>

#include "core/errors.h"  // the consumer's own

#if __has_include(<windows.h>) || __has_include(<oaidl.h>)
#error "the platform's stand-ins are on the include path"
#endif
#if defined(interface) || defined(OLESTR) || defined(STDMETHODCALLTYPE) || defined(S_OK)
#error "the platform's macros came with the plain interface"
#endif

// A member named as the platform's headers name a keyword.
struct Plugin {
  const char* interface;
};

// A class of the program's own, named as the library's COM class.
class CKestrow {
 public:
  int words = 0;
};

// Functions of the program's own under the platform's names, as another implementation of the
// platform would define them: the library's stand-ins have names of their own.
extern "C" int SysAllocString() { return 1; }
extern "C" int VariantInit() { return 2; }
extern "C" int CoCreateInstance() { return 3; }

int main() {
  using namespace kestrow;
  const Plugin plugin{"words"};
  CKestrow counted;

  Collection c;
  std::istringstream text("the cat sat on The mat");
  for (std::string w; text >> w; ++counted.words) ++c[w];
  std::cout << plugin.interface << ":";
  for (const auto& e : c) std::cout << " " << e.key() << "=" << e.value().as_int();
  std::cout << "; " << counted.words << " read, " << c.size() << " items, the = " << c.at("THE").as_string();

  // An error of the library, caught by its type across the library's boundary.
  try {
    c.at("dog");
  } catch (const kestrow::Error& e) {
    std::cout << ", dog: " << e.code() << " from " << e.source();
  }

  // Saved and loaded back.
  const std::string file = "consumer.kcol";
  std::remove(file.c_str());
  c.save(file);
  Collection loaded;
  loaded.load(file);
  std::cout << ", loaded " << loaded.size() << ", version " << KESTROW_VERSION << ", " << plugin::kErrorCount
            << " own errors\n";
  return loaded.size() == c.size() && SysAllocString() + VariantInit() + CoCreateInstance() == 6 ? 0 : 1;
}
