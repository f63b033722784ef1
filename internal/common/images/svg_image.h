// SVG documents for raster output, shared by the run-time library and the compiler:
// parsed once (gzip-compressed ones inflated first, at most 64 MiB) and drawn into
// premultiplied RGBA at any scale.
//
// Text inside documents finds its fonts through fontconfig, which the SVG library asks
// itself: callers add the font files it should see as fontconfig application fonts.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace i_tarno_common {

inline constexpr const char* svg_invalid_size = "invalid size";
// Elements a document may draw, counting each time a reference draws one again.
inline constexpr std::uint64_t svg_max_drawn_elements = 30'000;
// A document with a convolution filter of more values (order x × y) is refused.
inline constexpr std::uint64_t svg_max_kernel_values = 400;
// A drawing's pixels times the elements it draws, at most: as if each element covered
// the whole drawing, which keeps one drawing to about a fifth of a second.
inline constexpr std::uint64_t svg_max_pixel_elements = 600'000'000;
// Texts are drawn at most this many pixels high (a glyph's raster up to 1 MiB): past it
// the document is drawn at a smaller scale and stretched.
inline constexpr double svg_max_text_pixels = 1024;

struct SvgDocument {
  // The intrinsic size in pixels; the view box's when the document gives none.
  float width = 0, height = 0;
  std::shared_ptr<const void> handle;
};

// Adds the files to fontconfig's application fonts, which belong to the process: each
// file once however often it is named. Safe from any thread.
void add_svg_font_files(std::span<const std::string> paths);

// The document of `bytes`, or the parser's error text; one that draws more than
// `svg_max_drawn_elements`, has a convolution filter of more than
// `svg_max_kernel_values` values, or whose drawing cost passes the pixel budget even
// for one pixel is refused.
tl::expected<SvgDocument, std::string> parse_svg(std::span<const std::uint8_t> bytes);

// The elements drawing the document visits, as parse_svg counted them (at least 1).
std::uint64_t svg_drawn_elements(const SvgDocument& document);

// The same count with each element weighed by what it costs beyond its pixels (a
// filter primitive many times a plain element), as parse_svg counted it (at least 1):
// the drawing's pixels times this stay within `svg_max_pixel_elements`.
std::uint64_t svg_drawing_cost(const SvgDocument& document);

// Draws the document, scaled by `scale_x` and `scale_y`, into `pixels`: `width` ×
// `height` zeroed pixels of 4 bytes R, G, B, A (colour multiplied by alpha), rows
// without gaps. The caller bounds the size; a surface the graphics library refuses is
// an invalid size. With an offset, `pixels` are the part of the whole drawing whose
// top left pixel is (`offset_x`, `offset_y`): the same pixels the whole drawing has
// there, for the cost of the part only.
tl::expected<void, std::string> draw_svg(const SvgDocument& document, std::span<std::uint8_t> pixels, std::uint32_t width,
                                       std::uint32_t height, double scale_x, double scale_y, std::uint32_t offset_x = 0,
                                       std::uint32_t offset_y = 0);

}  // namespace i_tarno_common
