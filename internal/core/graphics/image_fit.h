// Placing images: where an image item's source (or a part of it) goes in its box for the
// item's fit, alignment and tiling, the nine pieces of a nine-slice image, and images
// turned into pixel buffers for renderers and backends.
//
// `fit`, `adjust_for_tiling` and `fit9slice` allocate nothing: they run for every image in
// every frame. Sizes are in the units the renderer draws in; the scale factor is the size
// of one source pixel for `preserve` and tiling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/pre_rendered.h"
#include "core/graphics/image.h"
#include "core/items/enums.h"

namespace i_tarno_core::graphics {

struct FitResult {
  // The offset into the first tile, source pixels; present when either direction tiles.
  std::optional<std::array<std::uint32_t, 2>> tiled;
  // The drawn part of the source, source pixels.
  i_tarno_common::PixelRect clip_rect;
  float source_to_target_x = 0, source_to_target_y = 0;
  float size_width = 0, size_height = 0;
  float offset_x = 0, offset_y = 0;

  // Aligns, crops or tiles each direction for the box held in `size`.
  FitResult adjust_for_tiling(float scale_factor, items::ImageHorizontalAlignment horizontal,
                              items::ImageVerticalAlignment vertical, items::ImageTiling horizontal_tiling,
                              items::ImageTiling vertical_tiling) const;
  friend bool operator==(const FitResult&, const FitResult&) = default;
};

struct FitOptions {
  float scale_factor = 1;
  items::ImageHorizontalAlignment horizontal = items::ImageHorizontalAlignment::center;
  items::ImageVerticalAlignment vertical = items::ImageVerticalAlignment::center;
  items::ImageTiling horizontal_tiling = items::ImageTiling::none;
  items::ImageTiling vertical_tiling = items::ImageTiling::none;
};

// None for a source without area.
std::optional<FitResult> fit(items::ImageFit fit, float box_width, float box_height, i_tarno_common::PixelRect source,
                             const FitOptions& options);

// Up to nine pieces (corners keep the scale factor, edges stretch or tile along their
// length, the centre both ways), in reading order; `count` of them are used.
struct NineSlicePieces {
  std::array<FitResult, 9> pieces{};
  std::size_t count = 0;
};
// Edges top, right, bottom, left. Empty when the edges overlap; source sizes above 65,535
// are cut to 16 bits.
NineSlicePieces fit9slice(IntSize source, std::array<std::uint16_t, 4> edges, float box_width, float box_height,
                          const FitOptions& options);

// Four zeros unwrap a nine-slice image; otherwise the image (or the one a nine-slice image
// wraps) is wrapped with the edges, never nested.
void set_nine_slice_edges(Image& image, std::array<std::uint16_t, 4> edges);

// The pixels of decoded, animated, nine-slice and pre-rendered images (shared where they
// exist already); none for the others. `size` only matters to vector images.
std::optional<SharedImageBuffer> render_to_buffer(const ImageInner& image, std::optional<IntSize> size = std::nullopt);

// Straight RGBA of the image rendered at (width, height).
std::optional<SharedRgba8Buffer> image_to_rgba8_with_target_size(const ImageInner& image, std::uint32_t width,
                                                                 std::uint32_t height);

// A pixel count from a length, truncated: 0 for NaN and anything not above 0, the largest
// 32-bit count from there on.
std::uint32_t saturating_u32(double value);

}  // namespace i_tarno_core::graphics
