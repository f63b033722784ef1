// The console's input devices as the event source sees them: one descriptor to watch and
// a queue of events already translated from libinput's own records. Absolute positions are
// asked for in the coordinates of the screen the caller names, as libinput transforms them.
//
// `system_input_device` is libinput over udev on seat "seat0", opening device nodes
// directly; tests hand the source a recording fake instead. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

namespace i_tarno_backend_linuxkms::poll_backend::input {

struct KeyEvent {
  // The evdev key code.
  std::uint32_t key = 0;
  bool pressed = false;
};
struct PointerMotion {
  double dx = 0, dy = 0;
};
struct PointerMotionAbsolute {
  // Already transformed to the screen size handed to `next_event`.
  double x = 0, y = 0;
};
struct PointerButton {
  // The evdev button code (272 is the left button).
  std::uint32_t button = 0;
  bool pressed = false;
};
enum class ScrollSource { wheel, finger, continuous };
struct PointerScroll {
  ScrollSource source = ScrollSource::wheel;
  // Wheel: high-resolution steps, 120 per detent; else the scroll distance.
  std::optional<double> horizontal, vertical;
};
enum class TouchKind { down, motion, up, cancel };
struct TouchEvent {
  TouchKind kind = TouchKind::down;
  // -1 for single-touch devices.
  std::int32_t slot = 0;
  std::uint64_t time_usec = 0;
  // Down and motion only, transformed like absolute pointer motion.
  double x = 0, y = 0;
};
// Device changes, tablets, gestures, switches, legacy axis events and touch frames.
struct OtherEvent {};

using InputEvent =
    std::variant<KeyEvent, PointerMotion, PointerMotionAbsolute, PointerButton, PointerScroll, TouchEvent, OtherEvent>;

// Sees every event before the backend; true consumes it.
using InputEventHook = std::function<bool(const InputEvent&)>;

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual int fd() const = 0;
  // Reads the descriptor and queues what it held; a failure is the error number.
  virtual tl::expected<void, int> dispatch() = 0;
  // The oldest queued event; none when the queue is empty.
  virtual std::optional<InputEvent> next_event(std::uint32_t screen_width, std::uint32_t screen_height) = 0;
};

// Fails when udev, libinput or the seat cannot be had.
tl::expected<std::unique_ptr<InputDevice>, std::string> system_input_device();

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
