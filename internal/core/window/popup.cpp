#include "core/window/popup.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_walks.h"
#include "core/items/component_container/component_container.h"
#include "core/items/window_item.h"
#include "core/properties/property_handle.h"
#include "core/timers/timer.h"
#include "core/window/dirty_region.h"
#include "core/window/window.h"

namespace i_tarno_core::window {

using item_tree::ItemRc;
using item_tree::ItemTreeRc;

std::optional<LogicalRect> embedding_area(const PopupWindow& popup) {
  std::optional<ItemRc> container;
  for (std::optional<ItemRc> at = popup.parent_item.upgrade(); at;
       at = at->parent_item(item_tree::PopupBoundary::cross))
    if (at->is_of_type(items::ComponentContainerVTable)) container = at;
  if (!container) return std::nullopt;
  const ItemRc::ClipAndGeometry area = container->absolute_clip_rect_and_geometry();
  return rect_intersection(area.clip, area.geometry);
}

void PopupWindowPropertiesTracker::notify() {
  timers::Timer::single_shot(std::chrono::nanoseconds(0), [adapter = adapter, id = popup_id] {
    if (WindowAdapterRc alive = adapter.lock()) alive->window().inner().update_popup_properties(id);
  });
}

namespace {

// What a popup shown inside the window is kept within: its embedded component's area, or
// the window when it has none or that area is out of view.
LogicalRect popup_bound(const PopupWindow& popup, LogicalSize window) {
  const LogicalRect whole{0, 0, window.width, window.height};
  const std::optional<LogicalRect> area = embedding_area(popup);
  if (!area || area->width <= 0 || area->height <= 0) return whole;
  return *area;
}

items::WindowItem* root_window_item(const ItemTreeRc& tree) {
  ItemRc root(tree, 0);
  if (!root.is_of_type(items::WindowItem::static_vtable())) return nullptr;
  return &root.borrow().as<items::WindowItem>();
}

// The root's own length when positive, else the preferred one, then raised to the minimum
// and lowered to the maximum (which wins).
float constrained(float own, const layout::LayoutInfo& info) {
  float value = own > 0 ? own : info.preferred;
  value = std::max(value, info.min);
  return std::min(value, info.max);
}

layout::LayoutInfo layout_info(const ItemTreeRc& tree, items::Orientation orientation) {
  return tree.vtable()->layout_info(tree.borrow(), orientation);
}

// The size the popup's constraints allow, written back into its root WindowItem.
LogicalSize constrain_popup_size(const ItemTreeRc& tree) {
  items::WindowItem* root = root_window_item(tree);
  const LogicalSize own =
      root == nullptr ? LogicalSize{} : LogicalSize{root->width.get().value, root->height.get().value};
  const LogicalSize size{constrained(own.width, layout_info(tree, items::Orientation::horizontal)),
                         constrained(own.height, layout_info(tree, items::Orientation::vertical))};
  if (root != nullptr) {
    root->width.set(LogicalLength{size.width});
    root->height.set(LogicalLength{size.height});
  }
  return size;
}

LogicalPosition popup_position(const PopupWindow& popup) {
  std::optional<ItemRc> parent = popup.parent_item.upgrade();
  if (!parent) return {};
  return parent->map_to_native_window(popup.position());
}

std::pair<const void*, std::uint32_t> parent_key(const item_tree::ItemWeak& parent) {
  return {parent.item_tree().block_address(), parent.index()};
}

template <class Map, class Key>
void erase_entry(Map& map, const Key& key, std::uint32_t id) {
  auto [first, last] = map.equal_range(key);
  for (auto entry = first; entry != last; ++entry) {
    if (entry->second != id) continue;
    map.erase(entry);
    return;
  }
}

// The popup of `id` in a list in the order of the ids, or the list's end.
template <class Popups>
auto find_by_id(Popups& popups, std::uint32_t id) {
  auto found = std::lower_bound(popups.begin(), popups.end(), id,
                                [](const std::unique_ptr<PopupWindow>& popup, std::uint32_t wanted) { return popup->id < wanted; });
  return found != popups.end() && (*found)->id == id ? found : popups.end();
}

LogicalRect rect(LogicalPosition at, LogicalSize size) { return {at.x, at.y, size.width, size.height}; }

// Outside any binding: repainting must not make the caller depend on the popup's size.
LogicalRect untracked_root_geometry(const PopupWindow& popup) {
  LogicalRect geometry;
  properties::PropertyTracker<> untracked;
  untracked.evaluate_as_dependency_root([&] { geometry = ItemRc(popup.component, 0).geometry(); });
  return geometry;
}

}  // namespace

std::vector<std::unique_ptr<PopupWindow>>::iterator WindowInner::find_popup(std::uint32_t id) {
  return find_by_id(active_popups_, id);
}

const PopupWindow* WindowInner::open_popup(std::uint32_t id) const {
  auto found = find_by_id(active_popups_, id);
  return found == active_popups_.end() ? nullptr : found->get();
}

void WindowInner::index_popup(const PopupWindow& popup) {
  popups_by_parent_.emplace(parent_key(popup.parent_item), popup.id);
  popups_by_tree_.emplace(popup.component.block_address(), popup.id);
}

void WindowInner::unindex_popup(const PopupWindow& popup) {
  erase_entry(popups_by_parent_, parent_key(popup.parent_item), popup.id);
  erase_entry(popups_by_tree_, popup.component.block_address(), popup.id);
}

LogicalPosition WindowInner::popups_drawn_inside_offset(const ItemTreeRc& tree) const {
  LogicalPosition offset;
  auto [first, last] = popups_by_tree_.equal_range(tree.block_address());
  for (auto entry = first; entry != last; ++entry) {
    const PopupWindow* popup = open_popup(entry->second);
    if (popup == nullptr) continue;
    if (const auto* position = std::get_if<LogicalPosition>(&popup->location)) {
      offset.x += position->x;
      offset.y += position->y;
    }
  }
  return offset;
}

std::uint32_t WindowInner::show_popup(PopupRequest request) {
  ItemTreeRc tree = request.component;
  // The focus leaves the window's items before the popup's own are made, so that an item
  // of the popup that takes the focus as it is made (a field opened to be typed into)
  // keeps it.
  std::optional<ItemRc> previous_focus;
  if (request.kind != PopupKind::no_focus)
    previous_focus = take_focus_item({input::FocusEventKind::focus_out, items::FocusReason::popup_activation});
  tree.vtable()->ensure_instantiated(tree.borrow());
  auto popup = std::make_unique<PopupWindow>();
  popup->parent_item = request.parent_item.downgrade();
  popup->position = std::move(request.position);
  popup->component = tree;
  popup->close_policy = request.close_policy;
  popup->kind = request.kind;
  const LogicalPosition position = popup_position(*popup);
  const LogicalSize size = constrain_popup_size(tree);

  if (next_popup_id_ == std::numeric_limits<std::uint32_t>::max()) i_tarno_common::internal_error("popup ids exhausted");
  const std::uint32_t id = next_popup_id_++;
  popup->id = id;

  // One popup per parent item: a second one replaces the first. Closing may run handlers
  // that open others, so the lookup is made again after each.
  for (auto open = popups_by_parent_.find(parent_key(popup->parent_item)); open != popups_by_parent_.end();
       open = popups_by_parent_.find(parent_key(popup->parent_item)))
    close_popup(open->second);

  // The hosting adapter: that of the nearest enclosing tree whose root is a WindowItem,
  // when it is an open popup shown in a window of its own; else this window's.
  WindowAdapterRc host = window_adapter();
  for (ItemTreeRc current = request.parent_item.item_tree(); current;) {
    if (root_window_item(current) != nullptr) {
      // The newest such popup, as its tree may have been shown more than once.
      std::uint32_t newest = 0;
      auto [first, last] = popups_by_tree_.equal_range(current.block_address());
      for (auto entry = first; entry != last; ++entry) {
        const PopupWindow* open = open_popup(entry->second);
        if (open != nullptr && open->own_window() && open->id >= newest) {
          newest = open->id;
          host = *open->own_window();
        }
      }
      break;
    }
    item_tree::ItemWeak parent;
    current.vtable()->parent_node(current.borrow(), parent);
    std::optional<ItemRc> node = parent.upgrade();
    current = node ? node->item_tree() : ItemTreeRc();
  }

  WindowAdapterRc popup_adapter;
  tree.vtable()->window_adapter(tree.borrow(), false, popup_adapter);
  if (!popup_adapter) i_tarno_common::internal_error("It must be there because we set the global");

  if (popup_adapter == host) {
    const LogicalRect placed = place_popup(rect(position, size), popup_bound(*popup, logical_size()));
    window_adapter()->request_redraw();
    popup->location = LogicalPosition{placed.x, placed.y};
    popup->placed_size = {placed.width, placed.height};
  } else {
    popup_adapter->window().inner().set_component(tree);
    popup_adapter->set_position(position);
    popup_adapter->set_size(size);
    if (auto shown = popup_adapter->set_visible(true); !shown) {
      // A popup that cannot be shown is dropped; the window goes on without it.
      debug_log::log_message("unable to show popup window: " + shown.error().to_string());
      return id;
    }
    popup->location = popup_adapter;
  }

  popup->tracker = std::make_unique<properties::PropertyTracker<PopupWindowPropertiesTracker>>(
      PopupWindowPropertiesTracker{adapter_, id});
  if (previous_focus) popup->focus_to_restore = previous_focus->downgrade();
  popup->open_state_callback = std::move(request.open_state_callback);
  if (popup->open_state_callback) popup->open_state_callback(true);
  index_popup(*popup);
  active_popups_.push_back(std::move(popup));
  bump_popups_generation();
  update_popup_properties(id);
  return id;
}

void WindowInner::update_popup_properties(std::uint32_t id) {
  auto found = find_popup(id);
  if (found == active_popups_.end()) return;
  PopupWindow& popup = **found;
  std::optional<LogicalRect> placed;
  popup.tracker->evaluate_as_dependency_root([&] {
    // Read under the tracker, so that a change of what the position or the size read
    // re-places the popup; a popup whose parent is gone goes to the origin.
    const LogicalPosition position = popup_position(popup);
    if (const WindowAdapterRc* own = popup.own_window()) {
      (*own)->set_position(position);
      return;
    }
    items::WindowItem* root = root_window_item(popup.component);
    if (root == nullptr) i_tarno_common::internal_error("Popup component is a Window item");
    const layout::LayoutInfo horizontal = layout_info(popup.component, items::Orientation::horizontal);
    const layout::LayoutInfo vertical = layout_info(popup.component, items::Orientation::vertical);
    const LogicalSize size{std::min(std::max(root->width.get().value, horizontal.min), horizontal.max),
                           std::min(std::max(root->height.get().value, vertical.min), vertical.max)};
    root->width.set(LogicalLength{size.width});
    root->height.set(LogicalLength{size.height});
    placed = place_popup(rect(position, size), popup_bound(popup, logical_size()));
  });
  if (!placed) return;
  WindowAdapterRc adapter = window_adapter();
  adapter->request_redraw();
  // What it covered before: by now its own size already reads the new value.
  const LogicalPosition old_location = std::get<LogicalPosition>(popup.location);
  const LogicalRect old_rect = rect(old_location, popup.placed_size);
  popup.location = LogicalPosition{placed->x, placed->y};
  popup.placed_size = {placed->width, placed->height};
  item_rendering::DirtyRegion region;
  if (old_rect.width > 0 && old_rect.height > 0) region.add_box(old_rect);
  if (placed->width > 0 && placed->height > 0) region.add_box(*placed);
  // What it draws past its own rectangle (a drop shadow) is repainted at both places too.
  const LogicalRect drawn = properties::with_current_binding(nullptr, [&] {
    return item_rendering::item_children_bounding_rect_transformed(popup.component, -1, adapter, ItemTransform{});
  });
  if (drawn.width > 0 && drawn.height > 0) {
    region.add_box(LogicalRect{old_location.x + drawn.x, old_location.y + drawn.y, drawn.width, drawn.height});
    region.add_box(LogicalRect{placed->x + drawn.x, placed->y + drawn.y, drawn.width, drawn.height});
  }
  adapter->renderer().mark_dirty_region(region);
  adapter->request_redraw();
}

void WindowInner::close_one_popup(PopupWindow& popup) {
  if (const WindowAdapterRc* own = popup.own_window()) {
    // Nothing to do about a window that will not hide.
    (void)(*own)->set_visible(false);
  } else {
    const LogicalRect geometry = untracked_root_geometry(popup);
    if (geometry.width > 0 && geometry.height > 0) {
      const LogicalPosition at = std::get<LogicalPosition>(popup.location);
      item_rendering::DirtyRegion region;
      region.add_box(LogicalRect{at.x + geometry.x, at.y + geometry.y, geometry.width, geometry.height});
      WindowAdapterRc adapter = window_adapter();
      adapter->renderer().mark_dirty_region(region);
      adapter->request_redraw();
    }
  }
  if (std::optional<ItemRc> restore = popup.focus_to_restore.upgrade())
    set_focus_item(*restore, true, items::FocusReason::popup_activation);
}

void WindowInner::close_popup(std::uint32_t id) {
  auto found = find_popup(id);
  if (found == active_popups_.end()) return;
  const auto position = static_cast<std::size_t>(found - active_popups_.begin());
  std::vector<std::unique_ptr<PopupWindow>> closed;
  closed.push_back(std::move(*found));
  active_popups_.erase(found);
  unindex_popup(*closed.back());
  bump_popups_generation();
  close_one_popup(*closed.back());
  // The sub-menus opened after a menu go with it.
  if (closed.front()->kind == PopupKind::menu) {
    while (position < active_popups_.size() && active_popups_[position]->kind == PopupKind::menu) {
      closed.push_back(std::move(active_popups_[position]));
      active_popups_.erase(active_popups_.begin() + static_cast<std::ptrdiff_t>(position));
      unindex_popup(*closed.back());
      bump_popups_generation();
      close_one_popup(*closed.back());
    }
  }
  // `closed` goes here, telling each open-state callback false.
}

void WindowInner::close_top_popup() {
  if (active_popups_.empty()) return;
  std::unique_ptr<PopupWindow> popup = std::move(active_popups_.back());
  active_popups_.pop_back();
  unindex_popup(*popup);
  bump_popups_generation();
  close_one_popup(*popup);
}

void WindowInner::close_all_popups() {
  std::vector<std::unique_ptr<PopupWindow>> closed = std::move(active_popups_);
  active_popups_.clear();
  popups_by_parent_.clear();
  popups_by_tree_.clear();
  if (closed.empty()) return;
  bump_popups_generation();
  for (std::unique_ptr<PopupWindow>& popup : closed) close_one_popup(*popup);
}

}  // namespace i_tarno_core::window
