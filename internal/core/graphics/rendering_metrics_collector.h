// The rendering metrics collector: a debugging aid that counts the frames a renderer drew
// in the last second, reports the count once a second to the debug log and draws it over
// the window, and can keep the window rendering continuously so that the count shows the
// renderer's top speed. `TARNO_DEBUG_PERFORMANCE` switches it on; unset, nothing exists.
//
// The renderer owns the collector; the reporting timer holds it weakly and does nothing
// once it is gone. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/partial_renderer/dirty_region.h"
#include "core/timers/timer.h"

namespace i_tarno_core::item_rendering {
class ItemRenderer;
}

namespace i_tarno_core::graphics {

// What a renderer reports with a frame.
struct RenderingMetrics {
  std::optional<std::size_t> layers_created;
  std::optional<item_rendering::DirtyRegion> dirty_region;
};

// "[3 layers created](dirty: [...])", each part only when given.
std::string to_string(const RenderingMetrics& metrics);

enum class RefreshMode : std::uint8_t { lazy, full_speed };

class RenderingMetricsCollector : public std::enable_shared_from_this<RenderingMetricsCollector> {
 public:
  // None when the variable is unset or names no refresh mode or no output (both reported
  // to the debug log); `renderer` describes the renderer in the start-up line.
  static std::shared_ptr<RenderingMetricsCollector> make(std::string_view renderer);
  // As `make`, with the variable's value given.
  static std::shared_ptr<RenderingMetricsCollector> from_setting(std::string_view setting, std::string_view renderer);

  // After a frame was drawn by `renderer` (still at the window's origin): records it,
  // keeps the reporting timer running, draws the overlay; in full-speed mode asks for the
  // next frame at once.
  void measure_frame_rendered(item_rendering::ItemRenderer& renderer, RenderingMetrics metrics);

  RefreshMode refresh_mode() const { return refresh_mode_; }
  bool output_console() const { return output_console_; }
  bool output_overlay() const { return output_overlay_; }
  // The frames of the last second at `now` (nanoseconds since the platform started).
  std::size_t frames_in_last_second(std::uint64_t now);
  // The line the reporting timer writes at `now`.
  std::string report(std::uint64_t now);

 private:
  struct FrameData {
    RenderingMetrics metrics;
    std::uint64_t timestamp = 0;
  };
  std::vector<FrameData> collected_frames_;
  timers::Timer update_timer_;
  RefreshMode refresh_mode_ = RefreshMode::lazy;
  bool output_console_ = false, output_overlay_ = false;
};

}  // namespace i_tarno_core::graphics
