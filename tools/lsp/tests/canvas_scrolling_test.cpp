// The canvas of a design many times taller than the window, as a hand scrolls it, end
// to end: the real executable over pipes as an editor runs it, its preview window on a
// private X server turned with the wheel through XTest, the design's rows found on the
// screen by their colour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "lsp_client.h"
#include "preview_road.h"

namespace tarno_lsp::canvas_scrolling {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using tarno_testing::event_limit;
using testing::Area;
using testing::LspClient;
using testing::Rgb;
using testing::Screen;

const fs::path project = TARNO_CANVAS_SCROLLING_PROJECT;

// The strip of row 40, as main.tarno writes it, and the canvas's checker around the design.
constexpr Rgb marked{0xc8, 0x32, 0x32};
constexpr Rgb canvas_colour{0xfa, 0xfa, 0xfa};
constexpr Rgb checker_colour{0xf0, 0xf0, 0xf0};
// One notch of the wheel, as the window library reports it: a line, 60 logical pixels.
constexpr int notch = 60;

std::string described(const Area& area) {
  return std::to_string(area.width) + "x" + std::to_string(area.height) + " at " + std::to_string(area.x) + ", " +
         std::to_string(area.y);
}

class CanvasScrolling : public testing::DesignRoadTest {
 public:
  CanvasScrolling() : DesignRoadTest(project, "main.tarno", "Tall") {}

 protected:
  // The editor's session with the design in the preview; false when it did not come.
  bool open_the_design() { return show_the_session_design(); }

  // `count` notches of the wheel over the canvas beside the design, one after another
  // as a quick hand turns it: towards the design's end, or back with `up`.
  void turn_wheel(int count, bool up = false) const {
    server_->move_pointer(window_, design_.x - 40, design_.y + 300);
    const unsigned button = up ? 4 : 5;
    for (int i = 0; i < count; ++i) {
      server_->press(button);
      server_->release(button);
    }
  }

  // The red strip where it is drawn, none while it is not on the screen.
  std::optional<Area> strip() const {
    const Screen screen = server_->screenshot(window_);
    return screen.rgba.empty() ? std::nullopt : testing::bounds_of(screen, marked);
  }

  // The strip once the canvas has come to rest where `done` holds: the same in three
  // pictures in a row, 50 ms apart (a notch's scroll takes 180 ms, a smooth scroll to
  // the focus longer). None, or where it rests then, when it did not in time.
  std::optional<Area> strip_at_rest(const std::function<bool(const std::optional<Area>&)>& done) const {
    std::optional<Area> now, before, before_last;
    bool first = true;
    testing::wait_for(
        [&] {
          before_last = std::exchange(before, now);
          now = strip();
          const bool rests = !first && now == before && before == before_last;
          first = false;
          return rests && done(now);
        },
        event_limit, milliseconds(50));
    return now;
  }

  // The bottom of the canvas's view in the window: where the checker down its left edge
  // ends (above the console).
  int canvas_bottom() const {
    const Screen screen = server_->screenshot(window_);
    int y = design_.y;
    while (y < screen.height &&
           (testing::has_color(screen, 2, y, canvas_colour) || testing::has_color(screen, 2, y, checker_colour)))
      ++y;
    return y;
  }

  // The bottom of the design in the window: where its background ends down its left
  // edge (its padding), from the top of the view.
  int design_bottom() const {
    const Screen screen = server_->screenshot(window_);
    int y = design_.y;
    while (y < screen.height && testing::is_background(screen, design_.x + 2, y)) ++y;
    return y;
  }

  // The design's text with its first `from` replaced by `to`.
  std::string with(std::string text, const std::string& from, const std::string& to) const {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }


  // The design's area when it was first shown.
};

// Each notch of the wheel scrolls the canvas by the 60 px the window library reports for
// it, also when a quick hand turns three in a row: each one goes on from where the one
// before would have stopped.
TEST_F(CanvasScrolling, EachNotchOfTheWheelScrollsTheCanvasSixtyPixels) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  EXPECT_FALSE(strip()) << "row 40 is shown before any scrolling";
  turn_wheel(30);
  const std::optional<Area> scrolled = strip_at_rest([](const auto& shown) { return shown.has_value(); });
  ASSERT_TRUE(scrolled) << "30 notches did not bring row 40 into view";

  turn_wheel(1);
  const std::optional<Area> one = strip_at_rest([&](const auto& shown) { return shown && shown->y != scrolled->y; });
  ASSERT_TRUE(one) << "row 40 went out of view with one notch";
  EXPECT_EQ(scrolled->y - one->y, notch) << "one notch";

  turn_wheel(3, true);
  const std::optional<Area> three = strip_at_rest([&](const auto& shown) { return shown && shown->y != one->y; });
  ASSERT_TRUE(three) << "row 40 went out of view with three notches back";
  EXPECT_EQ(three->y - one->y, 3 * notch) << "three quick notches back";
}

// An edit in the editor that rebuilds the design (not of a literal alone) leaves the
// canvas where the user scrolled it, although the new design takes the keyboard focus
// for its first button, at the top; an edit that makes the design shorter than the
// view's place leaves the canvas at the new design's end.
TEST_F(CanvasScrolling, AnEditThatRebuildsTheDesignKeepsTheCanvasWhereItWasScrolled) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  turn_wheel(30);
  const std::optional<Area> scrolled = strip_at_rest([](const auto& shown) { return shown.has_value(); });
  ASSERT_TRUE(scrolled) << "30 notches did not bring row 40 into view";

  // Row 41 is marked too: its strip continues row 40's, once the new design is in.
  const std::string both = with(main_text, "row == 40 ?", "row == 40 || row == 41 ?");
  change_main_text(*client_, both, 2);
  const std::optional<Area> rebuilt = strip_at_rest(
      [&](const auto& shown) { return !shown || shown->height > scrolled->height + scrolled->height / 2; });
  ASSERT_TRUE(rebuilt) << "the canvas left the marked rows after the edit";
  EXPECT_EQ(rebuilt->y, scrolled->y) << "the canvas moved: row 40 was " << described(*scrolled) << ", is "
                                     << described(*rebuilt);
  EXPECT_GT(rebuilt->height, scrolled->height + scrolled->height / 2) << "row 41 is not marked";

  // 41 rows in a design of at most 2,600 px: the canvas's place 30 notches down lies
  // below the end of the new one, which then ends the view, with its margin below.
  const std::string shorter = with(with(both, "for row in 120:", "for row in 41:"), "background: #f7f7f9;",
                                   "background: #f7f7f9; max-height: 2600px;");
  change_main_text(*client_, shorter, 3);
  const std::optional<Area> clamped =
      strip_at_rest([&](const auto& shown) { return !shown || shown->height < rebuilt->height; });
  ASSERT_TRUE(clamped) << "the canvas left the design's end after the edit that shortened it";
  const int design_end = design_bottom(), view_end = canvas_bottom();
  EXPECT_NEAR(view_end - design_end, 15, 1)
      << "the design does not end the view: it ends at " << design_end << ", the view at " << view_end;
}

// A click in design mode on the scrolled design selects the element there and leaves the
// canvas where the user scrolled it, although the click hands the design the keyboard.
TEST_F(CanvasScrolling, AClickInDesignModeKeepsTheCanvasWhereItWasScrolled) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  ASSERT_TRUE(switch_design_mode_on(window_)) << "design mode did not come on";
  turn_wheel(30);
  const std::optional<Area> scrolled = strip_at_rest([](const auto& shown) { return shown.has_value(); });
  ASSERT_TRUE(scrolled) << "30 notches did not bring row 40 into view";

  server_->click(window_, scrolled->centre_x(), scrolled->centre_y());
  ASSERT_TRUE(receive_shown_document(*client_, event_limit)) << "the click selected nothing";
  // The strip's frame is drawn over its edge once it is selected.
  const auto framed = [&] {
    const Screen screen = server_->screenshot(window_);
    return !screen.rgba.empty() && testing::bounds_of(screen, testing::picked_frame_color).has_value();
  };
  const std::optional<Area> clicked = strip_at_rest([&](const auto& shown) { return !shown || framed(); });
  ASSERT_TRUE(clicked) << "the canvas left row 40 after the click";
  EXPECT_TRUE(framed()) << "the strip is not framed";
  EXPECT_NEAR(clicked->y, scrolled->y, 1) << "the canvas moved: row 40 was " << described(*scrolled) << ", is "
                                          << described(*clicked);
}

// A window made smaller, and larger again, leaves the canvas where the user scrolled
// it, although the resize brings the keyboard's item (the design's first button) into
// view.
TEST_F(CanvasScrolling, AResizedWindowKeepsTheCanvasWhereItWasScrolled) {
  ASSERT_TRUE(open_the_design()) << "the design is not on the screen";
  turn_wheel(30);
  const std::optional<Area> scrolled = strip_at_rest([](const auto& shown) { return shown.has_value(); });
  ASSERT_TRUE(scrolled) << "30 notches did not bring row 40 into view";
  const Screen before = server_->screenshot(window_);
  for (const int height : {scrolled->bottom() + 100, before.height}) {
    SCOPED_TRACE(height);
    XResizeWindow(server_->display(), window_, before.width, height);
    XSync(server_->display(), False);
    const std::optional<Area> resized =
        strip_at_rest([&](const auto&) { return server_->screenshot(window_).height == height; });
    ASSERT_TRUE(resized) << "the canvas left row 40";
    EXPECT_EQ(resized->y, scrolled->y) << "the canvas moved: row 40 was " << described(*scrolled) << ", is "
                                       << described(*resized);
  }
}

}  // namespace
}  // namespace tarno_lsp::canvas_scrolling
