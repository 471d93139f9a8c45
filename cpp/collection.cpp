// Collection and StringCollection: the COM classes' objects (api/objects/) driven through their
// collections' own members, so that every rule, error and file is theirs. An argument is turned
// into the store's terms first (text into a buffer, a position into an index); the members then
// run as the COM interfaces run them, with the library's errors raised as kestrow::Error.
//
// Two things the interface does beside the store's members, on the store's own terms: a lookup
// that finds nothing is answered without raising (find, operator[]), and ItemRef changes a value
// where it is stored, after the checks a change makes (the change guard of a sort or save in
// progress, the snapshot owed to loops).
#include <memory>
#include <optional>
#include <type_traits>

#include "api/objects/collection_string_object.h"
#include "api/objects/kestrow_object.h"
#include "cpp/internal.h"
#include "enum/snapshot.h"
#include "host/convert.h"
#include "host/text.h"

namespace kestrow {

namespace detail {

// The entries of one loop. Every loop over one unchanged state of a collection shares the items
// that For Each shares (enum/snapshot.h), read in place until the collection changes, then from
// the copy made before the change, which also holds each item's key and tag.
struct Walk {
  // Walks are shared by iterators and entries through shared_ptr<const Walk>, so the members are
  // const and a cursor, not the walk, carries the place reached in a loop.
  virtual ~Walk() = default;
  // A positive direction goes forward and any other goes back, by one item. The cursor may come to
  // rest one beyond either end, at position size or -1, and goes no further.
  virtual void Step(WalkCursor& cursor, int direction) const noexcept = 0;
  // The readers below check nothing: they need a cursor at a position from 0 to size - 1. A walk
  // over an empty collection has no items to read at all.
  virtual host::Variant ValueAt(const WalkCursor& cursor) const = 0;
  virtual TextView KeyAt(const WalkCursor& cursor) const noexcept = 0;
  virtual TextView TagAt(const WalkCursor& cursor) const noexcept = 0;
  virtual bool HasKeyAt(const WalkCursor& cursor) const noexcept = 0;
  virtual WalkCursor First() const noexcept = 0;
  virtual WalkCursor Last() const noexcept = 0;

  // The count when the walk was made. It stays fixed while the collection grows or shrinks, since
  // the walk goes over the state it began with.
  int32_t size = 0;
};

// Walk is defined in this source file alone, so code that only has its declaration steps and
// measures a walk through these two functions.
void Step(const Walk& walk, WalkCursor& cursor, int direction) noexcept { walk.Step(cursor, direction); }
int32_t WalkSize(const Walk& walk) noexcept { return walk.size; }

}  // namespace detail

namespace {

using core::MissingArgument;

// The store's type, taken from what Store() returns, without its reference and const. The call is
// never evaluated; declval only serves to name the type.
template <class Object>
using StoreOf = std::remove_cvref_t<decltype(std::declval<Object&>().Store())>;

// A stored value as a Value.
Value ToValue(host::Variant&& v) noexcept { return ValueAccess::Adopt(std::move(v)); }
// Detach gives up the buffer, so that text does not free it when it goes; from then on the VARIANT
// carries the string into the Value.
Value ToValue(host::Bstr&& text) noexcept {
  VARIANT v;
  VariantInit(&v);
  v.bstrVal = text.Detach();
  v.vt = VT_BSTR;
  return ValueAccess::Adopt(v);
}
// One overload for each kind of stored value, so that WalkOf can be written once. A stored string
// is built into a new Variant, and a stored Variant is copied; the item keeps its own value in
// both cases.
host::Variant StoredAsVariant(const host::Variant& v) { return v; }
host::Variant StoredAsVariant(const host::Bstr& v) { return host::Variant::String(v.View()); }

// A cursor carries two coordinates. The slot finds an item in the collection and is followed only
// while items are read in place; the position counts from 0 and is kept up in both states. When a
// change forces the copy, a cursor at position 2 therefore goes on at entry 2 of the copy, and its
// slot is no longer used.
template <class Object>
class WalkOf final : public detail::Walk {
  using Store = StoreOf<Object>;
  using Items = enumeration::internal::SharedItems<typename Store::Base>;

 public:
  // An empty collection owes no snapshot and leaves items_ null, which is why the members that can
  // run on an empty walk test size or items_ first.
  explicit WalkOf(Object& owner) : owner_(&owner) {
    const Store& c = owner.Store();
    size = c.Count();
    if (size == 0) return;
    // A loop starts on the items that the loops and enumerations of this state share.
    if (core::DeferredSnapshot* owed = c.OwedSnapshot()) {
      // The cast is unchecked: it relies on any snapshot this store owes being an Items of the
      // same store type. shared_from_this makes this walk one more owner of the items, which needs
      // them to be held by a shared_ptr already.
      items_ = static_cast<Items*>(owed)->shared_from_this();
    } else {
      items_ = std::make_shared<Items>(c);
      // From here on a change finds the items through OwedSnapshot and has them copied before it
      // touches anything, as MutableValue does. The store is given a plain pointer; the ownership
      // stays with items_.
      c.OweSnapshot(items_.get());
    }
    // Asked for joined items as well as new ones, because whoever made them may not have needed
    // keys, while KeyAt and TagAt read them from the copy once there is one.
    items_->KeepKeys();
  }

  // For an empty collection this is the same cursor that end() makes, {0, 0}, so the loop ends
  // before it reads. The test must come first, as Place() would go through a null items_.
  detail::WalkCursor First() const noexcept override {
    if (size == 0) return {0, 0};
    return {0, Place()->FirstItem()};
  }
  // The mirror of First: on an empty collection it gives position -1, where rend() stands.
  detail::WalkCursor Last() const noexcept override {
    if (size == 0) return {-1, 0};
    return {size - 1, Place()->LastItem()};
  }

  // With 3 items, going forward passes positions 0, 1, 2 and stops at 3, where the slot is left as
  // it was. A step back from there gives position 2, which is size - 1, so the slot comes from
  // LastItem. That is needed because the cursor of end() has slot 0 and no link to follow. In the
  // same way a step forward from -1 starts again at FirstItem.
  void Step(detail::WalkCursor& k, int direction) const noexcept override {
    // Asked anew at each step, since the collection may have changed since the last one. Null
    // means that there are no items or that they are now in the copy; then only the position
    // moves.
    const auto* c = items_ ? items_->InPlace() : nullptr;
    if (direction > 0) {
      if (k.position >= size) return;
      ++k.position;
      // The position is already the new one here, while k.slot is still the old item, whose next
      // link leads to the new slot. Past the last item no link is followed.
      if (c != nullptr && k.position < size) k.slot = k.position == 0 ? c->FirstItem() : c->ItemAt(k.slot).next;
    } else {
      if (k.position < 0) return;
      --k.position;
      if (c != nullptr && k.position >= 0) k.slot = k.position == size - 1 ? c->LastItem() : c->ItemAt(k.slot).prev;
    }
  }

  // The slot is used while the collection is unchanged and the position afterwards. The choice is
  // made at each read, so a loop whose body changes the collection passes from one to the other
  // between two reads.
  host::Variant ValueAt(const detail::WalkCursor& k) const override {
    if (const auto* c = items_->InPlace()) return StoredAsVariant(c->ItemAt(k.slot).value);
    return StoredAsVariant(Copied(k).value);
  }
  // The view points into the collection's item or into the copied entry, so it should not be kept
  // across a change to the collection or beyond the life of the walk.
  TextView KeyAt(const detail::WalkCursor& k) const noexcept override {
    if (const auto* c = items_->InPlace()) return c->ItemAt(k.slot).key.View();
    return Copied(k).key.View();
  }
  TextView TagAt(const detail::WalkCursor& k) const noexcept override {
    if (const auto* c = items_->InPlace()) return c->ItemAt(k.slot).tag.View();
    return Copied(k).tag.View();
  }
  bool HasKeyAt(const detail::WalkCursor& k) const noexcept override {
    if (const auto* c = items_->InPlace()) return c->HasKey(k.slot);
    return Copied(k).hasKey;
  }

 private:
  // The collection while the items are read in place (at the start of a loop they always are).
  const typename Store::Base* Place() const noexcept { return items_->InPlace(); }
  // The copy is in loop order and indexed from 0, just as positions are. The position must be
  // within range: -1 would turn into a huge index in the cast.
  const typename Items::Entry& Copied(const detail::WalkCursor& k) const noexcept {
    return items_->Copy()[static_cast<size_t>(k.position)];
  }

  // The loop holds the collection: its entries stay readable whatever becomes of the
  // Collection object. Declared first, so that it goes after the items.
  host::ComPtr<Object> owner_;
  // Shared with the other walks over the same state of the collection, and null only if the
  // collection was empty when the walk was made.
  std::shared_ptr<Items> items_;
};

// The members of both classes over their COM object.
template <class Object>
struct Members {
  using Store = StoreOf<Object>;
  static constexpr const OLECHAR* kSource = Object::kSource;
  // True for the class that stores strings. It picks, at compile time, whether a value is turned
  // into text before it is stored and which form of the load is called.
  static constexpr bool kText = std::is_same_v<Object, api::CollectionStringObject>;

  // Each member that can raise runs its body in here, so that errors leave under the name of its
  // own class. decltype(auto) hands on the body's result type as it is.
  template <class Body>
  static decltype(auto) Run(Body&& body) {
    return cpp::Guarded(kSource, std::forward<Body>(body));
  }

  // ---- Lookups ----

  // The slot of the item with this key, or 0; raises nothing of its own. The store looks a key up
  // either for a yes or no (Exists) or for its slot, raising 8001 when it is not there, which
  // costs far more than a second lookup (its table entry then in the cache): a key that is there
  // is looked up twice.
  static int32_t FindSlot(const Store& c, const cpp::BorrowedText& key) { return c.FindKeyOrZero(key.View()); }

  // An ItemRef keeps a slot number and can outlive its item, so the slot has to be checked on each
  // use and not only when the reference is made.
  static void CheckInUse(const Store& c, int32_t slot) {
    if (!c.InUse(slot)) RaiseError(kErrItemNotFound, kSource, {TextView()});
  }

  // The value in a slot, to be changed in place: the checks of every change first.
  static auto& MutableValue(Store& c, int32_t slot) {
    // The two checks that can refuse the change come before the snapshot, so that a refused change
    // does not cost a copy of the items.
    CheckInUse(c, slot);
    if (c.ChangesGuarded()) RaiseError(host::kErrArrayLocked, kSource);
    if (core::DeferredSnapshot* owed = c.OwedSnapshot()) {
      // The copy must be taken while the old value is still in its slot, or loops in progress
      // would see the new one. Forgetting it then keeps the next change from taking it again, and
      // lets a later loop start on items of its own.
      owed->Take();
      c.ForgetSnapshot(owed);
    }
    const auto& value = c.ItemAt(slot).value;
    // The store is this object's own, and not const: only the record's value changes.
    return const_cast<std::remove_cvref_t<decltype(value)>&>(value);
  }

  // ---- Values in and out ----

  static void Add(Store& c, const Value& value, const VARIANT& key, TextView tag, const VARIANT& before,
                  const VARIANT& after) {
    // The value is turned into text before the store is called, so a value that has no text form
    // is refused with the collection untouched.
    if constexpr (kText) {
      const Text text = host::ValueToText(ValueAccess::Of(value));
      c.Add(text, key, tag, before, after);
    } else {
      c.Add(ValueAccess::Of(value), key, tag, before, after);
    }
  }

  static void LetItem(Store& c, const VARIANT& index, const Value& value) {
    if constexpr (kText) {
      const Text text = host::ValueToText(ValueAccess::Of(value));
      c.LetItem(index, text);
    } else {
      c.LetItem(index, ValueAccess::Of(value));
    }
  }

  // ---- Members ----

  static void Insert(Object& o, const std::optional<TextArg>& key, const Value& value, TextArg tag, Where where) {
    // The VARIANTs passed to the store borrow from keyText and target, so both are declared out
    // here, where they live until Add has returned. An absent key is passed as a missing argument,
    // which is not the same as an empty text.
    Run([&] {
      std::optional<cpp::BorrowedText> keyText;
      if (key) keyText.emplace(*key);
      const VARIANT keyArg = keyText ? keyText->Variant() : MissingArgument();
      const cpp::BorrowedText tagText(tag);
      std::optional<cpp::IndexVariant> target;
      // At most one of the two places is given. For a Where that means before position 3, the
      // store gets 3 as before and a missing after; for the end both are missing, and target stays
      // empty and is not read.
      if (!where.at_end()) target.emplace(where.target());
      Add(o.Store(), value, keyArg, tagText.View(), where.before() ? **target : MissingArgument(),
          where.after() ? **target : MissingArgument());
    });
  }

  // Unlike Find, this leaves an index that matches nothing to the store's Item, so the caller gets
  // the store's own error.
  static Value At(const Object& o, const Index& index) {
    return Run([&] {
      const cpp::IndexVariant i(index);
      return ToValue(o.Store().Item(*i));
    });
  }

  // A key is looked up by FindKeyOrZero, where slot 0 means not found. A position is compared with
  // the count first: with 3 items, 0 and 4 give nullopt, and 1 to 3 go on to Item, which then has
  // an item to return.
  static std::optional<Value> Find(const Object& o, const Index& index) {
    return Run([&]() -> std::optional<Value> {
      const Store& c = o.Store();
      if (index.is_key()) {
        const cpp::BorrowedText key(index.key());
        const int32_t slot = FindSlot(c, key);
        if (slot == 0) return std::nullopt;
        // ToValue takes over what it is given, so it gets a copy made here and the stored value
        // stays with its item.
        return ToValue(typename Store::Value(c.ItemAt(slot).value));
      }
      if (index.position() < 1 || index.position() > c.Count()) return std::nullopt;
      const cpp::IndexVariant i(index);
      return ToValue(c.Item(*i));
    });
  }

  static bool Contains(const Object& o, const Index& index) {
    return Run([&] {
      const cpp::IndexVariant i(index);
      return o.Store().Exists(*i);
    });
  }

  static void Assign(Object& o, const Index& index, const Value& value) {
    Run([&] {
      const cpp::IndexVariant i(index);
      LetItem(o.Store(), *i, value);
    });
  }

  static int32_t IndexOf(const Object& o, TextArg key) {
    return Run([&] {
      const cpp::BorrowedText k(key);
      return o.Store().Index(k.View());
    });
  }

  // The conversion to UTF-8 happens in the same expression as the store's call, so the text viewed
  // is still alive, and the caller gets a string of its own.
  static std::string KeyAt(const Object& o, const Index& index) {
    return Run([&] {
      const cpp::IndexVariant i(index);
      return cpp::Utf8(o.Store().Key(*i).View());
    });
  }

  static std::string TagAt(const Object& o, const Index& index) {
    return Run([&] {
      const cpp::IndexVariant i(index);
      return cpp::Utf8(o.Store().Tag(*i).View());
    });
  }

  // The store's HasKey takes a slot, so the key or position is first resolved to one.
  static bool HasKey(const Object& o, const Index& index) {
    return Run([&] {
      const cpp::IndexVariant i(index);
      return o.Store().HasKey(o.Store().ResolveIndex(*i));
    });
  }

  static void SetKey(Object& o, const Index& index, TextArg key) {
    Run([&] {
      const cpp::IndexVariant i(index);
      const cpp::BorrowedText k(key);
      o.Store().LetKey(*i, k.View());
    });
  }

  static void SetTag(Object& o, const Index& index, TextArg tag) {
    Run([&] {
      const cpp::IndexVariant i(index);
      const cpp::BorrowedText t(tag);
      o.Store().LetTag(*i, t.View());
    });
  }

  static void Erase(Object& o, const Index& index) {
    Run([&] {
      const cpp::IndexVariant i(index);
      o.Store().Remove(*i);
    });
  }

  // The place is passed as in Insert: before or after the target, or neither for the end. target
  // lives until the store's Move has returned, as the VARIANT passed borrows from it.
  static void Move(Object& o, const Index& index, Where to) {
    Run([&] {
      const cpp::IndexVariant i(index);
      std::optional<cpp::IndexVariant> target;
      if (!to.at_end()) target.emplace(to.target());
      o.Store().Move(*i, to.before() ? **target : MissingArgument(), to.after() ? **target : MissingArgument());
    });
  }

  static void Clear(Object& o) {
    Run([&] { o.Store().Clear(); });
  }

  // The members that can call an item's own code hold the object meanwhile, as the COM
  // interfaces do.
  static void Sort(Object& o, SortOrder order) {
    Run([&] {
      const host::ComPtr<Object> hold(&o);
      o.SortItems(static_cast<int32_t>(order));
    });
  }

  // Returns an object whose one reference passes to the caller; find_like wraps it in a Collection
  // or StringCollection, which releases it. The const_cast is there because holding the object
  // changes its reference count.
  static Object* FindLike(const Object& o, TextArg pattern, CompareMethod compare) {
    return Run([&] {
      Object& self = const_cast<Object&>(o);
      const host::ComPtr<Object> hold(&self);
      const cpp::BorrowedText p(pattern);
      return self.FindLike(p.View(), static_cast<int32_t>(compare)).Detach();
    });
  }

  static Text FileName(const std::filesystem::path& file) { return FromUtf8(file.string()); }

  static void Save(const Object& o, const std::filesystem::path& file, bool overwrite) {
    Run([&] {
      Object& self = const_cast<Object&>(o);
      const host::ComPtr<Object> hold(&self);
      self.SaveToFile(FileName(file), overwrite);
    });
  }

  static void Load(Object& o, const std::filesystem::path& file, bool ignoreDuplicates) {
    Run([&] {
      const host::ComPtr<Object> hold(&o);
      // The two objects' loads are called with different arguments. The branch is settled at
      // compile time, so each class compiles only the call that fits it.
      if constexpr (kText) {
        o.LoadFromFile(FileName(file), ignoreDuplicates);
      } else {
        o.LoadFromFile(FileName(file), ignoreDuplicates, nullptr);
      }
    });
  }

  // As with FindLike, the reference detached here belongs to the caller: the copy constructor
  // stores it and the destructor releases it.
  static Object* Duplicate(const Object& o) {
    return Run([&] { return o.Duplicate().Detach(); });
  }

  static void SetMatchCase(Object& o, bool matchCase) {
    Run([&] { o.Store().LetMatchCase(matchCase); });
  }

  static void SetEnumDirection(Object& o, EnumDirection direction) {
    Run([&] { o.Store().LetEnumDirection(static_cast<int32_t>(direction)); });
  }

  static Settings GetSettings(const Object& o) noexcept {
    const core::Settings& s = o.Store().CurrentSettings();
    Settings r;
    r.hash_size = s.hashSize;
    r.hash_lookup_initial_size = s.hashLookupInitialSize;
    r.hash_lookup_chunk_size = s.hashLookupChunkSize;
    r.item_initial_size = s.itemInitialSize;
    r.item_chunk_size = s.itemChunkSize;
    return r;
  }

  static void SetSettings(Object& o, const Settings& s) {
    // The store reads its own "keep this size" mark in a size; here every size is given, and one
    // below 1 is refused.
    auto size = [](int32_t n) { return n == core::kKeepSize ? 0 : n; };
    // A size that happens to equal kKeepSize becomes 0 and is refused like any other size below 1,
    // instead of quietly leaving the old size in force. Other numbers, such as 64, pass unchanged.
    core::Settings sizes;
    sizes.hashSize = size(s.hash_size);
    sizes.hashLookupInitialSize = size(s.hash_lookup_initial_size);
    sizes.hashLookupChunkSize = size(s.hash_lookup_chunk_size);
    sizes.itemInitialSize = size(s.item_initial_size);
    sizes.itemChunkSize = size(s.item_chunk_size);
    Run([&] { o.Store().ChangeSettings(sizes); });
  }

  // A walk holds a reference to the object and records the snapshot owed in its store, which is
  // why it needs a non-const object even for a loop that only reads. begin() and end() make a walk
  // each; with no change between them, both join the same items.
  static std::shared_ptr<const detail::Walk> NewWalk(const Object& o) {
    return std::make_shared<WalkOf<Object>>(const_cast<Object&>(o));
  }
};

using KestrowMembers = Members<api::KestrowObject>;
using StringMembers = Members<api::CollectionStringObject>;

}  // namespace

// ---- Entries ----

Value Entry::value() const { return ToValue(walk_->ValueAt(cursor_)); }
std::string Entry::key() const { return cpp::Utf8(walk_->KeyAt(cursor_)); }
// The 16-bit forms return the walk's own view with no conversion or copy, so they are bound by its
// lifetime; key() and tag() return strings that stand alone.
std::u16string_view Entry::key16() const noexcept { return walk_->KeyAt(cursor_); }
bool Entry::has_key() const noexcept { return walk_->HasKeyAt(cursor_); }
std::string Entry::tag() const { return cpp::Utf8(walk_->TagAt(cursor_)); }
std::u16string_view Entry::tag16() const noexcept { return walk_->TagAt(cursor_); }

// ---- The members both classes share ----

// The class names stand where only a type can.
// NOLINTBEGIN(bugprone-macro-parentheses)

#define KESTROW_CPP_SHARED_MEMBERS(Class, Object, M)                                                                \
  Class::Class() : object_(Object::Make().Detach()) {}                                                              \
  Class::Class(const Class& other) : object_(M::Duplicate(*other.object_)) {}                                       \
  Class::Class(Class&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}                          \
  Class& Class::operator=(const Class& other) {                                                                     \
    if (this != &other) {                                                                                           \
      Class copy(other);                                                                                            \
      std::swap(object_, copy.object_);                                                                             \
    }                                                                                                               \
    return *this;                                                                                                   \
  }                                                                                                                 \
  Class& Class::operator=(Class&& other) noexcept {                                                                 \
    Class gone(std::move(other));                                                                                   \
    std::swap(object_, gone.object_);                                                                               \
    return *this;                                                                                                   \
  }                                                                                                                 \
  Class::~Class() {                                                                                                 \
    if (object_ != nullptr) object_->Release();                                                                     \
  }                                                                                                                 \
  int32_t Class::size() const noexcept { return object_->Store().Count(); }                                         \
  void Class::insert(std::optional<TextArg> key, const Value& value, TextArg tag, Where where) {                    \
    M::Insert(*object_, key, value, tag, where);                                                                    \
  }                                                                                                                 \
  Value Class::at(Index index) const { return M::At(*object_, index); }                                             \
  std::optional<Value> Class::find(Index index) const { return M::Find(*object_, index); }                          \
  bool Class::contains(Index index) const { return M::Contains(*object_, index); }                                  \
  void Class::assign(Index index, const Value& value) { M::Assign(*object_, index, value); }                        \
  int32_t Class::index_of(TextArg key) const { return M::IndexOf(*object_, key); }                                  \
  std::string Class::key_at(Index index) const { return M::KeyAt(*object_, index); }                                \
  std::string Class::tag_at(Index index) const { return M::TagAt(*object_, index); }                                \
  bool Class::has_key(Index index) const { return M::HasKey(*object_, index); }                                     \
  void Class::set_key(Index index, TextArg key) { M::SetKey(*object_, index, key); }                                \
  void Class::set_tag(Index index, TextArg tag) { M::SetTag(*object_, index, tag); }                                \
  void Class::erase(Index index) { M::Erase(*object_, index); }                                                     \
  void Class::move(Index index, Where to) { M::Move(*object_, index, to); }                                         \
  void Class::clear() { M::Clear(*object_); }                                                                       \
  void Class::sort(SortOrder order) { M::Sort(*object_, order); }                                                   \
  Class Class::find_like(TextArg pattern, CompareMethod compare) const {                                            \
    return Class(M::FindLike(*object_, pattern, compare));                                                          \
  }                                                                                                                 \
  void Class::save(const std::filesystem::path& file, bool overwrite) const { M::Save(*object_, file, overwrite); } \
  void Class::load(const std::filesystem::path& file, bool ignore_duplicates) {                                     \
    M::Load(*object_, file, ignore_duplicates);                                                                     \
  }                                                                                                                 \
  bool Class::match_case() const noexcept { return object_->Store().MatchCase(); }                                  \
  void Class::set_match_case(bool match_case) { M::SetMatchCase(*object_, match_case); }                            \
  EnumDirection Class::enum_direction() const noexcept {                                                            \
    return static_cast<EnumDirection>(object_->Store().EnumDirection());                                            \
  }                                                                                                                 \
  void Class::set_enum_direction(EnumDirection direction) { M::SetEnumDirection(*object_, direction); }             \
  Settings Class::settings() const noexcept { return M::GetSettings(*object_); }                                    \
  void Class::set_settings(const Settings& settings) { M::SetSettings(*object_, settings); }                        \
  Class::iterator Class::begin() const {                                                                            \
    std::shared_ptr<const detail::Walk> walk = M::NewWalk(*object_);                                                \
    const detail::WalkCursor first = walk->First();                                                                 \
    return iterator(std::move(walk), first);                                                                        \
  }                                                                                                                 \
  Class::iterator Class::end() const {                                                                              \
    std::shared_ptr<const detail::Walk> walk = M::NewWalk(*object_);                                                \
    const detail::WalkCursor past{walk->size, 0};                                                                   \
    return iterator(std::move(walk), past);                                                                         \
  }                                                                                                                 \
  Class::reverse_iterator Class::rbegin() const {                                                                   \
    std::shared_ptr<const detail::Walk> walk = M::NewWalk(*object_);                                                \
    const detail::WalkCursor last = walk->Last();                                                                   \
    return reverse_iterator(std::move(walk), last);                                                                 \
  }                                                                                                                 \
  Class::reverse_iterator Class::rend() const {                                                                     \
    std::shared_ptr<const detail::Walk> walk = M::NewWalk(*object_);                                                \
    return reverse_iterator(std::move(walk), detail::WalkCursor{-1, 0});                                            \
  }

// Moving leaves the source with a null object_, after which it may only be destroyed or assigned
// to by another; the other members go through the pointer unchecked. Copy assignment makes the
// duplicate before it swaps, so a failed copy leaves the target as it was. Move assignment goes
// through a temporary, so moving an object onto itself gives it back its own pointer.
KESTROW_CPP_SHARED_MEMBERS(Collection, api::KestrowObject, KestrowMembers)
KESTROW_CPP_SHARED_MEMBERS(StringCollection, api::CollectionStringObject, StringMembers)

#undef KESTROW_CPP_SHARED_MEMBERS
// NOLINTEND(bugprone-macro-parentheses)

// ---- Collection's references to items ----

ItemRef Collection::operator[](TextArg key) {
  // The reference must have an item to stand on, so a key that is not there is added with an empty
  // value, even if the caller only means to read.
  return KestrowMembers::Run([&] {
    const cpp::BorrowedText k(key);
    CKestrow& c = object_->Store();
    int32_t slot = KestrowMembers::FindSlot(c, k);
    if (slot == 0) {
      const host::Variant empty;
      c.Add(*empty, k.Variant());
      // The item was added without a before or after, so it is the last one, and its slot is known
      // without a second lookup of the key.
      slot = c.LastItem();
    }
    return ItemRef(*object_, slot);
  });
}

// The position is turned into a slot once, here. The reference keeps the slot, so it follows the
// item and not the place in the order; no item is added on this path.
ItemRef Collection::operator[](int32_t position) {
  return KestrowMembers::Run([&] { return ItemRef(*object_, object_->Store().ItemAtPosition(position)); });
}

Value ItemRef::value() const {
  return KestrowMembers::Run([&] {
    const CKestrow& c = owner_->Store();
    KestrowMembers::CheckInUse(c, slot_);
    // The copy made here is what the Value takes over, so it stays valid when the item is later
    // changed or removed.
    return ToValue(host::Variant(c.ItemAt(slot_).value));
  });
}

ItemRef& ItemRef::operator=(const Value& value) {
  KestrowMembers::Run([&] {
    // Copied before MutableValue is called: if the copy fails, no snapshot has been taken and the
    // old value is still in place. It also leaves nothing between the checks and the swap that
    // could disturb the slot.
    host::Variant copy = KestrowTraits::Copy(ValueAccess::Of(value));
    host::Variant& place = KestrowMembers::MutableValue(owner_->Store(), slot_);
    // The old value goes last, with the store consistent.
    place.Swap(copy);
  });
  return *this;
}

ItemRef& ItemRef::increment(int64_t n) {
  KestrowMembers::Run([&] {
    host::Variant& place = KestrowMembers::MutableValue(owner_->Store(), slot_);
    VARIANT& v = *place.Get();
    // A count going up by one, the common case, here.
    if (v.vt == VT_I4 && n == 1 && v.lVal != INT32_MAX) {
      ++v.lVal;
      return;
    }
    cpp::Increment(v, n, kSourceKestrow);
  });
  return *this;
}

// Worked out from the slot at each call, since the item's position may have changed after the
// reference was made.
int32_t ItemRef::position() const {
  return KestrowMembers::Run([&] {
    const CKestrow& c = owner_->Store();
    KestrowMembers::CheckInUse(c, slot_);
    return c.PositionOfSlot(slot_);
  });
}

std::string ItemRef::key() const {
  return KestrowMembers::Run([&] {
    const CKestrow& c = owner_->Store();
    // Without this check the record of a removed item could be read as if it were still in the
    // collection.
    KestrowMembers::CheckInUse(c, slot_);
    return cpp::Utf8(c.ItemAt(slot_).key.View());
  });
}

std::string ItemRef::tag() const {
  return KestrowMembers::Run([&] {
    const CKestrow& c = owner_->Store();
    KestrowMembers::CheckInUse(c, slot_);
    // Converted inside the guarded body, while the item's text is in place, so the string returned
    // does not depend on the collection.
    return cpp::Utf8(c.ItemAt(slot_).tag.View());
  });
}

}  // namespace kestrow
