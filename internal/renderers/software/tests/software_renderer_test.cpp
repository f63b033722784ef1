#include "renderers/software/api/software_renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;

// A window drawn by the software renderer, of a fixed physical size.
class SoftwareWindowAdapter final : public core::window::WindowAdapter {
 public:
  static std::shared_ptr<SoftwareWindowAdapter> make(core::window::PhysicalSize size) {
    std::shared_ptr<SoftwareWindowAdapter> adapter(new SoftwareWindowAdapter(size));
    adapter->window_.emplace(adapter);
    return adapter;
  }
  core::window::Window& window() override { return *window_; }
  tl::expected<void, core::context::PlatformError> set_visible(bool) override { return {}; }
  core::window::PhysicalSize size() override { return size_; }
  void request_redraw() override {}
  core::item_rendering::RendererSealed& renderer() override { return renderer_; }
  SoftwareRenderer& software() { return renderer_; }

 private:
  explicit SoftwareWindowAdapter(core::window::PhysicalSize size) : size_(size) {}
  core::window::PhysicalSize size_;
  SoftwareRenderer renderer_;
  std::optional<core::window::Window> window_;
};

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

}  // namespace
}  // namespace i_tarno_renderer_software
