// SVG images: documents parsed once (gzip-compressed ones inflated first) and rasterised
// only when a renderer needs pixels, at the size at which they appear; and the sizes and
// zoom test by which renderers decide when to rasterise again.
//
// Text inside documents finds its fonts through fontconfig, which the SVG library asks
// itself: the fonts the environment names are added to fontconfig's application fonts
// before a document is parsed. Rasters are bounded like decoded images: more than 134,217,728 pixels, or a
// compressed document inflating beyond 64 MiB, is an invalid size. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "common/images/svg_image.h"
#include "core/graphics/image.h"
#include "core/items/enums.h"

namespace i_tarno_core::graphics {

inline constexpr const char* svg_invalid_size = i_tarno_common::svg_invalid_size;
inline constexpr std::uint64_t svg_max_pixel_elements = i_tarno_common::svg_max_pixel_elements;

// Adds the thread's environment fonts (TARNO_DEFAULT_FONT, TARNO_FONT_PATH) to fontconfig,
// once per file; nothing without a run-time context or while its fonts are borrowed.
void register_environment_fonts_for_svg();

// The document of `bytes`, or the parser's error text.
tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes);

// Premultiplied RGBA of the document: at its own size (rounded, at least 1 × 1), or fitted
// into `size` keeping its aspect ratio; smaller where its pixels times the elements it
// draws would pass `svg_max_pixel_elements`. A document that failed to draw fails again
// at once.
tl::expected<SharedImageBuffer, std::string> render_svg(const ParsedSVG& svg, std::optional<IntSize> size);

// The size of the whole raster `render_svg` gives for `size`, without drawing; its error
// when the size is invalid. A raster of more pixels than an image may have is still
// sized: it is drawn in parts, each within that bound.
tl::expected<IntSize, std::string> svg_raster_size(const ParsedSVG& svg, std::optional<IntSize> size);

struct SvgRasterPart {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The pixels of `part` of what `render_svg` gives for `size` (`part` lies within
// `svg_raster_size`), drawn alone: a part of a huge raster costs its own pixels only.
tl::expected<SharedImageBuffer, std::string> render_svg_part(const ParsedSVG& svg, std::optional<IntSize> size,
                                                             SvgRasterPart part);

// The size at which a vector image of `image` pixels should be rasterised for the fit and
// tiling into `target_width` × `target_height` physical pixels; none for an empty result.
std::optional<IntSize> scalable_render_size(IntSize image, items::ImageFit fit, float target_width,
                                            float target_height, float scale_factor, items::ImageTiling horizontal,
                                            items::ImageTiling vertical);

// Whether an SVG rasterised at `current` must be rasterised again because the drawing
// transformation (largest scale `zoom`) shows it larger; zooms round up to powers of two
// and never push the larger side past 2048 pixels.
bool svg_needs_rasterizing_again(IntSize current, const ImageInner& image, items::ImageFit fit, float scale_factor,
                                 items::ImageTiling horizontal, items::ImageTiling vertical, float target_width,
                                 float target_height, float zoom);

}  // namespace i_tarno_core::graphics
