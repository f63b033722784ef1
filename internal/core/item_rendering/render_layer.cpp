/*
 * Works out the rectangle a layer has to cover: the bounds of an item's children cut to the
 * renderer's current clip. One route walks the subtree at every call. The other remembers the
 * bounds of each Opacity item whose children it has finished summing, so asking later for a nested
 * one is a lookup. What is remembered is unclipped, and the clip is applied after the lookup, so
 * the bounds stay usable when the clip differs between two calls.
 */
#include "core/item_rendering/render_layer.h"

#include "core/item_rendering/item_walks.h"
#include "core/items/simple_items.h"

namespace i_tarno_core::item_rendering {

LogicalRect layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& item,
                            const window::WindowAdapterRc& adapter) {
  // Without the null binding, the evaluation in progress would come to depend on the geometry of
  // every item the walk reads.
  return properties::with_current_binding(nullptr, [&] {
    const LogicalRect children =
        item_children_bounding_rect_transformed(item.item_tree(), item.index(), adapter, ItemTransform{});
    // Children covering (0, 0, 500, 2000) under a clip of (0, 0, 800, 600) give (0, 0, 500, 600).
    return rect_intersection(children, renderer.get_current_clip());
  });
}

namespace {

// The key holds the tree's address without keeping the tree alive, so an entry means something
// only as long as that tree exists.
std::pair<const void*, std::uint32_t> key_of(const item_tree::ItemRc& item) {
  return {item.item_tree().borrow().object, item.index()};
}

}  // namespace

LogicalRect FadedGroupBounds::layer_rectangle(ItemRenderer& renderer, const item_tree::ItemRc& group,
                                              const window::WindowAdapterRc& adapter) {
  return properties::with_current_binding(nullptr, [&] {
    return rect_intersection(children_bounds(group, adapter), renderer.get_current_clip());
  });
}

LogicalRect FadedGroupBounds::children_bounds(const item_tree::ItemRc& group, const window::WindowAdapterRc& adapter) {
  if (const auto kept = kept_.find(key_of(group)); kept != kept_.end()) return kept->second;
  // One frame per level being summed, in the coordinates of the item whose children it
  // holds: that item, its children, the next to look at, what they covered so far, and the
  // item's own box and its map into its parent's coordinates.
  struct Frame {
    item_tree::ItemRc item;
    std::vector<item_tree::ItemRc> children;
    std::size_t next = 0;
    LogicalRect accumulated, own;
    ItemTransform to_parent;
  };
  std::vector<Frame> frames;
  frames.push_back({group, {}, 0, {}, {}, {}});
  collect_children(group.item_tree(), group.index(), frames.back().children);
  for (;;) {
    Frame& frame = frames.back();
    if (frame.next == frame.children.size()) {
      const LogicalRect covered = frame.accumulated;
      // Stored without the item's own box, which is added only when the result passes to the
      // parent.
      if (frame.item.is_of_type(items::OpacityVTable)) kept_.emplace(key_of(frame.item), covered);
      // The first frame's box and map are placeholders, so the walk ends before they are read.
      if (frames.size() == 1) return covered;
      const LogicalRect in_parent = rect_union(frame.own, is_empty(covered) ? LogicalRect{} : frame.to_parent.map_rect(covered));
      frames.pop_back();
      frames.back().accumulated = rect_union(frames.back().accumulated, in_parent);
      continue;
    }
    const item_tree::ItemRc item = frame.children[frame.next++];
    const item_tree::ItemRef ref = item.borrow();
    const LogicalRect geometry = item.geometry();
    if (ref.vtable->clips_children(ref)) {
      frame.accumulated = rect_union(frame.accumulated, geometry);
      continue;
    }
    const LogicalRect own = ref.vtable->bounding_rect(ref, adapter, item, geometry);
    // The children's transform applies first, then the item's position: scaled by 2 in an item at
    // x = 10, a child's x = 3 becomes 6, then 16.
    const ItemTransform to_parent =
        item.children_transform().value_or(ItemTransform{}).then(ItemTransform::translation(geometry.x, geometry.y));
    if (const auto kept = kept_.find(key_of(item)); kept != kept_.end()) {
      frame.accumulated = rect_union(frame.accumulated, rect_union(own, is_empty(kept->second) ? LogicalRect{} : to_parent.map_rect(kept->second)));
      continue;
    }
    Frame next{item, {}, 0, {}, own, to_parent};
    collect_children(item.item_tree(), item.index(), next.children);
    if (next.children.empty()) {
      // An empty result is kept too, so a childless group is also found next time.
      if (item.is_of_type(items::OpacityVTable)) kept_.emplace(key_of(item), LogicalRect{});
      frame.accumulated = rect_union(frame.accumulated, own);
      continue;
    }
    // The push may move the frames in memory, so `frame` must not be used after it; the loop takes
    // the reference anew.
    frames.push_back(std::move(next));
  }
}

}  // namespace i_tarno_core::item_rendering
