// The drawing state renderers share: the clip follows the origin, saves restore the whole
// state, an empty clip stays empty, and the alpha multiplies.
#include "core/item_rendering/stateful_item_renderer.h"

#include <gtest/gtest.h>

#include "core/testing/recording_renderer.h"

namespace i_tarno_core::item_rendering {
namespace {

using testing::RecordingRenderer;

TEST(StatefulItemRenderer, TranslateMovesTheClipTheOtherWayAndRestoreBringsBackAll) {
  RecordingRenderer renderer;
  renderer.set_clip({0, 0, 100, 50});
  renderer.save_state();
  renderer.translate({10, 20});
  renderer.apply_opacity(0.5f);
  // The clip now reads {-10, -20, 100, 50}, spanning x from -10 to 90 and y from -20 to 30.
  // Cutting it with 0 to 40 both ways leaves {0, 0, 40, 30}: the old lower edge limits the height,
  // not the new rectangle.
  EXPECT_TRUE(renderer.combine_clip({0, 0, 40, 40}, {}, LogicalLength{0}));
  EXPECT_EQ(renderer.state(), (RenderState{{0, 0, 40, 30}, {10, 20}, 0.5f}));
  EXPECT_EQ(renderer.current_transform(), ItemTransform::translation(10, 20));
  renderer.save_state();
  renderer.translate({5, 5});
  EXPECT_EQ(renderer.get_current_clip(), (LogicalRect{-5, -5, 40, 30}));
  EXPECT_EQ(renderer.saved_state_count(), 2u);
  renderer.restore_state();
  EXPECT_EQ(renderer.state(), (RenderState{{0, 0, 40, 30}, {10, 20}, 0.5f}));
  renderer.restore_state();
  // The outer save was made before the translation and the opacity, so both return to their
  // starting values along with the clip.
  EXPECT_EQ(renderer.state(), (RenderState{{0, 0, 100, 50}, {0, 0}, 1}));
  EXPECT_EQ(renderer.saved_state_count(), 0u);
}

TEST(StatefulItemRenderer, CombineClip) {
  struct Case {
    const char* name;
    LogicalRect rectangle;
    float border;
    bool visible;
    LogicalRect clip;
  };
  // A border is taken off both sides: 5 turns 10..30 into 15..25, while 30 would leave 20 - 60, a
  // negative size that must end as an empty clip. The last row only touches the clip's right edge
  // at x = 100, and an overlap of no width counts as empty.
  const Case cases[] = {
      {"inside", {10, 10, 20, 20}, 0, true, {10, 10, 20, 20}},
      {"across the edge", {90, 40, 20, 20}, 0, true, {90, 40, 10, 10}},
      {"inset by the border", {10, 10, 20, 20}, 5, true, {15, 15, 10, 10}},
      {"a border wider than the item", {10, 10, 20, 20}, 30, false, {0, 0, 0, 0}},
      {"beside", {100, 0, 10, 10}, 0, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRenderer renderer;
    renderer.set_clip({0, 0, 100, 50});
    // The corner radii of 4 leave the clip a plain rectangle; the expected values take no account
    // of them.
    EXPECT_EQ(renderer.combine_clip(c.rectangle, {4, 4, 4, 4}, LogicalLength{c.border}), c.visible);
    EXPECT_EQ(renderer.get_current_clip(), c.clip);
    // Nothing widens an empty clip again.
    renderer.combine_clip({-1000, -1000, 3000, 3000}, {}, LogicalLength{0});
    EXPECT_EQ(!is_empty(renderer.get_current_clip()), c.visible);
  }
}

TEST(StatefulItemRenderer, OnlyAZeroAlphaIsTransparent) {
  RecordingRenderer renderer;
  renderer.apply_opacity(0.5f);
  // The product is 0.0005, too faint to show in eight bits, yet it must not count as transparent.
  renderer.apply_opacity(0.001f);
  EXPECT_FALSE(renderer.global_alpha_transparent());
  renderer.save_state();
  renderer.apply_opacity(0);
  EXPECT_TRUE(renderer.global_alpha_transparent());
  renderer.restore_state();
  EXPECT_FALSE(renderer.global_alpha_transparent());
}

TEST(StatefulItemRendererDeathTest, RestoreWithoutSaveStops) {
  RecordingRenderer renderer;
  // A death test runs the statement in a child process, so the abort does not end the test run.
  EXPECT_DEATH(renderer.restore_state(), "restore_state without a matching save_state");
}

TEST(ItemRenderer, AsAnswersTheRenderersOwnClassOnly) {
  RecordingRenderer renderer;
  ItemRenderer& any = renderer;
  EXPECT_EQ(any.as<RecordingRenderer>(), &renderer);
  // A base of the object's class is answered as well.
  EXPECT_EQ(any.as<StatefulItemRenderer>(), &renderer);
  // Other adds nothing to its base, but the object was not created as one, so the cast must give
  // null.
  struct Other : RecordingRenderer {};
  EXPECT_EQ(any.as<Other>(), nullptr);
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
