// The geometry walks of ItemRc: points mapped to the window through origins and Transform
// items, the clip left by clipping ancestors, visibility behind Flickables, and scrolling
// enclosing Flickables so that an item shows. Each walk climbs parent_item(stop) with an
// explicit loop and holds each tree only while it passes through it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::item_tree {

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

window::WindowAdapterRc adapter_of(const ItemTreeRc& tree) {
  window::WindowAdapterRc adapter;
  tree.vtable()->window_adapter(tree.borrow(), false, adapter);
  return adapter;
}

// Without a window there is no renderer to ask, and transforms count.
bool transforms_honoured(const ItemTreeRc& tree) {
  window::WindowAdapterRc adapter = adapter_of(tree);
  return !adapter || window_of(*adapter).renderer_supports_transformations();
}

// From the children's coordinates of `item` into those its own geometry is given in.
ItemTransform local_step(const ItemRc& item, bool honour_transforms) {
  const LogicalRect geometry = item.geometry();
  const ItemTransform origin = ItemTransform::translation(geometry.x, geometry.y);
  if (!honour_transforms) return origin;
  if (std::optional<ItemTransform> children = item.children_transform()) return children->then(origin);
  return origin;
}

std::optional<ItemRc> parent_of(const ItemRc& item) { return item.parent_item(PopupBoundary::stop); }

// Edges included; an unordered comparison does not touch.
bool touches(const LogicalRect& a, const LogicalRect& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

// Flickables, which may hide an item by scrolling it away.
bool scrolls_content(const ItemRc& item) { return item.borrow().vtable->scroll_into_view != nullptr; }

bool clips_children(const ItemRc& item) {
  const ItemRef ref = item.borrow();
  return ref.vtable->clips_children(ref);
}

// The tree that `tree` hangs below through a dynamic node (a repeater, conditional or
// container instance), if it does.
std::optional<ItemTreeRc> above_dynamic_node(const ItemTreeRc& tree) {
  ItemWeak parent;
  tree.vtable()->parent_node(tree.borrow(), parent);
  std::optional<ItemRc> node = parent.upgrade();
  if (!node) return std::nullopt;
  std::span<const ItemTreeNode> nodes = item_tree_nodes(node->item_tree());
  if (node->index() >= nodes.size() || !nodes[node->index()].is_dynamic()) return std::nullopt;
  return node->item_tree();
}

}  // namespace

LogicalPosition ItemRc::map_to_window(LogicalPosition point) const {
  const bool honour = transforms_honoured(tree_);
  // The point is in the item's own coordinates: its origin comes first.
  const LogicalRect own = geometry();
  ItemTransform transform = ItemTransform::translation(own.x, own.y);
  for (std::optional<ItemRc> ancestor = parent_of(*this); ancestor; ancestor = parent_of(*ancestor))
    transform = transform.then(local_step(*ancestor, honour));
  return transform.map(point);
}

LogicalPosition ItemRc::map_to_native_window(LogicalPosition point) const {
  LogicalPosition result = map_to_window(point);
  window::WindowAdapterRc adapter = adapter_of(tree_);
  if (!adapter) return result;
  const ItemWindow& window = window_of(*adapter);
  if (!window.has_open_popups()) return result;
  // A popup drawn inside the window moves what its tree holds, and what hangs below it
  // through dynamic nodes: one walk up, each tree looked up among the open popups.
  for (std::optional<ItemTreeRc> tree = tree_; tree; tree = above_dynamic_node(*tree)) {
    const LogicalPosition offset = window.popups_drawn_inside_offset(*tree);
    result.x += offset.x;
    result.y += offset.y;
  }
  return result;
}

ItemTransform ItemRc::transform_to_item_tree(const ItemTreeRc& root) const {
  auto is_root = [&](const ItemRc& item) { return item.index() == 0 && ItemTreeRc::ptr_eq(item.item_tree(), root); };
  if (is_root(*this)) return {};
  const bool honour = transforms_honoured(tree_);
  const LogicalRect own = geometry();
  ItemTransform transform = ItemTransform::translation(own.x, own.y);
  for (std::optional<ItemRc> ancestor = parent_of(*this); ancestor && !is_root(*ancestor);
       ancestor = parent_of(*ancestor))
    transform = transform.then(local_step(*ancestor, honour));
  return transform;
}

ItemRc::ClipAndGeometry ItemRc::absolute_clip_rect_and_geometry() const {
  const bool honour = transforms_honoured(tree_);
  std::vector<ItemRc> ancestors;
  for (std::optional<ItemRc> ancestor = parent_of(*this); ancestor; ancestor = parent_of(*ancestor))
    ancestors.push_back(*ancestor);
  LogicalRect clip{0, 0, kLargest, kLargest};
  bool clipped_away = false;
  ItemTransform transform;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    if (clips_children(*it) && !clipped_away) {
      const LogicalRect own = it->geometry();
      const LogicalRect box = transform.map_rect(own);
      const LogicalRect cut = rect_intersection(clip, box);
      clipped_away = is_empty(cut);
      clip = cut;
    }
    // The outer transforms apply last.
    transform = local_step(*it, honour).then(transform);
  }
  // The item's geometry is given in its parent's children space, which `transform` maps.
  const LogicalRect own = geometry();
  return {clip, transform.map_rect(own)};
}

bool ItemRc::is_visible_or_clipped_by_flickable() const {
  const auto [clip, own] = absolute_clip_rect_and_geometry();
  if (!is_empty(clip) && touches(clip, own)) return true;
  bool hidden_further_up = false;
  for (std::optional<ItemRc> ancestor = parent_of(*this); ancestor; ancestor = parent_of(*ancestor)) {
    if (!clips_children(*ancestor)) continue;
    const auto [ancestor_clip, ancestor_geometry] = ancestor->absolute_clip_rect_and_geometry();
    if (is_empty(ancestor_geometry) || !touches(ancestor_geometry, own)) {
      // The ancestor itself cuts the item away: fine only when it is a Flickable that shows.
      return scrolls_content(*ancestor) && ancestor->is_visible_or_clipped_by_flickable();
    }
    if (hidden_further_up) continue;
    hidden_further_up = true;
    const LogicalRect seen = rect_intersection(ancestor_clip, ancestor_geometry);
    if (!is_empty(seen) && touches(seen, own)) {
      hidden_further_up = false;
      continue;
    }
    if (scrolls_content(*ancestor) && ancestor->is_visible_or_clipped_by_flickable()) return true;
  }
  return false;
}

void ItemRc::try_scroll_into_visible(bool animate) const {
  const LogicalRect own = geometry();
  try_scroll_rect_into_visible({0, 0, own.width, own.height}, animate);
}

void ItemRc::try_scroll_rect_into_visible(LogicalRect rect, bool animate) const {
  const bool honour = transforms_honoured(tree_);
  const LogicalRect own = geometry();
  LogicalPosition low{rect.x + own.x, rect.y + own.y};
  LogicalPosition high{rect.x + rect.width + own.x, rect.y + rect.height + own.y};
  for (std::optional<ItemRc> ancestor = parent_of(*this); ancestor; ancestor = parent_of(*ancestor)) {
    const ItemRef item = ancestor->borrow();
    if (item.vtable->scroll_into_view != nullptr) item.vtable->scroll_into_view(item, *ancestor, low, high, animate);
    const ItemTransform step = local_step(*ancestor, honour);
    low = step.map(low);
    high = step.map(high);
  }
}

}  // namespace i_tarno_core::item_tree
