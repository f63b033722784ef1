#include "renderers/software/api/software_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/animations/animation_driver.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;

struct Scene {
  std::shared_ptr<SoftwareWindowAdapter> adapter;
  ItemTreeRc tree = ItemsTree::make();
  std::uint32_t square = 0;

  explicit Scene(core::window::PhysicalSize size) : adapter(SoftwareWindowAdapter::make(size)) {
    ItemsTree& t = ItemsTree::of(tree);
    t.item<core::items::WindowItem>(t.add<core::items::WindowItem>(0, {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)}))
        .background.set(Color{20, 40, 60, 255});
    square = t.add<core::items::Rectangle>(0, {4, 4, 10, 6});
    t.item<core::items::Rectangle>(square).background.set(Color{255, 0, 0, 128});
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
  }
  SoftwareRenderer& renderer() { return adapter->software(); }
};

TEST(SoftwareRenderer, AFrameFillsTheBackgroundAndDrawsTheItemsWholeOrLineByLine) {
  with_platform([] {
    Scene scene({32, 16});
    std::vector<DumbBufferPixelXrgb888> whole(32 * 16);
    const PhysicalRegion region = scene.renderer().render<DumbBufferPixelXrgb888>(whole, 32);
    EXPECT_EQ(region.bounding_rect(), (PhysicalRect{0, 0, 32, 16}));
    EXPECT_EQ(whole[0], DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
    // Translucent red over the background: 128 + 20 × 127 / 255, 40 × 127 / 255, ...
    EXPECT_EQ(whole[5 * 32 + 6], DumbBufferPixelXrgb888::opaque_rgb(137, 19, 29));
    std::vector<DumbBufferPixelXrgb888> lines(32 * 16);
    scene.renderer().render_line_by_line<DumbBufferPixelXrgb888>(CopyingLineTarget<DumbBufferPixelXrgb888>{lines, 32, {}});
    EXPECT_EQ(lines, whole);
    // A buffer too small for the frame draws nothing.
    std::vector<DumbBufferPixelXrgb888> small(16 * 16);
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(small, 16).count, 0u);
  });
}

TEST(SoftwareRenderer, AReusedBufferRedrawsOnlyWhatChanged) {
  with_platform([] {
    Scene scene({32, 16});
    scene.renderer().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
    std::vector<PremultipliedRgbaColor> pixels(32 * 16);
    EXPECT_EQ(scene.renderer().render<PremultipliedRgbaColor>(pixels, 32).bounding_rect(), (PhysicalRect{0, 0, 32, 16}));
    ItemsTree::of(scene.tree).item<core::items::Rectangle>(scene.square).background.set(Color{0, 255, 0, 255});
    const PhysicalRegion changed = scene.renderer().render<PremultipliedRgbaColor>(pixels, 32);
    EXPECT_EQ(changed.bounding_rect(), (PhysicalRect{4, 4, 10, 6}));
    EXPECT_EQ(pixels[5 * 32 + 6], (PremultipliedRgbaColor{0, 255, 0, 255}));
    EXPECT_EQ(scene.renderer().render<PremultipliedRgbaColor>(pixels, 32).count, 0u);
  });
}

TEST(SoftwareRenderer, SnapshotsAreStraightRgbaSizedToTheRotatedExtent) {
  with_platform([] {
    Scene scene({32, 16});
    auto snapshot = scene.renderer().take_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->size, (core::item_rendering::PhysicalSize{32, 16}));
    const std::uint8_t* inside = &snapshot->pixels[(5 * 32 + 6) * 4];
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(inside[0], 137);
    scene.renderer().set_rendering_rotation(RenderingRotation::rotate_90);
    auto turned = scene.renderer().take_snapshot();
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size, (core::item_rendering::PhysicalSize{16, 32}));
    // Window pixel (6, 5) lands at buffer (16 − 1 − 5, 6).
    EXPECT_EQ(turned->pixels[(6 * 16 + 10) * 4], 137);

    SoftwareRenderer unbound;
    EXPECT_EQ(unbound.take_snapshot().error().to_string(),
              "SoftwareRenderer's screenshot called without a window adapter present");
  });
}

TEST(SoftwareRenderer, AWindowPast16BitCoordinatesIsDrawnClippedToThemOnBothPaths) {
  const core::window::PhysicalSize sizes[] = {{32768, 1}, {1, 32768}, {40000, 2}};
  for (const core::window::PhysicalSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    with_platform([&] {
      Scene scene(size);
      const std::size_t pixels = std::size_t{size.width} * size.height;
      const DumbBufferPixelXrgb888 untouched = DumbBufferPixelXrgb888::opaque_rgb(1, 2, 3);
      std::vector<DumbBufferPixelXrgb888> whole(pixels, untouched);
      const PhysicalRegion region = scene.renderer().render<DumbBufferPixelXrgb888>(whole, size.width);
      const std::int16_t width = static_cast<std::int16_t>(std::min<std::uint32_t>(size.width, 32767));
      const std::int16_t height = static_cast<std::int16_t>(std::min<std::uint32_t>(size.height, 32767));
      EXPECT_EQ(region.bounding_rect(), (PhysicalRect{0, 0, width, height}));
      const auto at = [&](const std::vector<DumbBufferPixelXrgb888>& buffer, std::size_t x, std::size_t y) {
        return buffer[y * size.width + x];
      };
      EXPECT_EQ(at(whole, std::size_t(width) - 1, std::size_t(height) - 1), DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
      // Nothing wraps round to the start: the part past the coordinates is left as it was.
      if (size.width > 32767) {
        EXPECT_EQ(at(whole, 32767, 0), untouched);
      }
      if (size.height > 32767) {
        EXPECT_EQ(at(whole, 0, 32767), untouched);
      }

      std::vector<DumbBufferPixelXrgb888> lines(pixels, untouched);
      const PhysicalRegion drawn =
          scene.renderer().render_line_by_line<DumbBufferPixelXrgb888>(CopyingLineTarget<DumbBufferPixelXrgb888>{lines, size.width, {}});
      EXPECT_EQ(drawn, region);
      EXPECT_EQ(lines, whole);
    });
  }
}

// The driver's flag is cleared for a frame: the window learns whether the frame itself ran
// animations, and the flag gets back its earlier value while the clock stands still, or is
// cleared once the clock moved during the frame.
TEST(SoftwareRenderer, AFrameTellsTheWindowWhetherItRanAnimations) {
  with_platform([] {
    Scene scene({32, 16});
    core::animations::AnimationDriver& driver = core::animations::current_animation_driver();
    auto& square = ItemsTree::of(scene.tree).item<core::items::Rectangle>(scene.square);
    std::vector<DumbBufferPixelXrgb888> pixels(32 * 16);
    // The square's background is read while the frame draws.
    const auto frame = [&](bool earlier, bool animating, bool tick) {
      square.background.set_binding([&driver, animating, tick] {
        if (tick) {
          driver.update_animations(core::animations::Instant{driver.global_instant().get_untracked().nanoseconds + 1'000'000});
        }
        if (animating) driver.set_has_active_animations();
        return core::graphics::Brush(Color{255, 0, 0, 128});
      });
      driver.set_has_active_animations(earlier);
      scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 32);
    };
    frame(true, false, false);
    EXPECT_FALSE(scene.adapter->window().inner().had_active_animations());
    EXPECT_TRUE(driver.has_active_animations());
    frame(false, true, false);
    EXPECT_TRUE(scene.adapter->window().inner().had_active_animations());
    EXPECT_FALSE(driver.has_active_animations());
    frame(true, true, true);
    EXPECT_TRUE(scene.adapter->window().inner().had_active_animations());
    EXPECT_FALSE(driver.has_active_animations());
  });
}

// With the metrics collector at full speed, every frame reports itself, draws the
// overlay and makes the next frame draw the whole window.
TEST(SoftwareRenderer, TheMetricsCollectorAtFullSpeedRedrawsTheWholeWindowWithItsOverlay) {
  with_platform([] {
    ASSERT_EQ(setenv("TARNO_DEBUG_PERFORMANCE", "refresh_full_speed,overlay", 1), 0);
    Scene scene({64, 24});
    unsetenv("TARNO_DEBUG_PERFORMANCE");
    scene.renderer().set_repaint_buffer_kind(RepaintBufferKind::reused_buffer);
    std::vector<DumbBufferPixelXrgb888> pixels(64 * 24);
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 64).bounding_rect(), (PhysicalRect{0, 0, 64, 24}));
    // Nothing changed, yet the whole window is drawn again.
    EXPECT_EQ(scene.renderer().render<DumbBufferPixelXrgb888>(pixels, 64).bounding_rect(), (PhysicalRect{0, 0, 64, 24}));
    std::size_t overlay = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::size_t x = i % 64, y = i / 64;
      const bool square = x >= 4 && x < 14 && y >= 4 && y < 10;
      overlay += !square && !(pixels[i] == DumbBufferPixelXrgb888::opaque_rgb(20, 40, 60));
    }
    EXPECT_GT(overlay, 0u);
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
