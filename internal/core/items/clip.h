// Clip: the native item that cuts its children off at its own rectangle while `clip` is
// set. The compiler also wraps an element with `visible: false` in a Clip whose
// `is-visibility-clip` is set; the window watches the `clip` of such enclosing items to
// take the focus away from an item that became invisible. UI thread only.
#pragma once

#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class Clip : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<LogicalLength> border_top_left_radius;
  properties::Property<LogicalLength> border_top_right_radius;
  properties::Property<LogicalLength> border_bottom_left_radius;
  properties::Property<LogicalLength> border_bottom_right_radius;
  properties::Property<LogicalLength> border_width;
  properties::Property<bool> clip;
  properties::Property<bool> is_visibility_clip;
};

extern const ItemVTable ClipVTable;

}  // namespace i_tarno_core::items
