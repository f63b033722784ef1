// Translating input events into window events and dispatching them.
#include "backends/linuxkms/poll_backend/input/libinput_handler.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"

namespace i_tarno_backend_linuxkms::poll_backend::input {

using i_tarno_backend_linuxkms::fullscreenwindowadapter::FullscreenWindowAdapter;

namespace {

namespace core = i_tarno_core;
using core::LogicalPosition;
using core::items::PointerEventButton;
using core::window::WindowEvent;

// Drains the input device and sends each event to the full-screen window as a window event.
// `process_events` reads the descriptor, takes the window and its logical size, and then
// translates queued events one by one until none is left or a delivery fails. Pointer position,
// touch positions, keyboard state and clock offset live in the handler and carry over between
// batches. Button codes map by their distance from 272: 277 gives index 5, forward; codes outside
// the table become `other`.
PointerEventButton button_kind(std::uint32_t code) {
  static constexpr PointerEventButton by_code[] = {PointerEventButton::left,  PointerEventButton::right,
                                                   PointerEventButton::middle, PointerEventButton::other,
                                                   PointerEventButton::other, PointerEventButton::forward,
                                                   PointerEventButton::back};
  if (code < 272 || code - 272 >= std::size(by_code)) return PointerEventButton::other;
  return by_code[code - 272];
}

// Clamps at both ends instead of wrapping: 3 plus -5 gives 0. The negative branch adds 1 before
// negating because the lowest int64 has no positive counterpart; -5 becomes 4, then 5.
std::uint64_t saturating_add(std::uint64_t value, std::int64_t offset) {
  if (offset >= 0) {
    const auto up = static_cast<std::uint64_t>(offset);
    return value > std::numeric_limits<std::uint64_t>::max() - up ? std::numeric_limits<std::uint64_t>::max() : value + up;
  }
  const std::uint64_t down = static_cast<std::uint64_t>(-(offset + 1)) + 1;
  return value < down ? 0 : value - down;
}

}  // namespace

tl::expected<void, std::string> LibInputHandler::process_events() {
  if (auto dispatched = device_->dispatch(); !dispatched) return tl::unexpected(std::string(std::strerror(dispatched.error())));
  // Our own reference: a handler may replace the backend's window during the batch.
  const std::shared_ptr<FullscreenWindowAdapter> window = backend_.window();
  // The descriptor has been read by now, but no event is taken, so the queue is kept for a later
  // batch.
  if (!window) return {};

  const core::item_rendering::PhysicalSize physical = window->size();
  const float scale = window->window().inner().scale_factor();
  // Window events use logical pixels: 1920x1080 at scale 2 gives 960x540 with the centre at
  // 480,270. libinput takes whole numbers, so the size handed to the device is truncated.
  const float logical_width = float(physical.width) / scale;
  const float logical_height = float(physical.height) / scale;
  const auto screen_width = static_cast<std::uint32_t>(logical_width);
  const auto screen_height = static_cast<std::uint32_t>(logical_height);
  const LogicalPosition centre{logical_width / 2, logical_height / 2};

  // libinput stamps events on the monotonic clock, while touch samples need the platform's. With
  // 100 s on the monotonic clock and 10 s since start, the offset is -90 s, and an event stamped
  // 100.002 s becomes 10.002 s. Without a context the offset is 0.
  if (!time_offset_ns_) {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return tl::unexpected(std::string(std::strerror(errno)));
    const std::int64_t monotonic_ns = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const core::context::TarnoContext* context = core::context::current_context();
    const std::int64_t since_start = context ? context->platform().duration_since_start().count() : monotonic_ns;
    time_offset_ns_ = since_start - monotonic_ns;
  }

  // Both delivery routes end in the same string error, which stops the batch.
  const auto dispatch = [&](WindowEvent event) -> tl::expected<void, std::string> {
    if (deliver_) {
      if (auto delivered = deliver_(*window, event); !delivered) return tl::unexpected(delivered.error().to_string());
      return {};
    }
    auto result = window->window().dispatch_event_with_result(event);
    if (!result) return tl::unexpected(result.error().to_string());
    return {};
  };
  // `timestamp_ns` is used for moved touches only; the other phases carry no samples.
  const auto dispatch_touch = [&](std::uint32_t id, core::input::TouchPhase phase, LogicalPosition position,
                                  std::uint64_t timestamp_ns) {
    core::input::TouchEvent touch;
    touch.id = id;
    touch.phase = phase;
    touch.position = position;
    // The event's own time rides with its position, on the platform clock.
    if (phase == core::input::TouchPhase::moved) touch.samples.emplace_back(position, timestamp_ns);
    return dispatch(WindowEvent{WindowEvent::Internal{core::input::InternalEventBox::make(std::move(touch))}});
  };

  while (std::optional<InputEvent> event = device_->next_event(screen_width, screen_height)) {
    // An event the hook consumes changes nothing here: pointer position, modifiers and touch slots
    // stay as they were.
    if (hook_ && hook_(*event)) continue;
    tl::expected<void, std::string> dispatched;
    if (const auto* key = std::get_if<KeyEvent>(&*event)) {
      TranslatedKey translated = keyboard_.key(key->key, key->pressed);
      // The key itself is still delivered.
      if (translated.quit) (void)core::context::quit_event_loop();
      // The translator has already updated its modifiers, so a key without text can be skipped
      // without losing its effect.
      if (!translated.text) continue;
      core::string::SharedString text(*translated.text);
      dispatched = key->pressed ? dispatch(WindowEvent{WindowEvent::KeyPressed{text}})
                                : dispatch(WindowEvent{WindowEvent::KeyReleased{text}});
    } else if (const auto* motion = std::get_if<PointerMotion>(&*event)) {
      // The first relative movement starts from the centre. Clamping the stored position, not just
      // the sent one, lets the pointer leave an edge at once: from x = 480, a movement of -500
      // stores 0, and the next +10 gives 10.
      const LogicalPosition from = mouse_position_.value_or(centre);
      mouse_position_ = LogicalPosition{std::clamp(from.x + float(motion->dx), 0.0f, logical_width),
                                        std::clamp(from.y + float(motion->dy), 0.0f, logical_height)};
      dispatched = dispatch(WindowEvent{WindowEvent::PointerMoved{*mouse_position_}});
    } else if (const auto* absolute = std::get_if<PointerMotionAbsolute>(&*event)) {
      mouse_position_ = LogicalPosition{float(absolute->x), float(absolute->y)};
      dispatched = dispatch(WindowEvent{WindowEvent::PointerMoved{*mouse_position_}});
    } else if (const auto* button = std::get_if<PointerButton>(&*event)) {
      const LogicalPosition at = mouse_position_.value_or(LogicalPosition{});
      const PointerEventButton kind = button_kind(button->button);
      dispatched = button->pressed ? dispatch(WindowEvent{WindowEvent::PointerPressed{at, kind}})
                                   : dispatch(WindowEvent{WindowEvent::PointerReleased{at, kind}});
    } else if (const auto* scroll = std::get_if<PointerScroll>(&*event)) {
      // One wheel detent is 120 high-resolution steps and scrolls 60 logical pixels.
      const auto pixels = [&](const std::optional<double>& value) {
        if (!value) return 0.0f;
        return scroll->source == ScrollSource::wheel ? float(*value / 120.0 * 60.0) : float(*value);
      };
      const float horizontal = pixels(scroll->horizontal), vertical = pixels(scroll->vertical);
      // A missing axis counts as 0. libinput ends a finger scroll with a zero-valued event, which
      // is dropped here.
      if (horizontal == 0 && vertical == 0) continue;
      // Both signs are flipped, since libinput counts down and right as positive: one detent down,
      // 120 steps, is sent as -60.
      dispatched = dispatch(WindowEvent{WindowEvent::PointerScrolled{mouse_position_.value_or(centre), -horizontal, -vertical}});
    } else if (const auto* touch = std::get_if<TouchEvent>(&*event)) {
      if (touch->slot < -1) i_tarno_common::internal_error("libinput_event_touch_get_slot returned undocumentated value!");
      // Single-touch devices report slot -1, which shares id 0 with the first slot.
      const std::int32_t slot = std::max(touch->slot, 0);
      const std::uint64_t micro = touch->time_usec;
      // Microseconds to nanoseconds; a product that would overflow becomes the maximum instead of
      // wrapping.
      const std::uint64_t nanos = micro > std::numeric_limits<std::uint64_t>::max() / 1000
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : micro * 1000;
      const std::uint64_t timestamp = saturating_add(nanos, *time_offset_ns_);
      const auto id = static_cast<std::uint32_t>(slot);
      if (touch->kind == TouchKind::down || touch->kind == TouchKind::motion) {
        const LogicalPosition position{float(touch->x), float(touch->y)};
        set_touch_pos(slot, position);
        dispatched = dispatch_touch(
            id, touch->kind == TouchKind::down ? core::input::TouchPhase::started : core::input::TouchPhase::moved,
            position, timestamp);
      } else {
        // Up and cancel events bring no position, so the last stored one is sent, and taking it
        // frees the entry.
        const LogicalPosition position = take_touch_pos(slot).value_or(LogicalPosition{});
        dispatched = dispatch_touch(
            id, touch->kind == TouchKind::up ? core::input::TouchPhase::ended : core::input::TouchPhase::cancelled,
            position, timestamp);
      }
    } else {
      continue;
    }
    // The first failed delivery ends the batch; events not yet taken stay in the device's queue.
    if (!dispatched) return dispatched;
  }
  return {};
}

// A matching entry is reused even when its position is empty, so the search for a free one comes
// second. With five points held, a sixth is not stored, though its down and motion events still
// carry their own position.
void LibInputHandler::set_touch_pos(std::int32_t slot, LogicalPosition position) {
  for (TouchSlot& entry : touch_slots_) {
    if (entry.slot == slot) {
      entry.position = position;
      return;
    }
  }
  for (TouchSlot& entry : touch_slots_) {
    if (!entry.position) {
      entry.slot = slot;
      entry.position = position;
      return;
    }
  }
}

// Clears the position but keeps the slot number; an entry counts as free by its empty position
// alone.
std::optional<LogicalPosition> LibInputHandler::take_touch_pos(std::int32_t slot) {
  for (TouchSlot& entry : touch_slots_) {
    if (entry.slot == slot) return std::exchange(entry.position, std::nullopt);
  }
  return std::nullopt;
}

}  // namespace i_tarno_backend_linuxkms::poll_backend::input
