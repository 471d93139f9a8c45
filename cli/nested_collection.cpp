/*
 * Turns the bag of a stored collection into a tree of settings and items, and such a tree back
 * into a bag. RecordObject decodes a record's bag and hands its object to ObjectOf, which tries
 * ReadCollection for the classes that CollectionClassOf knows; ReadCollection calls ObjectOf again
 * for the objects among its items, one level deeper. A collection is kept only when a replay of
 * its writing order matches the bag entry by entry, and otherwise the object stays raw bytes.
 * CollectionBag and ObjectContents go the other way, recursing down the same tree.
 */
#include "cli/nested_collection.h"

#include <cstring>

#include "cli/stored_object.h"
#include "host/bstr.h"
#include "host/error.h"
#include "persist/byte_io.h"
#include "persist/fields.h"
#include "persist/values.h"

namespace kestrow::cli {

namespace {

using persist::BagEntry;
using persist::BagEntryKind;
using persist::CollectionClass;
using persist::ItemPart;
using persist::PropertyBag;

bool Same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value as a bag encodes it.
std::vector<uint8_t> ValueField(const VARIANT& value) {
  std::vector<uint8_t> bytes;
  persist::MemorySink sink(bytes);
  persist::FieldWriter writer(sink, persist::TextForm::kUtf16);
  persist::ValueEncoder(writer, nullptr).Value(value);
  sink.Flush();
  return bytes;
}

bool SamePayload(const BagEntry& e, const std::vector<uint8_t>& bytes) {
  // The sizes are compared first because this form of std::equal reads as many bytes from the
  // payload as bytes holds.
  return e.payload.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), e.payload.begin());
}

// The text of a String value entry; nothing for any other entry.
std::optional<Text> TextOf(const PropertyBag& bag, const std::optional<BagEntry>& e) {
  // A missing entry and one of another kind or type give the same empty result, so a caller that
  // must tell them apart has to look at the entry itself, as ReadCollection does for keys. An
  // empty String still gives a text.
  if (!e || e->kind != BagEntryKind::kValue) return std::nullopt;
  const host::Variant v = bag.ReadValue(*e);
  if (v.Type() != VT_BSTR) return std::nullopt;
  return Text(host::Bstr::View(v->bstrVal));
}

NestedObject ObjectOf(const PropertyBag& bag, const BagEntry& e, unsigned level);

// The collection of the class whose state bag holds, when writing it again gives the same
// entries, in the same order, with the same bytes.
std::optional<NestedCollection> ReadCollection(const PropertyBag& bag, CollectionClass kind, unsigned level) {
  NestedCollection c;
  c.kind = kind;
  // The settings, then the items, as the bag holds them by name.
  const auto setting = [&](const Text& name, VARTYPE type) -> std::optional<host::Variant> {
    const std::optional<BagEntry> e = bag.Find(name);
    if (!e || e->kind != BagEntryKind::kValue) return std::nullopt;
    host::Variant v = bag.ReadValue(*e);
    // The type must match without conversion, since it is part of the encoded field: the same
    // number stored under another type would have other bytes.
    if (v.Type() != type) return std::nullopt;
    return v;
  };
  const auto direction = setting(persist::kBagEnumDirection, VT_I4);
  const auto matchCase = setting(persist::kBagMatchCase, VT_BOOL);
  const auto count = setting(persist::kBagCount, VT_I4);
  if (!direction || !matchCase || !count) return std::nullopt;
  c.settings.enumDirection = (*direction)->lVal;
  // Any non-zero value reads as true here. If its bits are not those that WriteBagSettings gives
  // for true, the comparison of payloads further down refuses the bag.
  c.settings.matchCase = (*matchCase)->boolVal != VARIANT_FALSE;
  c.settings.count = (*count)->lVal;
  for (size_t i = 0; i < core::kSettingFields.size(); ++i) {
    const auto size = setting(persist::BagSizeNames()[i], VT_I4);
    if (!size) return std::nullopt;
    c.settings.sizes.*core::kSettingFields[i].member = (*size)->lVal;
  }
  // Every number takes an entry, but those a CKestrow could not store: no more of them than
  // the bag has entries.
  if (c.settings.count < 0 || static_cast<uint64_t>(c.settings.count) > bag.Count()) return std::nullopt;
  persist::ItemNames names;
  std::vector<uint64_t> itemAt;  // the offsets of the Item<n> entries read, to tell them apart below
  // The count has been checked against the bag's entries by now, so a stored count of 2000000000
  // in a bag of ten entries never reaches this allocation.
  c.items.reserve(static_cast<size_t>(c.settings.count));
  for (int32_t n = 1; n <= c.settings.count; ++n) {
    const std::optional<BagEntry> item = bag.Find(names(ItemPart::kItem, n));
    if (!item) {
      if (kind == CollectionClass::kStrings) return std::nullopt;
      // A gap takes a slot in both vectors, so that index n - 1 stays item n. The 0 in itemAt is a
      // filler: the replay skips gaps and does not read it.
      c.items.emplace_back();
      itemAt.push_back(0);
      continue;
    }
    NestedItem it;
    // No Key entry means an item without a key, while a Key entry that is not a String refuses the
    // whole bag. The tag differs: its entry must be there even when its text is empty.
    if (const std::optional<BagEntry> key = bag.Find(names(ItemPart::kKey, n))) {
      it.key = TextOf(bag, key);
      if (!it.key) return std::nullopt;
    }
    const std::optional<Text> tag = TextOf(bag, bag.Find(names(ItemPart::kTag, n)));
    if (!tag) return std::nullopt;
    it.tag = *tag;
    switch (item->kind) {
      // A value's payload starts with its two-byte type code, hence the test of the size before
      // LoadAt.
      case BagEntryKind::kValue:
        // A string collection writes its values as Strings.
        if (kind == CollectionClass::kStrings &&
            (item->payload.size() < 2 || persist::LoadAt<uint16_t>(item->payload.data()) != persist::kTypeString))
          return std::nullopt;
        it.value.assign(item->payload.begin(), item->payload.end());
        break;
      case BagEntryKind::kNothing:
        if (kind == CollectionClass::kStrings) return std::nullopt;
        it.form = NestedItem::Form::kNothing;
        break;
      default:
        if (kind == CollectionClass::kStrings) return std::nullopt;
        it.form = NestedItem::Form::kObject;
        // The level grows only here. ObjectOf stops reading collections beyond
        // kMaxCollectionNesting, which ends the recursion however deep the stored data goes.
        it.object = std::make_unique<NestedObject>(ObjectOf(bag, *item, level + 1));
        break;
    }
    c.items.push_back(std::move(it));
    itemAt.push_back(item->offset);
  }

  // The same bytes again: the entries in the order and with the names that the collection
  // writes, the settings and texts encoded as it encodes them, the values those read above.
  const std::vector<BagEntry> entries = bag.Entries();
  size_t at = 0;
  bool exact = true;
  // Gives the entry at the current place if it has the expected name, and moves on. After the
  // first difference exact stays false and each later call gives null, so the callbacks below can
  // run on without harm.
  const auto next = [&](const Text& name) -> const BagEntry* {
    if (!exact || at == entries.size() || entries[at].name != name) {
      exact = false;
      return nullptr;
    }
    return &entries[at++];
  };
  persist::WriteBagSettings(c.settings, [&](const Text& name, const VARIANT& value) {
    const BagEntry* e = next(name);
    if (e != nullptr && !SamePayload(*e, ValueField(value))) exact = false;
  });
  for (int32_t n = 1; n <= c.settings.count && exact; ++n) {
    const std::optional<NestedItem>& it = c.items[static_cast<size_t>(n - 1)];
    if (!it) continue;
    persist::WriteBagItem(kind, it->key.has_value(), [&](ItemPart part) {
      const BagEntry* e = next(names(part, n));
      if (e == nullptr) return false;
      if (part == ItemPart::kItem) {
        // The item's bytes were copied from the entry that Find gave, so it is enough to show that
        // this is the same entry. If a name occurs twice, the name alone would not tell the two
        // apart.
        if (e->offset != itemAt[static_cast<size_t>(n - 1)]) exact = false;
      } else if (!SamePayload(*e, ValueField(*host::Variant::String(part == ItemPart::kKey ? *it->key : it->tag)))) {
        exact = false;
      }
      return true;
    });
  }
  // Entries left over refuse the bag too, since writing the collection again would drop them.
  if (!exact || at != entries.size()) return std::nullopt;
  return c;
}

NestedObject ObjectOf(const PropertyBag& bag, const BagEntry& e, unsigned level) {
  NestedObject o;
  o.classId = e.classId;
  o.stream = e.kind == BagEntryKind::kStream;
  if (const std::optional<CollectionClass> kind = CollectionClassOf(e.classId);
      kind && level <= kMaxCollectionNesting) {
    // A failure leaves collection empty, and the bytes are kept instead. Each nested ObjectOf has
    // its own try, so an inner stream that does not decode stays bytes by itself while the
    // collection around it is still read.
    try {
      // Read in place, in the buffer of the record's bag.
      o.collection = o.stream ? ReadCollection(PropertyBag::Decode(bag.Share(e)), *kind, level)
                              : ReadCollection(bag.ReadObject(e), *kind, level);
    } catch (const host::Error&) {
      // A stream that holds no bag, or not one alone.
    }
  }
  // Filled only without a collection, so that the contents have one source; the writing side
  // chooses by whether collection is set.
  if (!o.collection) o.bytes.assign(e.payload.begin(), e.payload.end());
  return o;
}

}  // namespace

std::optional<CollectionClass> CollectionClassOf(const GUID& classId) {
  if (Same(classId, kCollectionClass)) return CollectionClass::kGeneral;
  if (Same(classId, kStringCollectionClass)) return CollectionClass::kStrings;
  return std::nullopt;
}

const GUID& ClassOf(CollectionClass kind) {
  // Whatever is not kGeneral gives the string class, so a third kind would need a change here and
  // in CollectionClassOf.
  return kind == CollectionClass::kGeneral ? kCollectionClass : kStringCollectionClass;
}

std::optional<NestedObject> RecordObject(persist::Bytes bag) {
  if (!ExactObject(bag)) return std::nullopt;
  const PropertyBag decoded = PropertyBag::Decode(bag);
  // ExactObject has accepted the bag, and the dereference of Find's result without a test rests on
  // that.
  return ObjectOf(decoded, *decoded.Find(OLESTR("Item")), 1);
}

PropertyBag CollectionBag(const NestedCollection& c) {
  PropertyBag bag;
  persist::WriteBagSettings(c.settings, [&](const Text& name, const VARIANT& value) { bag.WriteValue(name, value); });
  persist::ItemNames names;
  int32_t n = 0;
  for (const std::optional<NestedItem>& it : c.items) {
    // Gaps count as well, so later items keep their numbers: with items 1 and 3 stored, names are
    // made for 1 and 3 and nothing is written for 2.
    ++n;
    if (!it) continue;
    persist::WriteBagItem(c.kind, it->key.has_value(), [&](ItemPart part) {
      const Text& name = names(part, n);
      if (part != ItemPart::kItem) {
        // Dereferencing the key relies on WriteBagItem asking for kKey only when it was told that
        // there is one.
        bag.WriteValue(name, *host::Variant::String(part == ItemPart::kKey ? *it->key : it->tag));
        return true;
      }
      switch (it->form) {
        case NestedItem::Form::kValue:
          bag.WriteValueField(name, it->value);
          break;
        case NestedItem::Form::kNothing:
          bag.WriteNothing(name);
          break;
        case NestedItem::Form::kObject: {
          const NestedObject& o = *it->object;
          // The stream form is tested first because a stream can hold a collection too.
          // ObjectContents then encodes that collection or passes on the raw bytes.
          if (o.stream)
            bag.WriteStream(name, o.classId, ObjectContents(o));
          else if (o.collection)
            bag.WriteObject(name, o.classId, CollectionBag(*o.collection));
          else
            bag.WriteObject(name, o.classId, PropertyBag::Decode(o.bytes));
          break;
        }
      }
      return true;
    });
  }
  return bag;
}

std::vector<uint8_t> ObjectContents(const NestedObject& o) {
  return o.collection ? CollectionBag(*o.collection).Encode() : o.bytes;
}

}  // namespace kestrow::cli
