// Strong and weak references to an item tree (a component instance), through its static
// function table.
//
// The counts are atomic because shared values may travel between threads; the instance
// itself belongs to the UI thread. All strong references together hold one weak count, so
// the block outlives the instance until the last weak reference is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/logical_geometry.h"

namespace i_tarno_core::item_tree {

struct ItemTreeHeader;
struct ItemVTable;

// One item of a tree: its class's table and its address.
struct ItemRef {
  const ItemVTable* vtable = nullptr;
  void* item = nullptr;
};

// Function table of an item tree kind. The slots grow with the item tree.
struct ItemTreeVTable {
  // Destroys the instance; called when the last strong reference is released.
  void (*drop_in_place)(ItemTreeHeader* tree);
  // Frees the block; called when the last weak reference is released.
  void (*dealloc)(ItemTreeHeader* tree);
  // The item at `index`; an empty reference for an index the tree does not have.
  ItemRef (*get_item_ref)(ItemTreeHeader* tree, std::uint32_t index);
  // The index of the item's parent; the item's own index for the root.
  std::uint32_t (*parent_index)(ItemTreeHeader* tree, std::uint32_t index);
  // The item's rectangle in its parent's coordinates, read with tracking.
  LogicalRect (*item_geometry)(ItemTreeHeader* tree, std::uint32_t index);
};

// First member of every item tree block.
struct ItemTreeHeader {
  const ItemTreeVTable* vtable = nullptr;
  std::atomic<std::uint32_t> strong{1};
  std::atomic<std::uint32_t> weak{1};
};

class ItemTreeWeak;

// Owns one strong count.
class ItemTreeRc {
 public:
  ItemTreeRc() = default;
  // Adopts a count the caller already holds (a new block starts with one).
  static ItemTreeRc adopt(ItemTreeHeader* tree) {
    ItemTreeRc rc;
    rc.tree_ = tree;
    return rc;
  }
  ItemTreeRc(const ItemTreeRc& other) : tree_(other.tree_) {
    if (tree_ != nullptr) tree_->strong.fetch_add(1);
  }
  ItemTreeRc(ItemTreeRc&& other) noexcept : tree_(std::exchange(other.tree_, nullptr)) {}
  ItemTreeRc& operator=(ItemTreeRc other) noexcept {
    std::swap(tree_, other.tree_);
    return *this;
  }
  ~ItemTreeRc() { reset(); }

  void reset();
  ItemTreeHeader* get() const { return tree_; }
  explicit operator bool() const { return tree_ != nullptr; }

 private:
  friend class ItemTreeWeak;
  ItemTreeHeader* tree_ = nullptr;
};

// Owns one weak count, or nothing.
class ItemTreeWeak {
 public:
  ItemTreeWeak() = default;
  explicit ItemTreeWeak(const ItemTreeRc& rc) : tree_(rc.tree_) {
    if (tree_ != nullptr) tree_->weak.fetch_add(1);
  }
  ItemTreeWeak(const ItemTreeWeak& other) : tree_(other.tree_) {
    if (tree_ != nullptr) tree_->weak.fetch_add(1);
  }
  ItemTreeWeak(ItemTreeWeak&& other) noexcept : tree_(std::exchange(other.tree_, nullptr)) {}
  ItemTreeWeak& operator=(ItemTreeWeak other) noexcept {
    std::swap(tree_, other.tree_);
    return *this;
  }
  ~ItemTreeWeak() { reset(); }

  // Empty when this reference is empty or the instance is gone.
  ItemTreeRc upgrade() const;
  void reset();
  ItemTreeHeader* get() const { return tree_; }

 private:
  ItemTreeHeader* tree_ = nullptr;
};

}  // namespace i_tarno_core::item_tree
