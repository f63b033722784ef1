// WindowItem: the root item of a window: its size, insets and virtual keyboard, its
// background and frame, and the default font of the text below it. UI thread only.
#pragma once

#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/logical_geometry.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class WindowItem : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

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

}  // namespace i_tarno_core::items
