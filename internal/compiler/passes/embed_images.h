// Images as a compilation for devices embeds them: decoded at the build's
// scale, then cut to their visible part in the most compact pixel format the
// software renderer draws from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "common/pre_rendered.h"
#include "compiler/passes/embed_glyphs.h"

namespace i_tarno_compiler::passes::embed_images {

enum class AlphaForm : std::uint8_t { straight, premultiplied };

// Rows top to bottom without gaps, 4 bytes R, G, B, A a pixel.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

struct LoadedImage {
  RgbaImage image;
  AlphaForm alpha = AlphaForm::straight;
  // The decoded size before scaling.
  i_tarno_common::PixelSize unscaled_size;
};

// The most pixels an embedded image may have, so that its RGBA form stays
// within 256 MiB.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// A float as a pixel count: truncated, NaN and negatives 0, saturated at the
// largest 32-bit value.
std::uint32_t to_size(double value);

// An error naming both sizes when `width` × `height` is over the budget.
tl::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// `image` resampled to `width` × `height` (each at most the source's) with a
// Gaussian filter whose width grows with the reduction; colours are weighted
// by their alpha so transparent pixels add no colour.
RgbaImage gaussian_resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// Raster bytes, recognised by their signature, decoded into straight RGBA;
// below a scale of 1 they shrink to the scaled size, never growing above it.
tl::expected<LoadedImage, std::string> load_image_from_bytes(std::span<const std::uint8_t> bytes,
                                                             std::string_view extension,
                                                             const embed_glyphs::FontCollectionHandle& fonts,
                                                             float scale_factor);

// The one texture of an image: its visible pixels in the smallest format that
// keeps them; the single transparent pixel when nothing is visible.
i_tarno_common::OwnedStaticTextures generate_texture(const RgbaImage& image, AlphaForm alpha,
                                                     i_tarno_common::PixelSize unscaled_size);

}  // namespace i_tarno_compiler::passes::embed_images
