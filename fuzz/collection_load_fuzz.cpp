// Load and the stream form of both collection classes on any bytes: no crash, hang, leak or
// outsized allocation, whatever the records and the bags inside them hold (objects of the
// library's classes are created from them), and the collection stays consistent. The first
// byte chooses: bit 0 the string collection, bit 1 IPersistStreamInit::Load in place of Load,
// bit 2 IgnoreDuplicates False.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "api/com/class_factory.h"
#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"
#include "api/persistence/property_bag.h"
#include "fuzz_support.h"

using namespace kestrow;

namespace {

// The file that Load reads: one in memory, named through /proc, so that no run leaves a file
// behind, however it ends.
int gFile = -1;
std::string gPath;

void PutFile(const uint8_t* data, size_t size) {
  if (::ftruncate(gFile, 0) != 0) __builtin_trap();
  for (size_t at = 0; at < size;) {
    const ssize_t n = ::pwrite(gFile, data + at, size - at, static_cast<off_t>(at));
    if (n <= 0) __builtin_trap();
    at += static_cast<size_t>(n);
  }
}

template <class Object>
void LoadInto(uint8_t how, const uint8_t* data, size_t size) {
  const host::ComPtr<Object> object = Object::Make();
  if (how & 2) {
    const host::ComPtr<IStream> stream = api::NewStream();
    api::WriteStream(stream.Get(), persist::Bytes(data, size));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    IPersistStreamInit* persist = nullptr;
    object->DefaultInterface()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    persist->Load(stream.Get());
    persist->Release();
  } else {
    host::Bstr name(FromUtf8(gPath));
    BSTR arg = name.Get();
    if constexpr (std::is_same_v<Object, api::KestrowObject>) {
      object->DefaultInterface()->Load(&arg, (how & 4) ? VARIANT_FALSE : VARIANT_TRUE, nullptr);
    } else {
      object->DefaultInterface()->Load(&arg, (how & 4) ? VARIANT_FALSE : VARIANT_TRUE);
    }
  }
  if (!object->Store().CheckInvariants().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  api::RegisterClassObjects();
  gFile = ::memfd_create("kestrow-load-fuzz.kcol", MFD_CLOEXEC);
  if (gFile < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  gPath = "/proc/self/fd/" + std::to_string(gFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  ++data;
  --size;
  if ((how & 2) == 0) PutFile(data, size);
  {
    fuzz::MemoryBound bound(size);
    if (how & 1) {
      LoadInto<api::CollectionStringObject>(how, data, size);
    } else {
      LoadInto<api::KestrowObject>(how, data, size);
    }
  }
  SetErrorInfo(0, nullptr);
  return 0;
}
