// Flickable: the native item of a scrollable viewport. Its content moves by `content-x`
// and `content-y` (0 or negative) within the limits that its own size and the content's
// size set. It takes drags away from its children once they pass the drag threshold,
// scrolls with the wheel and with phased touchpad gestures, flings on release with the
// tracked pointer velocity and springs content that lies outside back into range.
//
// Interaction state lives in a data block created on first use and borrowed exclusively
// by each entry point (a nested borrow is a broken invariant). `flicked` runs after the
// block is released, so its handler may scroll the item again. At `init` the item arms a
// deferred change tracker that moves the content back within its limits when the item or
// the content is resized. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/animations/physics_animation.h"
#include "core/callbacks/callback.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/property.h"

namespace i_tarno_core::items {

enum class OverscrollBehavior : std::int32_t { clamp = 0, elastic = 1 };
enum class MomentumBehavior : std::int32_t { replace = 0, accumulate = 1 };
enum class ScrollBehavior : std::int32_t { instant = 0, smooth = 1 };

struct FlickableData;

class Flickable : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  Flickable();
  ~Flickable();
  Flickable(const Flickable&) = delete;
  Flickable& operator=(const Flickable&) = delete;

  // The first four properties, in this order.
  properties::Property<LogicalLength> content_x;
  properties::Property<LogicalLength> content_y;
  properties::Property<LogicalLength> content_width;
  properties::Property<LogicalLength> content_height;
  properties::Property<bool> interactive;
  properties::Property<bool> mouse_drag_pan_enabled;
  // No language name: only native code binds them.
  properties::Property<OverscrollBehavior> overscroll_behavior{OverscrollBehavior::clamp};
  properties::Property<MomentumBehavior> momentum_behavior{MomentumBehavior::replace};
  callbacks::Callback<void()> flicked;

  void init(const item_tree::ItemRc& self);

  // The viewport's rectangle without what a virtual keyboard of the window covers.
  static LogicalRect geometry_without_virtual_keyboard(const item_tree::ItemRc& self);
  // Whether the context of the item's tree (or the thread's) asks for reduced motion.
  static bool reduced_motion(const item_tree::ItemRc& self);

  // Shows content point `position` at the viewport's top-left corner, clamped into range,
  // at once or with a spring; returns the new content position.
  LogicalPosition scroll_to(const item_tree::ItemRc& self, ScrollBehavior behavior, LogicalPosition position);

  // A list view's scroll to a row: `content-y` follows `motion`, which the item holds in
  // its simulation slot until a press, a wheel, a fling or another scroll releases it,
  // or `stop_row_motion`. A motion the slot held before is released.
  template <class S>
  void drive_content_y(const animations::SharedSimulation<S>& motion) {
    animations::set_physics_animation(content_y, motion);
    hold_row_motion(motion);
  }
  // Releases the slot's motion and leaves `content-y` where it was moved to.
  void stop_row_motion();

  // The entries of the function table.
  InputEventFilterResult filter_event(const input::MouseEvent& event, const item_tree::ItemRc& self);
  MouseEventResult handle_event(const input::MouseEvent& event, const item_tree::ItemRc& self);

 private:
  FlickableData& data();
  void hold_row_motion(std::shared_ptr<void> motion);

  std::unique_ptr<FlickableData> data_;
};

extern const ItemVTable FlickableVTable;

}  // namespace i_tarno_core::items
