// The pointer of a test window, moved as a person moves a mouse: it is where it
// presses, a drag passes through every few pixels between its ends, and the
// window's timers and conditional trees run after each event, as before a frame.
// One for every harness, so that a gesture means the same in all of them.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/window/window_event.h"

namespace tarno_lsp::preview::ui::testing {

// `Window` has `dispatch(WindowEvent kind)` and `advance(int milliseconds)`.
template <class Window>
class Pointer {
 public:
  using Button = i_tarno_core::items::PointerEventButton;
  using Event = i_tarno_core::window::WindowEvent;

  explicit Pointer(Window& window) : window_(window) {}
  // It points into the window it was made for.
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;

  i_tarno_core::LogicalPosition at() const { return at_; }

  void move(i_tarno_core::LogicalPosition to) {
    at_ = to;
    moved_ = true;
    window_.dispatch(Event::PointerMoved{to});
    window_.advance(0);
  }
  void press(i_tarno_core::LogicalPosition at, Button button = Button::left) {
    if (!moved_ || at.x != at_.x || at.y != at_.y) move(at);
    window_.dispatch(Event::PointerPressed{at, button});
    window_.advance(0);
  }
  // Where the pointer is.
  void release(Button button = Button::left) {
    window_.dispatch(Event::PointerReleased{at_, button});
    window_.advance(0);
  }
  // `hold` milliseconds pass between the press and the release.
  void click(i_tarno_core::LogicalPosition at, Button button = Button::left, int hold = 0) {
    press(at, button);
    if (hold > 0) window_.advance(hold);
    release(button);
  }
  // Moves from where it is to `to` in steps of at most `step` pixels.
  void glide(i_tarno_core::LogicalPosition to, float step = 4) {
    const i_tarno_core::LogicalPosition from = at_;
    const int steps = 1 + static_cast<int>(std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / step);
    for (int i = 1; i <= steps; ++i)
      move({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  }
  // A press at `from`, a glide to `to` and a release there.
  void drag(i_tarno_core::LogicalPosition from, i_tarno_core::LogicalPosition to, Button button = Button::left) {
    press(from, button);
    glide(to);
    release(button);
  }
  void scroll(i_tarno_core::LogicalPosition at, float dx, float dy) {
    if (!moved_ || at.x != at_.x || at.y != at_.y) move(at);
    window_.dispatch(Event::PointerScrolled{at, dx, dy});
    window_.advance(0);
  }

 private:
  Window& window_;
  i_tarno_core::LogicalPosition at_{};
  bool moved_ = false;
};

}  // namespace tarno_lsp::preview::ui::testing
