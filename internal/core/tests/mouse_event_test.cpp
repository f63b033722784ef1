/*
 * Checks how mouse events change coordinates and how ClickState turns a row of presses into click
 * counts. The event tests build events with the factory functions of MouseEvent and compare
 * positions after a transform or a translation. The click tests install a test platform on a fresh
 * thread, set its clock by hand and read the count from what check_repeat returns. One ClickState
 * has to see the presses in order, since a count depends on the presses before it.
 */
#include "core/input/mouse_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/input/click_state.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::input {
namespace {

using namespace std::chrono_literals;
using items::PointerEventButton;

TEST(MouseEvent, PositionAndTransform) {
  MouseEvent moved = MouseEvent::moved({10, 20}).with_pointer_id(3);
  moved.samples = {{{1, 1}, 5}, {{2, 3}, 6}};
  // The matrix scales by 2, then shifts by (1, -1), so (10, 20) becomes (2 · 10 + 1, 2 · 20 - 1) =
  // (21, 39). Samples are mapped the same way, while their second value stays.
  moved.transform(AffineTransform{2, 0, 0, 2, 1, -1});
  EXPECT_EQ(moved.position, (LogicalPosition{21, 39}));
  EXPECT_EQ(moved.samples[0].first, (LogicalPosition{3, 1}));
  EXPECT_EQ(moved.samples[1].first, (LogicalPosition{5, 5}));
  EXPECT_EQ(moved.samples[1].second, 6u);
  EXPECT_EQ(moved.pointer_id, 3u);

  MouseEvent exit = MouseEvent::exit();
  EXPECT_EQ(exit.event_position(), std::nullopt);
  exit.translate({5, 5});
  EXPECT_EQ(exit.position, (LogicalPosition{}));

  MouseEvent wheel = MouseEvent::wheel({4, 4}, 1, 2, GesturePhase::cancelled);
  // Translation subtracts the offset: (4 - 1, 4 - 2) = (3, 2).
  wheel.translate({1, 2});
  EXPECT_EQ(wheel.event_position(), (LogicalPosition{3, 2}));
}

TEST(ClickState, CountsPressesOfOneSeries) {
  struct Press {
    std::chrono::milliseconds at;
    LogicalPosition position;
    PointerEventButton button;
  };
  struct Case {
    const char* title;
    std::vector<Press> presses;
    std::vector<int> counts;
  };
  const auto left = PointerEventButton::left;
  const Case cases[] = {
      {"499 ms and 9 px apart", {{0ms, {0, 0}, left}, {499ms, {9, 0}, left}}, {0, 1}},
      {"10 px apart", {{0ms, {0, 0}, left}, {100ms, {10, 0}, left}}, {0, 0}},
      {"diagonal under 10 px", {{0ms, {0, 0}, left}, {100ms, {7, 7}, left}}, {0, 1}},
      {"500 ms apart", {{0ms, {0, 0}, left}, {500ms, {0, 0}, left}}, {0, 0}},
      {"another button", {{0ms, {0, 0}, left}, {100ms, {0, 0}, PointerEventButton::right}}, {0, 0}},
      {"triple click", {{0ms, {0, 0}, left}, {400ms, {0, 0}, left}, {800ms, {0, 0}, left}}, {0, 1, 2}},
      // Distances count from the series' first press, times from the last one.
      {"drifting away", {{0ms, {0, 0}, left}, {100ms, {6, 0}, left}, {200ms, {12, 0}, left}}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    testing::on_fresh_thread([&c] {
      auto state = testing::TestPlatform::install(false);
      ASSERT_TRUE(state);
      ClickState clicks;
      std::vector<int> counts;
      for (const Press& p : c.presses) {
        state->now = p.at;
        const context::TarnoContext& context = *context::current_context();
        counts.push_back(clicks.check_repeat(MouseEvent::pressed(p.position, p.button), context).click_count);
        // A release reports the count of its press without advancing the series; otherwise the
        // third press of the triple click would not read 2.
        EXPECT_EQ(clicks.check_repeat(MouseEvent::released(p.position, p.button), context).click_count, counts.back());
      }
      EXPECT_EQ(counts, c.counts);
    });
  }
}

TEST(ClickState, FollowsThePlatformsClickInterval) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    state->click_interval = 200ms;
    ClickState clicks;
    const context::TarnoContext& context = *context::current_context();
    clicks.check_repeat(MouseEvent::pressed({}, PointerEventButton::left), context);
    state->now = 250ms;
    // 250 ms exceed the interval of 200 ms and start a new series; the next press comes 50 ms
    // later and counts as its first repeat.
    EXPECT_EQ(clicks.check_repeat(MouseEvent::pressed({}, PointerEventButton::left), context).click_count, 0);
    state->now = 300ms;
    EXPECT_EQ(clicks.check_repeat(MouseEvent::pressed({}, PointerEventButton::left), context).click_count, 1);
    clicks.reset();
    EXPECT_EQ(clicks.check_repeat(MouseEvent::pressed({}, PointerEventButton::left), context).click_count, 0);
  });
}

}  // namespace
}  // namespace i_tarno_core::input
