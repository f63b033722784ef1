/*
 * Turns a comma-separated setting into a collector, then keeps a list of timestamped frames from
 * which both the overlay and a once-a-second timer take their frame count. Drawing a frame appends
 * to the list and starts the timer if it is not running. Counting also prunes the list, so asking
 * for a count or a report changes the shared state. Frames and timer reports take their time from
 * the same platform clock, which keeps the ages comparable.
 */
#include "core/graphics/rendering_metrics_collector.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/animations/animation_driver.h"
#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_renderer.h"
#include "core/window/window.h"

namespace i_tarno_core::graphics {

namespace {

// A negative duration becomes 0; cast to unsigned it would be a huge time at which the stored
// frames look long expired.
std::uint64_t platform_now(const context::TarnoContext& context) {
  auto elapsed = context.platform().duration_since_start().count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

#ifdef NDEBUG
constexpr const char* build_config = "release";
#else
constexpr const char* build_config = "debug";
#endif

}  // namespace

std::string to_string(const RenderingMetrics& metrics) {
  std::string text;
  if (metrics.layers_created) text += fmt::format("[{} layers created]", *metrics.layers_created);
  if (metrics.dirty_region) text += fmt::format("(dirty: {})", item_rendering::debug_string(*metrics.dirty_region));
  return text;
}

std::shared_ptr<RenderingMetricsCollector> RenderingMetricsCollector::make(std::string_view renderer) {
  // Set but empty differs from unset: the empty text goes on to the parser, which logs the missing
  // refresh mode.
  const char* setting = std::getenv("TARNO_DEBUG_PERFORMANCE");
  if (setting == nullptr) return nullptr;
  return from_setting(setting, renderer);
}

std::shared_ptr<RenderingMetricsCollector> RenderingMetricsCollector::from_setting(std::string_view setting,
                                                                                   std::string_view renderer) {
  std::optional<RefreshMode> refresh;
  bool console = false, overlay = false;
  // Pieces must match exactly: spaces are not trimmed and unknown words are skipped silently. If
  // both refresh words appear, the later one wins. A trailing comma yields one last empty piece,
  // as substr accepts a start equal to the length.
  for (std::size_t start = 0;;) {
    std::size_t comma = setting.find(',', start);
    std::string_view piece = setting.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (piece == "console") console = true;
    if (piece == "overlay") overlay = true;
    if (piece == "refresh_lazy") refresh = RefreshMode::lazy;
    if (piece == "refresh_full_speed") refresh = RefreshMode::full_speed;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Tested before the outputs, so a setting that lacks both is told only about the refresh mode.
  if (!refresh) {
    debug_log::log_message(
        "Missing refresh mode in TARNO_DEBUG_PERFORMANCE. Please specify either refresh_full_speed or refresh_lazy");
    return nullptr;
  }
  if (!console && !overlay) {
    debug_log::log_message(
        "Missing output mode in TARNO_DEBUG_PERFORMANCE. Please specify either console or overlay (or both)");
    return nullptr;
  }
  // A shared_ptr must own the collector, because weak_from_this gives the timer an empty pointer
  // otherwise.
  auto collector = std::make_shared<RenderingMetricsCollector>();
  collector->refresh_mode_ = *refresh;
  collector->output_console_ = console;
  collector->output_overlay_ = overlay;
  debug_log::log_message(fmt::format("Tarno: Build config: {}; Backend: {}", build_config, renderer));
  return collector;
}

std::size_t RenderingMetricsCollector::frames_in_last_second(std::uint64_t now) {
  // A frame exactly one second old still counts.
  std::erase_if(collected_frames_, [now](const FrameData& frame) {
    // A frame stamped later than `now` gets age 0 instead of wrapping. One stamped 500'000'000
    // still counts at 1'500'000'000 and is dropped a nanosecond later.
    return (now > frame.timestamp ? now - frame.timestamp : 0) > 1'000'000'000;
  });
  return collected_frames_.size();
}

std::string RenderingMetricsCollector::report(std::uint64_t now) {
  // Counting first prunes the list, so after a second without frames no stale details are shown.
  // The survivors keep their order, so the last is the newest.
  std::size_t count = frames_in_last_second(now);
  std::string details;
  if (!collected_frames_.empty()) {
    std::string text = to_string(collected_frames_.back().metrics);
    if (!text.empty()) details = "details from last frame: " + text;
  }
  return fmt::format("average frames per second: {} {}", count, details);
}

void RenderingMetricsCollector::measure_frame_rendered(item_rendering::ItemRenderer& renderer,
                                                       RenderingMetrics metrics) {
  const context::TarnoContext& context = renderer.window().context();
  if (!update_timer_.running()) {
    std::weak_ptr<RenderingMetricsCollector> weak_self = weak_from_this();
    std::weak_ptr<context::TarnoContextInner> weak_context = context.downgrade();
    update_timer_.start(timers::TimerMode::repeated, std::chrono::seconds(1), [weak_self, weak_context] {
      std::shared_ptr<RenderingMetricsCollector> self = weak_self.lock();
      std::shared_ptr<context::TarnoContextInner> inner = weak_context.lock();
      if (!self || !inner) return;
      // Built even without console output, so old frames are pruned while nothing is drawn.
      std::string line = self->report(platform_now(context::TarnoContext(inner)));
      if (self->output_console_) debug_log::log_message(line);
    });
  }
  std::uint64_t now = platform_now(context);
  // Stored before counting, so the overlay includes this frame and shows at least 1.
  collected_frames_.push_back({std::move(metrics), now});
  if (refresh_mode_ == RefreshMode::full_speed) animations::set_has_active_animations();
  std::size_t count = frames_in_last_second(now);
  if (output_overlay_) renderer.draw_string(fmt::format("FPS: {}", count), graphics::Color{0, 128, 128, 255});
}

}  // namespace i_tarno_core::graphics
