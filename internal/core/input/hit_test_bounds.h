// HitTestBounds: a window's record, per item that pointer routing has met, of the area its
// descendants cover and whether any of them clips its children, so that routing skips a
// whole sub-tree the pointer cannot reach without visiting a single item of it.
//
// Skipping is exact: outside its geometry an item that does not clip is only passed
// through, so a sub-tree whose descendants all miss the pointer and none of which clips
// (clipping items see every event) would have called no filter and no handler.
//
// Each entry is computed under its own dependency tracker, which reads what the entry is
// made of: the geometry and clipping of the item and its children, the children
// transform, the instance lists visited, and the children's own entries. A change below
// an item thus makes exactly the entries on the way up stale; they are computed again,
// children first from an explicit stack, when routing next asks. Nothing is computed
// while a handler runs. Entries of one tree sit in one array, made when routing first
// meets the tree; the record holds the tree weakly and drops the arrays of dead trees
// now and then. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/item_tree/item_rc.h"
#include "core/logical_geometry.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::input {

// What the descendants of one item cover, in the item's parent's coordinates (edges, a
// little wider than exact so that rounding never hides an item).
struct DescendantBounds {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
  // Some descendant clips its children: the sub-tree is never skipped.
  bool clipping_descendant = false;

  bool may_contain(LogicalPosition p) const {
    return clipping_descendant || (!empty && p.x >= left && p.x < right && p.y >= top && p.y < bottom);
  }
};

// The transform item `index` (whose native item is `item`) applies to its children, when
// it has one that can be inverted: routing maps positions through the inverse, and an item
// whose transform cannot be inverted counts as having none. Tracked.
std::optional<ItemTransform> invertible_children_transform(const item_tree::ItemTreeRc& tree, std::uint32_t index,
                                                           item_tree::ItemRef item);
// The inverse of an invertible transform.
ItemTransform inverse(const ItemTransform& transform);

class HitTestBounds {
 public:
  // The entries of one tree, indexed by node.
  class TreeBounds {
   public:
    // The item's bounds when they are up to date, else none.
    const DescendantBounds* fresh(std::uint32_t index) const {
      const Entry& entry = entries_[index];
      return entry.tracker.is_dirty() ? nullptr : &entry.bounds;
    }

   private:
    friend class HitTestBounds;
    struct Entry {
      DescendantBounds bounds;
      properties::PropertyTracker<> tracker;
    };
    item_tree::ItemTreeWeak tree_;
    std::unique_ptr<Entry[]> entries_;
  };

  // Routing applies children transforms only when the renderer draws them; a change of
  // that drops every entry.
  void set_children_transforms(bool apply);
  bool children_transforms() const { return transforms_; }

  // The entries of `tree`, made when new. The reference stays valid while the tree lives.
  TreeBounds& tree(const item_tree::ItemTreeRc& tree);
  // The bounds of item `index` of `tree`, computed first when stale.
  const DescendantBounds& bounds(const item_tree::ItemTreeRc& tree, TreeBounds& entries, std::uint32_t index);

 private:
  void compute(const item_tree::ItemTreeRc& tree, TreeBounds::Entry& entry, std::uint32_t index);
  void sweep_dead_trees();

  // Keyed by the tree's address, which the weak handle keeps from being reused.
  std::unordered_map<const void*, std::unique_ptr<TreeBounds>> trees_;
  std::size_t sweep_at_ = 16;
  bool transforms_ = false;
};

}  // namespace i_tarno_core::input
