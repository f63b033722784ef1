// The console's size and open state under the pointer, headless: drags on the
// bar's top edge, the chevron, and the animations they start, read off the
// panel's place in the window.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/preview/ui/tests/live_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;

constexpr float kConsoleWindowWidth = 1000, kConsoleWindowHeight = 800;
// The panel's height with the bar alone, and with toolbar and bar above the list.
constexpr float kBar = 28, kOpenFrame = 56;

struct LiveConsole : testing::LiveWindow {
  LiveConsole() : LiveWindow(kConsoleWindowWidth, kConsoleWindowHeight) {}

  tarno_interpreter::HighlightedRect panel() const { return rect("console := "); }
  float panel_height() const { return panel().height; }
  // The list's height: what the user's drags set, as far as the window lets it show.
  float list_height() const { return panel_height() - kOpenFrame; }
  float bar_top() const { return panel().y; }

  // A press on the bar's top edge, moves by `steps` pixels each (negative is
  // up), and unless held, the release.
  void drag(std::vector<float> steps, bool hold = false) {
    press({kConsoleWindowWidth / 2, bar_top() + 2});
    for (float step : steps) move_by(step);
    if (!hold) release();
  }
  void click_chevron() { click({kConsoleWindowWidth - 18, bar_top() + 14}); }
};

TEST(ConsoleSizing, AShortDragUpOpensTheClosedConsoleAndSnapsItOpen) {
  on_fresh_thread([] {
    LiveConsole live;
    EXPECT_FALSE(live.ui.show_console());
    EXPECT_EQ(live.panel_height(), kBar);
    EXPECT_EQ(live.bar_top(), kConsoleWindowHeight - kBar - 1);
    // Up by 3px: open, but never below 30px.
    live.drag({-3}, true);
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_EQ(live.list_height(), 30);
    // The release snaps to the height the console opens to, animated.
    live.release();
    live.advance(100);
    EXPECT_GT(live.list_height(), 30);
    EXPECT_LT(live.list_height(), 300);
    live.settle();
    EXPECT_EQ(live.list_height(), 300);
    EXPECT_EQ(live.bar_top(), kConsoleWindowHeight - kOpenFrame - 300 - 1);
  });
}

struct ConsoleDragCase {
  const char* name;
  std::vector<float> steps;  // pointer moves from the open console's default 120px
  bool open;                 // after the release, once every animation arrived
  float list_height;         // if open
  float reopened_height;     // of the list after a close and an open by the chevron
};

class ConsoleDrag : public ::testing::TestWithParam<ConsoleDragCase> {};

TEST_P(ConsoleDrag, TheReleaseDecidesTheSize) {
  const ConsoleDragCase& c = GetParam();
  on_fresh_thread([&] {
    LiveConsole live;
    live.ui.set_show_console(true);
    live.advance();
    ASSERT_EQ(live.list_height(), 120);
    live.drag(c.steps);
    live.settle();
    EXPECT_EQ(live.ui.show_console(), c.open);
    if (c.open) {
      EXPECT_EQ(live.list_height(), c.list_height);
    }
    if (live.ui.show_console()) {
      live.click_chevron();
      live.settle();
      EXPECT_FALSE(live.ui.show_console());
    }
    live.click_chevron();
    live.settle();
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_EQ(live.list_height(), c.reopened_height);
  });
}

// The body below the menu bar is the window less the bar's height; the list
// stops 200px short of it.
INSTANTIATE_TEST_SUITE_P(Drags, ConsoleDrag,
                         ::testing::Values(ConsoleDragCase{"DownToFivePixelsCloses", {40, 75}, false, 0, 300},
                                           ConsoleDragCase{"DownToSixPixelsStaysSmall", {40, 74}, true, 6, 300},
                                           ConsoleDragCase{"DownToThirtyPixelsStaysSmall", {90}, true, 30, 300},
                                           ConsoleDragCase{"UpIsRemembered", {-30, -50}, true, 200, 200},
                                           ConsoleDragCase{"FiftyPixelsIsNotRemembered", {70}, true, 50, 300},
                                           ConsoleDragCase{"UpAndBackToNothingSnapsOpen", {-20, 200}, true, 300, 300}),
                         [](const ::testing::TestParamInfo<ConsoleDragCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ConsoleSizing, TheConsoleNeverGrowsIntoTheTopOfTheBody) {
  on_fresh_thread([] {
    LiveConsole live;
    live.ui.set_show_console(true);
    live.advance();
    live.drag({-300, -300, -300});
    live.settle();
    const float highest = live.list_height();
    EXPECT_LT(highest, kConsoleWindowHeight - 200);
    EXPECT_GT(highest, kConsoleWindowHeight - 260);
    // The window shorter: the list follows its bound.
    live.resize(kConsoleWindowWidth, 600);
    EXPECT_EQ(live.list_height(), highest - 200);
  });
}

TEST(ConsoleSizing, ADragThatStartsDownClosesTheConsoleAsItArrives) {
  on_fresh_thread([] {
    LiveConsole live;
    live.ui.set_show_console(true);
    live.advance();
    live.drag({100, 100}, true);
    EXPECT_FALSE(live.ui.show_console());
    EXPECT_EQ(live.panel_height(), kBar);
    live.release();
    live.settle();
    EXPECT_FALSE(live.ui.show_console());
  });
}

TEST(ConsoleSizing, TheChevronAnimatesOnlyOnceUsed) {
  on_fresh_thread([] {
    LiveConsole live;
    // The first opening jumps to the height the console opens to.
    live.click_chevron();
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_EQ(live.list_height(), 300);
    // Closing slides the list away under the bar, then closes.
    live.click_chevron();
    live.advance(100);
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_LT(live.list_height(), 300);
    live.settle();
    EXPECT_FALSE(live.ui.show_console());
    EXPECT_EQ(live.panel_height(), kBar);
    // Now the opening slides too.
    live.click_chevron();
    live.advance(100);
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_LT(live.list_height(), 300);
    EXPECT_GT(live.list_height(), 0);
    live.settle();
    EXPECT_EQ(live.list_height(), 300);
  });
}

TEST(ConsoleSizing, OpeningFromElsewhereKeepsTheHeight) {
  on_fresh_thread([] {
    LiveConsole live;
    live.click_chevron();
    live.click_chevron();
    live.settle();
    ASSERT_FALSE(live.ui.show_console());
    // The View menu's way: the flag alone, the bar in its open look.
    live.ui.set_show_console(true);
    live.advance();
    EXPECT_EQ(live.panel_height(), kBar);
    // A drag up brings the list back.
    live.drag({-40});
    live.settle();
    EXPECT_TRUE(live.ui.show_console());
    EXPECT_EQ(live.list_height(), 300);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
