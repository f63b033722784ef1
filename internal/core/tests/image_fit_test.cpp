// Placing images in their box: fits and alignments, cropping, tiling by repeat and round,
// the nine pieces of a nine-slice image, nine-slice wrapping, and conversion to buffers.
#include <gtest/gtest.h>

#include <cmath>

#include "core/graphics/image_fit.h"

namespace i_tarno_core::graphics {
namespace {

using items::ImageFit;
using items::ImageHorizontalAlignment;
using items::ImageTiling;
using items::ImageVerticalAlignment;

// Tiling and every other option keep their defaults, so a caller who wants tiles sets them on the
// returned value.
FitOptions aligned(ImageHorizontalAlignment horizontal, ImageVerticalAlignment vertical) {
  FitOptions options;
  options.horizontal = horizontal;
  options.vertical = vertical;
  return options;
}

// The source is twice as wide as the square 50x50 box, so the two fits choose different scales.
// Contain takes the smaller of 50/100 and 50/50, which is 0.5, and leaves 25 free rows for the
// vertical alignment to share out. Cover takes the larger, 1, and has 50 source columns too many,
// which the horizontal alignment picks from.
TEST(ImageFit, ContainAndCoverAlign) {
  i_tarno_common::PixelRect source{0, 0, 100, 50};
  struct Case {
    ImageFit fit;
    ImageHorizontalAlignment horizontal;
    ImageVerticalAlignment vertical;
    // The part of the source that is drawn, in source pixels; the sizes and offsets below are in
    // the box.
    i_tarno_common::PixelRect clip;
    float size_width, size_height, offset_x, offset_y, scale;
  };
  using H = ImageHorizontalAlignment;
  using V = ImageVerticalAlignment;
  // Contain keeps the whole source and moves the offset: 25 free rows give 0 at the top, 12.5
  // centred and 25 at the bottom. Cover keeps the offset at 0 and moves the clip instead: 50 spare
  // columns give x = 0, 25 or 50.
  const Case cases[] = {
      {ImageFit::contain, H::center, V::center, source, 50, 25, 0, 12.5, 0.5},
      {ImageFit::contain, H::center, V::top, source, 50, 25, 0, 0, 0.5},
      {ImageFit::contain, H::center, V::bottom, source, 50, 25, 0, 25, 0.5},
      {ImageFit::cover, H::center, V::center, {25, 0, 50, 50}, 50, 50, 0, 0, 1},
      {ImageFit::cover, H::left, V::center, {0, 0, 50, 50}, 50, 50, 0, 0, 1},
      {ImageFit::cover, H::right, V::center, {50, 0, 50, 50}, 50, 50, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.fit) << " " << static_cast<int>(c.horizontal) << " "
                                      << static_cast<int>(c.vertical));
    std::optional<FitResult> result = fit(c.fit, 50, 50, source, aligned(c.horizontal, c.vertical));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->clip_rect, c.clip);
    EXPECT_FLOAT_EQ(result->size_width, c.size_width);
    EXPECT_FLOAT_EQ(result->size_height, c.size_height);
    EXPECT_FLOAT_EQ(result->offset_x, c.offset_x);
    EXPECT_FLOAT_EQ(result->offset_y, c.offset_y);
    EXPECT_FLOAT_EQ(result->source_to_target_x, c.scale);
    EXPECT_FALSE(result->tiled);
  }
  // Fill stretches without alignment.
  std::optional<FitResult> filled = fit(ImageFit::fill, 50, 200, source, {});
  // Each axis has its own scale: 50/100 = 0.5 across and 200/50 = 4 down.
  EXPECT_EQ(*filled, (FitResult{std::nullopt, source, 0.5, 4, 50, 200, 0, 0}));
  // A source without width has no scale to compute, so there is no result rather than a division
  // by zero.
  EXPECT_FALSE(fit(ImageFit::fill, 50, 50, {0, 0, 0, 10}, {}));
}

TEST(ImageFit, CroppingMovesTheClipByHalfTheExcess) {
  // Preserve at scale 1: a 13-pixel source in a 10-pixel box crops 3.
  std::optional<FitResult> result = fit(ImageFit::preserve, 10, 10, {0, 0, 13, 10}, {});
  // Half of 3 is 1.5, and the clip is in whole pixels, so it starts at 1.
  EXPECT_EQ(result->clip_rect, (i_tarno_common::PixelRect{1, 0, 10, 10}));
}

TEST(ImageFit, Tiling) {
  struct Case {
    ImageTiling tiling;
    ImageHorizontalAlignment alignment;
    float box;
    // How far into a tile the box's left edge falls.
    std::uint32_t tile_offset;
    float scale;
  };
  using H = ImageHorizontalAlignment;
  // Repeat keeps the 10-pixel tile at scale 1 and lets the alignment anchor it. Centred in 25, one
  // tile starts at 7.5 and the one before the edge at -2.5, which gives 2; right-aligned, tiles
  // start at 15, 5 and -5, which gives 5. Round stretches a whole number of tiles over the box: 14
  // holds one at 1.4, 24 holds two at 1.2, and 26 is nearer three, at 26/30.
  const Case cases[] = {
      {ImageTiling::repeat, H::center, 25, 2, 1}, {ImageTiling::repeat, H::left, 25, 0, 1},
      {ImageTiling::repeat, H::right, 25, 5, 1},  {ImageTiling::round, H::center, 14, 0, 1.4f},
      {ImageTiling::round, H::center, 26, 0, 26.0f / 30}, {ImageTiling::round, H::center, 24, 0, 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.tiling) << " " << c.box);
    FitOptions options = aligned(c.alignment, ImageVerticalAlignment::top);
    options.horizontal_tiling = c.tiling;
    // The box is never narrower than its height of 10, so contain alone would give scale 1 in each
    // case; any other scale comes from the tiling.
    std::optional<FitResult> result = fit(ImageFit::contain, c.box, 10, {0, 0, 10, 10}, options);
    ASSERT_TRUE(result && result->tiled);
    EXPECT_EQ((*result->tiled)[0], c.tile_offset);
    EXPECT_EQ((*result->tiled)[1], 0u);
    EXPECT_NEAR(result->source_to_target_x, c.scale, 1e-5);
  }
}

TEST(ImageFit, NineSlicePieces) {
  NineSlicePieces all = fit9slice({30, 30}, {10, 10, 10, 10}, 100, 60, {});
  ASSERT_EQ(all.count, 9u);
  // Pieces run row by row, so index 4 is the centre and 8 the bottom right corner. The centre's
  // 10x10 source pixels fill what the edges leave of the box, 80x40, hence the scales 8 and 4.
  EXPECT_EQ(all.pieces[4].clip_rect, (i_tarno_common::PixelRect{10, 10, 10, 10}));
  EXPECT_FLOAT_EQ(all.pieces[4].source_to_target_x, 8);
  EXPECT_FLOAT_EQ(all.pieces[4].source_to_target_y, 4);
  EXPECT_FLOAT_EQ(all.pieces[8].offset_x, 90);
  EXPECT_FLOAT_EQ(all.pieces[8].offset_y, 50);
  // Corners keep the scale factor.
  EXPECT_FLOAT_EQ(all.pieces[0].source_to_target_x, 1);

  NineSlicePieces centre = fit9slice({30, 30}, {0, 0, 0, 0}, 100, 60, {});
  // Pieces with no area are left out and the rest move up, so the centre is now at index 0 and
  // callers must go by the count.
  ASSERT_EQ(centre.count, 1u);
  EXPECT_EQ(centre.pieces[0].clip_rect, (i_tarno_common::PixelRect{0, 0, 30, 30}));
  // Top and bottom take the whole height: no left, centre or right piece.
  NineSlicePieces rows = fit9slice({30, 30}, {15, 10, 15, 10}, 100, 60, {});
  EXPECT_EQ(rows.count, 6u);
  // Edges of 20 and 20 overlap in a height of 30, and then nothing is drawn at all.
  EXPECT_EQ(fit9slice({30, 30}, {20, 0, 20, 0}, 100, 60, {}).count, 0u);
  // Edges near 65535 add up without wrapping.
  EXPECT_EQ(fit9slice({100, 100}, {65535, 0, 65535, 0}, 100, 60, {}).count, 0u);
}

TEST(ImageFit, NineSliceEdgesNeverNest) {
  Image image(ImageInner::embedded({}, SharedImageBuffer::rgb8(SharedRgb8Buffer::make(4, 4))));
  Image original = image;
  set_nine_slice_edges(image, {1, 1, 1, 1});
  // The second call replaces the edges of the existing wrapper; the image inside must still be the
  // plain embedded one.
  set_nine_slice_edges(image, {2, 2, 2, 2});
  ASSERT_EQ(image.inner().kind(), ImageInnerKind::nine_slice);
  EXPECT_EQ(image.inner().as_nine_slice()->image.kind(), ImageInnerKind::embedded_image);
  EXPECT_EQ(image.inner().as_nine_slice()->edges, (std::array<std::uint16_t, 4>{2, 2, 2, 2}));
  // Edges that are all zero take the wrapper off again.
  set_nine_slice_edges(image, {});
  EXPECT_EQ(image, original);
}

TEST(ImageFit, BuffersBackToStraightAlpha) {
  SharedRgba8Buffer pixels = SharedRgba8Buffer::make(3, 1);
  auto mutable_pixels = pixels.data.make_mut_slice();
  mutable_pixels[0] = {100, 50, 25, 128};
  mutable_pixels[1] = {255, 0, 0, 255};
  mutable_pixels[2] = {10, 10, 10, 0};
  ImageInner image = ImageInner::embedded({}, SharedImageBuffer::rgba8_premultiplied(pixels));
  std::optional<SharedRgba8Buffer> straight = image_to_rgba8_with_target_size(image, 3, 1);
  ASSERT_TRUE(straight);
  // Each colour is divided by its alpha and rounded to nearest: 100 * 255 / 128 = 199.2 gives 199,
  // and 50 gives 99.6, so 100.
  EXPECT_EQ(straight->data[0], (Rgba8Pixel{199, 100, 50, 128}));
  EXPECT_EQ(straight->data[1], (Rgba8Pixel{255, 0, 0, 255}));
  // With alpha 0 there is nothing to divide by, so leftover colour becomes plain transparent
  // black.
  EXPECT_EQ(straight->data[2], (Rgba8Pixel{0, 0, 0, 0}));
  // Decoded buffers are shared, not copied.
  EXPECT_TRUE(SharedImageBuffer::same_storage(*render_to_buffer(image), image.as_embedded()->buffer));
  // An empty image has no buffer, unlike a texture record without textures, which still has a
  // size.
  EXPECT_FALSE(render_to_buffer(ImageInner()));
}

TEST(ImageFit, PreRenderedTexturesIntoABuffer) {
  // The textures read this at their own byte offsets, which may overlap: the rgba one takes bytes
  // 3 to 6 and the premultiplied one bytes 4 to 7.
  static const std::uint8_t data[] = {10, 20, 30, 200, 100, 50, 128, 255};
  static const i_tarno_common::StaticTexture textures[] = {
      {{0, 0, 1, 1}, i_tarno_common::TexturePixelFormat::rgb, 0, 0},
      {{1, 0, 1, 1}, i_tarno_common::TexturePixelFormat::rgba, 0, 3},
      {{2, 0, 1, 1}, i_tarno_common::TexturePixelFormat::alpha_map, 0x80FF0000, 7},
      {{3, 0, 1, 1}, i_tarno_common::TexturePixelFormat::signed_distance_field, 0, 0},
      {{4, 0, 1, 1}, i_tarno_common::TexturePixelFormat::rgba_premultiplied, 0, 4},
  };
  // The buffer takes the first size, five pixels by one, and not the second.
  static const i_tarno_common::StaticTextures record{{5, 1}, {4, 1}, data, textures};
  ::testing::internal::CaptureStderr();
  std::optional<SharedImageBuffer> buffer = render_to_buffer(ImageInner::static_textures(record));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "A pre-rendered texture of signed distances cannot be drawn into a buffer; it is skipped\n");
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->kind(), SharedImageBufferKind::rgba8_premultiplied);
  std::span<const std::uint8_t> bytes = buffer->as_bytes();
  // One pixel per texture, four bytes each. The rgb pixel becomes opaque; the rgba one is
  // multiplied by its alpha, 200 * 128 / 255 = 100; the alpha map's 255 keeps its colour's alpha
  // of 128 and scales red to match; the skipped texture leaves its pixel transparent; the
  // premultiplied one is copied as it is.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 100, 50, 25, 128, 128, 0, 0, 128, 0, 0, 0, 0, 100, 50, 128, 255}));
  // Without textures: a transparent image of the record's size.
  static const i_tarno_common::StaticTextures empty{{2, 1}, {2, 1}, data, {}};
  std::optional<SharedImageBuffer> transparent = render_to_buffer(ImageInner::static_textures(empty));
  ASSERT_TRUE(transparent);
  EXPECT_EQ(transparent->size(), (IntSize{2, 1}));
  std::span<const std::uint8_t> clear = transparent->as_bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(clear.begin(), clear.end()), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
}  // namespace i_tarno_core::graphics
