/*
 * Checks the arithmetic that keeps a popup inside its bound, and the rule that decides whether a
 * click closes it. Both are plain functions called with values, so the tests need no window and
 * run from tables of cases. The edge rule of rect_contains is checked at the end.
 */
#include "core/window/popup_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace i_tarno_core::window {
namespace {

TEST(PopupPlacement, PlacesInsideTheBound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* title;
    LogicalRect popup;
    std::optional<LogicalRect> bound;
    LogicalRect expected;
  };
  const LogicalRect window{0, 0, 200, 100};
  // Size is settled before position. A popup 300 wide is first cut to the window's 200 and then
  // has room at x = 0 alone. One of width 50 at x = 180 would end at 230, so it moves back to 200
  // - 50 = 150.
  const Case cases[] = {
      {"fits", {10, 10, 50, 50}, window, {10, 10, 50, 50}},
      {"touches the edge and is not moved", {150, 50, 50, 50}, window, {150, 50, 50, 50}},
      {"wider than the window", {30, 10, 300, 20}, window, {0, 10, 200, 20}},
      {"past the right edge", {180, 10, 50, 20}, window, {150, 10, 50, 20}},
      {"above the top", {10, -30, 50, 20}, window, {10, 0, 50, 20}},
      {"no bound", {-30, -30, 50, 20}, std::nullopt, {-30, -30, 50, 20}},
      {"empty popup", {500, 500, 0, 20}, window, {500, 500, 0, 20}},
      // An unknown window size moves and shrinks nothing.
      {"bound without a size", {300, 10, 50, 20}, LogicalRect{0, 0, nan, nan}, {300, 10, 50, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LogicalRect placed = place_popup(c.popup, c.bound);
    EXPECT_EQ(placed.x, c.expected.x);
    EXPECT_EQ(placed.y, c.expected.y);
    EXPECT_EQ(placed.width, c.expected.width);
    EXPECT_EQ(placed.height, c.expected.height);
  }
}

TEST(PopupPlacement, ClosePolicies) {
  struct Case {
    PopupClosePolicy policy;
    PopupClick click;
    bool closes;
  };
  using P = PopupClosePolicy;
  // The click fields are pressed, inside and had_popup_at_press. The last keeps the release of an
  // opening click from closing the popup that this very click opened.
  const Case cases[] = {
      {P::close_on_click, {true, false, true}, true},   // press outside
      {P::close_on_click, {true, true, true}, false},   // press inside
      {P::close_on_click, {false, true, true}, true},   // release inside, popup open at the press
      {P::close_on_click, {false, true, false}, false},  // release of the press that opened it
      {P::close_on_click, {false, false, true}, false},
      {P::close_on_click_outside, {true, false, true}, true},
      {P::close_on_click_outside, {true, true, true}, false},
      {P::close_on_click_outside, {false, true, true}, false},
      {P::no_auto_close, {true, false, true}, false},
      {P::no_auto_close, {false, true, true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.policy) << " pressed " << c.click.pressed << " inside "
                                      << c.click.inside << " open at press " << c.click.had_popup_at_press);
    EXPECT_EQ(closes_popup(c.policy, c.click), c.closes);
  }
  // Left and top edges belong to the rectangle, right and bottom edges do not. Two rectangles side
  // by side thus share no point, and a click hits one of them.
  EXPECT_TRUE(rect_contains({0, 0, 10, 10}, {0, 0}));
  EXPECT_FALSE(rect_contains({0, 0, 10, 10}, {10, 5}));
  EXPECT_FALSE(rect_contains({0, 0, 10, 10}, {5, 10}));
}

}  // namespace
}  // namespace i_tarno_core::window
