// kestrow import: a collection file from the JSON that export writes (or that a person writes
// in the same forms). The items are encoded one by one as the JSON is parsed, so memory follows
// the file being written rather than the parsed document.
#include <climits>
#include <cstring>
#include <functional>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/failure.h"
#include "cli/input.h"
#include "cli/json_forms.h"
#include "cli/nested_collection.h"
#include "cli/output.h"
#include "cli/stored_object.h"
#include "cli/subcommands.h"
#include "cli/text_codec.h"
#include "cli/value_text.h"
#include "host/error.h"
#include "host/file.h"
#include "host/text.h"
#include "persist/byte_io.h"
#include "persist/collection_file.h"
#include "persist/fields.h"

namespace kestrow::cli {

namespace {

using Json = nlohmann::json;

// A member's name for a message, with JSON's escapes: the message stays one line.
std::string Escaped(const std::string& name) {
  // AppendQuoted supplies the escapes and the two quotes, which are cut off again.
  std::string quoted;
  AppendQuoted(quoted, name);
  return quoted.substr(1, quoted.size() - 2);
}

// A place in the document for messages: a JSON pointer.
struct Where {
  std::string pointer;
  // Steps chain: Where{"/items"} / 3 / "tag" reads /items/3/tag.
  Where operator/(const std::string& key) const { return Where{pointer + "/" + Escaped(key)}; }
  Where operator/(size_t index) const { return Where{pointer + "/" + std::to_string(index)}; }
};

// A document that is valid JSON but not a collection: fails with the place and the reason.
struct BadDocument {
  Where where;
  std::string reason;
};

// BadDocument has no base class, so handlers for format and host errors on the way let it pass;
// Import catches it and adds the file's name.
[[noreturn]] void Bad(const Where& where, const std::string& reason) { throw BadDocument{where, reason}; }

// Builds the document as nlohmann's DOM parser does, but hands each element of the top-level
// "items" array to a callback as soon as it is complete and then drops it. Floats are read
// again from their text, so that they are correctly rounded on every build.
class ItemStreamParser {
 public:
  using ItemFn = std::function<void(Json& item, size_t index)>;
  // root is filled while parsing runs, so the callback can look up members that stood before
  // "items". The Json it gets is valid only during the call.
  ItemStreamParser(Json& root, ItemFn fn) : root_(root), fn_(std::move(fn)) {}

  bool null() { return Value(nullptr); }
  bool boolean(bool b) { return Value(b); }
  bool number_integer(Json::number_integer_t n) { return Value(n); }
  bool number_unsigned(Json::number_unsigned_t n) { return Value(n); }
  bool number_float(Json::number_float_t d, const std::string& text) {
    if (const std::optional<double> exact = ParseDouble(text)) d = *exact;
    return Value(d);
  }
  bool string(std::string& s) { return Value(std::move(s)); }
  bool binary(Json::binary_t& b) { return Value(std::move(b)); }
  bool start_object(size_t) {
    stack_.push_back(Place(Json::value_t::object));
    return true;
  }
  bool key(std::string& k) {
    // With one container open, the name belongs to the document itself. It tells the top-level
    // "items" from a member of the same name deeper down.
    if (stack_.size() == 1) rootKey_ = k;
    // operator[] makes the member, null at first, and Place fills it. A repeated name gets the
    // same slot, so its last value wins.
    member_ = &(*stack_.back())[k];
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(size_t) {
    Json* array = Place(Json::value_t::array);
    if (stack_.size() == 1 && stack_.back()->is_object() && rootKey_ == "items") items_ = array;
    stack_.push_back(array);
    return true;
  }
  bool end_array() {
    if (stack_.back() == items_) items_ = nullptr;
    return Close();
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // The count of characters read, the one that failed included.
    position_ = position == 0 ? 0 : position - 1;
    message_ = e.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ...": the part after
    // the identifier.
    if (const size_t end = message_.find("] "); message_.rfind("[json.exception", 0) == 0 && end != std::string::npos)
      message_.erase(0, end + 2);
    return false;
  }

  size_t ErrorPosition() const noexcept { return position_; }
  const std::string& ErrorMessage() const noexcept { return message_; }

 private:
  // Puts a value where the parser stands: the root if nothing is open, the end of an open array,
  // or the member that key named last. Pushing may move an array's elements, but only the
  // innermost open container grows, so no pointer in stack_ refers to one of them.
  template <class V>
  Json* Place(V&& v) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    if (stack_.back()->is_array()) {
      stack_.back()->push_back(Json(std::forward<V>(v)));
      return &stack_.back()->back();
    }
    *member_ = Json(std::forward<V>(v));
    return member_;
  }
  // A scalar is complete at once. It is an item only if the container on top is "items" itself: in
  // {"items": [{"tag": "x"}]} the string's container is the item, so the string is not handed on.
  template <class V>
  bool Value(V&& v) {
    Place(std::forward<V>(v));
    if (!stack_.empty() && stack_.back() == items_) Hand();
    return true;
  }
  // An array or object is complete when it is popped. If "items" is then on top, what closed was
  // an item.
  bool Close() {
    stack_.pop_back();
    if (!stack_.empty() && stack_.back() == items_) Hand();
    return true;
  }
  // The array holds one element at most, the one being handed on, so its position is no index and
  // index_ counts instead. After the last item an empty array stays in root, which still shows
  // Import that "items" was there.
  void Hand() {
    fn_(items_->back(), index_++);
    items_->get_ref<Json::array_t&>().pop_back();
  }

  Json& root_;
  ItemFn fn_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
  // The top-level "items" array while it is open, else null.
  Json* items_ = nullptr;
  std::string rootKey_;
  size_t index_ = 0;
  size_t position_ = 0;
  std::string message_;
};

// The members of an object that a form allows; any other is refused, so that a misspelt name
// is not silently dropped.
template <class Names = std::initializer_list<const char*>>
void OnlyKeys(const Json& j, const Where& where, const Names& allowed) {
  for (const auto& [k, v] : j.items()) {
    bool ok = false;
    for (const auto& a : allowed) ok = ok || k == a;
    if (!ok) Bad(where / k, "unknown member \"" + Escaped(k) + "\"");
  }
}

// Accepts whole numbers from lo to hi; 3.0 is refused, being a float. hi must not be negative, as
// it is compared unsigned. is_number_integer is true for unsigned numbers too, so they are ruled
// out of the second branch: 4294967295 as a Long falls through to the refusal, and -1 as a count
// fails the range check.
int64_t WholeIn(const Json& j, const Where& where, int64_t lo, int64_t hi, const char* what) {
  int64_t n = 0;
  if (j.is_number_unsigned() && j.get<uint64_t>() <= static_cast<uint64_t>(hi))
    n = static_cast<int64_t>(j.get<uint64_t>());
  else if (j.is_number_integer() && !j.is_number_unsigned())
    n = j.get<int64_t>();
  else
    Bad(where, std::string("not ") + what + ": " + Summary(j));
  if (n < lo || n > hi) Bad(where, std::string("not ") + what + ": " + Summary(j));
  return n;
}

int32_t Long(const Json& j, const Where& where) {
  return static_cast<int32_t>(WholeIn(j, where, INT32_MIN, INT32_MAX, "a Long"));
}

// The range is tested before the number is narrowed, so 4294968548 is not taken for 1252.
uint32_t CodePageOf(const Json& j) {
  if (!j.is_number_unsigned() || j.get<uint64_t>() > UINT32_MAX || !host::IsSupportedCodePage(j.get<uint32_t>()))
    Bad(Where{"/codepage"}, "not a code page this build converts: " + Summary(j));
  return j.get<uint32_t>();
}

// Writes items as records, and the header before them once the document is read.
class Encoder {
 public:
  // The sink, the file's writer and writer_ are each built on the one before, so their order of
  // declaration matters. writer_ points into this object, which must therefore not be copied or
  // moved.
  explicit Encoder(std::vector<uint8_t>& records)
      : sink_(records), fileWriter_(sink_, persist::TextForm::kCodePage), writer_(&fileWriter_) {}

  // Has to come before the first Item: TextBytes and CodePage use codec_ without asking whether it
  // is set.
  void SetCodePage(uint32_t codePage) { codec_.emplace(codePage); }
  bool HasCodePage() const noexcept { return codec_.has_value(); }
  uint32_t CodePage() const noexcept { return codec_->CodePage(); }

  // Writes one record in the order of the file: kind, tag, key, value. Nothing is rolled back if a
  // later field is refused; the exception ends the import.
  void Item(const Json& item, const Where& where) {
    if (!item.is_object()) Bad(where, "an item is an object");
    OnlyKeys(item, where, {"kind", "tag", "key", "value", "object"});
    const bool object = item.contains("object");
    if (object == item.contains("value")) Bad(where, "an item has either \"value\" or \"object\"");
    // A kind that is given may be any Long; without one, an object gets 2 and a value 0.
    const int32_t kind = item.contains("kind") ? Long(item["kind"], where / "kind") : object ? 2 : 0;
    writer_->Item(0, kind);
    // A missing tag is written as empty text, and a missing key below as Null.
    writer_->CountedText(item.contains("tag") ? TextBytes(item["tag"], where / "tag") : persist::Bytes());
    if (!item.contains("key") || item["key"].is_null())
      writer_->Scalar(persist::ScalarField{0, persist::kTypeNull, 0, {}});
    else
      writer_->Scalar(persist::ScalarField{0, persist::kTypeString, 0, TextBytes(item["key"], where / "key")});
    if (object)
      Object(item["object"], where / "object");
    else
      Value(item["value"], where / "value", 0);
    // Raised only once the record is written: Count() is then both the number for the header and
    // the index of the next waiting item.
    ++count_;
  }

  int32_t Count() const noexcept { return count_; }
  void Flush() { sink_.Flush(); }
  // Empties the records' vector for the next item.
  void Restart() noexcept { sink_.Clear(); }

 private:
  // The bytes of counted text from a string, or from {"bytes": base64} for bytes kept as they
  // were; valid until the next call.
  persist::Bytes TextBytes(const Json& j, const Where& where) {
    // The writer in use decides the form: while BagValue has its own in place, text is UTF-16 and
    // the code page plays no part.
    if (writer_->Form() == persist::TextForm::kUtf16) return WideTextBytes(j, where);
    if (j.is_string()) {
      if (!codec_->Encode(j.get_ref<const std::string&>(), bytes_))
        Bad(where, "text that code page " + std::to_string(codec_->CodePage()) +
                       " cannot hold as it is; give its bytes as {\"bytes\": base64} or choose another --codepage");
    } else {
      if (!j.is_object() || j.size() != 1 || !j.contains("bytes") || !j["bytes"].is_string())
        Bad(where, "text is a string or {\"bytes\": base64}: " + Summary(j));
      auto raw = FromBase64(j["bytes"].get_ref<const std::string&>());
      if (!raw) Bad(where / "bytes", "not base64");
      bytes_.assign(raw->begin(), raw->end());
    }
    // The limit is on encoded bytes, not characters, and holds for both forms above. UTF-16 text
    // has returned earlier and is not held to it.
    if (bytes_.size() > persist::kMaxCountedText)
      Bad(where, "text of " + std::to_string(bytes_.size()) + " bytes; counted text holds 65,535 at most");
    return persist::Bytes(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
  }

  // Text of a bag, in UTF-16: from a string, or from {"bytes": base64} of its UTF-16LE units.
  persist::Bytes WideTextBytes(const Json& j, const Where& where) {
    if (j.is_string()) {
      const Text text = FromUtf8(j.get_ref<const std::string&>());
      bytes_.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(OLECHAR));
    } else {
      if (!j.is_object() || j.size() != 1 || !j.contains("bytes") || !j["bytes"].is_string())
        Bad(where, "text is a string or {\"bytes\": base64}: " + Summary(j));
      auto raw = FromBase64(j["bytes"].get_ref<const std::string&>());
      if (!raw || raw->size() % 2 != 0) Bad(where / "bytes", "not base64 of UTF-16 code units");
      bytes_.assign(raw->begin(), raw->end());
    }
    return persist::Bytes(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
  }

  // A value as a bag holds it.
  std::vector<uint8_t> BagValue(const Json& j, const Where& where) {
    std::vector<uint8_t> field;
    persist::MemorySink sink(field);
    persist::FieldWriter writer(sink, persist::TextForm::kUtf16);
    // Value and TextBytes work through writer_, so pointing it at this bag's writer turns their
    // output there and their text into UTF-16. The old writer is put back on both ways out;
    // otherwise writer_ would point to one that has gone out of scope.
    persist::FieldWriter* const file = std::exchange(writer_, &writer);
    try {
      Value(j, where, 0);
    } catch (...) {
      writer_ = file;
      throw;
    }
    writer_ = file;
    sink.Flush();
    return field;
  }

  // Copies the text out of bytes_, which the next call overwrites: a tag must still be there once
  // the key is converted.
  Text BagText(const Json& j, const Where& where) {
    const persist::Bytes bytes = WideTextBytes(j, where);
    Text text(bytes.size() / 2, u'\0');
    if (!bytes.empty()) std::memcpy(text.data(), bytes.data(), bytes.size());
    return text;
  }

  // A collection of the library's, level (1 for a record's) within the limit of the nesting.
  NestedCollection Collection(const Json& j, const Where& where, persist::CollectionClass kind, unsigned level) {
    // Tested on the way in, so the recursion through BagObject is bounded whatever the document
    // holds.
    if (level > kMaxCollectionNesting)
      Bad(where, "collections nested more than " + std::to_string(kMaxCollectionNesting) +
                     " deep; Load refuses them (give the innermost as base64)");
    OnlyKeys(j, where, {"header", "items"});
    NestedCollection c;
    c.kind = kind;
    if (!j.contains("items") || !j["items"].is_array()) Bad(where / "items", "a collection has \"items\": [...]");
    const Json& items = j["items"];
    if (items.size() > INT32_MAX) Bad(where / "items", "more items than a Long counts");
    if (j.contains("header")) {
      const Json& h = j["header"];
      const Where at = where / "header";
      if (!h.is_object()) Bad(at, "the header is an object");
      std::vector<std::string> members{"enumDirection", "matchCase", "count"};
      for (const core::SettingField& f : core::kSettingFields) members.push_back(JsonName(f));
      OnlyKeys(h, at, members);
      if (h.contains("enumDirection")) c.settings.enumDirection = Long(h["enumDirection"], at / "enumDirection");
      if (h.contains("matchCase")) {
        if (!h["matchCase"].is_boolean()) Bad(at / "matchCase", "not true or false: " + Summary(h["matchCase"]));
        c.settings.matchCase = h["matchCase"].get<bool>();
      }
      // The same table names the members on export, so an entry added there is written and read
      // without a change here.
      for (const core::SettingField& f : core::kSettingFields)
        if (const std::string name = JsonName(f); h.contains(name))
          c.settings.sizes.*f.member = Long(h[name], at / name);
      // A count is optional and only compared; the one stored is the number of items, so 3 for two
      // items is refused.
      if (h.contains("count") && Long(h["count"], at / "count") != static_cast<int64_t>(items.size()))
        Bad(at / "count", "a count of " + Summary(h["count"]) + " for " + std::to_string(items.size()) + " items");
    }
    c.settings.count = static_cast<int32_t>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const Json& item = items[i];
      const Where at = where / "items" / i;
      if (item.is_null()) {
        if (kind == persist::CollectionClass::kStrings) Bad(at, "a CCollectionString stores every item");
        // An empty optional holds the place, so that the items after it keep their numbers.
        c.items.emplace_back();
        continue;
      }
      if (!item.is_object()) Bad(at, "an item is an object, or null for a number with nothing stored");
      OnlyKeys(item, at, {"tag", "key", "value", "object"});
      const bool object = item.contains("object");
      if (object == item.contains("value")) Bad(at, "an item has either \"value\" or \"object\"");
      NestedItem it;
      if (item.contains("tag")) it.tag = BagText(item["tag"], at / "tag");
      if (item.contains("key") && !item["key"].is_null()) it.key = BagText(item["key"], at / "key");
      if (!object) {
        const Json& v = item["value"];
        // BagValue would accept other types, so the type is settled first. contains has to precede
        // v["type"], because operator[] on a const Json must not be given a missing name.
        if (kind == persist::CollectionClass::kStrings && !(v.is_object() && v.contains("type") && v["type"] == 8))
          Bad(at / "value", "a CCollectionString holds String values (type 8)");
        it.value = BagValue(v, at / "value");
      } else if (kind == persist::CollectionClass::kStrings) {
        Bad(at / "object", "a CCollectionString holds String values, not objects");
      } else if (item["object"].is_null()) {
        it.form = NestedItem::Form::kNothing;
      } else {
        it.form = NestedItem::Form::kObject;
        // One level deeper than the collection that holds it; false refuses "lower", which only a
        // record's array has.
        it.object = std::make_unique<NestedObject>(BagObject(item["object"], at / "object", level + 1, false));
      }
      c.items.push_back(std::move(it));
    }
    return c;
  }

  // An object: {"class", "bag" or "stream"}, each either base64 or a collection of the library's;
  // "lower" too when it is a record's.
  NestedObject BagObject(const Json& j, const Where& where, unsigned level, bool record) {
    if (!j.is_object()) Bad(where, "an object is {\"class\": ..., \"bag\": base64}");
    if (record)
      OnlyKeys(j, where, {"class", "bag", "stream", "lower"});
    else
      OnlyKeys(j, where, {"class", "bag", "stream"});
    NestedObject object;
    if (!j.contains("class") || !j["class"].is_string()) Bad(where / "class", "a class identifier is a string");
    const auto id = ParseGuid(j["class"].get_ref<const std::string&>());
    if (!id) Bad(where / "class", "not a class identifier: " + Summary(j["class"]));
    object.classId = *id;
    object.stream = j.contains("stream");
    if (object.stream == j.contains("bag")) Bad(where, "an object has either \"bag\" or \"stream\"");
    const char* member = object.stream ? "stream" : "bag";
    const Json& contents = j[member];
    if (contents.is_object()) {
      // An object in place of base64 needs a class that CollectionClassOf knows; the kind it gives
      // also sets which items Collection accepts.
      const std::optional<persist::CollectionClass> kind = CollectionClassOf(object.classId);
      if (!kind) Bad(where / member, "only the library's collections are given as collections; this is base64");
      object.collection = Collection(contents, where / member, *kind, level);
      return object;
    }
    const auto bytes = contents.is_string() ? FromBase64(contents.get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) Bad(where / member, "not base64");
    object.bytes = *bytes;
    return object;
  }

  void Object(const Json& j, const Where& where) {
    // The document's form becomes contents, the contents a bag, and the bag the record's value: a
    // Byte array of one dimension, as ExportVisitor looks for. Level 1 starts the count of
    // nesting.
    NestedObject nested = BagObject(j, where, 1, true);
    const char* member = nested.stream ? "stream" : "bag";
    StoredObject object;
    object.classId = nested.classId;
    object.stream = nested.stream;
    const int32_t lower = j.contains("lower") ? Long(j["lower"], where / "lower") : 0;
    std::vector<uint8_t> bag;
    // Contents that cannot be built or packed are reported at the member that gave them, with its
    // place in the document.
    try {
      object.contents = ObjectContents(nested);
      bag = ObjectBag(object);
    } catch (const persist::FormatError& e) {
      Bad(where / member, "not a bag: at byte " + std::to_string(e.Offset()) + ", " + e.Reason());
    } catch (const host::Error& e) {
      Bad(where / member, ToUtf8(e.Description()));
    }
    // The sum is made in 64 bits. With lower 2147483647 one byte still fits, as its upper bound is
    // 2147483647; two bytes are refused.
    if (bag.size() > UINT32_MAX || int64_t{lower} + static_cast<int64_t>(bag.size()) - 1 > INT32_MAX)
      Bad(where, "a bag too large for its bounds");
    const persist::ArrayBound bound{static_cast<uint32_t>(bag.size()), lower};
    writer_->ArrayBegin(persist::ArrayField{
        0, static_cast<uint16_t>(persist::kTypeArray | persist::kTypeByte), 0, {&bound, 1}, bag.size()});
    if (!bag.empty()) writer_->Elements(persist::ElementsField{0, persist::kTypeByte, bag, bag.size()});
    writer_->ArrayEnd();
  }

  // Writes one value through writer_. depth is the number of arrays around it: 0 for a record's
  // own value, 1 for an element of its Variant array.
  void Value(const Json& j, const Where& where, unsigned depth) {
    if (!j.is_object() || !j.contains("type")) Bad(where, "a value is {\"type\": code, ...}: " + Summary(j));
    const auto type = static_cast<uint16_t>(WholeIn(j["type"], where / "type", 0, 0xFFFF, "a type code"));
    if (!persist::IsValueType(type)) Bad(where / "type", "unknown type code " + std::to_string(type));
    // Arrays leave first, since the tests below compare whole type codes and would not match one
    // with the array flag.
    if (type & persist::kTypeArray) return Array(j, where, type, depth);
    if (type == persist::kTypeEmpty || type == persist::kTypeNull) {
      OnlyKeys(j, where, {"type"});
      return writer_->Scalar(persist::ScalarField{0, type, depth, {}});
    }
    if (type == persist::kTypeString) {
      OnlyKeys(j, where, {"type", "value"});
      if (!j.contains("value")) Bad(where, "a String without \"value\"");
      return writer_->Scalar(persist::ScalarField{0, type, depth, TextBytes(j["value"], where / "value")});
    }
    // Export writes "date" beside "value", so it has to be allowed here, though "value" alone is
    // used when both are given.
    OnlyKeys(j, where,
             type == persist::kTypeDate ? std::initializer_list<const char*>{"type", "value", "date"}
                                        : std::initializer_list<const char*>{"type", "value"});
    // Sized for a Decimal: a type that gets here must fit, and only its FixedSize bytes are
    // written out.
    uint8_t data[persist::kDecimalSize] = {};
    if (type == persist::kTypeDate && !j.contains("value")) {
      // A date given only as text.
      const std::optional<double> date = j.contains("date") && j["date"].is_string()
                                             ? ParseDate(j["date"].get_ref<const std::string&>())
                                             : std::nullopt;
      if (!date) Bad(where / "date", "a date is \"YYYY-MM-DD HH:MM:SS\", years 100 to 9999");
      persist::StoreAt(data, *date);
    } else {
      if (!j.contains("value")) Bad(where, std::string("a ") + TypeName(type) + " without \"value\"");
      std::string why;
      if (!ParseElementForm(j["value"], type, data, why)) Bad(where / "value", why);
    }
    writer_->Scalar(persist::ScalarField{0, type, depth, persist::Bytes(data, persist::FixedSize(type))});
  }

  void Array(const Json& j, const Where& where, uint16_t type, unsigned depth) {
    const auto elementType = static_cast<uint16_t>(type & ~persist::kTypeArray);
    const bool bytes = elementType == persist::kTypeByte;
    // The data member follows the type: "elements" in a Byte array is refused as unknown, as is
    // "bytes" in another.
    OnlyKeys(j, where, {"type", "bounds", bytes ? "bytes" : "elements"});
    // The outermost array has depth 0, so depths up to kMaxNesting - 1 pass. This also bounds the
    // recursion between Value and Array.
    if (depth >= persist::kMaxNesting) Bad(where, "arrays nested more than 64 deep");
    // A reference, not a copy: copying JSON nests as deep as the document does.
    if (!j.contains("bounds") || !j["bounds"].is_array())
      Bad(where / "bounds", "an array has \"bounds\": [{\"lower\": n, \"count\": n}, ...]");
    const Json& b = j["bounds"];
    if (b.size() > 0xFFFF) Bad(where / "bounds", "more than 65,535 dimensions");
    std::vector<persist::ArrayBound> bounds;
    // An array without bounds holds nothing; otherwise the product starts at 1.
    uint64_t count = b.empty() ? 0 : 1;
    for (size_t d = 0; d < b.size(); ++d) {
      const Where at = where / "bounds" / d;
      if (!b[d].is_object()) Bad(at, "a bound is {\"lower\": n, \"count\": n}");
      OnlyKeys(b[d], at, {"lower", "count"});
      if (!b[d].contains("lower") || !b[d].contains("count")) Bad(at, "a bound is {\"lower\": n, \"count\": n}");
      const int32_t lower = Long(b[d]["lower"], at / "lower");
      const auto n = static_cast<uint32_t>(WholeIn(b[d]["count"], at / "count", 0, UINT32_MAX, "a count"));
      // Lower 1 and count 3 give the upper bound 3. A count of 0 is let through unchecked, as it
      // has no last element.
      if (n != 0 && int64_t{lower} + n - 1 > INT32_MAX) Bad(at, "an upper bound beyond the range of a Long");
      // Past what any document holds, the product needs no exact value (and must not wrap).
      constexpr uint64_t kMany = uint64_t{1} << 40;
      // Counts of 2 and 3 take the product from 1 to 2 to 6. Two counts of 4294967295 give
      // 4294967295 and then, as that exceeds kMany / n = 256, kMany. A 0 makes the product 0 for
      // good.
      count = n == 0 || count == 0 ? 0 : count > kMany / n ? kMany : std::min(count * n, kMany);
      bounds.push_back({n, lower});
    }
    const char* member = bytes ? "bytes" : "elements";
    std::optional<std::vector<uint8_t>> raw;
    const Json* elements = nullptr;
    if (bytes) {
      // Missing bytes count as none, which suits only a count of 0. A member that is not a string
      // also gets an empty vector here and is refused by the test after it.
      raw = j.contains("bytes") && j["bytes"].is_string() ? FromBase64(j["bytes"].get_ref<const std::string&>())
                                                          : std::optional<std::vector<uint8_t>>(std::vector<uint8_t>());
      if (!raw || (j.contains("bytes") && !j["bytes"].is_string())) Bad(where / member, "not base64");
      if (raw->size() != count)
        Bad(where / member, std::to_string(raw->size()) + " bytes for " + std::to_string(count) + " elements");
    } else {
      elements = j.contains("elements") ? &j["elements"] : nullptr;
      // SIZE_MAX marks a member that is not an array; a missing one counts as 0.
      const size_t given = elements ? (elements->is_array() ? elements->size() : SIZE_MAX) : 0;
      if (given == SIZE_MAX) Bad(where / member, "elements are an array");
      // Past this test every index below count exists, and elements is null only if count is 0. It
      // comes before ArrayBegin, so an array of the wrong length writes nothing.
      if (given != count)
        Bad(where / member, std::to_string(given) + " elements for bounds of " + std::to_string(count));
    }
    writer_->ArrayBegin(persist::ArrayField{0, type, depth, bounds, count});
    if (bytes) {
      if (count != 0) writer_->Elements(persist::ElementsField{0, elementType, *raw, count});
    } else if (elementType == persist::kTypeString) {
      for (size_t i = 0; i < count; ++i)
        writer_->TextElement(persist::TextField{0, TextBytes((*elements)[i], where / member / i)});
    } else if (elementType == persist::kTypeVariant) {
      for (size_t i = 0; i < count; ++i) Value((*elements)[i], where / member / i, depth + 1);
    } else if (count != 0) {
      const size_t size = persist::FixedSize(elementType);
      // The number of elements is bounded by the document, since count equals what it lists.
      std::vector<uint8_t> data(count * size);
      std::string why;
      for (size_t i = 0; i < count; ++i)
        if (!ParseElementForm((*elements)[i], elementType, data.data() + i * size, why)) Bad(where / member / i, why);
      writer_->Elements(persist::ElementsField{0, elementType, data, count});
    }
    writer_->ArrayEnd();
  }

  persist::MemorySink sink_;
  persist::FieldWriter fileWriter_;
  // Where values go: the file's writer, or a bag's while its values are encoded.
  persist::FieldWriter* writer_;
  std::optional<TextCodec> codec_;
  // Backs the views that TextBytes and WideTextBytes return.
  std::string bytes_;
  int32_t count_ = 0;
};

// A host file read through a stream buffer, for the JSON parser: the document is parsed as it
// is read, never held whole.
class InputFileBuffer final : public std::streambuf {
 public:
  explicit InputFileBuffer(host::InputFile& file) : file_(file), buffer_(256 * 1024) {}

 protected:
  // Called when the buffer is used up. A read of 0 bytes is the end of the file.
  int_type underflow() override {
    const size_t n = file_.Read(buffer_.data(), buffer_.size());
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    // to_int_type goes through unsigned char, so a byte 0xFF is not mistaken for eof.
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  host::InputFile& file_;
  std::vector<char> buffer_;
};

// Reads the records written, one at a time as they are made, as Load's reader reads a file: what
// the encoder writes must read back. Offsets are those of the file being written.
class RecordCheck {
 public:
  void Read(const std::vector<uint8_t>& record, uint32_t codePage) {
    if (!reader_) {
      // A header for the reader, with room for any count of records; the real one goes last.
      persist::FileHeader header;
      header.count = INT32_MAX;
      std::vector<uint8_t> head;
      {
        persist::MemorySink sink(head);
        persist::FieldWriter writer(sink, persist::TextForm::kCodePage);
        writer.Header(header);
      }
      // Feed keeps pointers and no copy, so the reader has to take the header while it is
      // constructed: head ends with this block, and Put(record) replaces the pointers.
      feed_.Put(head);
      reader_.emplace(feed_, codePage);
    }
    feed_.Put(record);
    try {
      if (!reader_->Next(item_) || feed_.Remaining() != 0)
        throw persist::FormatError(feed_.Offset(), "a record that reads back to another length");
    } catch (const persist::FormatError& e) {
      // Thrown as a Failure and not through Bad, since the place in the JSON is not known here.
      throw Failure(kExitInvalid, "the items make a file that does not read back (offset " +
                                      std::to_string(e.Offset()) + ": " + e.Reason() + ")");
    }
  }

 private:
  // The bytes of one record after another, each read whole before the next is put.
  class Feed final : public persist::ByteSource {
   public:
    Feed() : ByteSource(0) {}
    void Put(const std::vector<uint8_t>& bytes) {
      // Offset() has to be asked before the pointers change. Offsets thus run on over the pieces:
      // after a record that ends at 500, the next starts at 500.
      base_ = Offset();
      begin_ = pos_ = bytes.data();
      end_ = begin_ + bytes.size();
      size_ = base_ + bytes.size();
    }

   private:
    // Nothing lies beyond the bytes put, so a record that asks for more gets null.
    const uint8_t* TakeSlow(size_t) override { return nullptr; }
  };

  Feed feed_;
  std::optional<persist::CollectionReader> reader_;
  persist::ItemRecord item_;
};

}  // namespace

void Import(const ImportOptions& options, std::istream& in, std::ostream& out) {
  const bool standardInput = IsStandardStream(options.input);
  const std::string name = standardInput ? std::string("standard input") : options.input;
  // The buffer refers to the file and the stream to the buffer, so they are declared in this order
  // and destroyed in reverse.
  std::optional<host::InputFile> file;
  std::optional<InputFileBuffer> fileBuffer;
  std::optional<std::istream> fileStream;
  if (!standardInput) {
    try {
      file.emplace(FromUtf8(options.input));
    } catch (const host::Error& e) {
      Fail(name, ToUtf8(e.Description()));
    }
    fileBuffer.emplace(*file);
    fileStream.emplace(&*fileBuffer);
  }
  std::istream& json = standardInput ? in : *fileStream;

  Output output(options.output, options.force, out);
  // The header goes first, once the count is known; its place is kept until then.
  output.Buffer().assign(persist::kHeaderSize, '\0');
  std::vector<uint8_t> records;
  Encoder encoder(records);
  if (options.codePage) encoder.SetCodePage(*options.codePage);
  RecordCheck check;
  // Each record is read back as Load's reader reads it, then handed on.
  auto emit = [&] {
    // Flushed first, so that records holds the whole record when it is checked and copied.
    encoder.Flush();
    check.Read(records, encoder.CodePage());
    output.Buffer().append(reinterpret_cast<const char*>(records.data()), records.size());
    encoder.Restart();
    // Standard output keeps everything in the buffer until the end, because the header at its
    // start is still to be patched.
    if (output.ToFile()) output.Drain();
  };
  Json root;
  // Items that come before the code page is known wait for it, as CBOR (which keeps every number
  // as it was parsed) at a tenth of what the parsed items would take: a document that names its
  // code page before its items, as export writes it, or a --codepage, is encoded as it is read.
  std::vector<uint8_t> waiting;
  std::vector<size_t> waitingEnds;
  ItemStreamParser parser(root, [&](Json& item, size_t index) {
    // A code page read before the items is picked up at the first one. Once an item waits, the
    // rest wait too, so that a later item cannot overtake it.
    if (!encoder.HasCodePage() && root.is_object() && root.contains("codepage") && waitingEnds.empty())
      encoder.SetCodePage(CodePageOf(root["codepage"]));
    if (encoder.HasCodePage() && waitingEnds.empty()) {
      encoder.Item(item, Where{"/items"} / index);
      emit();
    } else {
      Json::to_cbor(item, waiting);
      // Items of 5 and 7 bytes leave 5 and 12: each entry is the end of its item and the start of
      // the next.
      waitingEnds.push_back(waiting.size());
    }
  });

  persist::FileHeader header;
  std::vector<uint8_t> trailing;
  try {
    bool parsed = false;
    try {
      // The last argument makes the parser refuse anything that follows the document.
      parsed = Json::sax_parse(json, &parser, Json::input_format_t::json, true);
    } catch (const host::Error& e) {
      Fail(name, ToUtf8(e.Description()));
    }
    if (!parsed) FailAt(name, parser.ErrorPosition(), parser.ErrorMessage());
    const Where top;
    if (!root.is_object()) Bad(top, "the document is an object, not " + Summary(root));
    OnlyKeys(root, top, {"format", "version", "codepage", "header", "items", "trailing"});
    // Format and version are optional, so JSON written by hand may leave them out, but a wrong one
    // is refused.
    if (root.contains("format") && root["format"] != kJsonFormat)
      Bad(top / "format", std::string("not \"") + kJsonFormat + "\"");
    if (root.contains("version") && root["version"] != kJsonVersion)
      Bad(top / "version", "a version this build does not read: " + Summary(root["version"]));
    if (!root.contains("items")) Bad(top, "no \"items\"");
    if (!root["items"].is_array()) Bad(top / "items", "\"items\" is an array");
    if (!encoder.HasCodePage()) {
      // The order of choice is --codepage, then the document, then the host's default. Items
      // encoded during parsing have already settled it.
      encoder.SetCodePage(root.contains("codepage") ? CodePageOf(root["codepage"]) : host::AnsiCodePage());
    }
    size_t start = 0;
    // Empty unless items came before the code page was known. In that case none was encoded
    // earlier, so Count() starts at 0 and gives each item's index.
    for (const size_t end : waitingEnds) {
      encoder.Item(Json::from_cbor(waiting.begin() + static_cast<std::ptrdiff_t>(start),
                                   waiting.begin() + static_cast<std::ptrdiff_t>(end)),
                   top / "items" / (encoder.Count()));
      emit();
      start = end;
    }
    waiting = {};
    waitingEnds = {};
    if (root.contains("header")) {
      const Json& h = root["header"];
      const Where at = top / "header";
      if (!h.is_object()) Bad(at, "the header is an object");
      std::vector<std::string> members{"enumDirection", "matchCase", "count"};
      for (const core::SettingField& f : core::kSettingFields) members.push_back(JsonName(f));
      OnlyKeys(h, at, members);
      auto field = [&](const char* key, int32_t& to) {
        if (h.contains(key)) to = Long(h[key], at / key);
      };
      field("enumDirection", header.enumDirection);
      if (h.contains("matchCase") && !ParseBoolean(h["matchCase"], header.matchCase))
        Bad(at / "matchCase", "not a Boolean: " + Summary(h["matchCase"]));
      for (const core::SettingField& f : core::kSettingFields) field(JsonName(f).c_str(), header.settings.*f.member);
      if (h.contains("count") && Long(h["count"], at / "count") != encoder.Count())
        Bad(at / "count", "a count of " + Summary(h["count"]) + " for " + std::to_string(encoder.Count()) + " items");
    }
    if (root.contains("trailing")) {
      const auto bytes =
          root["trailing"].is_string() ? FromBase64(root["trailing"].get_ref<const std::string&>()) : std::nullopt;
      if (!bytes) Bad(top / "trailing", "not base64");
      trailing = *bytes;
    }
  } catch (const BadDocument& bad) {
    // The document as a whole has an empty pointer, shown as "/".
    Fail(name, (bad.where.pointer.empty() ? std::string("/") : bad.where.pointer) + ": " + bad.reason);
  }
  header.count = encoder.Count();

  std::vector<uint8_t> head;
  {
    persist::MemorySink sink(head);
    persist::FieldWriter writer(sink, persist::TextForm::kCodePage);
    writer.Header(header);
  }
  // These bytes go behind the last record. The header then overwrites the zeros kept for it at the
  // start, so it must be kHeaderSize bytes long.
  output.Buffer().append(reinterpret_cast<const char*>(trailing.data()), trailing.size());
  output.Patch(0, head.data(), head.size());
  output.Commit();
}

}  // namespace kestrow::cli
