// A touchpad's multi-finger gestures as the run-time's pinch and rotation steps. SDL
// reports them as distance and angle changes of one finger about the fingers' centre, with
// no phases; here they become scale and angle steps of the whole hand, started by the first
// report and ended when a finger lifts. A touch screen's fingers reach the run-time window
// as touch points, which make their own gestures, so its reports give nothing here.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "core/input/mouse_event.h"

namespace i_tarno_backend_desktop {

class TouchpadGestures {
 public:
  // The steps of one native event, at `at`: for a touchpad's gesture report a pinch and a
  // rotation, for the lift of one of its fingers during a gesture both ended; nothing for
  // every other event.
  std::vector<i_tarno_core::input::MouseEvent> translate(const SDL_Event& event, bool touchpad,
                                                         i_tarno_core::LogicalPosition at);
  bool active() const { return device_.has_value(); }

 private:
  // The touchpad whose gesture is under way.
  std::optional<SDL_TouchID> device_;
  // The finger that moved last: SDL reports the gesture right after the finger's motion.
  struct Finger {
    SDL_TouchID device;
    float x, y;
  };
  std::optional<Finger> last_finger_;
};

// Whether SDL's touch device is a touchpad rather than a screen.
bool is_touchpad(SDL_TouchID device);

}  // namespace i_tarno_backend_desktop
