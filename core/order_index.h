// The item order as an order-statistic index: a sequence of slot numbers in which the slot at a
// position and the position of a slot are both found in logarithmic time, and a slot is inserted,
// removed or moved at any position in logarithmic time, whatever came before. Positions are
// 1-based, as the store's are.
//
// Shape: a B-tree of slot numbers. A leaf holds up to LeafSize slots in order; an inner node
// holds up to FanOut children with the number of slots below each. Every node but the root is
// at least half full. A table from slot number to leaf (4 bytes a slot, a Pool) lets Rank start
// at the slot's own leaf, scan it, and climb to the root adding the counts of the children left
// of its path; Select descends from the root by the counts.
//
// Failure: only PrepareInsert, PrepareMove, Insert and Build allocate. Each either succeeds or
// throws std::bad_alloc with the sequence as it was (memory it kept for later may stay). After
// PrepareInsert(slot), the next InsertAt, InsertBefore or InsertAfter of that slot cannot fail;
// after PrepareMove(), the next Move cannot fail; Erase calls in between do no harm. Erase and
// EraseAt never allocate: underfull nodes borrow from or merge with a sibling.
//
// Memory: an index that has never held a slot, or has been cleared, holds no memory. Otherwise
// the slot table (4 bytes for every slot number up to the highest one used), the leaves (full
// after Build; about 80% full after random inserts, since a full leaf first sheds slots to a
// sibling with room), the inner nodes and the list of leaves (under half a byte a slot) and a few
// spare nodes kept for the next insert: with the store's shape at 1M slots, 8.9 bytes a slot
// after Build and 9.9 after random inserts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/pool.h"

namespace kestrow::core {

template <int32_t LeafSize, int32_t FanOut>
class BasicOrderIndex {
  static_assert(LeafSize >= 4 && FanOut >= 4, "nodes split in halves of at least two");

 public:
  static constexpr int32_t kLeafSize = LeafSize;
  static constexpr int32_t kFanOut = FanOut;

  BasicOrderIndex() noexcept = default;
  BasicOrderIndex(const BasicOrderIndex&) = delete;
  BasicOrderIndex& operator=(const BasicOrderIndex&) = delete;
  BasicOrderIndex(BasicOrderIndex&& other) noexcept { Swap(other); }
  BasicOrderIndex& operator=(BasicOrderIndex&& other) noexcept {
    BasicOrderIndex old(std::move(other));
    Swap(old);
    return *this;
  }
  ~BasicOrderIndex() { Clear(); }

  void Swap(BasicOrderIndex& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(height_, other.height_);
    std::swap(count_, other.count_);
    std::swap(leafOf_, other.leafOf_);
    std::swap(leaves_, other.leaves_);
    std::swap(spareLeaf_, other.spareLeaf_);
    std::swap(spareInner_, other.spareInner_);
    std::swap(spareInners_, other.spareInners_);
  }

  int32_t Count() const noexcept { return count_; }
  bool Contains(int32_t slot) const noexcept { return leafOf_.IsBacked(slot) && leafOf_[slot] != 0; }

  // The slot at position (1..Count()).
  int32_t Select(int32_t position) const noexcept {
    int32_t at = position - 1;
    const Leaf* leaf = Descend(at, false);
    return leaf->slots[at];
  }

  // The position of slot, which the index holds.
  int32_t Rank(int32_t slot) const noexcept {
    const Leaf* leaf = LeafOf(slot);
    int32_t position = Offset(leaf, slot) + 1;
    const Node* node = leaf;
    for (const Inner* parent = node->parent; parent != nullptr; node = parent, parent = parent->parent) {
      for (int32_t i = 0; parent->children[i] != node; ++i) position += parent->counts[i];
    }
    return position;
  }

  // Reserves everything one insert of slot (1..kMaxPoolCapacity, not held) needs, at any
  // position. May throw std::bad_alloc.
  void PrepareInsert(int32_t slot) {
    ReserveSlot(slot);
    ReserveNodes(true);
  }
  // Reserves everything one Move needs. May throw std::bad_alloc.
  void PrepareMove() { ReserveNodes(false); }

  // Inserts slot so that it has position (1..Count() + 1); after PrepareInsert(slot).
  void InsertAt(int32_t position, int32_t slot) noexcept {
    if (root_ == nullptr) {
      Leaf* leaf = TakeLeaf();
      leaf->parent = nullptr;
      leaf->n = 0;
      root_ = leaf;
      height_ = 0;
      InsertInLeaf(leaf, 0, slot);
      return;
    }
    int32_t at = position - 1;
    Leaf* leaf = Descend(at, true);
    InsertInLeaf(leaf, at, slot);
  }
  // Inserts slot just before or after target, which the index holds; after PrepareInsert(slot).
  void InsertBefore(int32_t target, int32_t slot) noexcept {
    Leaf* leaf = LeafOf(target);
    InsertInLeaf(leaf, Offset(leaf, target), slot);
  }
  void InsertAfter(int32_t target, int32_t slot) noexcept {
    Leaf* leaf = LeafOf(target);
    InsertInLeaf(leaf, Offset(leaf, target) + 1, slot);
  }
  // PrepareInsert and InsertAt in one.
  void Insert(int32_t position, int32_t slot) {
    PrepareInsert(slot);
    InsertAt(position, slot);
  }

  // Removes slot, which the index holds.
  void Erase(int32_t slot) noexcept {
    Leaf* leaf = LeafOf(slot);
    EraseInLeaf(leaf, Offset(leaf, slot));
  }
  // Removes the slot at position (1..Count()) and returns it.
  int32_t EraseAt(int32_t position) noexcept {
    int32_t at = position - 1;
    Leaf* leaf = Descend(at, false);
    const int32_t slot = leaf->slots[at];
    EraseInLeaf(leaf, at);
    return slot;
  }

  // Moves slot, which the index holds, so that it has position (1..Count()); after
  // PrepareMove().
  void Move(int32_t slot, int32_t position) noexcept {
    Erase(slot);
    InsertAt(position, slot);
  }
  // Moves slot just before or after target; both are held and differ. After PrepareMove().
  void MoveBefore(int32_t slot, int32_t target) noexcept {
    Erase(slot);
    InsertBefore(target, slot);
  }
  void MoveAfter(int32_t slot, int32_t target) noexcept {
    Erase(slot);
    InsertAfter(target, slot);
  }

  // Replaces the sequence with slots (each in 1..kMaxPoolCapacity, none twice), in time
  // proportional to their number. May throw std::bad_alloc, and then changes nothing.
  void Build(std::span<const int32_t> slots);

  // Empties the index and gives all its memory back.
  void Clear() noexcept {
    if (root_ != nullptr) DeleteTree(root_, height_);
    root_ = nullptr;
    height_ = 0;
    count_ = 0;
    std::vector<Leaf*>().swap(leaves_);
    leafOf_.Release();
    delete std::exchange(spareLeaf_, nullptr);
    while (spareInner_ != nullptr) delete std::exchange(spareInner_, spareInner_->parent);
    spareInners_ = 0;
  }

  // Visits every slot in order: visit(slot).
  template <class Visit>
  void VisitInOrder(Visit&& visit) const {
    if (root_ != nullptr) VisitNode(root_, height_, visit);
  }

  // The first break of the index's invariants that it finds, or an empty string: node sizes and
  // parent links, the counts, the leaf depth, the leaf numbers and the slot table.
  std::string CheckInvariants() const;

 private:
  struct Inner;
  struct Node {
    Inner* parent;
    int32_t n;  // slots in a leaf, children in an inner node
  };
  struct Leaf : Node {
    uint32_t id;  // its place in leaves_
    int32_t slots[LeafSize];
  };
  struct Inner : Node {
    int32_t counts[FanOut];  // slots below each child
    Node* children[FanOut];
  };
  static constexpr int32_t kLeafMin = LeafSize / 2;
  static constexpr int32_t kInnerMin = FanOut / 2;

  Leaf* LeafOf(int32_t slot) const noexcept { return leaves_[leafOf_[slot] - 1]; }
  static int32_t Offset(const Leaf* leaf, int32_t slot) noexcept {
    int32_t i = 0;
    while (leaf->slots[i] != slot) ++i;
    return i;
  }
  static int32_t ChildIndex(const Inner* parent, const Node* child) noexcept {
    int32_t i = 0;
    while (parent->children[i] != child) ++i;
    return i;
  }
  // The leaf that holds the 0-based index at, which becomes the offset in that leaf. For an
  // insert, at may be one past the last slot of a child: the slot goes at the end of it.
  Leaf* Descend(int32_t& at, bool forInsert) const noexcept {
    Node* node = root_;
    for (int32_t h = height_; h > 0; --h) {
      const Inner* inner = static_cast<const Inner*>(node);
      int32_t i = 0;
      if (forInsert) {
        while (i < inner->n - 1 && at > inner->counts[i]) at -= inner->counts[i++];
      } else {
        while (at >= inner->counts[i]) at -= inner->counts[i++];
      }
      node = inner->children[i];
    }
    return static_cast<Leaf*>(node);
  }
  // Adds delta to the count of every node above node.
  static void AddAbove(Node* node, int32_t delta) noexcept {
    for (Inner* parent = node->parent; parent != nullptr; node = parent, parent = parent->parent)
      parent->counts[ChildIndex(parent, node)] += delta;
  }
  void SetLeafOf(const Leaf* leaf, int32_t from, int32_t to) noexcept {
    for (int32_t i = from; i < to; ++i) leafOf_[leaf->slots[i]] = leaf->id + 1;
  }

  // ---- Memory ----

  // Backs the slot table up to slot, a block at a time.
  void ReserveSlot(int32_t slot) {
    while (leafOf_.Backed() < slot) {
      const int64_t next = int64_t{leafOf_.Backed()} + 1;
      const int64_t blockEnd = ((next - 1) | (Pool<uint32_t>::kBlockSize - 1)) + 1;
      const auto upTo = static_cast<int32_t>(std::min<int64_t>(slot, blockEnd));
      leafOf_.Reserve(upTo);
      leafOf_.Back(upTo);
    }
  }
  // The most one insert can take: a leaf, and an inner node for every inner level and a new
  // root. A move takes nothing while there is one leaf.
  void ReserveNodes(bool forInsert) {
    if (root_ == nullptr) {
      if (!forInsert) return;
    } else if (height_ == 0 && (!forInsert || root_->n < LeafSize)) {
      return;
    }
    if (leaves_.size() == leaves_.capacity()) leaves_.reserve(std::max<size_t>(4, leaves_.size() * 2));
    if (spareLeaf_ == nullptr) spareLeaf_ = new Leaf;
    const int32_t innerNeeded = root_ == nullptr ? 0 : height_ + 1;
    while (spareInners_ < innerNeeded) {
      Inner* inner = new Inner;
      inner->parent = spareInner_;
      spareInner_ = inner;
      ++spareInners_;
    }
  }
  // A leaf from the spares, numbered and listed.
  Leaf* TakeLeaf() noexcept {
    Leaf* leaf = std::exchange(spareLeaf_, nullptr);
    leaf->id = static_cast<uint32_t>(leaves_.size());
    leaves_.push_back(leaf);  // reserved: cannot fail
    return leaf;
  }
  Inner* TakeInner() noexcept {
    Inner* inner = spareInner_;
    spareInner_ = inner->parent;
    --spareInners_;
    return inner;
  }
  // Unlists a leaf (the last listed takes its number) and keeps it as the spare or frees it.
  void FreeLeaf(Leaf* leaf) noexcept {
    Leaf* last = leaves_.back();
    if (last != leaf) {
      last->id = leaf->id;
      leaves_[last->id] = last;
      SetLeafOf(last, 0, last->n);
    }
    leaves_.pop_back();
    if (spareLeaf_ == nullptr) {
      spareLeaf_ = leaf;
    } else {
      delete leaf;
    }
  }
  void FreeInner(Inner* inner) noexcept {
    if (spareInners_ <= height_) {
      inner->parent = spareInner_;
      spareInner_ = inner;
      ++spareInners_;
    } else {
      delete inner;
    }
  }
  static void DeleteTree(Node* node, int32_t height) noexcept {
    if (height == 0) {
      delete static_cast<Leaf*>(node);
      return;
    }
    Inner* inner = static_cast<Inner*>(node);
    for (int32_t i = 0; i < inner->n; ++i) DeleteTree(inner->children[i], height - 1);
    delete inner;
  }

  // ---- Changes ----

  void InsertInLeaf(Leaf* leaf, int32_t offset, int32_t slot) noexcept {
    ++count_;
    if (leaf->n < LeafSize) {
      std::memmove(leaf->slots + offset + 1, leaf->slots + offset, sizeof(int32_t) * (leaf->n - offset));
      leaf->slots[offset] = slot;
      ++leaf->n;
      leafOf_[slot] = leaf->id + 1;
      AddAbove(leaf, 1);
      return;
    }
    // Full: a sibling with room takes some slots, which keeps the leaves fuller than splits
    // alone would; else the LeafSize + 1 slots go half to this leaf and half to a new one.
    if (Leaf* target = ShedToSibling(leaf, offset)) {
      --count_;
      InsertInLeaf(target, offset, slot);
      return;
    }
    int32_t all[LeafSize + 1];
    std::memcpy(all, leaf->slots, sizeof(int32_t) * offset);
    all[offset] = slot;
    std::memcpy(all + offset + 1, leaf->slots + offset, sizeof(int32_t) * (LeafSize - offset));
    Leaf* right = TakeLeaf();
    constexpr int32_t keep = (LeafSize + 1) / 2;
    std::memcpy(leaf->slots, all, sizeof(int32_t) * keep);
    std::memcpy(right->slots, all + keep, sizeof(int32_t) * (LeafSize + 1 - keep));
    leaf->n = keep;
    right->n = LeafSize + 1 - keep;
    if (offset < keep) leafOf_[slot] = leaf->id + 1;
    SetLeafOf(right, 0, right->n);
    InsertSplit(leaf, keep, right, right->n);
  }

  // leaf is full: moves up to half the room of a sibling under the same parent to it. Returns
  // the leaf the slot at offset now goes to, with room, and sets offset in it; nullptr when
  // neither sibling has room.
  Leaf* ShedToSibling(Leaf* leaf, int32_t& offset) noexcept {
    Inner* parent = leaf->parent;
    if (parent == nullptr) return nullptr;
    const int32_t i = ChildIndex(parent, leaf);
    Leaf* left = i > 0 ? static_cast<Leaf*>(parent->children[i - 1]) : nullptr;
    Leaf* right = i + 1 < parent->n ? static_cast<Leaf*>(parent->children[i + 1]) : nullptr;
    if (left != nullptr && left->n < LeafSize && (right == nullptr || left->n <= right->n)) {
      // The first k slots go to the end of left; when the new slot comes before the k-th, only
      // the slots before it go, and it follows them.
      const int32_t room = LeafSize - left->n;
      const int32_t k = std::min((room + 1) / 2, offset);
      std::memcpy(left->slots + left->n, leaf->slots, sizeof(int32_t) * k);
      std::memmove(leaf->slots, leaf->slots + k, sizeof(int32_t) * (LeafSize - k));
      SetLeafOf(left, left->n, left->n + k);
      left->n += k;
      leaf->n -= k;
      parent->counts[i - 1] += k;
      parent->counts[i] -= k;
      if (k == offset && k < (room + 1) / 2) {
        offset = left->n;
        return left;
      }
      offset -= k;
      return leaf;
    }
    if (right != nullptr && right->n < LeafSize) {
      // The last k slots go to the front of right; when the new slot comes after the first of
      // them, only the slots after it go, and it precedes them.
      const int32_t room = LeafSize - right->n;
      const int32_t k = std::min((room + 1) / 2, LeafSize - offset);
      std::memmove(right->slots + k, right->slots, sizeof(int32_t) * right->n);
      std::memcpy(right->slots, leaf->slots + LeafSize - k, sizeof(int32_t) * k);
      SetLeafOf(right, 0, k);
      right->n += k;
      leaf->n -= k;
      parent->counts[i + 1] += k;
      parent->counts[i] -= k;
      if (k == LeafSize - offset && k < (room + 1) / 2) {
        offset = 0;
        return right;
      }
      return leaf;
    }
    return nullptr;
  }

  // left has split into left and right (a new node); the slots below them grew by one.
  void InsertSplit(Node* left, int32_t leftCount, Node* right, int32_t rightCount) noexcept {
    Inner* parent = left->parent;
    if (parent == nullptr) {
      Inner* root = TakeInner();
      root->parent = nullptr;
      root->n = 2;
      root->children[0] = left;
      root->children[1] = right;
      root->counts[0] = leftCount;
      root->counts[1] = rightCount;
      left->parent = root;
      right->parent = root;
      root_ = root;
      ++height_;
      return;
    }
    const int32_t i = ChildIndex(parent, left);
    if (parent->n < FanOut) {
      const int32_t after = parent->n - i - 1;
      std::copy_backward(parent->children + i + 1, parent->children + i + 1 + after, parent->children + i + 2 + after);
      std::memmove(parent->counts + i + 2, parent->counts + i + 1, sizeof(int32_t) * after);
      parent->children[i + 1] = right;
      parent->counts[i] = leftCount;
      parent->counts[i + 1] = rightCount;
      right->parent = parent;
      ++parent->n;
      AddAbove(parent, 1);
      return;
    }
    // Full: the FanOut + 1 children go half to parent and half to a new node right of it.
    Node* children[FanOut + 1];
    int32_t counts[FanOut + 1];
    std::copy(parent->children, parent->children + i + 1, children);
    std::copy(parent->counts, parent->counts + i + 1, counts);
    children[i + 1] = right;
    counts[i] = leftCount;
    counts[i + 1] = rightCount;
    std::copy(parent->children + i + 1, parent->children + FanOut, children + i + 2);
    std::copy(parent->counts + i + 1, parent->counts + FanOut, counts + i + 2);
    Inner* sibling = TakeInner();
    constexpr int32_t keep = (FanOut + 1) / 2;
    constexpr int32_t moved = FanOut + 1 - keep;
    std::copy(children, children + keep, parent->children);
    std::copy(counts, counts + keep, parent->counts);
    std::copy(children + keep, children + FanOut + 1, sibling->children);
    std::copy(counts + keep, counts + FanOut + 1, sibling->counts);
    parent->n = keep;
    sibling->n = moved;
    right->parent = parent;
    int32_t parentCount = 0;
    int32_t siblingCount = 0;
    for (int32_t k = 0; k < keep; ++k) parentCount += parent->counts[k];
    for (int32_t k = 0; k < moved; ++k) {
      siblingCount += sibling->counts[k];
      sibling->children[k]->parent = sibling;
    }
    InsertSplit(parent, parentCount, sibling, siblingCount);
  }

  void EraseInLeaf(Leaf* leaf, int32_t offset) noexcept {
    leafOf_[leaf->slots[offset]] = 0;
    std::memmove(leaf->slots + offset, leaf->slots + offset + 1, sizeof(int32_t) * (leaf->n - offset - 1));
    --leaf->n;
    --count_;
    AddAbove(leaf, -1);
    if (leaf->n < kLeafMin) LeafUnderflow(leaf);
  }

  // leaf has fewer than kLeafMin slots: it takes some from a sibling that can spare them, or
  // merges with one.
  void LeafUnderflow(Leaf* leaf) noexcept {
    Inner* parent = leaf->parent;
    if (parent == nullptr) {
      if (leaf->n == 0) {
        FreeLeaf(leaf);
        root_ = nullptr;
        height_ = 0;
      }
      return;
    }
    const int32_t i = ChildIndex(parent, leaf);
    Leaf* left = i > 0 ? static_cast<Leaf*>(parent->children[i - 1]) : nullptr;
    Leaf* right = i + 1 < parent->n ? static_cast<Leaf*>(parent->children[i + 1]) : nullptr;
    if (left != nullptr && left->n > kLeafMin) {
      const int32_t k = (left->n - leaf->n + 1) / 2;
      std::memmove(leaf->slots + k, leaf->slots, sizeof(int32_t) * leaf->n);
      std::memcpy(leaf->slots, left->slots + left->n - k, sizeof(int32_t) * k);
      left->n -= k;
      leaf->n += k;
      SetLeafOf(leaf, 0, k);
      parent->counts[i - 1] -= k;
      parent->counts[i] += k;
      return;
    }
    if (right != nullptr && right->n > kLeafMin) {
      const int32_t k = (right->n - leaf->n + 1) / 2;
      std::memcpy(leaf->slots + leaf->n, right->slots, sizeof(int32_t) * k);
      std::memmove(right->slots, right->slots + k, sizeof(int32_t) * (right->n - k));
      SetLeafOf(leaf, leaf->n, leaf->n + k);
      right->n -= k;
      leaf->n += k;
      parent->counts[i + 1] -= k;
      parent->counts[i] += k;
      return;
    }
    // Merge the pair, keeping its left leaf.
    const int32_t j = left != nullptr ? i - 1 : i;
    Leaf* keep = static_cast<Leaf*>(parent->children[j]);
    Leaf* gone = static_cast<Leaf*>(parent->children[j + 1]);
    std::memcpy(keep->slots + keep->n, gone->slots, sizeof(int32_t) * gone->n);
    SetLeafOf(keep, keep->n, keep->n + gone->n);
    keep->n += gone->n;
    RemoveChild(parent, j);
    FreeLeaf(gone);
    InnerUnderflow(parent);
  }

  // Child j + 1 of parent has been merged into child j: drops it.
  static void RemoveChild(Inner* parent, int32_t j) noexcept {
    parent->counts[j] += parent->counts[j + 1];
    const int32_t after = parent->n - j - 2;
    std::copy(parent->children + j + 2, parent->children + j + 2 + after, parent->children + j + 1);
    std::memmove(parent->counts + j + 1, parent->counts + j + 2, sizeof(int32_t) * after);
    --parent->n;
  }

  // node may have lost a child: the root gives way to its only child; another node with fewer
  // than kInnerMin children takes some from a sibling or merges with one.
  void InnerUnderflow(Inner* node) noexcept {
    Inner* parent = node->parent;
    if (parent == nullptr) {
      if (node->n == 1) {
        root_ = node->children[0];
        root_->parent = nullptr;
        --height_;
        FreeInner(node);
      }
      return;
    }
    if (node->n >= kInnerMin) return;
    const int32_t i = ChildIndex(parent, node);
    Inner* left = i > 0 ? static_cast<Inner*>(parent->children[i - 1]) : nullptr;
    Inner* right = i + 1 < parent->n ? static_cast<Inner*>(parent->children[i + 1]) : nullptr;
    if (left != nullptr && left->n > kInnerMin) {
      const int32_t k = (left->n - node->n + 1) / 2;
      std::copy_backward(node->children, node->children + node->n, node->children + node->n + k);
      std::memmove(node->counts + k, node->counts, sizeof(int32_t) * node->n);
      std::copy(left->children + left->n - k, left->children + left->n, node->children);
      std::copy(left->counts + left->n - k, left->counts + left->n, node->counts);
      const int32_t shifted = TakeOver(node, 0, k);
      left->n -= k;
      node->n += k;
      parent->counts[i - 1] -= shifted;
      parent->counts[i] += shifted;
      return;
    }
    if (right != nullptr && right->n > kInnerMin) {
      const int32_t k = (right->n - node->n + 1) / 2;
      std::copy(right->children, right->children + k, node->children + node->n);
      std::copy(right->counts, right->counts + k, node->counts + node->n);
      std::copy(right->children + k, right->children + right->n, right->children);
      std::memmove(right->counts, right->counts + k, sizeof(int32_t) * (right->n - k));
      const int32_t shifted = TakeOver(node, node->n, node->n + k);
      right->n -= k;
      node->n += k;
      parent->counts[i + 1] -= shifted;
      parent->counts[i] += shifted;
      return;
    }
    const int32_t j = left != nullptr ? i - 1 : i;
    Inner* keep = static_cast<Inner*>(parent->children[j]);
    Inner* gone = static_cast<Inner*>(parent->children[j + 1]);
    std::copy(gone->children, gone->children + gone->n, keep->children + keep->n);
    std::copy(gone->counts, gone->counts + gone->n, keep->counts + keep->n);
    TakeOver(keep, keep->n, keep->n + gone->n);
    keep->n += gone->n;
    RemoveChild(parent, j);
    FreeInner(gone);
    InnerUnderflow(parent);
  }
  static int32_t Total(const Inner* node) noexcept {
    int32_t slots = 0;
    for (int32_t k = 0; k < node->n; ++k) slots += node->counts[k];
    return slots;
  }
  // Makes node the parent of its children from..to-1; returns the slots below them.
  static int32_t TakeOver(Inner* node, int32_t from, int32_t to) noexcept {
    int32_t slots = 0;
    for (int32_t k = from; k < to; ++k) {
      node->children[k]->parent = node;
      slots += node->counts[k];
    }
    return slots;
  }

  template <class Visit>
  static void VisitNode(const Node* node, int32_t height, Visit& visit) {
    if (height == 0) {
      const Leaf* leaf = static_cast<const Leaf*>(node);
      for (int32_t i = 0; i < leaf->n; ++i) visit(leaf->slots[i]);
      return;
    }
    const Inner* inner = static_cast<const Inner*>(node);
    for (int32_t i = 0; i < inner->n; ++i) VisitNode(inner->children[i], height - 1, visit);
  }
  std::string CheckNode(const Node* node, int32_t height, int32_t& slots, size_t& leaves,
                        std::vector<char>& seen) const;

  Node* root_ = nullptr;
  int32_t height_ = 0;  // inner levels above the leaves
  int32_t count_ = 0;
  Pool<uint32_t> leafOf_;      // slot -> its leaf's number + 1; 0 when not held
  std::vector<Leaf*> leaves_;  // by number
  Leaf* spareLeaf_ = nullptr;
  Inner* spareInner_ = nullptr;  // linked through parent
  int32_t spareInners_ = 0;
};

template <int32_t LeafSize, int32_t FanOut>
void BasicOrderIndex<LeafSize, FanOut>::Build(std::span<const int32_t> slots) {
  if (slots.empty()) {
    Clear();
    return;
  }
  const size_t total = slots.size();
  ReserveSlot(*std::max_element(slots.begin(), slots.end()));
  // The new tree is made apart, every node of a level as full as the others; a failure frees
  // what was made.
  const size_t leafCount = (total + LeafSize - 1) / LeafSize;
  size_t innerCount = 0;
  for (size_t nodes = leafCount; nodes > 1; nodes = (nodes + FanOut - 1) / FanOut)
    innerCount += (nodes + FanOut - 1) / FanOut;
  std::vector<Leaf*> leaves;
  std::vector<Inner*> inners;
  try {
    leaves.reserve(leafCount);
    inners.reserve(innerCount);
    for (size_t k = 0; k < leafCount; ++k) leaves.push_back(new Leaf);
    for (size_t k = 0; k < innerCount; ++k) inners.push_back(new Inner);
  } catch (...) {
    for (Leaf* leaf : leaves) delete leaf;
    for (Inner* inner : inners) delete inner;
    throw;
  }

  // Nothing below can fail.
  size_t taken = 0;
  for (size_t k = 0; k < leafCount; ++k) {
    Leaf* leaf = leaves[k];
    const auto n = static_cast<int32_t>(total / leafCount + (k < total % leafCount ? 1 : 0));
    leaf->parent = nullptr;
    leaf->n = n;
    leaf->id = static_cast<uint32_t>(k);
    std::copy(slots.begin() + taken, slots.begin() + taken + n, leaf->slots);
    taken += n;
  }
  // Each level of inner nodes takes the nodes of the level below in order.
  size_t below = leafCount;  // nodes in the level below
  size_t belowFirst = 0;     // where they start in inners, above the leaves
  size_t next = 0;           // the next inner node to use
  int32_t height = 0;
  const auto nodeBelow = [&](size_t k) -> Node* {
    return height == 0 ? static_cast<Node*>(leaves[k]) : static_cast<Node*>(inners[belowFirst + k]);
  };
  while (below > 1) {
    const size_t nodes = (below + FanOut - 1) / FanOut;
    const size_t first = next;
    size_t child = 0;
    for (size_t k = 0; k < nodes; ++k) {
      Inner* inner = inners[next++];
      inner->parent = nullptr;
      inner->n = static_cast<int32_t>(below / nodes + (k < below % nodes ? 1 : 0));
      for (int32_t c = 0; c < inner->n; ++c, ++child) {
        Node* node = nodeBelow(child);
        node->parent = inner;
        inner->children[c] = node;
        inner->counts[c] = height == 0 ? node->n : Total(static_cast<const Inner*>(node));
      }
    }
    below = nodes;
    belowFirst = first;
    ++height;
  }
  Node* root = nodeBelow(0);
  for (const Leaf* leaf : leaves_) {
    for (int32_t i = 0; i < leaf->n; ++i) leafOf_[leaf->slots[i]] = 0;
  }
  if (root_ != nullptr) DeleteTree(root_, height_);
  leaves_.swap(leaves);
  root_ = root;
  height_ = height;
  count_ = static_cast<int32_t>(total);
  for (const Leaf* leaf : leaves_) SetLeafOf(leaf, 0, leaf->n);
}

template <int32_t LeafSize, int32_t FanOut>
std::string BasicOrderIndex<LeafSize, FanOut>::CheckInvariants() const {
  if (root_ == nullptr) {
    if (count_ != 0 || height_ != 0 || !leaves_.empty()) return "empty index with slots, levels or leaves";
  } else {
    if (root_->parent != nullptr) return "root with a parent";
    std::vector<char> seen(static_cast<size_t>(leafOf_.Backed()) + 1, 0);
    int32_t slots = 0;
    size_t leaves = 0;
    std::string broken = CheckNode(root_, height_, slots, leaves, seen);
    if (!broken.empty()) return broken;
    if (slots != count_) return "count does not match the slots in the leaves";
    if (leaves != leaves_.size()) return "leaf list does not match the leaves in the tree";
  }
  int32_t marked = 0;
  for (int32_t s = 1; s <= leafOf_.Backed(); ++s) marked += leafOf_[s] != 0 ? 1 : 0;
  if (marked != count_) return "slot table names slots not held";
  int32_t spares = 0;
  for (const Inner* inner = spareInner_; inner != nullptr; inner = inner->parent) ++spares;
  if (spares != spareInners_) return "spare inner nodes miscounted";
  return std::string();
}

template <int32_t LeafSize, int32_t FanOut>
std::string BasicOrderIndex<LeafSize, FanOut>::CheckNode(const Node* node, int32_t height, int32_t& slots,
                                                         size_t& leaves, std::vector<char>& seen) const {
  const bool isRoot = node == root_;
  if (height == 0) {
    const Leaf* leaf = static_cast<const Leaf*>(node);
    if (leaf->n > LeafSize || leaf->n < (isRoot ? 1 : kLeafMin)) return "leaf size out of range";
    if (leaf->id >= leaves_.size() || leaves_[leaf->id] != leaf) return "leaf not listed under its number";
    for (int32_t i = 0; i < leaf->n; ++i) {
      const int32_t s = leaf->slots[i];
      if (!leafOf_.IsBacked(s)) return "slot outside the slot table";
      if (seen[s]) return "slot held twice";
      seen[s] = 1;
      if (leafOf_[s] != leaf->id + 1) return "slot table names the wrong leaf";
    }
    slots += leaf->n;
    ++leaves;
    return std::string();
  }
  const Inner* inner = static_cast<const Inner*>(node);
  if (inner->n > FanOut || inner->n < (isRoot ? 2 : kInnerMin)) return "inner node size out of range";
  for (int32_t i = 0; i < inner->n; ++i) {
    const Node* child = inner->children[i];
    if (child->parent != inner) return "child does not name its parent";
    int32_t below = 0;
    std::string broken = CheckNode(child, height - 1, below, leaves, seen);
    if (!broken.empty()) return broken;
    if (below != inner->counts[i]) return "count of a child does not match its slots";
    slots += below;
  }
  return std::string();
}

// The shape the store uses: leaves of 64 slots, inner nodes of 64 children.
using OrderIndex = BasicOrderIndex<64, 64>;

}  // namespace kestrow::core
