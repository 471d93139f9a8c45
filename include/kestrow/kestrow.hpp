// The Kestrow collections for C++ programs: an ordered collection of values with optional unique
// keys that ignore case (Collection), the same typed to strings (StringCollection), the value
// they hold (Value), iteration over their entries and the error they raise (Error).
//
//   kestrow::Collection c;
//   c.insert("apple", "green", "fruit");   // key, value, tag
//   c.push_back(42);                       // no key
//   ++c["Pear"];                           // adds "Pear" (Empty) and makes it 1
//   std::string s = c.at("APPLE").as_string();   // keys ignore case
//   for (const auto& e : c) std::printf("%s %s\n", e.key().c_str(), e.value().as_string().c_str());
//
// They are the very objects of the library's COM classes (CKestrow, CCollectionString): the
// same rules, the same errors (numbers, sources and descriptions) and the same collection files.
// Positions are 1-based. Keys and text are UTF-8 (std::string_view, const char*) or UTF-16
// (std::u16string_view); looking a key up allocates nothing.
//
// Iteration follows the rule of For Each: a loop sees the values and the order of the collection
// as they were when it began (the key and tag of each entry too), whatever the loop body changes.
// Nothing is copied unless the collection changes while a loop runs.
//
// An object of these classes is used by one thread at a time.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <kestrow/export.hpp>

namespace kestrow {

namespace api {
class KestrowObject;
class CollectionStringObject;
}  // namespace api

class Collection;
class StringCollection;

// ---- Errors ----

// The numbers that Error::code() gives (Error::number() carries the same with the bits the
// library's own errors travel with).
enum class ErrorCode : int32_t {
  invalid_call = 5,
  overflow = 6,
  out_of_memory = 7,
  array_locked = 10,  // the collection is being sorted, searched or saved
  type_mismatch = 13,
  out_of_stack = 28,  // collections nested too deep
  file_exists = 58,
  invalid_pattern = 93,
  invalid_file_format = 321,
  duplicate_key = 457,
  item_not_found = 8001,
  hash_size_locked = 8002,
  save_failed = 8003,
  load_failed = 8004,
  match_case_locked = 8005,
  not_persistable = 8006,
};

// What every member raises (but for lack of memory, std::bad_alloc): the number a COM client
// sees (0x80041F41 for a missing item, 5 for an invalid argument), the source
// ("Kestrow.CKestrow" or "Kestrow.CCollectionString") and the description, as what().
class KESTROW_API Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string source, const std::string& description);
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
  ~Error() override;

  int32_t number() const noexcept { return number_; }
  // The number without the bits of the library's own errors: 8001 for 0x80041F41.
  int32_t code() const noexcept;
  const std::string& source() const noexcept { return source_; }

 private:
  int32_t number_;
  std::string source_;
};

inline bool operator==(const Error& e, ErrorCode c) noexcept { return e.code() == static_cast<int32_t>(c); }

// ---- Text arguments ----

// A string given as UTF-8 or as UTF-16, borrowed for the length of one call.
class TextArg {
 public:
  constexpr TextArg() noexcept = default;
  constexpr TextArg(std::string_view utf8) noexcept : data_(utf8.data()), size_(utf8.size()) {}
  constexpr TextArg(std::u16string_view utf16) noexcept : data_(utf16.data()), size_(utf16.size()), utf16_(true) {}
  constexpr TextArg(const char* utf8) noexcept
      : TextArg(utf8 == nullptr ? std::string_view() : std::string_view(utf8)) {}
  constexpr TextArg(const char16_t* utf16) noexcept
      : TextArg(utf16 == nullptr ? std::u16string_view() : std::u16string_view(utf16)) {}
  TextArg(const std::string& utf8) noexcept : TextArg(std::string_view(utf8)) {}
  TextArg(const std::u16string& utf16) noexcept : TextArg(std::u16string_view(utf16)) {}

  constexpr bool is_utf16() const noexcept { return utf16_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr std::string_view utf8() const noexcept { return {static_cast<const char*>(data_), utf16_ ? 0 : size_}; }
  constexpr std::u16string_view utf16() const noexcept {
    return {static_cast<const char16_t*>(data_), utf16_ ? size_ : 0};
  }

 private:
  const void* data_ = nullptr;
  size_t size_ = 0;
  bool utf16_ = false;
};

// An item named by its key or by its 1-based position.
class Index {
 public:
  template <class T>
  requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)constexpr Index(T position) noexcept
      : position_(Clamp(position)) {}
  template <class T>
  requires std::is_convertible_v<const T&, TextArg> &&(!std::is_integral_v<T>)constexpr Index(const T& key) noexcept
      : key_(key), isKey_(true) {}

  constexpr bool is_key() const noexcept { return isKey_; }
  constexpr const TextArg& key() const noexcept { return key_; }
  constexpr int32_t position() const noexcept { return position_; }

 private:
  // A position outside the 32-bit range names no item.
  template <class T>
  static constexpr int32_t Clamp(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) return n < -2147483647 - 1 ? 0 : static_cast<int32_t>(n);
    }
    return static_cast<std::make_unsigned_t<T>>(n) > 2147483647u ? 0 : static_cast<int32_t>(n);
  }

  TextArg key_;
  int32_t position_ = 0;
  bool isKey_ = false;
};

// Where an insert or a move puts the item: at the end, or before or after another item.
class Where {
 public:
  constexpr Where() noexcept = default;
  static constexpr Where Before(Index target) noexcept { return Where(1, target); }
  static constexpr Where After(Index target) noexcept { return Where(2, target); }

  constexpr bool at_end() const noexcept { return how_ == 0; }
  constexpr bool before() const noexcept { return how_ == 1; }
  constexpr bool after() const noexcept { return how_ == 2; }
  constexpr const Index& target() const noexcept { return target_; }

 private:
  constexpr Where(int how, Index target) noexcept : target_(target), how_(how) {}
  Index target_{0};
  int how_ = 0;
};
constexpr Where before(Index target) noexcept { return Where::Before(target); }
constexpr Where after(Index target) noexcept { return Where::After(target); }

// ---- Values ----

// The kinds of value, with the Automation type codes of the collection file.
enum class Type : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Single = 4,
  Double = 5,
  Currency = 6,  // a 64-bit count of ten-thousandths
  Date = 7,      // days since 1899-12-30, the time as the fraction
  String = 8,
  Object = 9,
  Error = 10,  // an error code (a status), as a script's CVErr makes it
  Boolean = 11,
  Variant = 12,  // the element type of an array of values
  Decimal = 14,
  Byte = 17,
  Array = 0x2000,  // added to the element type
};

// A value of any kind a collection holds: Empty, Null, the numbers, Currency, Date, Boolean,
// Error, strings, arrays of any of them (of several dimensions too), and the objects that loading
// a file can create (collections stored inside the file's). Copies duplicate strings and arrays
// and share objects.
//
// The conversions (as_*) convert as the host's CLng, CDbl, CBool and CStr do: 2.5 is 2, "42"
// is 42, True is -1; they raise Error 13 (type mismatch) or 6 (overflow).
class KESTROW_API Value {
 public:
  Value() noexcept;  // Empty
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  // Long when it fits in 32 bits, otherwise Decimal (exactly).
  template <class T>
  requires std::is_integral_v<T> &&
      (!std::is_same_v<T, bool>)&&(!std::is_same_v<T, char>)&&(!std::is_same_v<T, char16_t>)Value(T n)
      : Value(FromInteger(n)) {}
  Value(double d) noexcept;
  Value(bool b) noexcept;
  Value(std::string_view utf8);
  Value(std::u16string_view utf16);
  Value(const char* utf8) : Value(utf8 == nullptr ? std::string_view() : std::string_view(utf8)) {}
  Value(const char16_t* utf16) : Value(utf16 == nullptr ? std::u16string_view() : std::u16string_view(utf16)) {}
  Value(const std::string& utf8) : Value(std::string_view(utf8)) {}
  Value(const std::u16string& utf16) : Value(std::u16string_view(utf16)) {}
  Value(TextArg text);

  static Value null() noexcept;
  static Value integer(int16_t n) noexcept;
  static Value single(float f) noexcept;
  static Value currency(int64_t ten_thousandths) noexcept;
  static Value date(double days) noexcept;
  static Value error(int32_t code) noexcept;
  static Value byte(uint8_t b) noexcept;
  // A one-dimensional array of values with the given lower bound (0 as Array() makes it).
  static Value array(std::span<const Value> elements, int32_t lower_bound = 0);
  static Value array(std::initializer_list<Value> elements, int32_t lower_bound = 0) {
    return array(std::span<const Value>(elements.begin(), elements.size()), lower_bound);
  }
  // A one-dimensional Byte array (lower bound 0).
  static Value bytes(std::span<const uint8_t> bytes);

  // The type code: an array's is Type::Array plus its element type.
  uint16_t type_code() const noexcept;
  // The kind; Type::Array for every array.
  Type type() const noexcept;
  bool is_empty() const noexcept { return type_code() == 0; }
  bool is_null() const noexcept { return type_code() == 1; }
  bool is_string() const noexcept { return type_code() == 8; }
  bool is_array() const noexcept { return (type_code() & 0x2000) != 0; }
  bool is_object() const noexcept { return type_code() == 9 || type_code() == 13; }
  // The host's numeric test (IsNumeric): numbers, Booleans, Empty, strings that read as numbers.
  bool is_numeric() const noexcept;

  int32_t as_int() const;
  int64_t as_int64() const;
  double as_double() const;
  bool as_bool() const;
  // The text form (CStr): numbers and dates as the host writes them, Booleans "True"/"False".
  std::string as_string() const;
  std::u16string as_u16string() const;
  // The text of a String value itself, valid while the value lives unchanged; Error 13 for any
  // other kind.
  std::u16string_view string_view16() const;

  // The raw contents of the kinds that have no C++ counterpart.
  int64_t currency_value() const;  // ten-thousandths; Error 13 for other kinds
  double date_value() const;       // days; Error 13 for other kinds
  int32_t error_value() const;     // Error 13 for other kinds

  // Arrays: the number of dimensions (0 for a null array), the bounds of one (1-based), the
  // number of elements, and the elements in storage order (the first index fastest). Error 13
  // for a value that is not an array.
  int32_t dimensions() const;
  std::pair<int32_t, int32_t> bounds(int32_t dimension = 1) const;
  size_t element_count() const;
  std::vector<Value> elements() const;

  // Adds n to a number in place: Empty counts as 0 and becomes a Long; Integer, Long and Byte
  // stay integers while the sum fits a Long (Error 6 beyond), Single and Double stay floating,
  // Currency stays Currency; Error 13 for other kinds.
  Value& increment(int64_t n = 1);
  Value& operator++() { return increment(1); }
  Value& operator+=(int64_t n) { return increment(n); }

  void swap(Value& other) noexcept;

 private:
  friend struct ValueAccess;
  static Value FromInteger(int64_t n);
  template <class T>
  static Value FromInteger(T n) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
      if (n > static_cast<T>(INT64_MAX)) return FromUnsigned(static_cast<uint64_t>(n));
    }
    return FromInteger(static_cast<int64_t>(n));
  }
  static Value FromUnsigned(uint64_t n);

  // The platform's value, in place.
  alignas(8) unsigned char storage_[24];
};

// Same type code and the same contents (strings by code units, arrays element by element,
// objects by identity).
KESTROW_API bool operator==(const Value& a, const Value& b) noexcept;

// ---- Settings ----

enum class EnumDirection : int32_t { forward = 0, backward = 1 };

enum class SortOrder : int32_t {
  ascending_text = 1,    // without regard to case
  ascending_binary = 2,  // by UTF-16 code units
  descending_text = 3,
  descending_binary = 4,
};

enum class CompareMethod : int32_t { binary = 0, text = 1 };

// The five sizes of a collection's tables (1 to 2,147,483,647 each); they travel in its files.
struct Settings {
  int32_t hash_size = 2048;
  int32_t hash_lookup_initial_size = 4096;
  int32_t hash_lookup_chunk_size = 1024;
  int32_t item_initial_size = 1024;
  int32_t item_chunk_size = 512;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// ---- Entries and iteration ----

namespace detail {
// The entries a loop walks: read in place until the collection changes, then from a copy.
struct Walk;
struct WalkCursor {
  int32_t position = 0;  // 0-based, in collection order
  int32_t slot = 0;      // the item's slot while the walk reads in place
};
KESTROW_API void Step(const Walk& walk, WalkCursor& cursor, int direction) noexcept;
KESTROW_API int32_t WalkSize(const Walk& walk) noexcept;
}  // namespace detail

template <bool Reverse>
class BasicIterator;

// One entry of a loop: the item's value, key and tag as the loop sees them.
class KESTROW_API Entry {
 public:
  Value value() const;
  // The key, "" for an item without one (has_key() tells the two apart).
  std::string key() const;
  std::u16string_view key16() const noexcept;  // valid until the collection changes
  bool has_key() const noexcept;
  std::string tag() const;
  std::u16string_view tag16() const noexcept;  // valid until the collection changes
  // The 1-based position in the collection as the loop sees it.
  int32_t position() const noexcept { return cursor_.position + 1; }

 private:
  template <bool>
  friend class BasicIterator;
  Entry(std::shared_ptr<const detail::Walk> walk, detail::WalkCursor cursor) noexcept
      : walk_(std::move(walk)), cursor_(cursor) {}
  std::shared_ptr<const detail::Walk> walk_;
  detail::WalkCursor cursor_;
};

// A bidirectional iterator over a loop's entries, forwards or backwards.
template <bool Reverse>
class BasicIterator {
 public:
  using iterator_concept = std::bidirectional_iterator_tag;
  using iterator_category = std::input_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using reference = Entry;

  BasicIterator() noexcept = default;

  Entry operator*() const noexcept { return Entry(walk_, cursor_); }
  BasicIterator& operator++() noexcept {
    detail::Step(*walk_, cursor_, Reverse ? -1 : 1);
    return *this;
  }
  BasicIterator operator++(int) noexcept {
    BasicIterator old = *this;
    ++*this;
    return old;
  }
  BasicIterator& operator--() noexcept {
    detail::Step(*walk_, cursor_, Reverse ? 1 : -1);
    return *this;
  }
  BasicIterator operator--(int) noexcept {
    BasicIterator old = *this;
    --*this;
    return old;
  }
  // Iterators of one loop compare by position; any two at their end are equal.
  friend bool operator==(const BasicIterator& a, const BasicIterator& b) noexcept {
    const bool aEnd = a.AtEnd();
    const bool bEnd = b.AtEnd();
    if (aEnd || bEnd) return aEnd == bEnd;
    return a.cursor_.position == b.cursor_.position;
  }

 private:
  friend class Collection;
  friend class StringCollection;
  BasicIterator(std::shared_ptr<const detail::Walk> walk, detail::WalkCursor cursor) noexcept
      : walk_(std::move(walk)), cursor_(cursor) {}
  bool AtEnd() const noexcept {
    if (!walk_) return true;
    return Reverse ? cursor_.position < 0 : cursor_.position >= detail::WalkSize(*walk_);
  }

  std::shared_ptr<const detail::Walk> walk_;
  detail::WalkCursor cursor_;
};

// ---- The collections ----

class ItemRef;

// The ordered collection of values with optional unique keys (the COM class CKestrow).
// Keys compare without regard to case (upper-cased in the current locale) unless match_case is
// set. Members that take an Index name an item by key or by 1-based position; a missing one is
// Error 8001 (ErrorCode::item_not_found).
//
// Copies are independent collections (clone()); a moved-from collection may only be assigned to
// or destroyed.
class KESTROW_API Collection {
 public:
  using iterator = BasicIterator<false>;
  using const_iterator = iterator;
  using reverse_iterator = BasicIterator<true>;
  using const_reverse_iterator = reverse_iterator;
  using value_type = Entry;
  using size_type = int32_t;

  Collection();
  Collection(const Collection& other);
  Collection(Collection&& other) noexcept;
  Collection& operator=(const Collection& other);
  Collection& operator=(Collection&& other) noexcept;
  ~Collection();

  int32_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  // Adds an item. A key that is there already (as it compares) is Error 457; with a target
  // (before(...), after(...)) that names no item, Error 8001.
  void insert(std::optional<TextArg> key, const Value& value, TextArg tag = {}, Where where = {});
  void push_back(const Value& value) { insert(std::nullopt, value); }

  // The item with this key, added at the end with an Empty value when there is none, as
  // std::map's operator[] does; or the item at a position (Error 8001 outside 1..size()).
  ItemRef operator[](TextArg key);
  ItemRef operator[](int32_t position);

  // A copy of the item's value; Error 8001 when there is none.
  Value at(Index index) const;
  // A copy of the value, or nothing.
  std::optional<Value> find(Index index) const;
  bool contains(Index index) const;
  // Replaces the item's value.
  void assign(Index index, const Value& value);

  // The position of the item with this key.
  int32_t index_of(TextArg key) const;
  // The item's key ("" when it has none), tag, and whether it has a key.
  std::string key_at(Index index) const;
  std::string tag_at(Index index) const;
  bool has_key(Index index) const;
  // A new key for the item (Error 457 when another item has it), a new tag.
  void set_key(Index index, TextArg key);
  void set_tag(Index index, TextArg tag);

  void erase(Index index);
  // Moves the item before or after another (Error 5 for Where()).
  void move(Index index, Where to);
  void clear();

  // Orders the items in place by their values' text. An order outside the four sorts by the
  // order of the last sort that had one, as the COM classes do.
  void sort(SortOrder order = SortOrder::ascending_text);
  // A new collection with copies of the items whose text matches the pattern (?, *, #, [a-f],
  // [!a-f]), with their keys and tags and this collection's match_case.
  Collection find_like(TextArg pattern, CompareMethod compare = CompareMethod::binary) const;

  // Writes the collection file (Error 58 when the file exists and overwrite is false; 8003 when
  // the file system refuses). Whatever fails, a file that was there stays as it was.
  void save(const std::filesystem::path& file, bool overwrite = false) const;
  // Appends the file's items after those here; a duplicate key keeps the item here
  // (ignore_duplicates) or takes the file's value. The file's match_case and settings are taken
  // only into an empty collection.
  void load(const std::filesystem::path& file, bool ignore_duplicates = true);

  // A new collection with the same items, keys, tags and settings.
  Collection clone() const { return Collection(*this); }

  bool match_case() const noexcept;
  void set_match_case(bool match_case);  // only while empty (Error 8005)
  kestrow::EnumDirection enum_direction() const noexcept;
  void set_enum_direction(kestrow::EnumDirection direction);
  Settings settings() const noexcept;
  // Applies the sizes that differ (Error 5 for one below 1, 8002 for hash_size while items are
  // there; the sizes before it in the order hash_size, the lookup sizes, the item sizes stay).
  void set_settings(const Settings& settings);

  // The entries in collection order, and backwards.
  iterator begin() const;
  iterator end() const;
  reverse_iterator rbegin() const;
  reverse_iterator rend() const;

 private:
  friend class ItemRef;
  friend struct CollectionAccess;
  explicit Collection(api::KestrowObject* object) noexcept : object_(object) {}
  api::KestrowObject* object_;
};

// A reference to one item of a Collection, as operator[] gives it: reads, assigns and increments
// the value in place. It names the item while the collection lives and until the item is
// removed: keep it no longer, as with a std::map iterator after erase (until another item takes
// the place, using it raises Error 8001).
class KESTROW_API ItemRef {
 public:
  Value value() const;
  operator Value() const { return value(); }
  ItemRef& operator=(const Value& value);
  ItemRef& operator=(const ItemRef& other) { return *this = other.value(); }
  ItemRef(const ItemRef&) = default;
  // Adds n to the value in place (Value::increment).
  ItemRef& increment(int64_t n = 1);
  ItemRef& operator++() { return increment(1); }
  ItemRef& operator+=(int64_t n) { return increment(n); }
  int32_t position() const;
  std::string key() const;
  std::string tag() const;

 private:
  friend class Collection;
  ItemRef(api::KestrowObject& owner, int32_t slot) noexcept : owner_(&owner), slot_(slot) {}
  api::KestrowObject* owner_;
  int32_t slot_;
};

// The ordered collection typed to strings (the COM class CCollectionString): the same members as
// Collection, with values stored as their text (42 as "42"; Null, which has no text, is Error 13)
// and read back as String values.
class KESTROW_API StringCollection {
 public:
  using iterator = BasicIterator<false>;
  using const_iterator = iterator;
  using reverse_iterator = BasicIterator<true>;
  using const_reverse_iterator = reverse_iterator;
  using value_type = Entry;
  using size_type = int32_t;

  StringCollection();
  StringCollection(const StringCollection& other);
  StringCollection(StringCollection&& other) noexcept;
  StringCollection& operator=(const StringCollection& other);
  StringCollection& operator=(StringCollection&& other) noexcept;
  ~StringCollection();

  int32_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }

  void insert(std::optional<TextArg> key, const Value& value, TextArg tag = {}, Where where = {});
  void push_back(const Value& value) { insert(std::nullopt, value); }

  Value at(Index index) const;
  std::optional<Value> find(Index index) const;
  bool contains(Index index) const;
  void assign(Index index, const Value& value);

  int32_t index_of(TextArg key) const;
  std::string key_at(Index index) const;
  std::string tag_at(Index index) const;
  bool has_key(Index index) const;
  void set_key(Index index, TextArg key);
  void set_tag(Index index, TextArg tag);

  void erase(Index index);
  void move(Index index, Where to);
  void clear();

  void sort(SortOrder order = SortOrder::ascending_text);
  StringCollection find_like(TextArg pattern, CompareMethod compare = CompareMethod::binary) const;

  void save(const std::filesystem::path& file, bool overwrite = false) const;
  void load(const std::filesystem::path& file, bool ignore_duplicates = true);

  StringCollection clone() const { return StringCollection(*this); }

  bool match_case() const noexcept;
  void set_match_case(bool match_case);
  kestrow::EnumDirection enum_direction() const noexcept;
  void set_enum_direction(kestrow::EnumDirection direction);
  Settings settings() const noexcept;
  void set_settings(const Settings& settings);

  iterator begin() const;
  iterator end() const;
  reverse_iterator rbegin() const;
  reverse_iterator rend() const;

 private:
  friend struct CollectionAccess;
  explicit StringCollection(api::CollectionStringObject* object) noexcept : object_(object) {}
  api::CollectionStringObject* object_;
};

}  // namespace kestrow
