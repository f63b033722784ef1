/*
 * Drives one desktop window through its life, with or without a native window behind it. While
 * none exists, changes to title, size, position and the like collect in attributes_;
 * attach_native_window brings the native window in, and suspend drops it and goes back to
 * attributes. Sizes flow two ways: resize_window asks the native window for one, and resize_event
 * takes in what was granted, stores it in size_ and tells the items in logical units.
 * update_window_properties pushes the item's wishes out, and window_state_event pulls the native
 * state back in. The pending fields hold what was asked for but not yet settled, so that neither
 * direction undoes the other.
 */
#include "backends/desktop/window_adapter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "backends/desktop/atspi.h"
#include "backends/desktop/desktop_environment.h"
#include "common/internal_error.h"
#include "core/graphics/image_fit.h"
#include "core/items/window_item.h"
#include "core/window/dirty_region.h"
#include "core/window/program_name.h"
#include "core/window/window_event.h"

namespace i_tarno_backend_desktop {

namespace core = i_tarno_core;
using core::LogicalSize;
using core::context::PlatformError;

namespace {

// Rounds to whole pixels and clamps before the cast, since casting a NaN or out-of-range double to
// an integer is undefined. NaN and negative lengths give 0; 100.5 at factor 1.5 is 150.75 and
// gives 151.
std::uint32_t physical_length(double logical, double factor) {
  const double value = std::round(logical * factor);
  if (!(value == value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, 4294967295.0));
}

// The signed counterpart of physical_length: negative positions are kept, and NaN again gives 0.
std::int32_t physical_coordinate(double logical, double factor) {
  const double value = std::round(logical * factor);
  if (!(value == value)) return 0;
  return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
}

// The covering rule: the smallest whole logical length whose physical length covers `v`.
float covering_length(float min, float max, float preferred, double s) {
  // The minimum is applied after the maximum, so it wins when the two conflict.
  float v = preferred;
  if (max < v) v = max;
  if (min > v) v = min;
  const double e = double(v) * s;
  double c = std::ceil(double(v));
  // Rounding the length itself up is not always enough. Length 1 at factor 1.3 needs 1.3 pixels,
  // but 1.3 rounds to just 1 pixel. The first whole pixel count that covers it is 2, reached from
  // 1.5 pixels on, and 1.5 / 1.3 = 1.15 goes up to 2 logical.
  const double other = std::ceil((std::ceil(e) - 0.5) / s);
  if (other == other && other > c) c = other;
  // Catches a division above that came out a hair too small: one more logical unit if the rounded
  // pixels still fall short.
  if (std::round(c * s) < e) c += 1;
  return static_cast<float>(c);
}

}  // namespace

std::uint32_t TouchFingerIdAllocator::id_for(Key key) {
  // All slots are searched for the key before a free one is reused. Otherwise a finger held in
  // slot 2 would get a second id as soon as slot 0 became free.
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i] == key) return static_cast<std::uint32_t>(i);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) {
      slots_[i] = key;
      return static_cast<std::uint32_t>(i);
    }
  }
  // A new slot is added when none is free. With ids 0, 1 and 2 given out, taking the key of 1
  // makes the next new key 1 again; without that it would get 3.
  slots_.push_back(key);
  return static_cast<std::uint32_t>(slots_.size() - 1);
}

std::optional<std::uint32_t> TouchFingerIdAllocator::take(Key key) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == key) {
      // The slot is emptied, not erased, because an id is an index: erasing would renumber the
      // fingers after it. An unknown key gives nullopt and changes nothing.
      slots_[i].reset();
      return static_cast<std::uint32_t>(i);
    }
  }
  return std::nullopt;
}

std::optional<ResizeDirection> resize_edge_at(float x, float y, float border, std::uint32_t width, std::uint32_t height) {
  // The comparisons are strict: at width 800 and border 8, x = 795 is in the right zone and x =
  // 792 is not. The left and top edges are tested first, so they win in a window too small for two
  // borders. A point in both a side and a top or bottom zone gives the corner.
  const int horizontal = x < border ? -1 : (x > float(width) - border ? 1 : 0);
  const int vertical = y < border ? -1 : (y > float(height) - border ? 1 : 0);
  if (horizontal < 0) {
    return vertical < 0 ? ResizeDirection::north_west : vertical > 0 ? ResizeDirection::south_west : ResizeDirection::west;
  }
  if (horizontal > 0) {
    return vertical < 0 ? ResizeDirection::north_east : vertical > 0 ? ResizeDirection::south_east : ResizeDirection::east;
  }
  if (vertical < 0) return ResizeDirection::north;
  if (vertical > 0) return ResizeDirection::south;
  return std::nullopt;
}

const char* resize_cursor_name(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::east:
      return "e-resize";
    case ResizeDirection::north:
      return "n-resize";
    case ResizeDirection::north_east:
      return "ne-resize";
    case ResizeDirection::north_west:
      return "nw-resize";
    case ResizeDirection::south:
      return "s-resize";
    case ResizeDirection::south_east:
      return "se-resize";
    case ResizeDirection::south_west:
      return "sw-resize";
    case ResizeDirection::west:
      return "w-resize";
  }
  // Reached only by a value that is none of the enumerators.
  return "default";
}

// Construction takes two steps because the window and the registry are handed a shared pointer to
// the adapter, which does not exist yet inside a constructor. Registration comes last, so that the
// registry gets an adapter with its renderer and attributes in place.
std::shared_ptr<DesktopWindowAdapter> DesktopWindowAdapter::make(std::shared_ptr<SharedBackendData> shared,
                                                                 RendererBox renderer, WindowAttributes attributes) {
  std::shared_ptr<DesktopWindowAdapter> adapter(new DesktopWindowAdapter());
  adapter->self_ = adapter;
  adapter->window_.emplace(adapter);
  adapter->shared_ = std::move(shared);
  adapter->renderer_ = std::move(renderer);
  adapter->attributes_ = std::move(attributes);
  adapter->shared_->register_inactive_window(adapter);
  return adapter;
}

// The starting attributes of a new window, used again by suspend for the next one. They say
// invisible; set_visibility turns that on once the window is to be shown.
WindowAttributes DesktopWindowAdapter::window_attributes() {
  WindowAttributes attributes;
  attributes.title = std::string(core::window::default_window_title().as_str());
  attributes.visible = false;
  attributes.transparent = true;
  return attributes;
}

DesktopWindowAdapter::~DesktopWindowAdapter() {
  drop_accessibility();
  if (cursor_) SDL_FreeCursor(cursor_);
  // The id is passed while native_ is still held; an adapter without a native window unregisters
  // without one.
  if (shared_) shared_->unregister_window(native_ ? std::optional<std::uint32_t>(native_->id()) : std::nullopt);
  // The renderer goes before the native window it may still present to.
  renderer_.reset();
  throttle_.reset();
}

void DesktopWindowAdapter::attach_native_window(std::shared_ptr<NativeWindow> native,
                                                std::unique_ptr<FrameThrottle> throttle) {
  native_ = std::move(native);
  throttle_ = std::move(throttle);
  // The probe is stored in the native window, so it holds the adapter weakly: a strong pointer
  // would let the two keep each other alive. The raw window pointer is that of the probe's own
  // holder. With a native factor of 2 and an item factor of 1, x = 100 becomes 200.
  if (native_->is_wayland()) {
    // Units of the window library to the logical pixels of the items, as pointer motion has them.
    native_->set_move_area_probe([weak = self_, window = native_.get()](int x, int y) {
      const std::shared_ptr<DesktopWindowAdapter> self = weak.lock();
      if (!self) return false;
      const float units = window->scale_factor() / self->scale();
      return self->move_area_at({float(x) * units, float(y) * units});
    });
  }
  accessibility_ = std::make_unique<AccessibilityAdapter>(self_, shared_->accessibility_bridge()->add_window(native_->id()));
  int x = 0, y = 0;
  SDL_GetWindowPosition(native_->sdl(), &x, &y);
  accessibility_->platform().set_window_position(x, y);
}

// Moves between hidden and shown, doing nothing when the value stays the same. Without a native
// window it only edits the attributes and, for showing, registers the adapter again as waiting for
// one.
tl::expected<void, PlatformError> DesktopWindowAdapter::set_visibility(WindowVisibility visibility) {
  if (visibility == visibility_) return {};
  // Stored before anything else because draw returns at once while the value is hidden, and the
  // first frame is drawn further down. Clearing pending_redraw_ matters as well: with the flag
  // still set, the request_redraw below would return without asking for a frame.
  visibility_ = visibility;
  pending_size_check_ = visibility != WindowVisibility::hidden;
  pending_redraw_ = false;
  if (visibility != WindowVisibility::hidden) {
    if (!native_) {
      attributes_.visible = true;
      if (auto self = self_.lock()) shared_->register_inactive_window(self);
      return {};
    }
    const float s = scale();
    const std::optional<LogicalSize> preferred = preferred_size();
    // The preferred size is used only for shown_after_creation, and only if set_size was never
    // called and the window is not fullscreen.
    if (!native_->fullscreen() && !has_explicit_size_ && visibility != WindowVisibility::shown && preferred &&
        preferred->width > 0 && preferred->height > 0) {
      const i_tarno_core::item_rendering::PhysicalSize physical{physical_length(preferred->width, s),
                                                                physical_length(preferred->height, s)};
      if (auto resized = resize_window(physical); !resized) return tl::unexpected(resized.error());
    }
    // Outside Wayland the first frame is drawn before the window becomes visible, so that it does
    // not appear empty. A failure here does not stop the showing.
    if (!has_rendered_ && !shared_->is_wayland) (void)draw();
    native_->set_visible(true);
    core::item_rendering::DirtyRegion whole;
    whole.add_box(core::LogicalRect{0, 0, float(size_.width) / s, float(size_.height) / s});
    renderer_->as_core_renderer().mark_dirty_region(whole);
    if (const auto theme = native_->theme())
      set_color_scheme(*theme == NativeTheme::light ? core::items::ColorScheme::light : core::items::ColorScheme::dark);
    // The whole window is dirty now, and a redraw asked for before (dropped above with the
    // pending flag) would otherwise never come: a window shown again by the program while
    // the registry had shown it already keeps the picture of before until it is resized.
    request_redraw();
    return {};
  }
  if (!native_) {
    attributes_.visible = false;
    return {};
  }
  // Here hiding means giving up the native window; in the other cases it is kept and made
  // invisible, so showing it again needs no new one.
  if (native_->is_wayland() || desktop_environment().destroy_window_on_hide || native_->destroyed_elsewhere()) return suspend();
  native_->set_visible(false);
  return {};
}

// Turns the adapter back into one that waits for a native window. visibility_ is not touched, so
// it still tells whether the window is meant to be shown.
tl::expected<void, PlatformError> DesktopWindowAdapter::suspend() {
  if (!native_) {
    attributes_.visible = false;
    return {};
  }
  // The renderer lets go first, while the native window still exists. If that fails, nothing has
  // been dropped and the adapter keeps its window.
  if (auto suspended = renderer_->suspend(); !suspended) return suspended;
  WindowAttributes attributes = window_attributes();
  attributes.inner_size = size_;
  if (const auto position = native_->outer_position()) attributes.position = *position;
  attributes_ = std::move(attributes);
  // Size, position and id are collected before native_ is reset, as the position and id can be
  // read only from the live window.
  const std::uint32_t id = native_->id();
  drop_accessibility();
  // The shared list takes its own reference, so resetting native_ below does not yet destroy the
  // window.
  shared_->released_native_windows.push_back(native_);
  throttle_.reset();
  native_.reset();
  shared_->unregister_window(id);
  // Ids of fingers that were down on the old window must not stay occupied for the next one.
  touch_fingers_.clear();
  return {};
}

tl::expected<void, PlatformError> DesktopWindowAdapter::draw() {
  if (visibility_ == WindowVisibility::hidden) return {};
  // Cleared before rendering, so that a redraw requested during the render sets it again and is
  // not lost.
  pending_redraw_ = false;
  // The first draw after showing takes over the size the native window really has, so the frame is
  // laid out for it.
  if (native_ && pending_size_check_) {
    pending_size_check_ = false;
    const i_tarno_core::item_rendering::PhysicalSize inner = native_->inner_size();
    if (auto resized = resize_event(inner.width, inner.height); !resized) return resized;
  }
  auto again = renderer_->render(*window_);
  if (!again) return tl::unexpected(again.error());
  if (native_) native_->frame_presented();
  // True from the renderer asks for another frame. has_rendered_ is set only by a render that does
  // not, so until then a later showing may still draw ahead of time.
  if (*again) {
    request_redraw();
  } else {
    has_rendered_ = true;
  }
  return {};
}

// Several requests before the next draw become one. The flag is set even while hidden or without a
// native window, where no frame is scheduled; set_visibility clears it when the window is shown.
void DesktopWindowAdapter::request_redraw() {
  if (pending_redraw_) return;
  pending_redraw_ = true;
  if (visibility_ != WindowVisibility::hidden && native_ && throttle_) throttle_->request_throttled_redraw(*native_);
}

void DesktopWindowAdapter::set_color_scheme(core::items::ColorScheme scheme) {
  window_->inner().context().set_color_scheme(scheme);
  if (native_) {
    native_->set_theme(scheme == core::items::ColorScheme::dark    ? std::optional(NativeTheme::dark)
                       : scheme == core::items::ColorScheme::light ? std::optional(NativeTheme::light)
                                                                   : std::nullopt);
  }
}

// Returns true when the size took effect at once and resize_event has already run, and false when
// the native window has yet to answer. In the second case the size waits in
// pending_requested_size_.
tl::expected<bool, PlatformError> DesktopWindowAdapter::resize_window(const NativeSize& requested) {
  const float s = scale();
  if (!native_) {
    // Without a native window the request counts as granted: it is kept for creation and also
    // reported to the items, so that layout can go on.
    attributes_.inner_size = requested;
    i_tarno_core::item_rendering::PhysicalSize physical;
    if (const auto* logical = std::get_if<LogicalSize64>(&requested)) {
      physical = {physical_length(logical->width, s), physical_length(logical->height, s)};
    } else {
      physical = std::get<i_tarno_core::item_rendering::PhysicalSize>(requested);
      if (shared_->is_wayland) pending_physical_size_ = physical;
    }
    if (auto resized = resize_event(physical.width, physical.height); !resized) return tl::unexpected(resized.error());
    return true;
  }
  pending_physical_size_.reset();
  NativeSize size = requested;
  // With a factor set through the environment, logical sizes are converted here, so that the
  // native window gets pixels and has no factor of its own to apply.
  if (const auto override_factor = desktop_environment().scale_factor) {
    if (const auto* logical = std::get_if<LogicalSize64>(&requested))
      size = i_tarno_core::item_rendering::PhysicalSize{physical_length(logical->width, *override_factor),
                                                        physical_length(logical->height, *override_factor)};
  }
  if (native_->request_inner_size(size)) {
    const i_tarno_core::item_rendering::PhysicalSize now = native_->inner_size();
    if (auto resized = resize_event(now.width, now.height); !resized) return tl::unexpected(resized.error());
    return true;
  }
  pending_requested_size_ = size;
  return false;
}

// Takes in a size that is now in force, in pixels, whether it came from a native event or from a
// request granted at once.
tl::expected<void, PlatformError> DesktopWindowAdapter::resize_event(std::uint32_t width, std::uint32_t height) {
  pending_size_check_ = false;
  // A remembered physical request survives only while the sizes reported match it.
  if (pending_physical_size_ && !(pending_physical_size_->width == width && pending_physical_size_->height == height))
    pending_physical_size_.reset();
  // An empty size is ignored: size_ keeps the last usable one, and an outstanding request stays
  // outstanding.
  if (width == 0 || height == 0) return {};
  size_ = {width, height};
  pending_requested_size_.reset();
  // size_ is set before the dispatch, so handlers that ask for the size see the new one. 1200
  // pixels at factor 1.5 reach them as 800.
  const float s = scale();
  core::window::WindowEvent event{core::window::WindowEvent::Resized{LogicalSize{float(width) / s, float(height) / s}}};
  if (auto dispatched = window_->dispatch_event_with_result(event); !dispatched) return tl::unexpected(dispatched.error());
  window_->inner().set_window_item_safe_area({});
  return {};
}

// Works out the width first, then the height for that width. Gives nullopt without a component or
// when either length is not above zero, NaN included.
std::optional<LogicalSize> DesktopWindowAdapter::preferred_size() {
  core::window::WindowInner& inner = window_->inner();
  const core::item_tree::ItemTreeRc tree = inner.try_component();
  if (!tree) return std::nullopt;
  const double s = inner.scale_factor();
  const core::layout::LayoutInfo horizontal = tree.vtable()->layout_info(tree.borrow(), core::items::Orientation::horizontal);
  const float w = covering_length(horizontal.min, horizontal.max, horizontal.preferred, s);
  core::layout::LayoutInfo vertical;
  if (core::items::WindowItem* item = inner.window_item()) {
    const core::LogicalLength saved = item->width.get_untracked();
    // The height can depend on the width, as with wrapped text, so the item gets the new width
    // just for this measurement. The saved value is put back because the window has not been
    // resized yet.
    item->width.set(core::LogicalLength{w});
    vertical = tree.vtable()->layout_info(tree.borrow(), core::items::Orientation::vertical);
    item->width.set(saved);
  } else {
    vertical = tree.vtable()->layout_info(tree.borrow(), core::items::Orientation::vertical);
  }
  const float h = covering_length(vertical.min, vertical.max, vertical.preferred, s);
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  return LogicalSize{w, h};
}

// Copies the native minimized, maximized and fullscreen state into the item. Each property is
// written only if it differs, and the window properties are updated once at the end, after all of
// them agree.
void DesktopWindowAdapter::window_state_event() {
  if (!native_) return;
  core::items::WindowItem* item = window_->inner().window_item();
  bool changed = false;
  // The native window may be unable to tell, in which case the last known value stays.
  if (const auto minimized = native_->is_minimized()) {
    minimized_ = *minimized;
    if (item && item->minimized.get_untracked() != *minimized) item->minimized.set(*minimized), changed = true;
  }
  // While minimized, the maximized state is left alone, so a maximized window is still known as
  // such when it comes back.
  if (!(item && item->minimized.get_untracked())) {
    maximized_ = native_->is_maximized();
    if (item && item->maximized.get_untracked() != maximized_) item->maximized.set(maximized_), changed = true;
  }
  const bool full = native_->fullscreen().has_value();
  if (item && item->full_screen.get_untracked() != full) item->full_screen.set(full), changed = true;
  if (changed) window_->inner().update_window_properties();
}

// Asks the native window directly and, if the item disagrees, brings it up to date through
// window_state_event. An unknown state counts as not minimized.
bool DesktopWindowAdapter::is_minimized_on_screen() {
  if (!native_) return false;
  const bool minimized = native_->is_minimized().value_or(false);
  core::items::WindowItem* item = window_->inner().window_item();
  if ((item && item->minimized.get_untracked() != minimized) || (!item && minimized)) window_state_event();
  return minimized;
}

std::optional<core::window::PhysicalPosition> DesktopWindowAdapter::position() {
  if (native_) return native_->outer_position();
  if (!attributes_.position) return std::nullopt;
  if (const auto* physical = std::get_if<core::window::PhysicalPosition>(&*attributes_.position)) return *physical;
  const auto& logical = std::get<LogicalPosition64>(*attributes_.position);
  const float s = scale();
  // A pending logical position is cut towards zero, not rounded as in physical_coordinate: 10.5 at
  // factor 1.5 is 15.75 and gives 15.
  auto truncate = [](float value) {
    if (!(value == value)) return std::int32_t{0};
    return static_cast<std::int32_t>(std::clamp(double(value), -2147483648.0, 2147483647.0));
  };
  return core::window::PhysicalPosition{truncate(static_cast<float>(logical.x) * s), truncate(static_cast<float>(logical.y) * s)};
}

void DesktopWindowAdapter::set_position(const core::window::PositionRequest& request) {
  NativePosition position;
  if (const auto* physical = std::get_if<core::window::PhysicalPosition>(&request)) {
    position = *physical;
  } else {
    const auto& logical = std::get<core::LogicalPosition>(request);
    position = LogicalPosition64{logical.x, logical.y};
  }
  if (native_) {
    if (const auto override_factor = desktop_environment().scale_factor) {
      if (const auto* logical = std::get_if<LogicalPosition64>(&position))
        position = core::window::PhysicalPosition{physical_coordinate(logical->x, *override_factor),
                                                  physical_coordinate(logical->y, *override_factor)};
    }
    native_->set_outer_position(position);
  } else {
    attributes_.position = position;
  }
}

void DesktopWindowAdapter::set_size(const core::window::SizeRequest& request) {
  // From now on set_visibility no longer replaces the size with the preferred one.
  has_explicit_size_ = true;
  NativeSize size;
  if (const auto* physical = std::get_if<i_tarno_core::item_rendering::PhysicalSize>(&request)) {
    size = *physical;
  } else {
    const auto& logical = std::get<LogicalSize>(request);
    size = LogicalSize64{logical.width, logical.height};
  }
  (void)resize_window(size);
}

// With apply_fullscreen, hides whether the mode lives in the native window or in the pending
// attributes. An empty mode means not fullscreen.
FullscreenMode DesktopWindowAdapter::current_fullscreen() const {
  return native_ ? native_->fullscreen() : attributes_.fullscreen;
}

void DesktopWindowAdapter::apply_fullscreen(FullscreenMode mode) {
  if (native_) {
    native_->set_fullscreen(mode);
  } else {
    attributes_.fullscreen = mode;
  }
}

void DesktopWindowAdapter::update_window_properties(const core::window::WindowProperties& properties) {
  core::window::WindowInner& inner = window_->inner();
  core::items::WindowItem* item = inner.window_item();
  if (!item) return;
  const float s = scale();

  const core::graphics::Image icon = item->icon.get();
  // Converting an icon is costly, so it happens only on a change. The icon is remembered even if
  // it gives no pixels; the empty result is then passed on, and the conversion is not tried again
  // for the same image.
  if (!(icon == last_icon_)) {
    last_icon_ = icon;
    std::optional<NativeIcon> native_icon;
    if (auto pixels = core::graphics::image_to_rgba8_with_target_size(icon.inner(), static_cast<std::uint32_t>(64 * s),
                                                                      static_cast<std::uint32_t>(64 * s))) {
      NativeIcon converted;
      converted.width = pixels->width;
      converted.height = pixels->height;
      const auto bytes = pixels->as_bytes();
      converted.rgba.assign(bytes.begin(), bytes.end());
      // The buffer must hold exactly four bytes per pixel, or the icon is dropped. Starting the
      // product with a size_t keeps it from overflowing in 32 bits.
      if (converted.rgba.size() == std::size_t{4} * converted.width * converted.height) native_icon = std::move(converted);
    }
    if (native_) {
      native_->set_icon(native_icon);
    } else {
      attributes_.icon = std::move(native_icon);
    }
  }

  const std::string title(properties.title().as_str());
  const bool decorations = !item->no_frame.get();
  const WindowLevel level = item->always_on_top.get() ? WindowLevel::always_on_top : WindowLevel::normal;
  if (native_) {
    native_->set_title(title);
    native_->set_decorations(decorations);
  } else {
    attributes_.title = title;
    attributes_.decorations = decorations;
  }
  if (level != window_level_) {
    window_level_ = level;
    if (native_) {
      native_->set_level(level);
    } else {
      attributes_.level = level;
    }
  }

  // Size.
  float width = item->width.get().value, height = item->height.get().value;
  const float current_width = float(size_.width) / s, current_height = float(size_.height) / s;
  bool replaced = false;
  // A length that is zero, negative or NaN falls back to the current one, and the item is told of
  // it further down.
  if (!(width > 0)) width = current_width, replaced = true;
  if (!(height > 0)) height = current_height, replaced = true;
  bool reported = false;
  // Differences of up to one logical unit are taken as rounding between pixels and logical
  // lengths; acting on them could resize without end. Nothing is asked for while a request is
  // outstanding or in fullscreen. The physical request covers a factor that changes late: 1200
  // pixels at factor 1 set the item to 1200, and at factor 2 that must not turn into 2400 pixels.
  if ((std::abs(width - current_width) > 1.0f || std::abs(height - current_height) > 1.0f) && !pending_requested_size_ &&
      !(pending_physical_size_ && float(pending_physical_size_->width) == width &&
        float(pending_physical_size_->height) == height) &&
      !current_fullscreen()) {
    auto resized = resize_window(LogicalSize64{width, height});
    reported = resized && *resized;
  }
  // The item still has the unusable length unless resize_window has just reported a size, so the
  // event is sent here with the filled-in values.
  if (replaced && !reported)
    (void)window_->dispatch_event_with_result({core::window::WindowEvent::Resized{LogicalSize{width, height}}});

  const bool full = properties.full_screen();
  if (full != fullscreen_) {
    if (full) {
      // A window that is already fullscreen keeps its mode, for instance when the native side
      // entered it first and only fullscreen_ lags behind.
      if (!current_fullscreen()) apply_fullscreen(BorderlessFullscreen{});
    } else {
      apply_fullscreen(std::nullopt);
    }
    fullscreen_ = full;
  }
  const bool maximized = properties.maximized();
  if (maximized != maximized_) {
    maximized_ = maximized;
    if (native_) {
      native_->set_maximized(maximized);
    } else {
      attributes_.maximized = maximized;
    }
  }
  const bool minimized = properties.minimized();
  if (minimized != minimized_) {
    minimized_ = minimized;
    // Without a native window the wish is just recorded; unlike maximized, it is not put in the
    // attributes.
    if (native_) native_->set_minimized(minimized);
  }

  // Leaving before applied_constraints_ is set means that constraints changed during fullscreen
  // are still seen as new by the first update after it.
  if (current_fullscreen()) return;
  const core::window::WindowLayoutConstraints layout = properties.layout_constraints();
  WindowConstraints constraints{layout.min, layout.max, layout.preferred};
  if (applied_constraints_ && *applied_constraints_ == constraints) return;
  applied_constraints_ = constraints;
  // The window is fixed only when both limits exist and the maximum exceeds the minimum in neither
  // direction: 400 by 300 for both gives false, while a maximum width of 401 gives true.
  const bool resizable = !constraints.min || !constraints.max || constraints.max->width > constraints.min->width ||
                         constraints.max->height > constraints.min->height;
  auto tiny_to_ten = [](std::optional<LogicalSize> size) {
    if (size) {
      if (std::abs(size->width) < 0.000001f) size->width = 10;
      if (std::abs(size->height) < 0.000001f) size->height = 10;
    }
    return size;
  };
  const std::optional<LogicalSize> min = tiny_to_ten(constraints.min), max = tiny_to_ten(constraints.max);
  auto native_size = [&](const std::optional<LogicalSize>& size) -> std::optional<NativeSize> {
    if (!size) return std::nullopt;
    // Before creation the limits stay logical, so they are not tied to the present factor. A live
    // window gets them in pixels.
    if (!native_) return NativeSize(LogicalSize64{size->width, size->height});
    return NativeSize(
        i_tarno_core::item_rendering::PhysicalSize{physical_length(size->width, s), physical_length(size->height, s)});
  };
  if (native_) {
    native_->set_resizable(resizable);
    native_->set_min_inner_size(native_size(min));
    native_->set_max_inner_size(native_size(max));
  } else {
    attributes_.resizable = resizable;
    attributes_.min_inner_size = native_size(min);
    attributes_.max_inner_size = native_size(max);
  }
  double cw = double(size_.width) / s, ch = double(size_.height) / s;
  // An outstanding request stands in for the current size; otherwise fitting the old size into the
  // limits would override it.
  if (pending_requested_size_) {
    if (const auto* physical = std::get_if<i_tarno_core::item_rendering::PhysicalSize>(&*pending_requested_size_)) {
      cw = physical->width / double(s), ch = physical->height / double(s);
    } else {
      const auto& logical = std::get<LogicalSize64>(*pending_requested_size_);
      cw = logical.width, ch = logical.height;
    }
  }
  double nw = cw, nh = ch;
  if (max) nw = std::min(nw, double(max->width)), nh = std::min(nh, double(max->height));
  if (min) {
    // Compares in pixels, since a size may be near the minimum and still round below it. A window
    // of 126 pixels at factor 1.25 is 100.8 wide; a minimum of 101 needs 126.25, so
    // covering_length gives 102, which is 128 pixels. The minimum comes after the maximum and
    // wins.
    if (double(min->width) * s > std::round(nw * s)) nw = covering_length(min->width, min->width, min->width, s);
    if (double(min->height) * s > std::round(nh * s)) nh = covering_length(min->height, min->height, min->height, s);
  }
  if (nw != cw || nh != ch) (void)resize_window(LogicalSize64{nw, nh});
}

// The index follows the order of names below, and one past the end gives the arrow.
// Single-direction resize cursors share the two-way shapes, so n and s look alike. Entry 1, none,
// is an arrow here because set_mouse_cursor does the hiding.
SDL_SystemCursor system_cursor_for(std::uint32_t builtin) {
  // default, none, help, pointer, progress, wait, crosshair, text, alias, copy, move, no-drop,
  // not-allowed, grab, grabbing, col-resize, row-resize, n-, e-, s-, w-, ne-, nw-, se-,
  // sw-, ew-, ns-, nesw-, nwse-resize.
  static constexpr SDL_SystemCursor cursors[] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_HAND,
      SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_WAIT,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_SIZEWE,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
      SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENWSE,
      SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE,
  };
  return builtin < std::size(cursors) ? cursors[builtin] : SDL_SYSTEM_CURSOR_ARROW;
}

std::optional<CustomCursorSource> custom_cursor_source(const core::graphics::Image& image, std::int32_t hotspot_x,
                                                       std::int32_t hotspot_y, float scale) {
  const core::graphics::IntSize size = image.size();
  auto scaled = [&](std::uint32_t length) {
    const float value = float(length) * scale;
    if (!(value > 0)) return std::uint32_t{0};
    // As a float the limit is 4294967296, so whatever falls below it fits the cast.
    return value >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(value);
  };
  auto pixels = core::graphics::image_to_rgba8_with_target_size(image.inner(), scaled(size.width), scaled(size.height));
  if (!pixels || pixels->width == 0 || pixels->height == 0) return std::nullopt;
  auto hot = [](std::int32_t spot, std::uint32_t converted, std::uint32_t original) -> std::uint16_t {
    if (original == 0) return 0;
    // The hot spot moves with the image: 8 in a width of 32 becomes 12 in a width of 48. The
    // product is taken in 64 bits so that it cannot overflow, and the clamp keeps the spot on a
    // pixel of the image.
    const std::int64_t moved = std::int64_t{spot} * std::int64_t{converted} / std::int64_t{original};
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(moved, 0, std::int64_t{converted} - 1));
  };
  CustomCursorSource source;
  const auto bytes = pixels->as_bytes();
  source.rgba.assign(bytes.begin(), bytes.end());
  source.width = static_cast<std::uint16_t>(pixels->width);
  source.height = static_cast<std::uint16_t>(pixels->height);
  source.hotspot_x = hot(hotspot_x, pixels->width, size.width);
  source.hotspot_y = hot(hotspot_y, pixels->height, size.height);
  return source;
}

// Takes ownership of the cursor; null keeps the present one. The new cursor is set before the old
// one is freed, as SDL goes back to its default cursor when the active one is freed.
void DesktopWindowAdapter::show_cursor(SDL_Cursor* cursor) {
  if (!cursor) return;
  SDL_SetCursor(cursor);
  if (cursor_) SDL_FreeCursor(cursor_);
  cursor_ = cursor;
}

void DesktopWindowAdapter::apply_pending_cursor() {
  // The exchange empties the slot, so one image is applied once, even if a later step fails.
  std::optional<CustomCursorSource> source = std::exchange(pending_custom_cursor_, std::nullopt);
  if (!source) return;
  // The surface uses the pixels of source without copying them, so source has to live until the
  // surface is freed below.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(source->rgba.data(), source->width, source->height, 32,
                                                            source->width * 4, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return;
  show_cursor(SDL_CreateColorCursor(surface, source->hotspot_x, source->hotspot_y));
  SDL_FreeSurface(surface);
}

// Named cursors take effect here, while a custom one is only converted and stored for
// apply_pending_cursor. That also happens without a native window. The result is empty on every
// path, so no software cursor is asked for.
std::optional<core::window::SoftwareCursor> DesktopWindowAdapter::set_mouse_cursor(const core::items::MouseCursorInner& cursor) {
  const bool custom = !cursor.custom.is_empty();
  if (custom) {
    if (auto source = custom_cursor_source(cursor.custom, cursor.hotspot_x, cursor.hotspot_y, scale()))
      pending_custom_cursor_ = std::move(source);
  }
  if (!native_) return std::nullopt;
  // Index 1 is the cursor none; any other choice, a custom one included, makes the pointer visible
  // again.
  SDL_ShowCursor(!custom && cursor.named == 1 ? SDL_DISABLE : SDL_ENABLE);
  if (!custom) show_cursor(SDL_CreateSystemCursor(system_cursor_for(cursor.named)));
  return std::nullopt;
}

void DesktopWindowAdapter::input_method_request(const core::window::ImeRequest& request) {
  if (!native_) return;
  auto place = [&](const core::window::ImeProperties& properties) {
    const float s = scale();
    SDL_Rect rect{static_cast<int>(properties.cursor_rect_origin.x * s), static_cast<int>(properties.cursor_rect_origin.y * s),
                  std::max(1, static_cast<int>(properties.cursor_rect_size.width * s)),
                  std::max(1, static_cast<int>(properties.cursor_rect_size.height * s))};
    SDL_SetTextInputRect(&rect);
  };
  if (const auto* enable = std::get_if<core::window::ImeEnable>(&request)) {
    place(enable->properties);
    SDL_StartTextInput();
    text_input_active_ = true;
  } else if (const auto* update = std::get_if<core::window::ImeUpdate>(&request)) {
    place(update->properties);
  } else {
    text_input_active_ = false;
    // Stopping drops the text already queued. A compositor that refocuses the window around
    // a key (sway, when a keyboard joins the seat) has its leave, enter and key in one read:
    // with the window's return queued, the input method stays, and the key keeps its text.
    std::vector<SDL_Event> queued(256);
    // Peeking leaves the events in the queue for the loop. If SDL reports an error, n is negative
    // and the check below is skipped.
    const int n = SDL_PeepEvents(queued.data(), static_cast<int>(queued.size()), SDL_PEEKEVENT, SDL_WINDOWEVENT,
                                 SDL_WINDOWEVENT);
    const std::uint32_t id = SDL_GetWindowID(native_->sdl());
    for (int i = 0; i < n; ++i)
      if (queued[i].window.event == SDL_WINDOWEVENT_FOCUS_GAINED && queued[i].window.windowID == id) return;
    SDL_StopTextInput();
    // The window library gives keys their text only through its text events, which the stop
    // turns off with the input method: a Space or a letter for a check box, a button or a
    // shortcut after a text field had the focus would have none, and reach no item.
    SDL_EventState(SDL_TEXTINPUT, SDL_ENABLE);
  }
}

tl::expected<void, PlatformError> DesktopWindowAdapter::bring_to_front() {
  if (native_) native_->focus();
  return {};
}

}  // namespace i_tarno_backend_desktop
