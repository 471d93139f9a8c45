// Save and Load of both collection classes, and the named values they write into property bags
// and read back.
//
// Save writes the collection file beside its target under a temporary name and puts it in the
// target's place only once every record is written and flushed: whatever fails, the previous
// file stays as it was and the temporary one goes. It holds the collection's change guard while
// it walks the items, since turning an object into a record runs the object's code.
//
// Load merges a file into the collection through the collection's own members, record by
// record; code of the client's (a site restoring an item, an object loading itself, the release
// of a value) runs only between those members.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "api/interfaces/persist_interfaces.h"
#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"
#include "api/persistence/property_bag.h"
#include "core/errors.h"
#include "host/bstr.h"
#include "host/convert.h"
#include "host/error.h"
#include "host/file.h"
#include "persist/collection_bag.h"
#include "persist/collection_file.h"

namespace kestrow::api {

namespace {

using core::MissingArgument;

// ---- Errors ----

// An error that Save or Load does not map: a host error number through RaiseError, with its
// standard description; a number that already carries the failure bits (the collection's own
// errors, a client's status) unchanged, with its description.
[[noreturn]] void PassOn(const host::Error& e, TextView source) {
  if (e.Number() >= 0) RaiseError(e.Number(), source);
  host::Raise(e.Number(), source,
              e.Description().empty() ? host::StandardDescription(e.Number()) : TextView(e.Description()));
}

[[noreturn]] void RaiseSaveError(const host::Error& e, TextView source, TextView fileName) {
  switch (e.Number()) {
    case host::kErrDiskFull:
    case host::kErrPermissionDenied:
    case host::kErrPathFileAccess:
    case host::kErrPathNotFound:
      RaiseError(kErrSaveFailed, source, {fileName, TextView(e.Description())});
    default:
      PassOn(e, source);
  }
}

[[noreturn]] void RaiseLoadError(const host::Error& e, TextView source, TextView fileName) {
  const auto bits = static_cast<uint32_t>(e.Number());
  const int32_t code = (bits & kErrorNumberBits) != 0 ? static_cast<int32_t>(bits & ~kErrorNumberBits) : e.Number();
  switch (code) {
    case host::kErrTypeMismatch:
      RaiseError(host::kErrInvalidFileFormat, source);
    case host::kErrFileNotFound:
    case host::kErrPermissionDenied:
    case host::kErrPathFileAccess:
    case host::kErrPathNotFound:
      RaiseError(kErrLoadFailed, source, {fileName, TextView(e.Description())});
    default:
      PassOn(e, source);
  }
}

bool IsDuplicateKey(const host::Error& e) noexcept {
  return (static_cast<uint32_t>(e.Number()) & ~kErrorNumberBits) == host::kErrDuplicateKey;
}

// ---- Save ----

template <class Collection>
persist::FileHeader HeaderOf(const Collection& c) {
  persist::FileHeader h;
  h.enumDirection = c.EnumDirection();
  h.matchCase = c.MatchCase() ? -1 : 0;
  h.settings = c.CurrentSettings();
  h.count = c.Count();
  return h;
}

// Writes the file: the header, then writeItem(writer, record, key) for every item in order.
template <class Collection, class WriteItem>
void SaveFile(const Collection& c, TextView source, TextView fileName, bool overwrite, WriteItem&& writeItem) {
  ObjectNesting::Begin();
  const auto guard = c.GuardChanges();
  try {
    host::ReplacementFile file(fileName, overwrite);
    persist::FileSink sink(file);
    persist::CollectionWriter writer(sink);
    writer.WriteHeader(HeaderOf(c));
    c.VisitInOrder([&](int32_t slot, const typename Collection::Record& item) {
      const std::optional<TextView> key = c.HasKey(slot) ? std::optional<TextView>(item.key.View()) : std::nullopt;
      writeItem(writer, item, key);
    });
    sink.Commit();
  } catch (const host::Error& e) {
    RaiseSaveError(e, source, fileName);
  }
}

// What a record holds for an object item, and its kind: the bag the object persists itself
// into under "Item", as a Byte array (kind 2); failing that, what its IKestrowItem Contents
// returns (kind 1); 8006 when it has neither.
int32_t StorableForm(IUnknown* object, host::Variant& value) {
  {
    persist::PropertyBag bag;
    bool stored = false;
    try {
      StoreObject(bag, OLESTR("Item"), object);
      stored = true;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const host::Error& e) {
      if (ObjectNesting::Ends(e, ObjectNesting::Direction::kWriting)) throw;
    }
    if (stored) {
      value = BagContents(bag);
      return persist::kKindObject;
    }
  }
  host::ComPtr<IKestrowItem> item;
  if (object == nullptr || FAILED(object->QueryInterface(__uuidof(IKestrowItem), item.OutVoid())) || !item)
    RaiseError(kErrNotPersistable, kSourceKestrow);
  // An error of Contents leaves the value Empty.
  if (FAILED(item->get_Contents(value.Out()))) value.Clear();
  return persist::kKindItem;
}

// ---- Load ----

// The header's settings: EnumDirection always, MatchCase and the sizes only into an empty
// collection.
template <class Collection>
void TakeHeader(Collection& c, const persist::FileHeader& h) {
  c.LetEnumDirection(h.enumDirection);
  if (c.Count() != 0) return;
  c.LetMatchCase(h.matchCase != 0);
  c.ChangeSettings(h.settings);
}

// Reads the file's records: merge(record, key, keyText) for each. For a record with a key,
// keyText holds its text, for the store to take over (AddTaking), and key is a String VARIANT
// that refers to it while it is there; for one without, keyText is null and key Missing.
template <class Collection, class Merge>
void LoadFile(Collection& c, TextView source, TextView fileName, Merge&& merge) {
  ObjectNesting::Begin();
  try {
    host::InputFile file(fileName);
    persist::FileSource bytes(file);
    persist::CollectionReader reader(bytes);
    TakeHeader(c, reader.Header());
    persist::ItemRecord record;
    while (reader.Next(record)) {
      host::Bstr keyText = record.hasKey ? host::Bstr(TextView(record.key)) : host::Bstr();
      const VARIANT key = host::BorrowedString(keyText.Get());
      merge(record, record.hasKey ? static_cast<const VARIANT&>(key) : MissingArgument(),
            record.hasKey ? &keyText : nullptr);
    }
  } catch (const host::Error& e) {
    RaiseLoadError(e, source, fileName);
  }
}

// What the site rebuilds from a kind-1 record: an empty value when there is no site, when it
// fails (its error is dropped) or when it returns no object.
host::Variant Restored(IKestrowSite* site, VARIANT* contents) {
  if (site == nullptr) return host::Variant();
  IDispatch* object = nullptr;
  const HRESULT hr = site->RestoreItem(contents, &object);
  host::ComPtr<IDispatch> held = host::ComPtr<IDispatch>::Adopt(object);
  if (FAILED(hr)) {
    SetErrorInfo(0, nullptr);
    return host::Variant();
  }
  if (!held) return host::Variant();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = held.Detach();
  return host::Variant::Adopt(v);
}

// The object a kind-2 record holds: its value is a bag, whose "Item" is read back.
host::Variant Unpersisted(const VARIANT& contents) {
  const persist::PropertyBag bag = BagFromContents(contents);
  const std::optional<persist::BagEntry> entry = bag.Find(OLESTR("Item"));
  if (!entry) persist::RaiseFormatError(0, "a bag without its Item");
  return ReadEntry(bag, *entry);
}

// ---- Named values in a property bag ----

using Direction = ObjectNesting::Direction;

// Runs one step of writing or reading a bag; its error is dropped (false), except lack of memory
// and those that end the whole (ObjectNesting::Ends).
template <class Step>
bool Dropping(Direction direction, Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const host::Error& e) {
    if (ObjectNesting::Ends(e, direction)) throw;
    return false;
  } catch (const NotImplemented&) {
    return false;
  }
}

// The bag of the host or ours, for writing or for reading; ours is reached directly.
class StateBag {
 public:
  StateBag(IPropertyBag* bag, Direction direction)
      : bag_(bag), own_(PropertyBagObject::Own(bag)), direction_(direction) {}

  persist::PropertyBag* Own() const noexcept { return own_ == nullptr ? nullptr : &own_->Bag(); }
  Direction Way() const noexcept { return direction_; }

  bool Write(const Text& name, const VARIANT& value) {
    return Dropping(direction_, [&] {
      if (own_ != nullptr) return StoreValue(own_->Bag(), name, value);
      CheckCall(bag_->Write(name.c_str(), host::Mutable(&value)), bag_, IID_IPropertyBag);
    });
  }
  bool WriteLong(const Text& name, int32_t n) { return Write(name, *host::Variant::Long(n)); }
  bool WriteText(const Text& name, const host::Bstr& text) { return Write(name, host::BorrowedString(text.Get())); }

  // The value under name; false when there is none or it does not read.
  bool Read(const Text& name, host::Variant& value) {
    if (own_ != nullptr) {
      const std::optional<persist::BagEntry> entry = own_->Bag().Find(name);
      return entry && Dropping(direction_, [&] { value = ReadEntry(own_->Bag(), *entry); });
    }
    const HRESULT hr = bag_->Read(name.c_str(), value.Out(), nullptr);
    if (SUCCEEDED(hr)) return true;
    // An absent name is the common failure: answered without raising anything.
    value.Clear();
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (ObjectNesting::Ends(host::NumberFromStatus(hr), direction_)) RaiseFailure(hr, bag_, IID_IPropertyBag);
    return false;
  }
  // The value under name converted by convert, or fallback when it is absent or does not
  // convert.
  template <class T, class Convert>
  T ReadAs(const Text& name, T fallback, Convert&& convert) {
    host::Variant v;
    T result = fallback;
    if (Read(name, v) && !Dropping(direction_, [&] { result = convert(*v); })) result = fallback;
    return result;
  }
  int32_t ReadLong(const Text& name, int32_t fallback) {
    return ReadAs<int32_t>(name, fallback, [](const VARIANT& v) { return host::ToLong(v); });
  }
  // Runs a step of the reading or writing, its error dropped as the bag's own are.
  template <class F>
  bool Step(F&& step) {
    return Dropping(direction_, std::forward<F>(step));
  }

 private:
  IPropertyBag* bag_;
  PropertyBagObject* own_;
  Direction direction_;
};

using persist::CollectionClass;
using persist::ItemPart;
using persist::MissingNumbers;

template <class Collection>
void WriteSettings(StateBag& bag, const Collection& c) {
  persist::BagSettings settings;
  settings.enumDirection = c.EnumDirection();
  settings.matchCase = c.MatchCase();
  settings.sizes = c.CurrentSettings();
  settings.count = c.Count();
  persist::WriteBagSettings(settings, [&](const Text& name, const VARIANT& value) { bag.Write(name, value); });
}

bool ToBoolean(const VARIANT& v) {
  host::Variant b;
  host::Check(VariantChangeTypeEx(b.Out(), host::Mutable(&v), LOCALE_USER_DEFAULT, 0, VT_BOOL));
  return b->boolVal != VARIANT_FALSE;
}

// EnumDirection (forward unless 0 or 1 says otherwise), MatchCase and the five sizes; returns
// the Count the bag gives.
template <class Collection>
int32_t ReadSettings(StateBag& bag, Collection& c) {
  const int32_t direction = bag.ReadLong(persist::kBagEnumDirection, persist::kBagEnumDirectionDefault);
  if (direction == core::kEnumForward || direction == core::kEnumBackward)
    bag.Step([&] { c.LetEnumDirection(direction); });
  const bool matchCase = bag.ReadAs<bool>(persist::kBagMatchCase, persist::kBagMatchCaseDefault, ToBoolean);
  bag.Step([&] { c.LetMatchCase(matchCase); });
  // A size that is there but does not convert leaves the collection's own.
  core::Settings sizes;
  for (size_t i = 0; i < core::kSettingFields.size(); ++i) {
    const core::SettingField& f = core::kSettingFields[i];
    sizes.*f.member = bag.ReadLong(persist::BagSizeNames()[i], f.byDefault);
  }
  bag.Step([&] { c.ChangeSettings(sizes); });
  return bag.ReadLong(persist::kBagCount, persist::kBagCountDefault);
}

// The key of item n, as the String VARIANT key refers to; false for an item without one.
bool ReadKey(StateBag& bag, persist::ItemNames& names, int32_t n, host::Bstr& text, VARIANT& key) {
  host::Variant v;
  if (!bag.Read(names(ItemPart::kKey, n), v)) return false;
  if (!bag.Step([&] { text = host::Bstr(host::ValueToText(*v)); })) return false;
  key = host::BorrowedString(text.Get());
  return true;
}

}  // namespace

// ---- CKestrow ----

void KestrowObject::SaveToFile(TextView fileName, bool overwriteExisting) {
  // The collection saved is the outermost of the collections stored inside one another, as when
  // it writes itself into a bag: at most 63 nest inside it.
  ObjectNesting::Begin();
  const CollectionNesting nesting(Direction::kWriting, DefaultInterface());
  SaveFile(store_, kSource, fileName, overwriteExisting,
           [](persist::CollectionWriter& writer, const CKestrow::Record& item, std::optional<TextView> key) {
             const VARIANT& value = *item.value;
             if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN)
               return writer.WriteItem(persist::kKindPlain, item.tag.View(), key, value);
             host::Variant storable;
             const int32_t kind = StorableForm(value.punkVal, storable);
             writer.WriteItem(kind, item.tag.View(), key, *storable);
           });
}

void KestrowObject::LoadFromFile(TextView fileName, bool ignoreDuplicates, IKestrowSite* site) {
  const host::ComPtr<IKestrowSite> heldSite(site);
  // The collection loaded is the outermost level, as in SaveToFile: a file that loads, in
  // whichever form its collections inside one another are, also saves.
  ObjectNesting::Begin();
  const CollectionNesting nesting(Direction::kReading, DefaultInterface());
  LoadFile(store_, kSource, fileName, [&](persist::ItemRecord& record, const VARIANT& key, host::Bstr* keyText) {
    // Plain values, and kinds that no writer of ours makes, taken as plain values: the record's
    // own. The others are made from it.
    host::Variant made;
    host::Variant& value =
        record.kind == persist::kKindItem || record.kind == persist::kKindObject ? made : record.value;
    if (record.kind == persist::kKindItem) {
      made = Restored(site, record.value.Get());
      if (made.Type() != VT_DISPATCH) return;
    } else if (record.kind == persist::kKindObject) {
      made = Unpersisted(*record.value);
    }
    // The store keeps no value by reference.
    if ((value.Type() & VT_BYREF) != 0) value = host::Variant::CopyInd(*value);
    try {
      // The value and the key go into the store as they are, not copied.
      store_.AddTaking(value, keyText, record.tag);
    } catch (const host::Error& e) {
      if (!IsDuplicateKey(e)) throw;
      if (ignoreDuplicates) return;
      if (host::IsObject(*value)) {
        store_.SetItem(key, *value);
      } else {
        store_.LetItem(key, *value);
      }
    }
  });
}

void WriteCollectionState(const CKestrow& c, IPropertyBag* bag) {
  StateBag b(bag, Direction::kWriting);
  const auto guard = c.GuardChanges();
  WriteSettings(b, c);
  persist::ItemNames names;
  int32_t n = 0;
  c.VisitInOrder([&](int32_t slot, const CKestrow::Record& item) {
    ++n;
    persist::WriteBagItem(CollectionClass::kGeneral, c.HasKey(slot), [&](ItemPart part) {
      switch (part) {
        case ItemPart::kItem:
          return b.Write(names(part, n), *item.value);
        case ItemPart::kKey:
          return b.WriteText(names(part, n), item.key);
        case ItemPart::kTag:
          return b.WriteText(names(part, n), item.tag);
      }
      return false;
    });
  });
}

void ReadCollectionState(CKestrow& c, IPropertyBag* bag) {
  StateBag b(bag, Direction::kReading);
  const int32_t count = ReadSettings(b, c);
  persist::ItemNames names;
  // Adds item n; false when the bag has no Item<n>.
  const auto readItem = [&](int32_t n) {
    host::Bstr keyText;
    VARIANT key;
    const bool hasKey = ReadKey(b, names, n, keyText, key);
    host::Variant value;
    if (!b.Read(names(ItemPart::kItem, n), value)) return false;
    const Text tag = b.ReadAs<Text>(names(ItemPart::kTag, n), Text(), host::ValueToText);
    b.Step([&] { c.Add(*value, hasKey ? key : MissingArgument(), tag); });
    return true;
  };
  if (const persist::PropertyBag* own = b.Own()) {
    for (const int32_t n : persist::GeneralItemNumbers(*own, count)) readItem(n);
    return;
  }
  MissingNumbers missing;
  for (int32_t n = 1; n <= count; ++n) {
    if (readItem(n)) {
      missing.Found();
    } else if (!missing.Missing()) {
      return;
    }
  }
}

// ---- CCollectionString ----

void CollectionStringObject::SaveToFile(TextView fileName, bool overwriteExisting) {
  SaveFile(store_, kSource, fileName, overwriteExisting,
           [](persist::CollectionWriter& writer, const CCollectionString::Record& item, std::optional<TextView> key) {
             writer.WriteItem(persist::kKindPlain, item.tag.View(), key, host::BorrowedString(item.value.Get()));
           });
}

void CollectionStringObject::LoadFromFile(TextView fileName, bool ignoreDuplicates) {
  LoadFile(store_, kSource, fileName, [&](persist::ItemRecord& record, const VARIANT& key, host::Bstr* keyText) {
    // Every record is taken, whatever its kind, as the text of its value: a String's own BSTR
    // goes into the store, the text of any other value in one of its own. Empty text is kept as
    // a null BSTR, as Add keeps it.
    host::Bstr text;
    if (record.value.Type() == VT_BSTR) {
      VARIANT v = record.value.Detach();
      text = host::Bstr::Adopt(v.bstrVal);
      if (text.Empty()) text = host::Bstr();
    } else if (const Text t = host::ValueToText(*record.value); !t.empty()) {
      text = host::Bstr(TextView(t));
    }
    try {
      store_.AddTaking(text, keyText, record.tag);
    } catch (const host::Error& e) {
      if (!IsDuplicateKey(e)) throw;
      if (!ignoreDuplicates) store_.LetItem(key, text.View());
    }
  });
}

void WriteCollectionState(const CCollectionString& c, IPropertyBag* bag) {
  StateBag b(bag, Direction::kWriting);
  const auto guard = c.GuardChanges();
  WriteSettings(b, c);
  persist::ItemNames names;
  int32_t n = 0;
  c.VisitInOrder([&](int32_t slot, const CCollectionString::Record& item) {
    ++n;
    persist::WriteBagItem(CollectionClass::kStrings, c.HasKey(slot), [&](ItemPart part) {
      switch (part) {
        case ItemPart::kItem:
          return b.WriteText(names(part, n), item.value);
        case ItemPart::kKey:
          return b.WriteText(names(part, n), item.key);
        case ItemPart::kTag:
          return b.WriteText(names(part, n), item.tag);
      }
      return false;
    });
  });
}

void ReadCollectionState(CCollectionString& c, IPropertyBag* bag) {
  StateBag b(bag, Direction::kReading);
  int32_t count = ReadSettings(b, c);
  if (const persist::PropertyBag* own = b.Own()) count = persist::StringItemCount(*own, count);
  persist::ItemNames names;
  // Numbers read with none of their values: each adds the empty string once a later number has
  // one, or the count ends; when the bag is read no further (MissingNumbers) the run is left out.
  MissingNumbers missing;
  const auto addMissing = [&] {
    for (int64_t i = missing.Run(); i > 0; --i) b.Step([&] { c.Add(TextView()); });
  };
  for (int32_t n = 1; n <= count; ++n) {
    host::Bstr keyText;
    VARIANT key;
    const bool hasKey = ReadKey(b, names, n, keyText, key);
    host::Variant value, tagValue;
    const bool hasItem = b.Read(names(ItemPart::kItem, n), value);
    const bool hasTag = b.Read(names(ItemPart::kTag, n), tagValue);
    if (!hasKey && !hasItem && !hasTag) {
      if (!missing.Missing()) return;
      continue;
    }
    addMissing();
    missing.Found();
    Text text, tag;
    if (hasItem && !b.Step([&] { text = host::ValueToText(*value); })) continue;
    if (hasTag && !b.Step([&] { tag = host::ValueToText(*tagValue); })) tag.clear();
    b.Step([&] { c.Add(text, hasKey ? key : MissingArgument(), tag); });
  }
  addMissing();
}

}  // namespace kestrow::api
