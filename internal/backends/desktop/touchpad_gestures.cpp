/*
 * Turns SDL's touchpad events into pinch and rotation steps. Finger events leave the last finger's
 * position behind, and the gesture report that follows measures its scale against it. The
 * remembered device decides the phase: the first report starts a gesture, later ones update it,
 * and a lifted finger ends it.
 */
#include "backends/desktop/touchpad_gestures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace i_tarno_backend_desktop {

using i_tarno_core::input::GesturePhase;
using i_tarno_core::input::MouseEvent;
using i_tarno_core::input::MouseEventKind;

bool is_touchpad(SDL_TouchID device) {
  const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(device);
  return type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
}

std::vector<MouseEvent> TouchpadGestures::translate(const SDL_Event& event, bool touchpad, i_tarno_core::LogicalPosition at) {
  auto steps = [&](float scale, float angle, GesturePhase phase) {
    return std::vector<MouseEvent>{MouseEvent::gesture(MouseEventKind::pinch_gesture, at, scale, phase),
                                   MouseEvent::gesture(MouseEventKind::rotation_gesture, at, angle, phase)};
  };
  if (!touchpad) return {};
  switch (event.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
      last_finger_ = Finger{event.tfinger.touchId, event.tfinger.x, event.tfinger.y};
      return {};
    case SDL_FINGERUP:
      last_finger_.reset();
      // A finger lifted with no gesture under way on its device, as after a tap, ends nothing.
      if (device_ != event.tfinger.touchId) return {};
      device_.reset();
      return steps(0, 0, GesturePhase::ended);
    case SDL_MULTIGESTURE: {
      const SDL_MultiGestureEvent& gesture = event.mgesture;
      // Compared before device_ is overwritten below, or the first report would already count as
      // an update.
      const GesturePhase phase = device_ == gesture.touchId ? GesturePhase::updated : GesturePhase::started;
      device_ = gesture.touchId;
      // One finger's step moves the hand's centre by a share of it.
      const float fingers = static_cast<float>(std::max<Uint16>(gesture.numFingers, 2));
      float scale = 0;
      if (last_finger_ && last_finger_->device == gesture.touchId) {
        const float distance = std::hypot(last_finger_->x - gesture.x, last_finger_->y - gesture.y);
        // The finger's distance from the centre before this step. With two fingers, a distance of
        // 0.3 and a change of 0.1, it was 0.2, and the scale step is 0.1 / (2 * 0.2) = 0.25. A
        // finger that started at the centre gives no ratio, so the scale stays 0.
        const float before = distance - gesture.dDist;
        if (before > 0) scale = gesture.dDist / (fingers * before);
      }
      // SDL's angle grows clockwise on the screen, as the run-time's does.
      const float angle = gesture.dTheta * (180 / std::numbers::pi_v<float>) / fingers;
      return steps(scale, angle, phase);
    }
    default:
      return {};
  }
}

}  // namespace i_tarno_backend_desktop
