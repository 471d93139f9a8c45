// The property bag as a COM object: an IPropertyBag over persist::PropertyBag, and the ways
// objects go into a bag and come back out of one. An object is stored through its
// IPersistPropertyBag (into a bag of its own) or else its IPersistStreamInit or IPersistStream
// (into a memory stream), each with its class identifier; reading it back creates the class with
// CoCreateInstance(CLSCTX_INPROC_SERVER) and loads it, so a bag from elsewhere runs the classes
// it names. What an object reads itself back from (a bag inside the bag, or a stream over the
// bytes it wrote) lies in the outer bag's buffer, read in place.
#pragma once

#include <optional>
#include <vector>

#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "host/com_ptr.h"
#include "host/error.h"
#include "host/variant.h"
#include "persist/property_bag.h"

namespace kestrow::api {

// Objects stored into bags or read out of them inside one another on this thread, a level of
// persist::NestingLevel each, known by their IUnknown. Beyond 64 levels a level raises 28 (out
// of stack space) when writing and 321 (invalid file format) when reading, and the members on
// the way out, which otherwise drop the errors of what they store or read, pass that one on
// (Ends).
class ObjectNesting {
 public:
  using Direction = persist::NestingLevel::Direction;
  // One level: this module storing or reading the object whose identity (its IUnknown) is given.
  ObjectNesting(Direction direction, IUnknown* identity) : level_(direction, identity) {}
  // The level's object, once it is known (a level that reads one begins before creating it).
  void Identify(IUnknown* identity) noexcept { level_.Identify(identity); }

  // A member that stores or restores objects begins: outside every nesting, an earlier overflow
  // is forgotten.
  static void Begin() noexcept { persist::NestingLevel::Begin(); }
  // Whether an error of one value ends the whole write or read instead of being dropped: out of
  // stack space when writing (a bag of someone else's may have stopped the nesting), and when
  // reading the overflow of a level of this module's.
  static bool Ends(int32_t number, Direction direction) noexcept;
  static bool Ends(const host::Error& error, Direction direction) noexcept { return Ends(error.Number(), direction); }
  // Fails as going past the limit does.
  [[noreturn]] static void Overflow(Direction direction) { persist::NestingLevel::Overflow(direction); }

 private:
  persist::NestingLevel level_;
};

// A collection of this module writing or reading its state, a level of its own unless this
// module is storing or reading that very object at the innermost level already, as when one
// collection holds another. Counting it also bounds the nesting that passes through bags of
// someone else's, which store objects without this module's knowledge.
class CollectionNesting {
 public:
  CollectionNesting(ObjectNesting::Direction direction, IUnknown* identity);

 private:
  std::optional<ObjectNesting> level_;
};

// A bag of ours behind IPropertyBag. Read and Write raise no error of their own beyond the
// standard ones: Read of an absent name fails with E_INVALIDARG, as the interface has it; on
// input the VARIANT's type is the type wanted (VT_EMPTY for the type stored).
class PropertyBagObject final : public ComObject<PropertyBagObject, Implements<PropertyBagObject, IPropertyBag>> {
 public:
  static constexpr const OLECHAR* kSource = OLESTR("");

  explicit PropertyBagObject(persist::PropertyBag bag = persist::PropertyBag());

  persist::PropertyBag& Bag() noexcept { return bag_; }
  IPropertyBag* Interface() noexcept { return DefaultInterface(); }

  // The object behind a bag of this module's, or nullptr for a bag of anyone else's (another
  // copy of the library, in a program beside the DLL, counts as someone else).
  static PropertyBagObject* Own(IPropertyBag* bag) noexcept;
  void* QueryAlias(REFIID iid) noexcept;

  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

 private:
  ~PropertyBagObject() override = default;

  persist::PropertyBag bag_;
  const void* module_;
};

// Stores an object under name: through IPersistPropertyBag into a bag of its own, or else
// through IPersistStreamInit or IPersistStream into a stream; a null object as an empty
// reference. Raises 430 for an object that persists itself in none of these ways, and the
// object's own error when it fails to.
void StoreObject(persist::PropertyBag& bag, TextView name, IUnknown* object);
// Stores a value, objects as StoreObject stores them.
void StoreValue(persist::PropertyBag& bag, TextView name, const VARIANT& value);
// The value of an entry: a value as stored; an object created from its class identifier and
// loaded (an object answering IDispatch comes back as VT_DISPATCH, any other as VT_UNKNOWN); an
// empty reference as a null VT_DISPATCH. Raises 429 for a class that cannot be created and 430
// for one that cannot load itself that way.
host::Variant ReadEntry(const persist::PropertyBag& bag, const persist::BagEntry& entry);

// The bag's whole contents as a one-dimensional Byte array from 0.
host::Variant BagContents(const persist::PropertyBag& bag);
// A bag from its contents: 13 for anything but a one-dimensional Byte array, 321 for bytes that
// are not a whole bag.
persist::PropertyBag BagFromContents(const VARIANT& contents);

// Streams in memory, Windows's CreateStreamOnHGlobal (a stand-in on Linux).
host::ComPtr<IStream> NewStream();
// Writes every byte (61 when the stream takes no more).
void WriteStream(IStream* stream, persist::Bytes bytes);
// The whole stream, from its first byte.
std::vector<uint8_t> StreamContents(IStream* stream);
// One bag's encoding read from where the stream stands, which it leaves after the bag's last
// byte. The stream is read as persist::BagFramer asks, entry by entry, and memory grows with the
// bytes that arrive, so a length that the stream does not hold costs nothing; 321 when it ends
// early or is not a bag.
std::vector<uint8_t> ReadBagEncoding(IStream* stream);
// The bag read from where the stream stands, which it leaves after the bag's last byte: in
// place from a stream of ours over a bag's payload (an object stored in a bag, read back), with
// no copy of the bytes; through ReadBagEncoding from any other. 321 for one that holds no bag.
persist::PropertyBag ReadBag(IStream* stream);

// Raises a failure status of a call of object's interface iid: out of memory as std::bad_alloc,
// any other with its number and, when the object reports error information there, its
// description.
[[noreturn]] void RaiseFailure(HRESULT hr, IUnknown* object, REFIID iid);
inline void CheckCall(HRESULT hr, IUnknown* object, REFIID iid) {
  if (FAILED(hr)) RaiseFailure(hr, object, iid);
}

}  // namespace kestrow::api
