#include "core/item_rendering/blend_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_log.h"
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

}  // namespace
}  // namespace i_tarno_core::item_rendering
