#include <gtest/gtest.h>

#include <vector>

#include "core/item_rendering/item_walks.h"
#include "core/items/image/image_items.h"
#include "core/items/simple_items.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/scene/scene_builder.h"

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::LogicalLength;
using i_tarno_core::graphics::Color;
using i_tarno_core::item_tree::ItemTreeRc;
using i_tarno_core::testing::ItemsTree;
namespace items = i_tarno_core::items;

// Keeps the texture descriptions the builder hands over.
class TextureRecorder final : public ProcessScene {
 public:
  struct Drawn {
    TargetRect target;
    PhysicalRect clip;
    std::optional<TextureTiling> tiling;
    std::uint8_t alpha;
    std::optional<Color> colorize;
  };
  std::vector<Drawn> textures;

  void process_scene_texture(const SceneTexture&, const PhysicalRect&, RoundedClips) override {}
  void process_shared_buffer(SharedBufferCommand, const PhysicalRect&, RoundedClips) override {}
  void process_target_texture(const TargetTexture& t, const PhysicalRect& clip, RoundedClips) override {
    textures.push_back({t.target, clip, t.tiling, t.alpha, t.colorize});
  }
  void process_rectangle(const DrawRectangleArgs&, const PhysicalRect&, RoundedClips) override {}
  void process_simple_rectangle(const PhysicalRect&, PremultipliedRgbaColor, RoundedClips) override {}
  void process_rounded_rectangle(const PhysicalRect&, const RoundedRectangle&, RoundedClips) override {}
  void process_linear_gradient(const PhysicalRect&, const LinearGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_radial_gradient(const PhysicalRect&, const RadialGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_conic_gradient(const PhysicalRect&, const ConicGradientCommand&, RoundedClips, std::optional<ShapeClip>) override {}
  void process_box_shadow(const PhysicalRect&, const BoxShadowCommand&, RoundedClips) override {}
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return 1; }

 private:
  FramePools pools_;
};

i_tarno_core::graphics::Image image_of(std::uint32_t width, std::uint32_t height) {
  return i_tarno_core::graphics::Image(i_tarno_core::graphics::ImageInner::embedded(
      {}, i_tarno_core::graphics::SharedImageBuffer::rgb8(i_tarno_core::graphics::SharedRgb8Buffer::make(width, height))));
}

std::vector<TextureRecorder::Drawn> draw_image(items::ImageFit fit, float opacity = 1, Color colorize = {}) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  const std::uint32_t group = t.add<items::Opacity>(0, {0, 0, 400, 400});
  t.item<items::Opacity>(group).opacity.set(opacity);
  auto& image = t.item<items::ImageItem>(t.add<items::ImageItem>(group, {10, 20, 200, 200}));
  image.source.set(image_of(100, 50));
  image.width.set(LogicalLength{200});
  image.height.set(LogicalLength{200});
  image.image_fit.set(fit);
  image.colorize.set(colorize);
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, 400, 400};
  SceneBuilder builder(recorder, window, 1, 400, 400, RenderingRotation::none, region);
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  return recorder.textures;
}

TEST(ImageDrawing, FitModesPlaceTheImageInItsBox) {
  struct Case {
    const char* name;
    items::ImageFit fit;
    TargetRect target;
  };
  const Case cases[] = {
      {"fill stretches", items::ImageFit::fill, {10, 20, 200, 200}},
      {"contain keeps the aspect", items::ImageFit::contain, {10, 70, 200, 100}},
      {"cover crops", items::ImageFit::cover, {10, 20, 200, 200}},
      {"preserve keeps the size", items::ImageFit::preserve, {60, 95, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto drawn = draw_image(c.fit);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].target.x, c.target.x);
    EXPECT_EQ(drawn[0].target.y, c.target.y);
    EXPECT_EQ(drawn[0].target.width, c.target.width);
    EXPECT_EQ(drawn[0].target.height, c.target.height);
    EXPECT_FALSE(drawn[0].tiling);
  }
}

TEST(ImageDrawing, OpacityAndColouriseFoldIntoTheTexture) {
  EXPECT_TRUE(draw_image(items::ImageFit::fill, 0.01f).empty());
  const auto faded = draw_image(items::ImageFit::fill, 0.5f);
  ASSERT_EQ(faded.size(), 1u);
  EXPECT_EQ(faded[0].alpha, 127);
  const auto tinted = draw_image(items::ImageFit::fill, 1, Color{10, 20, 30, 128});
  ASSERT_EQ(tinted.size(), 1u);
  EXPECT_EQ(tinted[0].alpha, 128);
  ASSERT_TRUE(tinted[0].colorize);
  EXPECT_EQ(*tinted[0].colorize, (Color{10, 20, 30, 128}));
}

TEST(ImageDrawing, RepeatTilingSpansTheBoxAtTheScaleFactor) {
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  auto& image = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {0, 0, 35, 10}));
  image.source.set(image_of(10, 10));
  image.width.set(LogicalLength{35});
  image.height.set(LogicalLength{10});
  image.horizontal_tiling.set(items::ImageTiling::repeat);
  image.source_clip_width.set(10);
  image.source_clip_height.set(10);
  t.init_items(tree);
  TextureRecorder recorder;
  i_tarno_core::window::WindowInner window{i_tarno_core::window::WindowAdapterWeak()};
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, 100, 100};
  SceneBuilder builder(recorder, window, 1, 100, 100, RenderingRotation::none, region);
  i_tarno_core::item_rendering::render_item_children(builder, tree, -1, {});
  ASSERT_EQ(recorder.textures.size(), 1u);
  const auto& drawn = recorder.textures[0];
  EXPECT_EQ(drawn.target.width, 35);
  ASSERT_TRUE(drawn.tiling);
  EXPECT_FLOAT_EQ(drawn.tiling->step_x, 1);
}

}  // namespace
}  // namespace i_tarno_renderer_software
