// ItemRc and ItemWeak: one item of an item tree, held strongly or weakly through the
// tree's block, and the walks that move over the whole nested structure of trees
// (repeater, conditional and container instances, popups) one item at a time.
//
// An item is its tree plus its node index; everything else comes from the tree's table. A
// walk never returns a dynamic node: it stands for the roots of its instances, in instance
// order, and a dynamic node without instances is skipped. Walks take their own strong
// references and never create instances. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/item_tree/item_tree.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_tree {

class ItemWeak;

// Whether `parent_item` leaves a popup for the item that declares it.
enum class PopupBoundary : std::uint8_t { cross = 0, stop = 1 };

template <class T>
using ItemStrongMapped = tarno_vtable::VStrongMapped<ItemTreeVTable, T>;

class ItemRc {
 public:
  ItemRc(ItemTreeRc tree, std::uint32_t index) : tree_(std::move(tree)), index_(index) {}

  const ItemTreeRc& item_tree() const { return tree_; }
  std::uint32_t index() const { return index_; }
  // The native item; the reference stays valid while this handle lives.
  ItemRef borrow() const { return tree_.vtable()->get_item_ref(tree_.borrow(), index_); }
  // The item as native type T (whose table is `T::static_vtable()`), owning the tree, or
  // an empty handle; a miss changes no count.
  template <class T>
  ItemStrongMapped<T> downcast() const {
    ItemRef ref = borrow();
    if (ref.vtable != &T::static_vtable()) return {};
    return {tree_, static_cast<T*>(ref.object)};
  }
  bool is_of_type(const items::ItemVTable& table) const { return borrow().vtable == &table; }
  // In the parent's coordinates, tracked.
  LogicalRect geometry() const { return tree_.vtable()->item_geometry(tree_.borrow(), index_); }
  ItemWeak downgrade() const;

  // The parent item: inside the tree the node's parent; from a sub-tree's root the item
  // that contains its dynamic node; from a popup's root the declaring item with `cross`,
  // none with `stop`.
  std::optional<ItemRc> parent_item(PopupBoundary mode) const;
  std::optional<ItemRc> first_child() const;
  std::optional<ItemRc> next_sibling() const;
  // The focus chain: the depth-first pre-order of all items, wrapping around at the
  // outermost tree (or inside a popup). Never none.
  ItemRc next_focus_item() const;
  ItemRc previous_focus_item() const;

  // What the item applies to its children: the rotation and scale about its origin of a
  // Transform item; none for every other item. Tracked.
  std::optional<ItemTransform> children_transform() const;

  // Points and rectangles of an item are given in its own coordinates (its geometry's
  // origin at (0, 0)); every walk goes up to the window's root or to a popup's root, and
  // honours Transform items unless the window's renderer cannot draw them. Tracked.

  // A point of this item in the coordinates of the window (or popup) root.
  LogicalPosition map_to_window(LogicalPosition point) const;
  // The same in the coordinates of the native window: a popup drawn inside its window adds
  // its position there.
  LogicalPosition map_to_native_window(LogicalPosition point) const;
  // Maps points of this item into the children's coordinates of `root`'s root item; the
  // identity for that root item itself.
  ItemTransform transform_to_item_tree(const ItemTreeRc& root) const;
  // In window coordinates: what the clipping ancestors leave visible (from (0, 0) to the
  // largest float without one; the zero rectangle when they leave nothing) and the
  // bounding box of the item.
  struct ClipAndGeometry {
    LogicalRect clip;
    LogicalRect geometry;
  };
  ClipAndGeometry absolute_clip_rect_and_geometry() const;
  // Visible, or hidden only because it lies outside the viewport of enclosing Flickables
  // that are themselves visible or hidden only that way.
  bool is_visible_or_clipped_by_flickable() const;
  // Scrolls the enclosing Flickables, innermost first, so that the item (or a rectangle of
  // it) becomes visible; each outer one sees the rectangle where the inner scroll puts it.
  void try_scroll_into_visible(bool animate) const;
  void try_scroll_rect_into_visible(LogicalRect rect, bool animate) const;

  friend bool operator==(const ItemRc& a, const ItemRc& b) {
    return ItemTreeRc::ptr_eq(a.tree_, b.tree_) && a.index_ == b.index_;
  }

 private:
  ItemTreeRc tree_;
  std::uint32_t index_;
};

// Keeps nothing alive; null by default.
class ItemWeak {
 public:
  ItemWeak() = default;
  ItemWeak(ItemTreeWeak tree, std::uint32_t index) : tree_(std::move(tree)), index_(index) {}

  // Nothing when null or when the tree is gone.
  std::optional<ItemRc> upgrade() const {
    ItemTreeRc tree = tree_.upgrade();
    if (!tree) return std::nullopt;
    return ItemRc(std::move(tree), index_);
  }
  const ItemTreeWeak& item_tree() const { return tree_; }
  std::uint32_t index() const { return index_; }
  bool is_null() const { return tree_.is_null(); }
  // The same item, whether or not it still lives.
  friend bool operator==(const ItemWeak& a, const ItemWeak& b) {
    return ItemTreeWeak::ptr_eq(a.tree_, b.tree_) && a.index_ == b.index_;
  }

 private:
  ItemTreeWeak tree_;
  std::uint32_t index_ = 0;
};

inline ItemWeak ItemRc::downgrade() const { return ItemWeak(tree_.downgrade(), index_); }

// The next sibling of node `index` (not 0) within `tree`, entering dynamic siblings; it
// never leaves the tree.
std::optional<ItemRc> find_sibling_outside_repeater(const ItemTreeRc& tree, std::uint32_t index);

}  // namespace i_tarno_core::item_tree
