/*
 * Checks how the window adapter decides when to render, using a fake renderer that records each
 * frame instead of drawing. Most tests build a Fixture, drive the adapter through render_if_needed
 * and request_redraw, and then read the shared record. Others check the size under rotation, the
 * scale factor taken from the environment, cursor images, and the wakeup that a redraw request
 * sends to a poll loop. Tests that need a platform or its timers install one on a fresh thread
 * first.
 */
#include "backends/linuxkms/fullscreenwindowadapter.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "backends/linuxkms/tests/fakes.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer.h"

namespace i_tarno_backend_linuxkms::fullscreenwindowadapter {

using i_tarno_renderer_software::RenderingRotation;
namespace {

using i_tarno_core::item_rendering::PhysicalSize;
using testing::FakeFullscreenRenderer;
using testing::RendererRecord;

// The record must stay declared before the adapter: members are initialised in declaration order,
// and the adapter's initialiser passes the record on to the renderer.
struct Fixture {
  explicit Fixture(RenderingRotation rotation = RenderingRotation::none, PhysicalSize size = {1920, 1080})
      : record(std::make_shared<RendererRecord>()),
        adapter(FullscreenWindowAdapter::make(std::make_unique<FakeFullscreenRenderer>(record, size), rotation)) {}
  std::shared_ptr<RendererRecord> record;
  std::shared_ptr<FullscreenWindowAdapter> adapter;
};

// Quarter turns swap width and height, so a 1920 by 1080 screen gives a window of 1080 by 1920; a
// half turn leaves the size alone.
TEST(FullscreenWindowAdapter, SizeFollowsTheRotation) {
  const struct {
    RenderingRotation rotation;
    PhysicalSize size;
  } cases[] = {
      {RenderingRotation::none, {1920, 1080}},
      {RenderingRotation::rotate_90, {1080, 1920}},
      {RenderingRotation::rotate_180, {1920, 1080}},
      {RenderingRotation::rotate_270, {1080, 1920}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    Fixture fixture(c.rotation);
    EXPECT_EQ(fixture.adapter->size(), c.size);
  }
}

TEST(FullscreenWindowAdapter, RedrawRequestsCollapseIntoOneFrame) {
  Fixture fixture(RenderingRotation::rotate_180);
  // A new adapter already has a frame pending, so this renders without any request. The next call
  // finds nothing to do and the count stays at 1.
  ASSERT_TRUE(fixture.adapter->render_if_needed());
  EXPECT_EQ(fixture.record->renders, std::vector<RenderingRotation>{RenderingRotation::rotate_180});
  ASSERT_TRUE(fixture.adapter->render_if_needed());
  EXPECT_EQ(fixture.record->renders.size(), 1u);

  // Two requests set the same pending state. The first of the following calls renders and clears
  // it, the second does nothing, so the total goes from 1 to 2.
  fixture.adapter->request_redraw();
  fixture.adapter->request_redraw();
  EXPECT_TRUE(fixture.adapter->needs_redraw());
  ASSERT_TRUE(fixture.adapter->render_if_needed());
  ASSERT_TRUE(fixture.adapter->render_if_needed());
  EXPECT_EQ(fixture.record->renders.size(), 2u);
}

TEST(FullscreenWindowAdapter, ARendererAskingAgainRendersEveryTime) {
  Fixture fixture;
  // A true answer from the renderer leaves the next frame pending, which is why three calls render
  // three times with no request_redraw between them.
  fixture.record->render_again = {true, true, true};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fixture.adapter->render_if_needed());
  EXPECT_EQ(fixture.record->renders.size(), 3u);
  EXPECT_TRUE(fixture.adapter->needs_redraw());
}

TEST(FullscreenWindowAdapter, AFailedRenderLeavesNoFramePending) {
  Fixture fixture;
  // The pending state is gone even though the frame was never shown, so a renderer that keeps
  // failing is not retried until something asks for a redraw. The renderer's error reaches the
  // caller unchanged.
  fixture.record->fail_render = true;
  const auto result = fixture.adapter->render_if_needed();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "page flip failed");
  EXPECT_FALSE(fixture.adapter->needs_redraw());
}

TEST(FullscreenWindowAdapter, RedrawWakesTheLoopOnlyOnceAWakeupIsInstalled) {
  Fixture fixture;
  auto wakeup = poll_backend::LoopWakeup::make();
  ASSERT_TRUE(wakeup);
  auto loop = poll_backend::PollLoop::make();
  ASSERT_TRUE(loop);
  int woken = 0;
  // The callback drains the wakeup so that its descriptor does not stay readable after the
  // dispatch.
  ASSERT_TRUE((*loop)->add_source((*wakeup)->fd(), [&] {
    (*wakeup)->drain();
    ++woken;
    return tl::expected<void, std::string>();
  }));

  fixture.adapter->request_redraw();
  // A timeout of zero only looks at what is ready now, so the test does not wait for a wakeup that
  // must not come.
  ASSERT_TRUE((*loop)->dispatch(std::chrono::milliseconds(0)));
  EXPECT_EQ(woken, 0);

  fixture.adapter->set_loop_wakeup(*wakeup);
  // A redraw is already pending from before, yet this request still wakes the loop. The five
  // seconds below are an upper limit, as the wakeup is signalled before the dispatch starts.
  fixture.adapter->request_redraw();
  ASSERT_TRUE((*loop)->dispatch(std::chrono::seconds(5)));
  EXPECT_EQ(woken, 1);
}

TEST(FullscreenWindowAdapter, ShowingAppliesANumericScaleFactorOnly) {
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install());
    const struct {
      // The whole text has to be a number: "2x" is turned down rather than read as 2, and the
      // scale factor stays at 1.
      const char* value;
      float expected;
    } cases[] = {{"2", 2.0f}, {"1.5", 1.5f}, {"large", 1.0f}, {"2x", 1.0f}, {"", 1.0f}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.value);
      Fixture fixture;
      // Set after the adapter is made and still effective, because the variable is read when the
      // window is shown. A new fixture for each case keeps one scale factor from leaking into the
      // next.
      setenv("TARNO_SCALE_FACTOR", c.value, 1);
      EXPECT_TRUE(fixture.adapter->set_visible(true));
      EXPECT_EQ(fixture.adapter->window().inner().scale_factor(), c.expected);
    }
    Fixture hidden;
    setenv("TARNO_SCALE_FACTOR", "3", 1);
    // Hiding does not read the variable, so the factor stays at 1 although 3 is set.
    EXPECT_TRUE(hidden.adapter->set_visible(false));
    EXPECT_EQ(hidden.adapter->window().inner().scale_factor(), 1.0f);
    unsetenv("TARNO_SCALE_FACTOR");
  });
}

TEST(FullscreenWindowAdapter, TheNoneCursorHidesThePointerAndOthersShowTheArrowDecodedOnce) {
  Fixture fixture;
  using i_tarno_core::items::MouseCursorInner;
  // No value means that no pointer is drawn.
  EXPECT_FALSE(fixture.adapter->set_mouse_cursor(MouseCursorInner::of_name(1)));
  const auto text = fixture.adapter->set_mouse_cursor(MouseCursorInner::of_name(i_tarno_core::items::text_cursor));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->image.size().width, 16u);
  EXPECT_EQ(text->image.size().height, 24u);
  const auto pointer = fixture.adapter->set_mouse_cursor(MouseCursorInner::of_name(0));
  ASSERT_TRUE(pointer);
  // Equal images for two different named cursors show that both got the one arrow, kept after its
  // first decoding.
  EXPECT_EQ(pointer->image, text->image);

  MouseCursorInner custom;
  using namespace i_tarno_core::graphics;
  // A cursor with its own image is shown with that image and not with the arrow.
  custom.custom = Image(ImageInner::embedded(ImageCacheKey(), SharedImageBuffer::rgba8(SharedRgba8Buffer::make(2, 2))));
  custom.hotspot_x = 1;
  const auto shown = fixture.adapter->set_mouse_cursor(custom);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->image, custom.custom);
}

TEST(FullscreenWindowAdapter, AnimationsAskForTheNextFrameThroughAZeroTimer) {
  i_tarno_core::testing::on_fresh_thread([] {
    auto state = i_tarno_core::testing::TestPlatform::install();
    ASSERT_TRUE(state);
    Fixture fixture;
    // Rendering with active animations starts a timer instead of marking the frame pending at
    // once. Nothing is pending until update_timers_and_animations fires that timer, which then
    // requests the redraw.
    fixture.adapter->window().inner().set_had_active_animations(true);
    ASSERT_TRUE(fixture.adapter->render_if_needed());
    EXPECT_FALSE(fixture.adapter->needs_redraw());
    i_tarno_core::context::update_timers_and_animations();
    EXPECT_TRUE(fixture.adapter->needs_redraw());

    // A frame without animations schedules nothing.
    fixture.adapter->window().inner().set_had_active_animations(false);
    ASSERT_TRUE(fixture.adapter->render_if_needed());
    i_tarno_core::context::update_timers_and_animations();
    EXPECT_FALSE(fixture.adapter->needs_redraw());
  });
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::fullscreenwindowadapter
