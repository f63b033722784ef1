/*
 * Passes the first redraw request straight to the window, then lets a repeating timer forward
 * later ones from the adapter's pending flag until a tick finds nothing to draw.
 */
#include "backends/desktop/frame_throttle.h"

#include "backends/desktop/window_adapter.h"
#include "core/context/tarno_context.h"

namespace i_tarno_backend_desktop {

std::chrono::milliseconds frame_interval(std::optional<std::uint32_t> millihertz) {
  // Whole milliseconds, rounded down: 60000 gives 16 and 144000 gives 6.
  const std::uint32_t rate = millihertz && *millihertz != 0 ? *millihertz : 60000;
  return std::chrono::milliseconds(1000000 / rate);
}

TimerBasedFrameThrottle::TimerBasedFrameThrottle(std::weak_ptr<DesktopWindowAdapter> adapter)
    : adapter_(std::move(adapter)), timer_(std::make_shared<i_tarno_core::timers::Timer>()) {}

void TimerBasedFrameThrottle::request_throttled_redraw(NativeWindow& window) {
  // Nothing is queued here while the timer runs; the next tick sees the request only through the
  // adapter's pending_redraw().
  if (timer_->running()) return;
  window.request_redraw();
  if (!i_tarno_core::context::current_context()) return;
  const std::chrono::milliseconds interval = frame_interval(window.refresh_rate_millihertz());
  // The callback holds weak pointers, as a shared one to its own timer would form a cycle.
  std::weak_ptr<i_tarno_core::timers::Timer> weak_timer = timer_;
  std::weak_ptr<DesktopWindowAdapter> weak_adapter = adapter_;
  timer_->start(i_tarno_core::timers::TimerMode::repeated, interval, [weak_timer, weak_adapter] {
    std::shared_ptr<DesktopWindowAdapter> adapter = weak_adapter.lock();
    if (!adapter) return;
    const std::shared_ptr<NativeWindow> native = adapter->native_window();
    if (adapter->pending_redraw() && adapter->visibility() != WindowVisibility::hidden &&
        !adapter->is_minimized_on_screen() && native) {
      native->request_redraw();
      return;
    }
    // A hidden or minimized window loses its pending redraw here, and the next request starts the
    // timer afresh.
    adapter->clear_pending_redraw();
    if (std::shared_ptr<i_tarno_core::timers::Timer> timer = weak_timer.lock()) timer->stop();
  });
}

}  // namespace i_tarno_backend_desktop
