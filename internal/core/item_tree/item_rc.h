// ItemRc and ItemWeak: one item of an item tree, held strongly or weakly through the
// tree's count, and the item class tables by which native items are recognised.
//
// An item is its tree plus its index; the tree's table gives the item's address, parent
// and geometry. A native item class is identified by the address of its table (`downcast`),
// so compiled, interpreted and test trees are walked by the same code. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/input/focus_event.h"
#include "core/item_tree/item_tree_rc.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::window {
class WindowAdapter;
}

namespace i_tarno_core::item_tree {

class ItemRc;

// Function table of a native item class. The slots grow with the items.
struct ItemVTable {
  // Called once the item sits in its tree: arms the item's trackers.
  void (*init)(void* item, const ItemRc& self);
  // The window gives the focus to the item or takes it away; `adapter` is the window's.
  // Items that never take the focus use `ignore_focus_event`.
  input::FocusEventResponse (*focus_event)(void* item, const input::FocusEvent& event,
                                           const std::shared_ptr<window::WindowAdapter>& adapter,
                                           const ItemRc& self);
};

input::FocusEventResponse ignore_focus_event(void* item, const input::FocusEvent& event,
                                             const std::shared_ptr<window::WindowAdapter>& adapter,
                                             const ItemRc& self);

class ItemWeak;

class ItemRc {
 public:
  ItemRc(ItemTreeRc tree, std::uint32_t index) : tree_(std::move(tree)), index_(index) {}

  const ItemTreeRc& item_tree() const { return tree_; }
  std::uint32_t index() const { return index_; }
  ItemRef borrow() const { return tree_.get()->vtable->get_item_ref(tree_.get(), index_); }
  // The item as native class T (which names its table `static_vtable()`), or null.
  template <class T>
  T* downcast() const {
    ItemRef ref = borrow();
    return ref.vtable == &T::static_vtable() ? static_cast<T*>(ref.item) : nullptr;
  }
  // Nothing for the root.
  std::optional<ItemRc> parent_item() const;
  // In the parent's coordinates, tracked.
  LogicalRect geometry() const { return tree_.get()->vtable->item_geometry(tree_.get(), index_); }
  // A point of this item in the coordinates of the tree's root: the origins of the item
  // and of every ancestor added up.
  LogicalPosition map_to_window(LogicalPosition point) const;
  // The same point in the coordinates of the native window that shows the tree. No popup
  // is drawn inside its parent window yet, so there is no popup offset to add and this is
  // `map_to_window`; callers that mean the native window use it all the same, so that the
  // offset reaches them once in-window popups exist.
  LogicalPosition map_to_native_window(LogicalPosition point) const { return map_to_window(point); }
  ItemWeak downgrade() const;

  friend bool operator==(const ItemRc& a, const ItemRc& b) {
    return a.tree_.get() == b.tree_.get() && a.index_ == b.index_;
  }

 private:
  ItemTreeRc tree_;
  std::uint32_t index_;
};

// Keeps nothing alive; empty by default.
class ItemWeak {
 public:
  ItemWeak() = default;
  ItemWeak(ItemTreeWeak tree, std::uint32_t index) : tree_(std::move(tree)), index_(index) {}

  // Nothing when empty or when the tree is gone.
  std::optional<ItemRc> upgrade() const {
    ItemTreeRc tree = tree_.upgrade();
    if (!tree) return std::nullopt;
    return ItemRc(std::move(tree), index_);
  }
  // The same item, whether or not it still lives.
  friend bool operator==(const ItemWeak& a, const ItemWeak& b) {
    return a.tree_.get() == b.tree_.get() && a.index_ == b.index_;
  }

 private:
  ItemTreeWeak tree_;
  std::uint32_t index_ = 0;
};

inline ItemWeak ItemRc::downgrade() const { return ItemWeak(ItemTreeWeak(tree_), index_); }

}  // namespace i_tarno_core::item_tree
