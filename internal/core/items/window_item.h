// WindowItem: the root item of a window: its size, insets and virtual keyboard, its
// background and frame, and the default font of the text below it; and the resolution of a
// text item's font against the window items above it. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "core/graphics/brush.h"
#include "core/graphics/font_request.h"
#include "core/graphics/image.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class WindowItem;
using WindowItemHandle = item_tree::ItemStrongMapped<WindowItem>;

class WindowItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  // The default font size of this window item if set (greater than 0, or NaN), else of the
  // window items further out; tracked.
  static std::optional<LogicalLength> resolve_font_property(const WindowItemHandle& window);
  // The default font size of the tree's run-time context (or the thread's); tracked.
  static std::optional<LogicalLength> platform_default_font_size(const item_tree::ItemTreeRc& tree);
  // The font request of a text item: what the item leaves unset comes from the window items
  // above it, nearest first, and the size at last from the platform. A text item below no
  // window item gets the default request.
  static graphics::RequestedFont resolved_font_request(const item_tree::ItemRc& text_item,
                                                       const string::SharedString& family, std::int32_t weight,
                                                       LogicalLength pixel_size, LogicalLength letter_spacing,
                                                       bool italic);

  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  properties::Property<Edges> safe_area_insets;
  properties::Property<LogicalPosition> virtual_keyboard_position;
  properties::Property<LogicalSize> virtual_keyboard_size;
  properties::Property<graphics::Brush> background;
  properties::Property<string::SharedString> title;
  properties::Property<bool> no_frame;
  properties::Property<LogicalLength> resize_border_width;
  properties::Property<bool> always_on_top;
  properties::Property<bool> full_screen;
  properties::Property<bool> minimized;
  properties::Property<bool> maximized;
  properties::Property<graphics::Image> icon;
  properties::Property<string::SharedString> default_font_family;
  properties::Property<LogicalLength> default_font_size;
  properties::Property<std::int32_t> default_font_weight;
};

extern const ItemVTable WindowItemVTable;

// The root item of `tree` when it is a window item; otherwise the same for the tree that
// holds the item above the root (crossing into the declaring tree of a popup), outwards.
std::optional<WindowItemHandle> next_window_item(const item_tree::ItemTreeRc& tree);

}  // namespace i_tarno_core::items
