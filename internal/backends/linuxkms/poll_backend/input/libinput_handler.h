// The loop's input source: keyboards, pointers and touch screens of the console turned into
// window events of the one full-screen window. Keys go through the xkbcommon translator;
// the pointer position is tracked here, relative mice reporting only movements; touch
// points are tracked in five slots. The hook sees every event first and may consume it.
//
// The window is taken from the backend at the start of each batch, so handlers may replace
// it meanwhile; without a window events stay queued in the device. UI thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "backends/linuxkms/poll_backend/input/input_device.h"
#include "backends/linuxkms/poll_backend/input/keyboard.h"
#include "backends/linuxkms/poll_backend/poll_backend.h"

namespace i_tarno_backend_linuxkms::poll_backend::input {

// Hands one event to the window; tests record instead. Empty: the window's own dispatch.
using WindowEventDelivery = std::function<tl::expected<void, i_tarno_core::context::PlatformError>(
    fullscreenwindowadapter::FullscreenWindowAdapter& window, const i_tarno_core::window::WindowEvent& event)>;

class LibInputHandler final : public InputSource {
 public:
  // `hook` may be empty; it must outlive the handler.
  LibInputHandler(Backend& backend, std::unique_ptr<InputDevice> device, const InputEventHook& hook,
                  WindowEventDelivery deliver = {})
      : backend_(backend), device_(std::move(device)), hook_(hook), deliver_(std::move(deliver)) {}

  int fd() const override { return device_->fd(); }
  tl::expected<void, std::string> process_events() override;

 private:
  struct TouchSlot {
    std::int32_t slot = 0;
    std::optional<i_tarno_core::LogicalPosition> position;
  };
  void set_touch_pos(std::int32_t slot, i_tarno_core::LogicalPosition position);
  std::optional<i_tarno_core::LogicalPosition> take_touch_pos(std::int32_t slot);

  Backend& backend_;
  std::unique_ptr<InputDevice> device_;
  const InputEventHook& hook_;
  WindowEventDelivery deliver_;
  KeyboardTranslator keyboard_;
  // Platform clock minus the monotonic clock, in nanoseconds; taken once.
  std::optional<std::int64_t> time_offset_ns_;
  std::array<TouchSlot, 5> touch_slots_{};
  std::optional<i_tarno_core::LogicalPosition> mouse_position_;
};

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
