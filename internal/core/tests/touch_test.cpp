#include "core/input/touch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

namespace i_tarno_core::input {
namespace {

// One line per event: kind, position, pointer id or delta and phase.
std::string describe(const TouchEvents& events) {
  std::string out;
  for (const MouseEvent& e : events) {
    if (!out.empty()) out += "; ";
    const LogicalPosition p = e.position;
    switch (e.kind) {
      case MouseEventKind::pressed:
        out += fmt::format("pressed {},{} #{}", p.x, p.y, e.pointer_id);
        break;
      case MouseEventKind::released:
        out += fmt::format("released {},{} #{}", p.x, p.y, e.pointer_id);
        break;
      case MouseEventKind::moved:
        out += fmt::format("moved {},{} #{}", p.x, p.y, e.pointer_id);
        break;
      case MouseEventKind::pinch_gesture:
        out += fmt::format("pinch {},{} {:.3f} {}", p.x, p.y, e.delta_x, static_cast<int>(e.phase));
        break;
      case MouseEventKind::rotation_gesture:
        out += fmt::format("rotate {:.2f} {}", e.delta_x, static_cast<int>(e.phase));
        break;
      case MouseEventKind::exit:
        out += "exit";
        break;
      case MouseEventKind::wheel:
      case MouseEventKind::drag_move:
      case MouseEventKind::drop:
        out += "unexpected";
        break;
    }
  }
  return out;
}

struct Touches {
  TouchState state;
  std::string started(std::uint32_t id, LogicalPosition p) {
    TouchEvents out;
    state.process_started(id, p, out);
    return describe(out);
  }
  std::string moved(std::uint32_t id, LogicalPosition p) {
    TouchEvents out;
    state.process_moved(id, p, {}, out);
    return describe(out);
  }
  std::string ended(std::uint32_t id, LogicalPosition p, bool cancelled = false) {
    TouchEvents out;
    state.process_ended(id, cancelled, p, out);
    return describe(out);
  }
};

TEST(Touch, OneFingerDrivesTheMouse) {
  Touches t;
  EXPECT_EQ(t.started(4, {10, 10}), "pressed 10,10 #5");
  EXPECT_EQ(t.moved(4, {12, 11}), "moved 12,11 #5");
  EXPECT_EQ(t.moved(9, {0, 0}), "");  // not down
  EXPECT_EQ(t.ended(4, {13, 11}), "released 13,11 #5; exit");
  EXPECT_EQ(t.state.primary(), std::nullopt);
  EXPECT_EQ(t.ended(4, {13, 11}), "");
}

TEST(Touch, GestureThresholds) {
  struct Case {
    const char* title;
    LogicalPosition second_moves_to;
    std::string expected;
  };
  // Fingers start 100 px apart on a horizontal line.
  const Case cases[] = {
      {"8 px apart: nothing", {108, 0}, ""},
      {"9 px apart: starts", {109, 0}, "pinch 54.5,0 0.000 0; rotate 0.00 0"},
      {"turned under 5 degrees: nothing", {100, 8.6f}, ""},
      {"turned over 5 degrees: starts", {100, 9}, "pinch 50,4.5 0.000 0; rotate 0.00 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Touches t;
    t.started(1, {0, 0});
    EXPECT_EQ(t.started(2, {100, 0}), "released 0,0 #2");
    EXPECT_EQ(t.moved(2, c.second_moves_to), c.expected);
  }
}

TEST(Touch, PinchAndRotationDeltas) {
  Touches t;
  t.started(1, {0, 0});
  t.started(2, {100, 0});
  t.moved(2, {120, 0});  // starts; reference distance 120
  EXPECT_EQ(t.moved(2, {240, 0}), "pinch 120,0 1.000 1; rotate 0.00 1");
  EXPECT_EQ(t.moved(1, {120, 0}), "pinch 180,0 -1.000 1; rotate 0.00 1");
}

TEST(Touch, RotationAcrossTheHalfTurnWraps) {
  const float pi = std::numbers::pi_v<float>;
  const float from = 179.0f * pi / 180.0f;
  const float to = -179.0f * pi / 180.0f;
  EXPECT_NEAR(angle_change_degrees(from, to), 2.0f, 1e-3f);
  EXPECT_NEAR(angle_change_degrees(to, from), -2.0f, 1e-3f);
  EXPECT_NEAR(angle_change_degrees(0, pi / 2), 90.0f, 1e-3f);
  // The approximation stays within two hundredths of a degree of the exact angle.
  for (float degrees : {-179.0f, -135.0f, -90.0f, -30.0f, 0.0f, 45.0f, 90.0f, 120.0f, 179.0f}) {
    const float radians = degrees * pi / 180.0f;
    EXPECT_NEAR(approximate_atan2(std::sin(radians), std::cos(radians)), radians, 3.5e-4f) << degrees;
  }
}

TEST(Touch, LiftingOrCancellingAGestureFinger) {
  struct Case {
    const char* title;
    bool cancelled;
    std::string expected;
  };
  const Case cases[] = {
      {"lifted: the other finger presses", false, "pinch 60,0 0.000 2; rotate 0.00 2; pressed 0,0 #2"},
      {"cancelled: the pointer leaves", true, "pinch 60,0 0.000 3; rotate 0.00 3; exit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Touches t;
    t.started(1, {0, 0});
    t.started(2, {100, 0});
    t.moved(2, {120, 0});
    EXPECT_EQ(t.ended(2, {120, 0}, c.cancelled), c.expected);
  }
}

TEST(Touch, EndingAPendingGestureAndASixthFinger) {
  Touches t;
  t.started(1, {0, 0});
  t.started(2, {100, 0});
  EXPECT_EQ(t.ended(1, {0, 0}), "pressed 100,0 #3");
  EXPECT_EQ(t.state.primary(), 2u);
  EXPECT_EQ(t.moved(2, {101, 0}), "moved 101,0 #3");

  Touches many;
  for (std::uint32_t id = 0; id < 5; ++id) many.started(id, {float(id), 0});
  EXPECT_EQ(many.started(5, {9, 9}), "");
  EXPECT_EQ(many.state.point_count(), 5u);
  EXPECT_EQ(many.moved(5, {1, 1}), "");
}

}  // namespace
}  // namespace i_tarno_core::input
