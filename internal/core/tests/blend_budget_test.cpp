#include "core/item_rendering/blend_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/graphics/brush.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::item_rendering {
namespace {

constexpr double all = static_cast<double>(BlendBudget::max_frame_pixels);

// The first drawing that does not fit, and every one after it in the frame, is left out;
// the console hears of it at the first frame that runs out, not at the next ones that run
// out too, and again after a frame that did not or once the window shows new content; a
// drawing taken back (and its running out) is not counted.
TEST(BlendBudget, TheFrameLeavesOutWhatPassesItAndTheConsoleIsToldOnce) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    const std::vector<std::string> told{
        "A frame's translucent drawing covers more than 100000000 pixels: the rest of it is left out"};
    BlendBudget budget;
    budget.start_frame();
    EXPECT_TRUE(budget.take(all - 10));
    EXPECT_TRUE(budget.take(std::nan("")));
    EXPECT_TRUE(budget.take(-5));
    EXPECT_TRUE(budget.take(9.5));
    EXPECT_FALSE(budget.take(1));
    EXPECT_FALSE(budget.take(0));
    EXPECT_TRUE(budget.ran_out());
    EXPECT_EQ(state->debug_lines, told);
    for (int frame = 0; frame < 2; ++frame) {
      budget.start_frame();
      EXPECT_FALSE(budget.take(INFINITY));
    }
    EXPECT_EQ(state->debug_lines, told);
    // The console was cleared for another build of the design.
    debug_log::messages_cleared();
    budget.start_frame();
    EXPECT_FALSE(budget.take(INFINITY));
    EXPECT_EQ(state->debug_lines.size(), 2u);
    budget.start_frame();
    EXPECT_FALSE(budget.take(INFINITY));
    EXPECT_EQ(state->debug_lines.size(), 2u);

    budget.start_frame();
    EXPECT_TRUE(budget.take(all));
    budget.start_frame();
    const BlendBudget::Mark mark = budget.mark();
    EXPECT_TRUE(budget.take(all / 2));
    EXPECT_FALSE(budget.take(all));
    budget.rewind(mark);
    EXPECT_FALSE(budget.ran_out());
    EXPECT_TRUE(budget.take(all));
    EXPECT_EQ(state->debug_lines.size(), 3u);
    // The same frame drawn again from its start, as after a restart: the whole budget, told no more.
    EXPECT_FALSE(budget.take(1));
    budget.restart_frame();
    EXPECT_TRUE(budget.take(all));
    EXPECT_EQ(state->debug_lines.size(), 3u);
  });
}

// The design embedded in the preview's editing UI spends a budget of its own: the window's
// drawing after it (the panels around the design) keeps all of its budget, and the
// embedded drawing after its own budget ran out stays left out.
TEST(BlendBudget, AnEmbeddedComponentSpendsABudgetOfItsOwn) {
  testing::on_fresh_thread([] {
    auto state = testing::TestPlatform::install(false);
    ASSERT_TRUE(state);
    BlendBudget budget;
    budget.start_frame();
    EXPECT_TRUE(budget.take(all / 2));
    budget.enter_embedded();
    EXPECT_TRUE(budget.take(all));
    EXPECT_FALSE(budget.take(1));
    budget.enter_embedded();
    EXPECT_FALSE(budget.take(1));
    budget.leave_embedded();
    budget.leave_embedded();
    EXPECT_TRUE(budget.take(all / 2));
    EXPECT_FALSE(budget.take(1));
    EXPECT_TRUE(budget.ran_out());
    EXPECT_EQ(state->debug_lines.size(), 1u);
    // A leave without its enter is the window's budget still.
    budget.start_frame();
    budget.leave_embedded();
    EXPECT_TRUE(budget.take(all));
    EXPECT_FALSE(budget.take(1));
    budget.enter_embedded();
    EXPECT_TRUE(budget.take(all));
  });
}

// A kept drawing takes again what it took: whole where that fits; not at all where it does
// not, or where it was cut short and the budget is not where it stood then (other pieces
// would be left out); from the same point a cut one is kept and runs the budget out.
TEST(BlendBudget, AKeptDrawingTakesAgainWhatItTookWhenMade) {
  testing::on_fresh_thread([] {
    ASSERT_TRUE(testing::TestPlatform::install(false));
    BlendBudget budget;
    budget.start_frame();
    ASSERT_TRUE(budget.take(all / 4));
    const BlendBudget::Mark before = budget.mark();
    ASSERT_TRUE(budget.take(all / 2));
    const BlendBudget::Taken whole = budget.taken_since(before);
    EXPECT_FALSE(whole.cut);
    EXPECT_FALSE(budget.take(all / 2));
    const BlendBudget::Taken cut = budget.taken_since(before);
    EXPECT_TRUE(cut.cut);

    budget.start_frame();
    ASSERT_TRUE(budget.take(all / 4));
    EXPECT_TRUE(budget.take_again(whole));
    EXPECT_FALSE(budget.take_again(whole));
    EXPECT_EQ(budget.spent(), BlendBudget::max_frame_pixels / 4 * 3);
    EXPECT_TRUE(budget.take(1));

    budget.start_frame();
    EXPECT_FALSE(budget.take_again(cut));
    ASSERT_TRUE(budget.take(all / 4));
    EXPECT_TRUE(budget.take_again(cut));
    EXPECT_FALSE(budget.take(1));
  });
}

// What each kind of piece costs a pixel of what shows of its box: a plain fill one, a
// gradient 5 (linear) or 10 (radial, conic), a rounded clip 4 and a faded group's layer 2
// besides what they hold; a
// rectangle its background, plus its border's ring as far as the clip shows it, 2 a pixel
// square and 4.5 rounded, or a gradient border over the whole box; never less than one.
TEST(BlendBudget, APieceIsChargedByWhatItsKindCostsAPixel) {
  using Kind = BlendPiece::Kind;
  const graphics::Brush red(graphics::Color{255, 0, 0, 100}), none(graphics::Color{0, 0, 0, 0});
  const std::vector<graphics::GradientStop> stops{{graphics::Color{255, 0, 0, 100}, 0},
                                                  {graphics::Color{0, 0, 255, 100}, 1}};
  const graphics::Brush linear(graphics::LinearGradientBrush::make(90, stops));
  const graphics::Brush radial(graphics::RadialGradientBrush::make(0, stops));
  const graphics::Brush conic(graphics::ConicGradientBrush::make(0, stops));
  const LogicalRect all{-1000, -1000, 3000, 3000};
  const auto rectangle = [&](const graphics::Brush& background, const graphics::Brush& border, float width,
                             float radius) {
    return bordered_rectangle_piece({100, 100}, background, !background.is_fully_transparent(), border,
                                    !border.is_fully_transparent(), width, {radius, 0, 0, 0});
  };
  struct Case {
    const char* name;
    BlendPiece piece;
    LogicalRect clip;
    double cost;
  };
  const std::vector<Case> cases{
      {"a plain fill", BlendPiece::of(Kind::fill), all, 1},
      {"a linear gradient", BlendPiece::of(Kind::fill, blend_paint(linear, true)), all, 5},
      {"a radial gradient", BlendPiece::of(Kind::fill, blend_paint(radial, true)), all, 10},
      {"a conic gradient", BlendPiece::of(Kind::fill, blend_paint(conic, true)), all, 10},
      {"a shadow", BlendPiece::of(Kind::shadow), all, 1.5},
      {"an image", BlendPiece::of(Kind::image), all, 1},
      {"a rounded clip's outline", BlendPiece::of(Kind::rounded_clip), all, 4},
      {"a faded group's layer", BlendPiece::of(Kind::faded_layer), all, 2},
      {"a path", BlendPiece::of(Kind::path), all, 1},
      {"a path's gradient", BlendPiece::of(Kind::path, blend_paint(radial, true)), all, 10},
      {"a rectangle without border", rectangle(red, none, 20, 0), all, 1},
      // 10,000 pixels, 6,400 inside the border: 1 + 3,600 × 2 / 10,000.
      {"a border 10 px wide", rectangle(red, red, 10, 0), all, 1.72},
      {"a rounded border 10 px wide", rectangle(red, red, 10, 8), all, 1 + 0.36 * 4.5},
      {"a border meeting itself", rectangle(red, red, 80, 0), all, 3},
      {"a border over nothing", rectangle(none, red, 80, 0), all, 2},
      // A thin ring alone costs less than its box, but never less than the box.
      {"a thin border over nothing", rectangle(none, red, 1, 0), all, 1},
      // The renderer found the background opaque: its border alone, 8,400 pixels of ring.
      {"a translucent border over an opaque background",
       bordered_rectangle_piece({100, 100}, red, false, red, true, 30, {}), all, 1.68},
      {"a border shown inside its ring only", rectangle(red, red, 10, 0), {20, 20, 60, 60}, 1},
      {"a border shown in a strip across it", rectangle(red, red, 10, 0), {0, 40, 100, 20}, 1 + 0.2 * 2},
      {"a gradient background", rectangle(linear, none, 0, 0), all, 5},
      {"a linear gradient border", rectangle(red, linear, 10, 0), all, 11},
      {"a radial gradient border", rectangle(none, radial, 10, 30), all, 16},
      {"a border of no width", rectangle(red, red, 0, 0), all, 1},
      {"a border of NaN width", rectangle(red, red, std::nanf(""), 0), all, 1},
      {"a border wider than the item", rectangle(red, red, INFINITY, 0), all, 3},
      {"nothing shown", rectangle(red, red, 10, 0), {200, 200, 10, 10}, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(blend_cost(c.piece, c.clip), c.cost, 1e-9) << c.name;
}

// A faded layer takes at least a fixed amount however few pixels it holds, as a layer's
// pass costs the GL canvas that much alone; every other piece its pixels at its cost, and
// nothing that shows nothing.
TEST(BlendBudget, AFadedLayerTakesAtLeastAFixedAmount) {
  using Kind = BlendPiece::Kind;
  const LogicalRect all{0, 0, 4000, 4000};
  const BlendPiece layer = BlendPiece::of(Kind::faded_layer);
  struct Case {
    const char* name;
    BlendPiece piece;
    double pixels, charge;
  };
  const std::vector<Case> cases{
      {"a layer of 9 pixels", layer, 9, faded_layer_least_pixels},
      {"a layer just under the least", layer, faded_layer_least_pixels / 2 - 1, faded_layer_least_pixels},
      {"a window-sized layer", layer, 1920.0 * 1080, 2 * 1920.0 * 1080},
      {"a layer that shows nothing", layer, 0, 0},
      {"a layer of NaN pixels", layer, std::nan(""), 0},
      {"a fill of 9 pixels", BlendPiece::of(Kind::fill), 9, 9},
      {"a shadow of 9 pixels", BlendPiece::of(Kind::shadow), 9, 13.5},
      {"a rounded clip of 9 pixels", BlendPiece::of(Kind::rounded_clip), 9, 36},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(blend_charge(c.piece, all, c.pixels), c.charge) << c.name;
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
