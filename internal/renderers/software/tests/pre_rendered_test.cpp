// Pre-rendered images through the software renderer: drawn piece by piece from their own
// bytes, they show what the same pixels drawn as a plain image show, and nothing where no
// piece lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/pre_rendered.h"
#include "core/graphics/image.h"
#include "core/graphics/image_fit.h"
#include "core/items/image/image_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/window/window.h"
#include "renderers/software/tests/software_window.h"
#include "renderers/software/tests/with_platform.h"

namespace i_tarno_renderer_software {
namespace {

namespace core = i_tarno_core;
using core::LogicalLength;
using core::graphics::Color;
using core::graphics::Image;
using core::graphics::ImageInner;
using core::item_tree::ItemTreeRc;
using core::testing::ItemsTree;
using i_tarno_common::PixelRect;
using i_tarno_common::StaticTexture;
using i_tarno_common::TexturePixelFormat;
namespace items = core::items;

constexpr Color kBackground{20, 40, 60, 255};
constexpr std::uint32_t kWindowWidth = 64, kWindowHeight = 48;

// 16 × 12 pre-rendered pixels in three pieces: an RGB block at the top left, premultiplied
// RGBA below it, a translucent red alpha map down the right; (6, 6)–(10, 12) is no piece's.
struct Pieces {
  std::vector<std::uint8_t> data;
  std::vector<StaticTexture> textures;

  Pieces() {
    const auto add = [&](PixelRect rect, TexturePixelFormat format, std::uint32_t color, auto&& pixel) {
      textures.push_back({rect, format, color, data.size()});
      for (std::int32_t y = rect.y; y < rect.y + rect.height; ++y)
        for (std::int32_t x = rect.x; x < rect.x + rect.width; ++x) pixel(x, y);
    };
    add({0, 0, 10, 6}, TexturePixelFormat::rgb, 0, [&](int x, int y) {
      data.insert(data.end(), {static_cast<std::uint8_t>(x * 25), static_cast<std::uint8_t>(y * 40),
                               static_cast<std::uint8_t>(255 - x * 20)});
    });
    add({0, 6, 6, 6}, TexturePixelFormat::rgba_premultiplied, 0, [&](int x, int y) {
      const auto alpha = static_cast<std::uint8_t>(255 - (x + y) * 15);
      data.insert(data.end(), {static_cast<std::uint8_t>(alpha * x / 6), static_cast<std::uint8_t>(alpha / 2),
                               static_cast<std::uint8_t>(alpha * y / 12), alpha});
    });
    add({10, 0, 6, 12}, TexturePixelFormat::alpha_map, 0x80FF0000u, [&](int x, int y) {
      data.push_back(static_cast<std::uint8_t>(y < 4 ? 255 : (x * 37 + y * 11) % 256));
    });
  }
  // The pixels at `original` image pixels, k0 = 16 ÷ original width.
  i_tarno_common::StaticTextures textures_of(i_tarno_common::PixelSize original) const {
    return {{16, 12}, original, data, textures};
  }
};

struct Case {
  std::string name;
  // The pre-rendered image's own size: 8 × 6 makes two pre-rendered pixels one image pixel.
  i_tarno_common::PixelSize original;
  float width, height;
  std::optional<PixelRect> clip;  // in image pixels of the pre-rendered image
  items::ImageTiling tiling = items::ImageTiling::none;
  Color colorize{};
};

// The window with one image item at (3, 2), drawn whole.
std::vector<PremultipliedRgbaColor> draw(const Image& image, const Case& c, std::optional<PixelRect> clip) {
  auto adapter = SoftwareWindowAdapter::make({kWindowWidth, kWindowHeight});
  ItemTreeRc tree = ItemsTree::make();
  ItemsTree& t = ItemsTree::of(tree);
  t.item<items::WindowItem>(t.add<items::WindowItem>(0, {0, 0, kWindowWidth, kWindowHeight})).background.set(kBackground);
  auto& item = t.item<items::ClippedImage>(t.add<items::ClippedImage>(0, {3, 2, c.width, c.height}));
  item.source.set(image);
  item.width.set(LogicalLength{c.width});
  item.height.set(LogicalLength{c.height});
  const PixelRect whole{0, 0, static_cast<std::int32_t>(image.size().width), static_cast<std::int32_t>(image.size().height)};
  const PixelRect source = clip.value_or(whole);
  item.source_clip_x.set(source.x);
  item.source_clip_y.set(source.y);
  item.source_clip_width.set(source.width);
  item.source_clip_height.set(source.height);
  item.horizontal_tiling.set(c.tiling);
  item.vertical_tiling.set(c.tiling);
  item.colorize.set(c.colorize);
  t.set_window_adapter(adapter);
  t.init_items(tree);
  adapter->window().inner().set_component(tree);
  std::vector<PremultipliedRgbaColor> pixels(kWindowWidth * kWindowHeight);
  adapter->software().render<PremultipliedRgbaColor>(pixels, kWindowWidth);
  return pixels;
}

TEST(PreRenderedImages, PiecesDrawWhatTheirPixelsDrawAsAPlainImage) {
  with_platform([] {
    const Pieces pieces;
    const Color tint{10, 200, 30, 255};
    const Case cases[] = {
        {"fitted, two pixels per image pixel", {8, 6}, 32, 24, std::nullopt},
        {"at its own size", {16, 12}, 16, 12, std::nullopt},
        {"clipped", {8, 6}, 24, 16, PixelRect{1, 1, 6, 4}},
        {"clipped to a piece's inside", {8, 6}, 8, 8, PixelRect{1, 1, 2, 2}},
        {"tiled", {16, 12}, 40, 30, std::nullopt, items::ImageTiling::repeat},
        {"clipped and tiled", {16, 12}, 41, 27, PixelRect{3, 2, 11, 9}, items::ImageTiling::repeat},
        {"colourised", {8, 6}, 32, 24, std::nullopt, items::ImageTiling::none, tint},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const i_tarno_common::StaticTextures textures = pieces.textures_of(c.original);
      const Image pre_rendered(ImageInner::static_textures(textures));
      std::optional<core::graphics::SharedImageBuffer> flat =
          core::graphics::render_to_buffer(ImageInner::static_textures(textures), std::nullopt);
      ASSERT_TRUE(flat);
      const Image plain(ImageInner::embedded({}, *flat));
      // The plain image has a pre-rendered pixel for an image pixel.
      const std::int32_t k0 = static_cast<std::int32_t>(16 / c.original.width);
      std::optional<PixelRect> plain_clip;
      if (c.clip) plain_clip = PixelRect{c.clip->x * k0, c.clip->y * k0, c.clip->width * k0, c.clip->height * k0};
      const auto drawn = draw(pre_rendered, c, c.clip);
      const auto expected = draw(plain, c, plain_clip);
      // Colourised, an alpha map takes the colour's alpha instead of its own: the plain
      // image, flattened with the map's alpha, agrees outside it.
      const bool skip_map = c.colorize.alpha != 0;
      const float image_px = c.width / static_cast<float>(c.clip ? c.clip->width : c.original.width);
      std::size_t differing = 0;
      for (std::uint32_t y = 0; y < kWindowHeight; ++y)
        for (std::uint32_t x = 0; x < kWindowWidth; ++x) {
          if (skip_map && static_cast<float>(x) >= 3 + 10.0f / static_cast<float>(k0) * image_px) continue;
          const std::size_t at = y * kWindowWidth + x;
          if (drawn[at] != expected[at] && ++differing <= 5)
            ADD_FAILURE() << "at (" << x << ", " << y << "): " << int{drawn[at].red} << "," << int{drawn[at].green} << ","
                          << int{drawn[at].blue} << "," << int{drawn[at].alpha} << " instead of " << int{expected[at].red}
                          << "," << int{expected[at].green} << "," << int{expected[at].blue} << ","
                          << int{expected[at].alpha};
        }
      EXPECT_EQ(differing, 0u);
      if (skip_map) {
        // The map's opaque rows show the colour itself.
        EXPECT_EQ(drawn[3 * kWindowWidth + 3 + 24], (PremultipliedRgbaColor{10, 200, 30, 255}));
      }
    }
  });
}

// The pixels of the gap and around the placement stay the window's background, and the
// alpha map is red at the map's alpha times its colour's.
TEST(PreRenderedImages, WhatNoPieceCoversStaysUndrawn) {
  with_platform([] {
    const Pieces pieces;
    const i_tarno_common::StaticTextures textures = pieces.textures_of({8, 6});
    const Case c{"fitted", {8, 6}, 32, 24, std::nullopt};
    const auto drawn = draw(Image(ImageInner::static_textures(textures)), c, std::nullopt);
    const PremultipliedRgbaColor background{20, 40, 60, 255};
    // The gap: pre-rendered (6, 6)–(10, 12), window (3 + 12, 2 + 12)–(3 + 20, 2 + 24).
    for (std::uint32_t y = 14; y < 26; ++y)
      for (std::uint32_t x = 15; x < 23; ++x) EXPECT_EQ(drawn[y * kWindowWidth + x], background) << x << ", " << y;
    EXPECT_EQ(drawn[1 * kWindowWidth + 10], background);
    EXPECT_EQ(drawn[30 * kWindowWidth + 10], background);
    // An opaque map pixel at half the colour's alpha: 255 × 128 ÷ 255 red over the background.
    const PremultipliedRgbaColor map = drawn[3 * kWindowWidth + 3 + 24];
    EXPECT_EQ(map.red, 128 + 20 * 127 / 255);
    EXPECT_EQ(map.alpha, 255);
    // The RGB block's first pixel.
    EXPECT_EQ(drawn[2 * kWindowWidth + 3], (PremultipliedRgbaColor{0, 0, 255, 255}));
  });
}

}  // namespace
}  // namespace i_tarno_renderer_software
