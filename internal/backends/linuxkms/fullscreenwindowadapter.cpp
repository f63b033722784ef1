// The KMS window: size after rotation, redraws collapsed per iteration, the animation
// timer, the scale factor from the environment and the pointer image.
#include "backends/linuxkms/fullscreenwindowadapter.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "core/animations/animation_driver.h"
#include "core/graphics/image_loading.h"
#include "core/timers/timer.h"
#include "core/window/window_event.h"

namespace i_tarno_backend_linuxkms::fullscreenwindowadapter {

using i_tarno_core::context::PlatformError;
using i_tarno_core::item_rendering::PhysicalSize;
using i_tarno_renderer_software::RenderingRotation;

std::span<const std::uint8_t> mouse_cursor_svg();

namespace {

// The whole value must be a number; "2x" or a word is not a scale factor.
std::optional<float> scale_factor_from_environment() {
  const char* value = std::getenv("TARNO_SCALE_FACTOR");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  float factor = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return factor;
}

// The index of the named cursor "none" among the language's cursor names.
constexpr std::uint32_t none_cursor = 1;

}  // namespace

std::shared_ptr<FullscreenWindowAdapter> FullscreenWindowAdapter::make(std::unique_ptr<FullscreenRenderer> renderer,
                                                                       RenderingRotation rotation) {
  std::shared_ptr<FullscreenWindowAdapter> adapter(new FullscreenWindowAdapter(std::move(renderer), rotation));
  adapter->window_.emplace(std::weak_ptr<i_tarno_core::window::WindowAdapter>(adapter));
  return adapter;
}

tl::expected<void, PlatformError> FullscreenWindowAdapter::set_visible(bool visible) {
  if (!visible) return {};
  const std::optional<float> factor = scale_factor_from_environment();
  if (!factor) return {};
  i_tarno_core::window::WindowEvent event{i_tarno_core::window::WindowEvent::ScaleFactorChanged{*factor}};
  auto dispatched = window_->dispatch_event_with_result(event);
  if (!dispatched) return tl::unexpected(dispatched.error());
  return {};
}

PhysicalSize FullscreenWindowAdapter::size() {
  const PhysicalSize display = renderer_->size();
  if (i_tarno_renderer_software::swaps_axes(rotation_)) return {display.height, display.width};
  return display;
}

void FullscreenWindowAdapter::request_redraw() {
  needs_redraw_ = true;
  if (loop_wakeup_) loop_wakeup_->wake();
}

bool FullscreenWindowAdapter::has_active_animations() {
  return window_->inner().had_active_animations() || i_tarno_core::animations::has_active_animations();
}

tl::expected<void, PlatformError> FullscreenWindowAdapter::render_if_needed() {
  if (!needs_redraw_) return {};
  needs_redraw_ = false;
  auto again = renderer_->render_and_present(rotation_);
  if (!again) return tl::unexpected(again.error());
  if (*again) needs_redraw_ = true;
  if (has_active_animations() && i_tarno_core::timers::current_timers()) {
    std::weak_ptr<FullscreenWindowAdapter> weak = weak_from_this();
    i_tarno_core::timers::Timer::single_shot(std::chrono::nanoseconds(0), [weak] {
      if (auto adapter = weak.lock()) adapter->request_redraw();
    });
  }
  return {};
}

std::optional<i_tarno_core::window::SoftwareCursor> FullscreenWindowAdapter::set_mouse_cursor(
    const i_tarno_core::items::MouseCursorInner& cursor) {
  if (!cursor.custom.is_empty()) return i_tarno_core::window::SoftwareCursor{cursor.custom, 0, 0};
  if (cursor.named == none_cursor) return std::nullopt;
  if (!cursor_image_) cursor_image_ = i_tarno_core::graphics::load_image_from_embedded_data(mouse_cursor_svg(), "svg");
  return i_tarno_core::window::SoftwareCursor{*cursor_image_, 0, 0};
}

}  // namespace i_tarno_backend_linuxkms::fullscreenwindowadapter
