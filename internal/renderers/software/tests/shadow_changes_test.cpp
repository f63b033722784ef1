// A drop shadow whose blur, radius and offset change at every frame, as they do while an
// animation runs, leaves nothing of its earlier frames behind in a reused buffer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/api/software_renderer.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::items::BoxShadow;
using core::testing::ItemsTree;

constexpr unsigned kWidth = 160, kHeight = 100;

// A white window holding one card's shadow at `x`, `y`.
struct ShadowScene {
  std::shared_ptr<SoftwareWindowAdapter> adapter = SoftwareWindowAdapter::make({kWidth, kHeight});
  core::item_tree::ItemTreeRc tree = ItemsTree::make();
  std::uint32_t shadow = 0;
  std::vector<PremultipliedRgbaColor> pixels = std::vector<PremultipliedRgbaColor>(kWidth * kHeight);

  ShadowScene(RepaintBufferKind kind, float scale, core::LogicalPosition row, core::LogicalRect card) {
    ItemsTree& t = ItemsTree::of(tree);
    const std::uint32_t window = t.add<core::items::WindowItem>(0, {0, 0, kWidth / scale, kHeight / scale});
    t.item<core::items::WindowItem>(window).background.set(Color{255, 255, 255, 255});
    // The card in a row, as a layout places it.
    const std::uint32_t parent = t.add<core::items::Empty>(window, {row.x, row.y, kWidth / scale, kHeight / scale});
    shadow = t.add<BoxShadow>(parent, card);
    item().color.set(Color{0, 0, 0, 200});
    item().background.set(core::graphics::Brush(Color{255, 255, 255, 255}));
    t.set_window_adapter(adapter);
    t.init_items(tree);
    adapter->window().inner().set_component(tree);
    adapter->window().dispatch_event({core::window::WindowEvent::ScaleFactorChanged{scale}});
    adapter->software().set_repaint_buffer_kind(kind);
  }
  BoxShadow& item() { return ItemsTree::of(tree).item<BoxShadow>(shadow); }
  void set(float blur, float radius, float offset) {
    item().blur.set(LogicalLength{blur});
    item().border_top_left_radius.set(LogicalLength{radius});
    item().border_top_right_radius.set(LogicalLength{radius});
    item().border_bottom_left_radius.set(LogicalLength{radius});
    item().border_bottom_right_radius.set(LogicalLength{radius});
    item().offset_x.set(LogicalLength{offset});
    item().offset_y.set(LogicalLength{offset});
  }
  void render() { adapter->software().render<PremultipliedRgbaColor>(pixels, kWidth); }
};

// The first pixel where two frames differ, for the failure's message.
std::string first_difference(const std::vector<PremultipliedRgbaColor>& a, const std::vector<PremultipliedRgbaColor>& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]))
      return "at (" + std::to_string(i % kWidth) + ", " + std::to_string(i / kWidth) +
             "): " + std::to_string(a[i].alpha) + "/" + std::to_string(a[i].red) + " against " +
             std::to_string(b[i].alpha) + "/" + std::to_string(b[i].red);
  return "none";
}

// The shadow's hover animation, out and back, in the steps of frames at odd times, at
// scales whose pixel grid the shadow's reach crosses at fractions: every frame drawn over
// the last one is the frame drawn whole.
TEST(ShadowChanges, AnAnimatedShadowLeavesNoPixelOfAnEarlierFrame) {
  with_platform([] {
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
      for (const core::LogicalRect card : {core::LogicalRect{30, 20, 60, 40}, core::LogicalRect{30.5f, 21.25f, 59.3f, 40.7f}}) {
        // In a row placed at a fraction: the shadow's reach is worked out through another sum there.
        const core::LogicalPosition row{13.37f, 7.91f};
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", card at " << card.x << ", " << card.y << " in " << row.x);
        ShadowScene shown(RepaintBufferKind::reused_buffer, scale, row, card);
        int failures = 0;
        for (int frame = 0; frame <= 400 && failures < 3; ++frame) {
          // Out over the first half, back over the second, at a step no grid divides.
          const float t = frame <= 200 ? frame / 200.0f : (400 - frame) / 200.0f;
          const float blur = 4 + 12.37f * t, radius = 6 + 9.71f * t, offset = 1 + 3.13f * t;
          shown.set(blur, radius, offset);
          shown.render();
          ShadowScene fresh(RepaintBufferKind::new_buffer, scale, row, card);
          fresh.set(blur, radius, offset);
          fresh.render();
          if (shown.pixels != fresh.pixels) {
            ++failures;
            ADD_FAILURE() << "frame " << frame << " (blur " << blur << ", radius " << radius << ", offset " << offset
                          << ") differs " << first_difference(shown.pixels, fresh.pixels);
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
