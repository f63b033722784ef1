// Flickable: the native item of a scrollable viewport. Its content moves by `content-x`
// and `content-y` within the limits that its own size and the content's size set.
//
// At `init` the item arms a change tracker (deferred) on whether the content is within its
// limits; when the item or the content is resized so that the content lies outside, the
// next drain moves it back, never the write that resized it. The tracker lives in the
// item's flick state, created on first use, and dies with the item. UI thread only.
#pragma once

#include <memory>

#include "core/callbacks/callback.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

class Flickable : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  // The first four properties, in this order.
  properties::Property<LogicalLength> content_x;
  properties::Property<LogicalLength> content_y;
  properties::Property<LogicalLength> content_width;
  properties::Property<LogicalLength> content_height;
  properties::Property<bool> interactive;
  properties::Property<bool> mouse_drag_pan_enabled;
  callbacks::Callback<void()> flicked;

  void init(const item_tree::ItemRc& self);

  // The viewport's rectangle without what a virtual keyboard covers; this build has no
  // virtual keyboard, so it is the item's geometry.
  static LogicalRect geometry_without_virtual_keyboard(const item_tree::ItemRc& self);

 private:
  struct FlickableDataInner {
    properties::ChangeTracker in_bound_change_tracker;
    // Puts the content back within its limits on the axes that are out of range.
    void move_within_limits(Flickable& flickable, bool x_out, bool y_out, LogicalRect geometry);
  };
  FlickableDataInner& data();

  std::unique_ptr<FlickableDataInner> data_;
};

extern const ItemVTable FlickableVTable;

}  // namespace i_tarno_core::items
