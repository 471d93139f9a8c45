// Item objects for the sort and search tests: an object with a default property (or without),
// whose reading can run an action against a collection, and fake item callbacks that answer for
// these objects as the COM layer answers for items that implement the item interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/platform.h"
#include "host/variant.h"
#include "query/callbacks.h"
#include "tests/support/test_com_object.h"

namespace kestrow::query::testing {

class TestItem final : public kestrow::testing::TestComObject<TestItem> {
 public:
  // An object whose default property returns text; hasDefault false: one without.
  static host::Variant New(const char* text, bool hasDefault = true) {
    auto* item = new TestItem(text, hasDefault);
    host::Variant v = host::Variant::Object(item);
    item->Release();
    return v;
  }
  static TestItem& Of(const host::Variant& v) { return *static_cast<TestItem*>(v->pdispVal); }
  static TestItem& Of(IUnknown* p) { return *static_cast<TestItem*>(static_cast<IDispatch*>(p)); }

  // What the item callbacks make of it.
  bool isItem = true;             // answers as an item
  int rank = 0;                   // its order among items
  std::optional<int16_t> answer;  // a fixed answer to every comparison
  bool like = false;              // its IsLike answer
  std::function<void()> onRead;   // runs whenever the default property is read
  int reads = 0;

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_VALUE || !hasDefault_) return DISP_E_MEMBERNOTFOUND;
    ++reads;
    if (onRead) onRead();
    if (result == nullptr) return S_OK;
    return VariantCopy(result, text_.Get());
  }

 private:
  TestItem(const char* text, bool hasDefault) : text_(host::Variant::String(FromUtf8(text))), hasDefault_(hasDefault) {}
  ~TestItem() override = default;

  host::Variant text_;
  bool hasDefault_;
};

// Answers for TestItems: CompareItems by rank (or the first item's fixed answer), IsLike by the
// item's like. Every call is recorded, and onCall runs inside each.
class FakeCallbacks final : public ItemCallbacks {
 public:
  struct Comparison {
    TestItem* item;
    TestItem* other;
    int32_t method;
  };
  std::vector<Comparison> comparisons;
  std::vector<TestItem*> asked;
  std::function<void()> onCall;
  // Runs inside the IsLike of an item with the array it was given.
  std::function<void(SAFEARRAY**)> onIsLike;

  std::optional<int16_t> CompareItems(IUnknown* a, IUnknown* b, int32_t compareMethod) override {
    TestItem& x = TestItem::Of(a);
    TestItem& y = TestItem::Of(b);
    comparisons.push_back({&x, &y, compareMethod});
    if (onCall) onCall();
    if (!x.isItem || !y.isItem) return std::nullopt;
    if (x.answer) return x.answer;
    return static_cast<int16_t>(x.rank < y.rank ? -1 : (x.rank > y.rank ? 1 : 0));
  }

  std::optional<bool> IsLike(IUnknown* item, SAFEARRAY** params) override {
    TestItem& x = TestItem::Of(item);
    asked.push_back(&x);
    if (!x.isItem) return std::nullopt;  // an object without the item interface is not called
    if (onCall) onCall();
    if (onIsLike) onIsLike(params);
    return x.like;
  }
};

// The slot of the item at a position (1 to Count), found along the order.
template <class Collection>
int32_t SlotAt(const Collection& c, int32_t position) {
  int32_t slot = 0;
  int32_t i = 0;
  c.VisitInOrder([&](int32_t s, const typename Collection::Record&) {
    if (++i == position) slot = s;
  });
  return slot;
}

}  // namespace kestrow::query::testing
