// The two rectangle commands: a solid colour, and a rounded rectangle with an optional
// border, drawn one line at a time with anti-aliased corners in integer arithmetic
// (horizontal positions in sixteenths of a pixel).
//
// A command's geometry is only the visible part of its rectangle; the clip amounts say
// how far the full rectangle reaches beyond it, so corners sit where the full rectangle
// has them. Columns outside the slice are never touched.
#pragma once

#include <cstdint>
#include <span>

#include "renderers/software/draw_functions/line_clip.h"
#include "renderers/software/draw_functions/pixels.h"

namespace i_tarno_renderer_software {

struct SolidColor {
  PremultipliedRgbaColor color;
};

template <BlendablePixel P>
void draw_line(const SolidColor& command, const PhysicalRect&, std::int16_t, std::span<P> pixels, std::int16_t,
               std::int16_t) {
  fill_span(pixels, command.color);
}

struct RoundedRectangle {
  CornerRadii16 radius;
  std::int16_t left_clip = 0, right_clip = 0, top_clip = 0, bottom_clip = 0;
  // Already composited over the inner colour when translucent: border pixels take it alone.
  PremultipliedRgbaColor border_color;
  // Transparent under a gradient background.
  PremultipliedRgbaColor inner_color;
  // 0 without a visible border.
  std::int16_t width = 0;
};

// Line `line` of a rounded rectangle whose geometry starts at line `top` and is `height`
// lines high; `pixels` covers its columns [extra_left, geometry width − extra_right).
template <BlendablePixel P>
void draw_rounded_rectangle_line(std::int16_t top, std::int16_t height, std::int16_t line, const RoundedRectangle& command,
                                 std::span<P> pixels, std::int16_t extra_left, std::int16_t extra_right);

template <BlendablePixel P>
void draw_line(const RoundedRectangle& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t extra_right) {
  draw_rounded_rectangle_line(geometry.y, geometry.height, line, command, pixels, extra_left, extra_right);
}

}  // namespace i_tarno_renderer_software
