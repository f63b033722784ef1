// ItemVTable: the constant function table of a native item type, through which the window,
// the renderers and the layouts drive every item without knowing its type; the answers of
// its entries; and the standard bodies that most item types point their entries at.
//
// One table per item type, exported as `<Item>VTable`; its address identifies the type.
// Every entry takes the item (table, address) first; the item never moves while its tree
// lives. Items answer result values and never report failures. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/input/focus_event.h"
#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/item_tree/item_tree.h"
#include "core/items/enums.h"
#include "core/items/mouse_cursor.h"
#include "core/layout/layout_info.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_rendering {
class ItemRenderer;
}

namespace i_tarno_core::items {

// A renderer's handle on its cached drawing data of one item: valid while the renderer's
// cache has this generation and the index lies inside it. Zero for a new item; only
// renderers read or write it.
struct ItemRenderingCache {
  std::size_t entry_index = 0;
  std::size_t generation = 0;
};

// Every native item starts with its rendering-cache record, so the table's offset word is 0
// for all of them.
struct NativeItem {
  ItemRenderingCache cached_rendering_data;
};

enum class InputEventFilterResultKind : std::uint8_t {
  // Children first; this item's `input_event` when none took it.
  forward_to_children = 0,
  // Children only; never this item's `input_event`.
  forward_to_children_only = 1,
  // As forward_to_children, and consulted again while a child holds the grab.
  forward_and_watch_grab = 2,
  // The children do not see it; this item's `input_event` does (and takes any grab).
  intercept_event = 3,
  // Hold a press back for `delay_ms` before the children see it.
  forward_after_delay = 4,
  // Children only, and the item is told when the pointer leaves it (tooltip areas).
  forward_and_track_exit = 5,
};

struct InputEventFilterResult {
  InputEventFilterResultKind kind = InputEventFilterResultKind::forward_to_children;
  std::uint64_t delay_ms = 0;

  static constexpr InputEventFilterResult of(InputEventFilterResultKind kind) { return {kind, 0}; }
  static constexpr InputEventFilterResult forward_after_delay(std::uint64_t delay_ms) {
    return {InputEventFilterResultKind::forward_after_delay, delay_ms};
  }
  friend bool operator==(const InputEventFilterResult&, const InputEventFilterResult&) = default;
};

enum class MouseEventResult : std::uint8_t { accepted, ignored, grab_pointer, begin_drag };
enum class KeyEventResponse : std::uint8_t { accepted, ignored };
enum class RenderingDecision : std::uint8_t { draw_children, skip_children };

struct ItemVTable {
  // Once, right after the tree was created, in node order.
  void (*init)(item_tree::ItemRef self, const item_tree::ItemRc& own);
  // When the tree leaves its window.
  void (*deinit)(item_tree::ItemRef self, const window::WindowAdapterRc& adapter);
  // Data word: where the item's `ItemRenderingCache` starts.
  std::size_t rendering_cache_offset;
  // Tracked: the caller's binding depends on what it reads. A negative cross-axis
  // constraint means the layout offers none.
  layout::LayoutInfo (*layout_info)(item_tree::ItemRef self, Orientation orientation, float cross_axis_constraint,
                                    const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
  // On the way down, before any child; the event is in the item's coordinates.
  InputEventFilterResult (*input_event_filter_before_children)(item_tree::ItemRef self, const input::MouseEvent& event,
                                                               const window::WindowAdapterRc& adapter,
                                                               const item_tree::ItemRc& own, MouseCursorInner& cursor);
  MouseEventResult (*input_event)(item_tree::ItemRef self, const input::MouseEvent& event,
                                  const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own,
                                  MouseCursorInner& cursor);
  input::FocusEventResponse (*focus_event)(item_tree::ItemRef self, const input::FocusEvent& event,
                                           const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
  KeyEventResponse (*capture_key_event)(item_tree::ItemRef self, const input::InternalKeyEvent& event,
                                        const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
  KeyEventResponse (*key_event)(item_tree::ItemRef self, const input::InternalKeyEvent& event,
                                const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
  // With the renderer already at the item's origin.
  RenderingDecision (*render)(item_tree::ItemRef self, item_rendering::ItemRenderer& renderer,
                              const item_tree::ItemRc& own, LogicalSize size);
  // The area the item may paint, in its parent's coordinates.
  LogicalRect (*bounding_rect)(item_tree::ItemRef self, const window::WindowAdapterRc& adapter,
                               const item_tree::ItemRc& own, LogicalRect geometry);
  bool (*clips_children)(item_tree::ItemRef self);
  // Null but for items that move their children (Transform): what the item applies to its
  // children's coordinates, its rotation and scale about its origin. Tracked.
  std::optional<ItemTransform> (*children_transform)(item_tree::ItemRef self);
  // Null but for items that scroll their content (Flickable). Scrolls so that the span
  // from `low` to `high` (in the item's children's coordinates) shows, as far as the
  // content allows, smoothly with `animate`, and moves both points along with the content.
  void (*scroll_into_view)(item_tree::ItemRef self, const item_tree::ItemRc& own, LogicalPosition& low,
                           LogicalPosition& high, bool animate);
};

// The item's rendering-cache record.
inline ItemRenderingCache& rendering_cache(item_tree::ItemRef item) {
  return *reinterpret_cast<ItemRenderingCache*>(static_cast<std::byte*>(item.object) +
                                                item.vtable->rendering_cache_offset);
}

// The standard bodies.
namespace standard {

void init(item_tree::ItemRef self, const item_tree::ItemRc& own);
void deinit(item_tree::ItemRef self, const window::WindowAdapterRc& adapter);
layout::LayoutInfo layout_stretchy(item_tree::ItemRef self, Orientation orientation, float cross_axis_constraint,
                                   const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
layout::LayoutInfo layout_rigid(item_tree::ItemRef self, Orientation orientation, float cross_axis_constraint,
                                const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
InputEventFilterResult filter_children_only(item_tree::ItemRef self, const input::MouseEvent& event,
                                            const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own,
                                            MouseCursorInner& cursor);
InputEventFilterResult filter_children_then_self(item_tree::ItemRef self, const input::MouseEvent& event,
                                                 const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own,
                                                 MouseCursorInner& cursor);
MouseEventResult input_ignored(item_tree::ItemRef self, const input::MouseEvent& event,
                               const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own,
                               MouseCursorInner& cursor);
input::FocusEventResponse focus_ignored(item_tree::ItemRef self, const input::FocusEvent& event,
                                        const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
KeyEventResponse key_ignored(item_tree::ItemRef self, const input::InternalKeyEvent& event,
                             const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own);
RenderingDecision render_nothing(item_tree::ItemRef self, item_rendering::ItemRenderer& renderer,
                                 const item_tree::ItemRc& own, LogicalSize size);
LogicalRect bounds_geometry(item_tree::ItemRef self, const window::WindowAdapterRc& adapter,
                            const item_tree::ItemRc& own, LogicalRect geometry);
LogicalRect bounds_empty(item_tree::ItemRef self, const window::WindowAdapterRc& adapter, const item_tree::ItemRc& own,
                         LogicalRect geometry);
bool clips_nothing(item_tree::ItemRef self);

enum class Layout { stretchy, rigid };
enum class Filter { children_only, children_then_self };
enum class Bounds { geometry, empty };

// A table of standard answers; the item type then sets its own entries.
constexpr ItemVTable vtable(Layout layout, Filter filter, Bounds bounds) {
  return {
      &init,
      &deinit,
      0,
      layout == Layout::stretchy ? &layout_stretchy : &layout_rigid,
      filter == Filter::children_only ? &filter_children_only : &filter_children_then_self,
      &input_ignored,
      &focus_ignored,
      &key_ignored,
      &key_ignored,
      &render_nothing,
      bounds == Bounds::geometry ? &bounds_geometry : &bounds_empty,
      &clips_nothing,
      nullptr,
      nullptr,
  };
}

}  // namespace standard

}  // namespace i_tarno_core::items
