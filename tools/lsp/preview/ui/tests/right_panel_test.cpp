// How the right-hand column shares its height among the properties, the
// outline and the simulation data, headless: every set of shown panels, the
// splitters' drags and their limits, and windows too short for the panels.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/preview/ui/tests/live_window.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::HighlightedRect;

// The sizes all expected bands are worked out from. One splitter takes 3 from the column's height
// and two take 6; the panels share the rest, and a drag leaves each neighbour at least 84.
constexpr float kPanelWindowWidth = 1280, kPanelWindowHeight = 800;
constexpr float kSplitter = 3, kSmallest = 84;

// A band of the column: its top from the column's top, and its height.
struct Band {
  // Equality is exact. Tests whose expected value could differ by rounding compare single numbers
  // with EXPECT_FLOAT_EQ or EXPECT_NEAR instead.
  float y = 0, height = 0;
  friend bool operator==(const Band&, const Band&) = default;
};
// GoogleTest finds this through the namespace of Band and prints the numbers in a failed
// comparison instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Band& band) {
  return out << "{" << band.y << ", " << band.height << "}";
}
// Absent: no element.
constexpr Band kAbsent{-1, -1};

// The whole window with a chosen set of panels. The constructor advances after setting the flags,
// so the bands can be read at once; a test that changes a flag later has to advance itself.
struct Column : testing::LiveWindow {
  Column(bool properties, bool outline, bool data, float height = kPanelWindowHeight)
      : LiveWindow(kPanelWindowWidth, height) {
    ui.set_show_properties(properties);
    ui.set_show_outline(outline);
    ui.set_show_simulation_data(data);
    advance();
  }
  HighlightedRect column() const { return rect("right-panel := "); }
  // Checks that the element exists before asking for its rectangle, and subtracts the column's top
  // so that the results do not depend on what lies above it. The marker is a piece of the UI
  // markup, so an edit to that text must be repeated here.
  Band band(std::string_view marker) const {
    if (!exists(marker)) return kAbsent;
    HighlightedRect r = rect(marker);
    return {r.y - column().y, r.height};
  }
  Band properties() const { return band("if root.show-properties: "); }
  Band upper_splitter() const { return band("right-panel.panel-count > 1: "); }
  Band outline() const { return band("if root.show-outline: "); }
  // Present only between the outline and the simulation data. With properties and simulation data
  // alone, the upper splitter parts the two.
  Band lower_splitter() const { return band("root.show-simulation-data && root.show-outline: "); }
  Band data() const { return band("if root.show-simulation-data: "); }
  // From top to bottom, with kAbsent holding the place of a hidden element, so the vector has five
  // entries for each set of panels.
  std::vector<Band> bands() const { return {properties(), upper_splitter(), outline(), lower_splitter(), data()}; }

  // Drags a splitter by `dy` from its middle.
  void drag(Band splitter, float dy) {
    // The splitter is 3 high, so one below its top is its middle row, and 140 is about half of the
    // column's width of 282. The band must be a present one, read after the last layout change, or
    // the press misses.
    press({column().x + 140, column().y + splitter.y + 1});
    move_by(dy);
    release();
  }
};

struct LayoutCase {
  const char* name;
  bool properties, outline, data;
  // The bands from the column's height H, in the order of `Column::bands`.
  std::function<std::vector<Band>(float)> bands;
};

class RightPanelLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(RightPanelLayout, EachShownPanelHasItsBand) {
  const LayoutCase& c = GetParam();
  on_fresh_thread([&] {
    Column live(c.properties, c.outline, c.data);
    const float h = live.column().height;
    // Tall enough for the formulas of the cases. With all three panels at h = 400, a is 394 and
    // the simulation data gets 197 - 84 = 113, still above its least height.
    ASSERT_GT(h, 400);
    EXPECT_EQ(live.column().width, 282);
    EXPECT_EQ(live.column().x + 282, kPanelWindowWidth);
    EXPECT_EQ(live.bands(), c.bands(h));
  });
}

INSTANTIATE_TEST_SUITE_P(
    Panels, RightPanelLayout,
    ::testing::Values(
        LayoutCase{"Properties", true, false, false,
                   [](float h) { return std::vector<Band>{{0, h}, kAbsent, kAbsent, kAbsent, kAbsent}; }},
        LayoutCase{"Outline", false, true, false,
                   [](float h) { return std::vector<Band>{kAbsent, kAbsent, {0, h}, kAbsent, kAbsent}; }},
        LayoutCase{"SimulationData", false, false, true,
                   [](float h) { return std::vector<Band>{kAbsent, kAbsent, kAbsent, kAbsent, {0, h}}; }},
        LayoutCase{"PropertiesAndOutline", true, true, false,
                   [](float h) {
                     // For h = 603, half is 300: the properties take 0 to 300, the splitter 300 to
                     // 303 and the outline 303 to 603.
                     const float half = (h - kSplitter) / 2;
                     return std::vector<Band>{{0, half}, {half, kSplitter}, {half + kSplitter, half}, kAbsent, kAbsent};
                   }},
        LayoutCase{"PropertiesAndSimulationData", true, false, true,
                   [](float h) {
                     const float half = (h - kSplitter) / 2;
                     return std::vector<Band>{{0, half}, {half, kSplitter}, kAbsent, kAbsent, {h - half, half}};
                   }},
        LayoutCase{"OutlineAndSimulationData", false, true, true,
                   [](float h) {
                     const float half = (h - kSplitter) / 2;
                     return std::vector<Band>{kAbsent, kAbsent, {0, half}, {half, kSplitter}, {h - half, half}};
                   }},
        // Both asking for half, the simulation data leaves the outline its least.
        LayoutCase{"All", true, true, true,
                   [](float h) {
                     // For h = 606, a is 600 and data 300 - 84 = 216. The properties end at 300,
                     // the outline runs from 303 to 387, the lower splitter starts at 606 - 3 -
                     // 216 = 387 and the simulation data fills 390 to 606, so the bands meet
                     // without a gap.
                     const float a = h - 2 * kSplitter;
                     const float data = a / 2 - kSmallest;
                     return std::vector<Band>{{0, a / 2},
                                              {a / 2, kSplitter},
                                              {a / 2 + kSplitter, kSmallest},
                                              {h - kSplitter - data, kSplitter},
                                              {h - data, data}};
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(RightPanel, TheUpperSplitterStopsShortOfEitherEnd) {
  on_fresh_thread([] {
    Column live(true, true, false);
    const float a = live.column().height - kSplitter;
    // Farther than the column is high, so the result is the limit and not the pointer's position.
    // The drag by 4000 below does the same at the other end.
    live.drag(live.upper_splitter(), -2000);
    EXPECT_EQ(live.properties().height, kSmallest);
    EXPECT_EQ(live.outline().height, a - kSmallest);
    live.drag(live.upper_splitter(), 4000);
    EXPECT_EQ(live.properties().height, a - kSmallest);
    EXPECT_EQ(live.outline(), (Band{a - kSmallest + kSplitter, kSmallest}));
    // A drag in between moves the splitter with the pointer.
    live.drag(live.upper_splitter(), -100);
    // The splitter starts from the limit a - 84 left by the previous drag, so it follows the
    // pointer at once.
    EXPECT_FLOAT_EQ(live.upper_splitter().y, a - kSmallest - 100);
  });
}

TEST(RightPanel, TheLowerSplitterIsMeasuredFromTheBottom) {
  on_fresh_thread([] {
    Column live(false, true, true);
    const float h = live.column().height, a = h - kSplitter;
    live.drag(live.lower_splitter(), -100);
    // Both panels start with a / 2. For a = 600, dragging up by 100 moves the splitter from 300 to
    // 200 and grows the simulation data from 300 to 400, while its lower edge stays at the
    // column's end.
    EXPECT_FLOAT_EQ(live.lower_splitter().y, a / 2 - 100);
    EXPECT_FLOAT_EQ(live.data().height, a / 2 + 100);
    EXPECT_FLOAT_EQ(live.data().y + live.data().height, h);
    live.drag(live.lower_splitter(), -2000);
    EXPECT_EQ(live.outline(), (Band{0, kSmallest}));
    EXPECT_FLOAT_EQ(live.data().height, a - kSmallest);
    live.drag(live.lower_splitter(), 4000);
    EXPECT_FLOAT_EQ(live.data().height, kSmallest);
  });
}

TEST(RightPanel, SharesScaleWithTheWindowAndStartAgainWithTheColumn) {
  on_fresh_thread([] {
    Column live(true, true, false);
    const float a = live.column().height - kSplitter;
    // Moves the share from a half to a quarter. The quarter has to stay above 84 after the window
    // shrinks as well, or the limit would hide the share.
    live.drag(live.upper_splitter(), -a / 4);
    EXPECT_FLOAT_EQ(live.properties().height, a / 4);
    live.resize(kPanelWindowWidth, kPanelWindowHeight - 200);
    const float smaller = live.column().height - kSplitter;
    EXPECT_LT(smaller, a);
    // The request is kept as a fraction, not as a height: 150 of 600 becomes 100 of 400.
    EXPECT_FLOAT_EQ(live.properties().height, smaller / 4);
    // Another panel shown keeps the request.
    live.ui.set_show_simulation_data(true);
    live.advance();
    // The third panel brings a second splitter, so the quarter is now taken of a height smaller by
    // 3.
    EXPECT_FLOAT_EQ(live.properties().height, (live.column().height - 2 * kSplitter) / 4);
    // With every panel hidden the column goes, and comes back asking for half.
    live.ui.set_show_properties(false);
    live.ui.set_show_outline(false);
    live.ui.set_show_simulation_data(false);
    live.advance();
    EXPECT_EQ(live.band("right-panel := "), kAbsent);
    live.ui.set_show_properties(true);
    live.ui.set_show_outline(true);
    live.advance();
    // A half and not the earlier quarter, so the dragged share went away with the column.
    EXPECT_FLOAT_EQ(live.properties().height, (live.column().height - kSplitter) / 2);
  });
}

// A column shorter than the panels' least heights: the upper bounds win and
// no band turns negative.
TEST(RightPanel, AShortColumnGivesNoNegativeBand) {
  for (float window_height : {330.f, 250.f, 160.f}) {
    on_fresh_thread([&] {
      Column live(true, true, true, window_height);
      const float h = live.column().height, a = h - 2 * kSplitter;
      SCOPED_TRACE(h);
      // Below 3 * 84 = 252 the three least heights cannot all fit, which is the condition this
      // test is about.
      ASSERT_LT(a, 3 * kSmallest);
      for (const Band& band : live.bands()) EXPECT_TRUE(band == kAbsent || band.height >= 0) << band;
      // A panel given no height has no rectangle to show.
      auto height = [](Band band) { return band == kAbsent ? 0.f : band.height; };
      // Worked out in shares of a. For a = 200, least is 0.42: the properties get min(0.16, 0.5) =
      // 0.16, the simulation data min(0.42, 0.5) = 0.42 and the outline the remaining 0.42, so 32,
      // 84 and 84. For a = 100 the first bound is -0.68, which the outer max turns into 0; the
      // simulation data then gets 16 and the outline 84.
      const float least = kSmallest / a;
      const float properties = std::max(0.f, std::min(1 - 2 * least, std::max(0.5f, least)));
      const float data = std::max(0.f, std::min(1 - properties - least, std::max(0.5f, least)));
      EXPECT_NEAR(height(live.properties()), a * properties, 0.01);
      EXPECT_NEAR(height(live.data()), a * data, 0.01);
      EXPECT_NEAR(height(live.outline()), a * (1 - properties - data), 0.01);
      // A drag on a splitter there turns no band negative either.
      live.drag(live.lower_splitter(), -50);
      for (const Band& band : live.bands()) EXPECT_TRUE(band == kAbsent || band.height >= 0) << band;
    });
  }
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
