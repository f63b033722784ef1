// A touchpad's gesture reports of SDL as the run-time's pinch and rotation steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/desktop/touchpad_gestures.h"

namespace i_tarno_backend_desktop {
namespace {

using i_tarno_core::input::GesturePhase;
using i_tarno_core::input::MouseEventKind;

// Every report made here has finger id 1, so cases differ only in type, device and place. SDL
// gives x and y as fractions of the device's size, from 0 to 1.
SDL_Event finger(Uint32 type, SDL_TouchID device, float x, float y) {
  SDL_Event event{};
  event.type = type;
  event.tfinger.touchId = device;
  event.tfinger.fingerId = 1;
  event.tfinger.x = x;
  event.tfinger.y = y;
  return event;
}

// SDL's angle step is in radians and its distance step in the same fractions as the place. x and y
// are the centre of the fingers, not the place of the one that moved.
SDL_Event gesture(SDL_TouchID device, float d_theta, float d_dist, float x, float y, Uint16 fingers = 2) {
  SDL_Event event{};
  event.type = SDL_MULTIGESTURE;
  event.mgesture.touchId = device;
  event.mgesture.dTheta = d_theta;
  event.mgesture.dDist = d_dist;
  event.mgesture.x = x;
  event.mgesture.y = y;
  event.mgesture.numFingers = fingers;
  return event;
}

// The delta is a relative change of span for a pinch, so 1/6 means a sixth wider, and degrees for
// a rotation.
struct Step {
  MouseEventKind kind;
  float delta;
  GesturePhase phase;
};

// Events run in order through one translator. All but the last only set up its state, and an empty
// `expected` means the last one must produce nothing.
struct Case {
  std::string name;
  bool touchpad;
  std::vector<SDL_Event> events;
  // The steps of the last event.
  std::vector<Step> expected;
};

// Two different ids, so that the cases can show that one pad's fingers neither scale nor end
// another pad's gesture.
constexpr SDL_TouchID pad = 3, other_pad = 4;
constexpr auto pinch = MouseEventKind::pinch_gesture;
constexpr auto rotation = MouseEventKind::rotation_gesture;

// The angle step is divided by the number of fingers and turned into degrees: 0.2 / 2 and -0.3 / 3
// are 0.1 radians either way, hence 5.729578 and -5.729578. Pinch and rotation come as a pair,
// even when one of them is zero.
TEST(DesktopTouchpadGestures, ReportsBecomePinchAndRotationStepsWithPhases) {
  // Two fingers 0.3 apart about the centre (0.5, 0.5); the right one moves 0.05 outwards:
  // its distance from the centre grows from 0.15 to 0.2, the hand's span by a sixth.
  const SDL_Event spread_finger = finger(SDL_FINGERMOTION, pad, 0.7f, 0.5f);
  // The report has the centre but not the finger's place, so the motion before it must supply
  // that. Without it the span is unknown and the pinch step is 0.
  const SDL_Event spread = gesture(pad, 0, 0.05f, 0.5f, 0.5f);
  const std::vector<Case> cases = {
      {"a spread starts a pinch", true, {spread_finger, spread}, {{pinch, 1 / 6.0f, GesturePhase::started}, {rotation, 0, GesturePhase::started}}},
      {"the next report updates it", true, {spread_finger, spread, spread_finger, spread},
       {{pinch, 1 / 6.0f, GesturePhase::updated}, {rotation, 0, GesturePhase::updated}}},
      {"a narrowing pinches in", true, {finger(SDL_FINGERMOTION, pad, 0.6f, 0.5f), gesture(pad, 0, -0.05f, 0.5f, 0.5f)},
       {{pinch, -1 / 6.0f, GesturePhase::started}, {rotation, 0, GesturePhase::started}}},
      {"a finger's turn about the centre turns the hand by half of it, clockwise positive", true,
       {finger(SDL_FINGERMOTION, pad, 0.5f, 0.7f), gesture(pad, 0.2f, 0, 0.5f, 0.5f)},
       {{pinch, 0, GesturePhase::started}, {rotation, 5.7295780f, GesturePhase::started}}},
      {"three fingers share the step by three", true,
       {finger(SDL_FINGERMOTION, pad, 0.5f, 0.7f), gesture(pad, -0.3f, 0, 0.5f, 0.5f, 3)},
       {{pinch, 0, GesturePhase::started}, {rotation, -5.7295780f, GesturePhase::started}}},
      {"a report without its finger's place gives no scale step", true, {gesture(pad, 0, 0.05f, 0.5f, 0.5f)},
       {{pinch, 0, GesturePhase::started}, {rotation, 0, GesturePhase::started}}},
      {"another pad's finger gives no scale step", true, {finger(SDL_FINGERMOTION, other_pad, 0.7f, 0.5f), spread},
       {{pinch, 0, GesturePhase::started}, {rotation, 0, GesturePhase::started}}},
      {"a lifted finger ends the gesture", true, {spread_finger, spread, finger(SDL_FINGERUP, pad, 0.7f, 0.5f)},
       {{pinch, 0, GesturePhase::ended}, {rotation, 0, GesturePhase::ended}}},
      {"a gesture after the end starts again", true,
       {spread_finger, spread, finger(SDL_FINGERUP, pad, 0.7f, 0.5f), spread_finger, spread},
       {{pinch, 1 / 6.0f, GesturePhase::started}, {rotation, 0, GesturePhase::started}}},
      {"a lifted finger without a gesture ends nothing", true, {finger(SDL_FINGERUP, pad, 0.7f, 0.5f)}, {}},
      {"another pad's lifted finger ends nothing", true, {spread_finger, spread, finger(SDL_FINGERUP, other_pad, 0.7f, 0.5f)}, {}},
      {"finger motion alone gives nothing", true, {spread_finger}, {}},
      {"a touch screen's report gives nothing", false, {spread_finger, spread}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh translator for each case: a gesture left open by the case before would turn an
    // expected `started` into `updated`.
    TouchpadGestures gestures;
    std::vector<i_tarno_core::input::MouseEvent> got;
    // Each call replaces `got`, so only the last event's steps remain. {30, 40} is the pointer's
    // position handed in.
    for (const SDL_Event& event : c.events) got = gestures.translate(event, c.touchpad, {30, 40});
    // Stops the case on a wrong count, since the loop indexes `expected` by the size of `got`.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << i;
      EXPECT_NEAR(got[i].delta_x, c.expected[i].delta, 1e-5f) << i;
      EXPECT_EQ(got[i].phase, c.expected[i].phase) << i;
      // Steps carry the pointer's position and not the fingers' centre on the pad, which would be
      // near (0.5, 0.5).
      EXPECT_EQ(got[i].position, (i_tarno_core::LogicalPosition{30, 40})) << "the pointer's place";
    }
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop
