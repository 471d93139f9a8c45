// The count of live objects and server locks, on every platform; module_win.cpp adds the
// Windows module and its type library.
#include "api/com/module.h"

#include <atomic>

namespace kestrow::api {

namespace {
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
}  // namespace

void ObjectCreated() noexcept { ++liveObjects; }
void ObjectDestroyed() noexcept { --liveObjects; }
void LockModule(bool lock) noexcept {
  if (lock) {
    ++serverLocks;
  } else {
    --serverLocks;
  }
}
bool ModuleInUse() noexcept { return liveObjects.load() > 0 || serverLocks.load() > 0; }

}  // namespace kestrow::api
