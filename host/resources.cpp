#include "host/resources.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "host/messages.h"
#endif

namespace kestrow::host {

#ifdef _WIN32

namespace {
// The module (DLL or program) that this code, and so its resources, were linked into.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}
}  // namespace

Text LoadStringResource(UINT id) {
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadStringW hands out a read-only pointer into the resource.
  const int length = LoadStringW(ThisModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return Text();
  return Text(text, static_cast<size_t>(length));
}

#else

namespace {
#define KESTROW_WIDEN2(x) u##x
#define KESTROW_WIDEN(x) KESTROW_WIDEN2(x)
struct Entry {
  UINT id;
  const OLECHAR* text;
};
constexpr Entry kStringTable[] = {
    {101, KESTROW_WIDEN(KESTROW_MSG_101)}, {102, KESTROW_WIDEN(KESTROW_MSG_102)}, {103, KESTROW_WIDEN(KESTROW_MSG_103)},
    {104, KESTROW_WIDEN(KESTROW_MSG_104)}, {105, KESTROW_WIDEN(KESTROW_MSG_105)}, {106, KESTROW_WIDEN(KESTROW_MSG_106)},
};
}  // namespace

Text LoadStringResource(UINT id) {
  for (const Entry& e : kStringTable)
    if (e.id == id) return Text(e.text);
  return Text();
}

#endif

}  // namespace kestrow::host
