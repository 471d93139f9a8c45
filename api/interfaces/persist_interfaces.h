// The collection classes as persistable objects of the host: IPersistPropertyBag, and
// IPersistStreamInit and IPersistStream over the encoding of our own property bag, each with
// GetClassID, and IPersist. All of them write and read the same named values:
//
//   EnumDirection, HashSize, HashLookupChunkSize, HashLookupInitialSize, ItemChunkSize,
//   ItemInitialSize (Long), MatchCase (Boolean), Count (Long); then for the n-th item in order
//   Item<n> (its value), Key<n> (its key, only when it has one) and Tag<n> (its tag).
//
// Neither direction fails on one value: a value the bag refuses, or one that does not read or
// convert, is left out and the next one goes on (a CKestrow item whose value cannot be stored
// is written without its key and tag, and so is missing when read back). Only going past the
// nesting limit (28 writing, 321 reading) and lack of memory end them with an error.
#pragma once

#include <vector>

#include "api/com/boundary.h"
#include "api/com/com_object.h"
#include "api/com/kestrow_api.h"
#include "api/persistence/property_bag.h"
#include "core/kestrow.h"
#include "string/collection_string.h"

namespace kestrow::api {

// Writes the collection's values into the bag; holds the collection's change guard meanwhile,
// since storing an item object runs its code.
void WriteCollectionState(const CKestrow& c, IPropertyBag* bag);
void WriteCollectionState(const CCollectionString& c, IPropertyBag* bag);
// Reads them into a collection that was just made: EnumDirection (kept forward when it is not 0
// or 1), MatchCase, the sizes through ChangeSettings, then each item through Add. A CKestrow
// skips the numbers without an Item<n>; a CCollectionString adds the empty string for them,
// for at most as many numbers as a bag of ours holds entries. A bag of someone else's is asked
// for one number after another, and read no further once the numbers without values outrun
// those with values: after 65,536 in a row, or once they number more than 65,536 plus 16 for
// each number that had one.
void ReadCollectionState(CKestrow& c, IPropertyBag* bag);
void ReadCollectionState(CCollectionString& c, IPropertyBag* bag);

// The values in a new bag of ours, as IPersistStream*::Save writes them.
template <class Collection>
host::ComPtr<PropertyBagObject> CollectionStateBag(const Collection& c) {
  host::ComPtr<PropertyBagObject> bag = PropertyBagObject::Make();
  WriteCollectionState(c, bag->Interface());
  return bag;
}

// What every persistence interface Itf of Object has: IPersist's GetClassID (its class
// identifier, Object::ClassId()), and the members that read or write the collection, one level
// deeper in the nesting of objects in bags.
template <class Object, class Itf>
class PersistMembersOf : public Implements<Object, Itf> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override {
    return this->Get(classId, [] { return Object::ClassId(); });
  }

 protected:
  // A member that reads or writes the collection from or to from, its bag or stream, which is
  // required.
  template <class Body>
  HRESULT Reading(const void* from, Body&& body) noexcept {
    return this->Boundary([&] { Nested(ObjectNesting::Direction::kReading, from, body); });
  }
  template <class Body>
  HRESULT Writing(const void* to, Body&& body) noexcept {
    return this->Boundary([&] { Nested(ObjectNesting::Direction::kWriting, to, body); });
  }
  // Runs body one level deeper, as the reading or writing of this object; arg is required.
  template <class Body>
  void Nested(ObjectNesting::Direction direction, const void* arg, Body& body) {
    boundary::CheckOut(arg, Object::kSource);
    ObjectNesting::Begin();
    const CollectionNesting nesting(direction, this->Self().DefaultInterface());
    body();
  }
};

// IPersist of Object.
template <class Object>
using PersistOf = PersistMembersOf<Object, IPersist>;

template <class Object>
class PropertyBagPersistenceOf : public PersistMembersOf<Object, IPersistPropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog*) override {
    return this->Reading(bag, [&] { ReadCollectionState(this->Store(), bag); });
  }
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL, BOOL) override {
    return this->Writing(bag, [&] { WriteCollectionState(this->Store(), bag); });
  }
};

// IPersistStream or IPersistStreamInit (Itf) of Object: the bag's encoding in the stream. Load
// reads one bag from where the stream stands and leaves the stream after it.
template <class Object, class Itf>
class StreamMembersOf : public PersistMembersOf<Object, Itf> {
 public:
  // Whether the collection changed since it was last saved is not tracked: always.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    return this->Reading(stream, [&] {
      const host::ComPtr<PropertyBagObject> bag = PropertyBagObject::Make(ReadBag(stream));
      ReadCollectionState(this->Store(), bag->Interface());
    });
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    return this->Writing(stream, [&] { WriteStream(stream, CollectionStateBag(this->Store())->Bag().Encode()); });
  }
  // The exact size: the values are written to find it.
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    return this->Boundary([&] {
      boundary::CheckOut(size, Object::kSource);
      size->QuadPart = 0;
      auto measure = [&] { size->QuadPart = CollectionStateBag(this->Store())->Bag().Encode().size(); };
      this->Nested(ObjectNesting::Direction::kWriting, size, measure);
    });
  }
};

template <class Object>
using StreamPersistenceOf = StreamMembersOf<Object, IPersistStream>;

template <class Object>
class StreamInitPersistenceOf : public StreamMembersOf<Object, IPersistStreamInit> {
 public:
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
};

}  // namespace kestrow::api
