// libinput over udev: devices opened directly on the device nodes, events turned into the
// source's own records.
#include "backends/linuxkms/poll_backend/input/input_device.h"

#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/internal_error.h"

namespace i_tarno_backend_linuxkms::poll_backend::input {

namespace {

// Wraps one libinput context on seat0 as a source of plain event records. `system_input_device`
// builds the context and hands it to `SystemInputDevice`, whose `dispatch` reads the descriptor
// and whose `next_event` then takes one event at a time through `translate`. The records hold
// copied values, so none refers to libinput's memory. Device nodes are opened and closed through
// the two callbacks here; a failed open must come back as the negative error number, which is how
// libinput tells it from a descriptor.
int open_restricted(const char* path, int flags, void*) {
  const int fd = ::open(path, flags, 0666);
  return fd < 0 ? -errno : fd;
}

void close_restricted(int fd, void*) { ::close(fd); }

// libinput goes on using this table after the context is made, so it needs the static storage that
// namespace scope gives it.
constexpr libinput_interface direct_device_access{open_restricted, close_restricted};

// An axis the event does not carry gives none, which differs from a carried axis of value 0. The
// v120 getter is valid for wheel events only, hence the flag.
std::optional<double> axis(libinput_event_pointer* event, libinput_pointer_axis which, bool high_resolution) {
  if (libinput_event_pointer_has_axis(event, which) == 0) return std::nullopt;
  return high_resolution ? libinput_event_pointer_get_scroll_value_v120(event, which)
                         : libinput_event_pointer_get_scroll_value(event, which);
}

PointerScroll scroll(libinput_event_pointer* event, ScrollSource source) {
  const bool wheel = source == ScrollSource::wheel;
  return {source, axis(event, LIBINPUT_POINTER_AXIS_SCROLL_HORIZONTAL, wheel),
          axis(event, LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL, wheel)};
}

// The size scales absolute and touch positions only: a touch halfway across with `width` 960 gives
// x = 480. A key or button state other than pressed or released ends in `internal_error` instead
// of passing as a release.
InputEvent translate(libinput_event* event, std::uint32_t width, std::uint32_t height) {
  switch (libinput_event_get_type(event)) {
    case LIBINPUT_EVENT_KEYBOARD_KEY: {
      libinput_event_keyboard* key = libinput_event_get_keyboard_event(event);
      const libinput_key_state state = libinput_event_keyboard_get_key_state(key);
      if (state != LIBINPUT_KEY_STATE_PRESSED && state != LIBINPUT_KEY_STATE_RELEASED)
        i_tarno_common::internal_error("libinput returned invalid 'libinput_key_state'");
      return KeyEvent{libinput_event_keyboard_get_key(key), state == LIBINPUT_KEY_STATE_PRESSED};
    }
    case LIBINPUT_EVENT_POINTER_MOTION: {
      libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
      return PointerMotion{libinput_event_pointer_get_dx(pointer), libinput_event_pointer_get_dy(pointer)};
    }
    case LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE: {
      libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
      return PointerMotionAbsolute{libinput_event_pointer_get_absolute_x_transformed(pointer, width),
                                   libinput_event_pointer_get_absolute_y_transformed(pointer, height)};
    }
    case LIBINPUT_EVENT_POINTER_BUTTON: {
      libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
      const libinput_button_state state = libinput_event_pointer_get_button_state(pointer);
      if (state != LIBINPUT_BUTTON_STATE_PRESSED && state != LIBINPUT_BUTTON_STATE_RELEASED)
        i_tarno_common::internal_error("libinput returned invalid 'libinput_button_state'");
      return PointerButton{libinput_event_pointer_get_button(pointer), state == LIBINPUT_BUTTON_STATE_PRESSED};
    }
    case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL:
      return scroll(libinput_event_get_pointer_event(event), ScrollSource::wheel);
    case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
      return scroll(libinput_event_get_pointer_event(event), ScrollSource::finger);
    case LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS:
      return scroll(libinput_event_get_pointer_event(event), ScrollSource::continuous);
    case LIBINPUT_EVENT_TOUCH_DOWN:
    case LIBINPUT_EVENT_TOUCH_MOTION:
    case LIBINPUT_EVENT_TOUCH_UP:
    case LIBINPUT_EVENT_TOUCH_CANCEL: {
      const libinput_event_type type = libinput_event_get_type(event);
      libinput_event_touch* touch = libinput_event_get_touch_event(event);
      TouchEvent out;
      out.kind = type == LIBINPUT_EVENT_TOUCH_DOWN     ? TouchKind::down
                 : type == LIBINPUT_EVENT_TOUCH_MOTION ? TouchKind::motion
                 : type == LIBINPUT_EVENT_TOUCH_UP     ? TouchKind::up
                                                       : TouchKind::cancel;
      out.slot = libinput_event_touch_get_slot(touch);
      out.time_usec = libinput_event_touch_get_time_usec(touch);
      // libinput has no position for up and cancel, and asking for one is an error there. x and y
      // stay 0, and the handler supplies the last position it stored.
      if (out.kind == TouchKind::down || out.kind == TouchKind::motion) {
        out.x = libinput_event_touch_get_x_transformed(touch, width);
        out.y = libinput_event_touch_get_y_transformed(touch, height);
      }
      return out;
    }
    default:
      // Still a record, not none: none means an empty queue and would end the caller's loop early.
      return OtherEvent{};
  }
}

class SystemInputDevice final : public InputDevice {
 public:
  // Takes over the caller's reference to the context. The destructor drops it, and a copy would
  // drop it twice, so copying is deleted.
  explicit SystemInputDevice(libinput* context) : context_(context) {}
  ~SystemInputDevice() override { libinput_unref(context_); }
  SystemInputDevice(const SystemInputDevice&) = delete;
  SystemInputDevice& operator=(const SystemInputDevice&) = delete;

  int fd() const override { return libinput_get_fd(context_); }
  tl::expected<void, int> dispatch() override {
    // libinput reports failure as a negative error number; the sign is flipped, so -19 becomes 19,
    // as `strerror` expects.
    if (const int result = libinput_dispatch(context_); result < 0) return tl::unexpected(-result);
    return {};
  }
  std::optional<InputEvent> next_event(std::uint32_t width, std::uint32_t height) override {
    libinput_event* event = libinput_get_event(context_);
    if (event == nullptr) return std::nullopt;
    InputEvent translated = translate(event, width, height);
    // The typed pointers used in `translate` are views of this event, so it may be destroyed only
    // after translation.
    libinput_event_destroy(event);
    return translated;
  }

 private:
  libinput* context_;
};

}  // namespace

tl::expected<std::unique_ptr<InputDevice>, std::string> system_input_device() {
  udev* udev_context = udev_new();
  if (udev_context == nullptr) return tl::unexpected(std::string("Error creating udev context"));
  libinput* context = libinput_udev_create_context(&direct_device_access, nullptr, udev_context);
  // The libinput context holds its own udev reference. Ours is dropped before the null check, so
  // both paths release it.
  udev_unref(udev_context);
  if (context == nullptr) return tl::unexpected(std::string("Error creating libinput context"));
  // The device owns the context before the seat is assigned, so a failed assignment frees it on
  // return.
  auto device = std::make_unique<SystemInputDevice>(context);
  if (libinput_udev_assign_seat(context, "seat0") != 0) return tl::unexpected(std::string("Error assigning seat0 to libinput"));
  return device;
}

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
