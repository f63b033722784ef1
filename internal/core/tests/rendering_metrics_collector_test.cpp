// The rendering metrics collector: its setting, frames counted over the last second, the
// overlay and the console line.
#include <gtest/gtest.h>

#include <memory>

#include "core/animations/animation_driver.h"
#include "core/graphics/rendering_metrics_collector.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_core::graphics {
namespace {

// Joins the recording renderer to a real window for the collector, which is handed only a
// renderer. The window is held by reference, so its adapter has to outlive this object.
class WindowRenderer : public testing::RecordingRenderer {
 public:
  explicit WindowRenderer(window::WindowInner& window) : window_(window) {}
  window::WindowInner& window() override { return window_; }

 private:
  window::WindowInner& window_;
};

TEST(RenderingMetricsCollector, Settings) {
  testing::on_fresh_thread([] {
    auto state = std::make_shared<testing::TestPlatformState>();
    // The platform must be in place before from_setting is called: the complaints about a setting
    // arrive in its debug lines.
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    EXPECT_FALSE(RenderingMetricsCollector::from_setting("console", "software"));
    EXPECT_FALSE(RenderingMetricsCollector::from_setting("refresh_lazy", "software"));
    // Refused although both modes seem present: the space after the comma keeps the second entry
    // from matching console.
    EXPECT_FALSE(RenderingMetricsCollector::from_setting("refresh_lazy, console", "software"));
    ASSERT_EQ(state->debug_lines.size(), 3u);
    EXPECT_EQ(state->debug_lines[0],
              "Missing refresh mode in TARNO_DEBUG_PERFORMANCE. Please specify either refresh_full_speed or refresh_lazy");
    EXPECT_EQ(state->debug_lines[1],
              "Missing output mode in TARNO_DEBUG_PERFORMANCE. Please specify either console or overlay (or both)");
    auto both = RenderingMetricsCollector::from_setting("console,overlay,refresh_lazy", "software");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->output_console() && both->output_overlay());
    EXPECT_EQ(both->refresh_mode(), RefreshMode::lazy);
    // rfind with position 0 finds a match only at the very start, so this is a prefix test.
    EXPECT_EQ(state->debug_lines.back().rfind("Tarno: Build config: ", 0), 0u);
    EXPECT_NE(state->debug_lines.back().find("; Backend: software"), std::string::npos);
    EXPECT_EQ(RenderingMetricsCollector::from_setting("overlay,refresh_lazy,refresh_full_speed", "x")->refresh_mode(),
              RefreshMode::full_speed);
  });
}

TEST(RenderingMetricsCollector, FramesOfTheLastSecondAndTheirReport) {
  testing::on_fresh_thread([] {
    auto state = std::make_shared<testing::TestPlatformState>();
    ASSERT_TRUE(context::set_platform(std::make_unique<testing::TestPlatform>(state, false)));
    auto adapter = testing::TestWindowAdapter::make();
    WindowRenderer renderer(adapter->inner());
    auto collector = RenderingMetricsCollector::from_setting("overlay,console,refresh_full_speed", "software");
    // The clock stands still unless the test moves it, which makes the ages of the frames exact to
    // the nanosecond.
    state->now = std::chrono::nanoseconds(1'000);
    collector->measure_frame_rendered(renderer, {});
    // Full-speed refresh shows as an animation that is still active after a measured frame.
    EXPECT_TRUE(animations::has_active_animations());
    state->now = std::chrono::nanoseconds(500'000'000);
    item_rendering::DirtyRegion region;
    region.add_box(item_rendering::Box{0, 0, 10, 5});
    collector->measure_frame_rendered(renderer, {std::nullopt, region});
    // The overlay text is drawn during the measuring call and counts the frame being measured: 1,
    // then 2 half a second later.
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"string FPS: 1", "string FPS: 2"}));
    // Exactly one second old still counts; a nanosecond more does not.
    EXPECT_EQ(collector->frames_in_last_second(1'000'001'000), 2u);
    // The frame from 1'000 is now 1'000'000'001 ns old and drops out, leaving the one from
    // 500'000'000 with its dirty region.
    EXPECT_EQ(collector->report(1'000'001'001), "average frames per second: 1 details from last frame: (dirty: [(0, 0)–(10, 5)])");
    // With both frames expired the details vanish too, but the space after the number stays in the
    // text.
    EXPECT_EQ(collector->report(9'000'000'000), "average frames per second: 0 ");
    EXPECT_EQ(to_string(RenderingMetrics{3, std::nullopt}), "[3 layers created]");
  });
}

}  // namespace
}  // namespace i_tarno_core::graphics
