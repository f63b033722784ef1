// A list in the preview's design as a hand scrolls it with the wheel under a pointer that
// stays put, end to end: the real executable over pipes as an editor runs it, its preview
// window on a private X server turned through XTest, the hovered row found on the screen
// by its colour.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp::list_hover {
namespace {

using std::chrono::milliseconds;
using tarno_testing::event_limit;
using testing::Area;
using testing::Rgb;
using testing::Screen;

// The row under the pointer, and the mark in row 5, as main.tarno draws them.
constexpr Rgb hovered{0xc8, 0x32, 0x32};
constexpr Rgb marked{0x32, 0x32, 0xc8};

class ListHover : public testing::DesignRoadTest {
 public:
  ListHover() : DesignRoadTest(TARNO_LIST_HOVER_PROJECT, "main.tarno", "Rows") {}

 protected:
  // The red row where it is drawn, none while no row is.
  std::optional<Area> red_row() const { return row_of(hovered); }
  std::optional<Area> row_of(Rgb colour) const {
    const Screen screen = server_->screenshot(window_);
    return screen.rgba.empty() ? std::nullopt : testing::bounds_of(screen, colour);
  }

  // The red row once the list has come to rest where `done` holds: the same in three
  // pictures in a row, 50 ms apart (a notch's scroll takes 180 ms).
  std::optional<Area> red_row_at_rest(const std::function<bool(const std::optional<Area>&)>& done) const {
    std::optional<Area> now, before, before_last;
    bool first = true;
    testing::wait_for(
        [&] {
          before_last = std::exchange(before, now);
          now = red_row();
          const bool rests = !first && now == before && before == before_last;
          first = false;
          return rests && done(now);
        },
        event_limit, milliseconds(50));
    return now;
  }
};

bool holds(const std::optional<Area>& area, int y) { return area && area->y <= y && y < area->bottom(); }

// The wheel scrolls the list by two rows under the still pointer: the row now under it is
// the hovered one, not the row that scrolled away from it.
TEST_F(ListHover, AfterAWheelNotchTheRowUnderTheStillPointerIsHovered) {
  ASSERT_TRUE(show_the_session_design()) << "the design is not on the screen";
  const int x = design_.x + 60, y = design_.y + 75;
  server_->move_pointer(window_, x, y);
  const std::optional<Area> before = red_row_at_rest([&](const auto& shown) { return holds(shown, y); });
  ASSERT_TRUE(holds(before, y)) << "the row under the pointer is not hovered before the scroll";
  const std::optional<Area> row_5 = row_of(marked);
  ASSERT_TRUE(row_5) << "row 5 is not on the screen";

  server_->press(5);
  server_->release(5);
  const std::optional<Area> after = red_row_at_rest([&](const auto& shown) { return holds(shown, y); });
  ASSERT_TRUE(after) << "no row is hovered after the scroll";
  EXPECT_TRUE(holds(after, y)) << "the hovered row is at " << after->y << " to " << after->bottom()
                               << ", the pointer at " << y;
  const std::optional<Area> row_5_after = row_of(marked);
  ASSERT_TRUE(row_5_after) << "row 5 left the screen";
  EXPECT_EQ(row_5->y - row_5_after->y, 60) << "one notch scrolls the list by two rows";
}

}  // namespace
}  // namespace tarno_lsp::list_hover
