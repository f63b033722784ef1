// Frame throttles: when a window's redraw request reaches the native window. On Wayland the
// compositor paces frames and requests pass at once; on X11 a repeated timer at the
// monitor's refresh rate passes at most one per interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "backends/desktop/native_window.h"
#include "core/timers/timer.h"

namespace i_tarno_backend_desktop {

class DesktopWindowAdapter;

class FrameThrottle {
 public:
  virtual ~FrameThrottle() = default;
  virtual void request_throttled_redraw(NativeWindow& window) = 0;
};

class DesktopBasedFrameThrottle final : public FrameThrottle {
 public:
  void request_throttled_redraw(NativeWindow& window) override { window.request_redraw(); }
};

// The pacing interval of a refresh rate in millihertz (60 Hz for none or 0).
std::chrono::milliseconds frame_interval(std::optional<std::uint32_t> millihertz);

class TimerBasedFrameThrottle final : public FrameThrottle {
 public:
  explicit TimerBasedFrameThrottle(std::weak_ptr<DesktopWindowAdapter> adapter);
  void request_throttled_redraw(NativeWindow& window) override;
  bool running() const { return timer_->running(); }

 private:
  std::weak_ptr<DesktopWindowAdapter> adapter_;
  std::shared_ptr<i_tarno_core::timers::Timer> timer_;
};

}  // namespace i_tarno_backend_desktop
