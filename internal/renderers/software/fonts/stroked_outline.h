// Glyph outlines owned apart from FreeType's glyph slot, and stroked ones: a large glyph's
// stroke is made on the runs workers once the frame has placed it, so its box is not known
// then; `stroke_bound` gives a box sure to hold the stroke instead, from the outline alone,
// which tells whether the glyph shows at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "renderers/software/draw_functions/coverage_runs.h"

namespace i_tarno_renderer_software {

// A glyph's outline (26.6, y up), owned apart from the face's glyph slot, which the next
// glyph loaded overwrites.
struct OwnedOutline {
  std::vector<FT_Vector> points;
  std::vector<std::remove_pointer_t<decltype(FT_Outline::tags)>> tags;
  std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> contours;
  int flags = 0;

  static OwnedOutline of(const FT_Outline& outline);
  FT_Outline view() const;
  std::size_t bytes() const {
    return sizeof(*this) + points.size() * sizeof(FT_Vector) + tags.size() * sizeof(tags[0]) +
           contours.size() * sizeof(contours[0]);
  }
};

// The whole-pixel box of an outline (26.6), grown by `grow` pixels on every side.
GlyphWindow pixel_box(const FT_Outline& outline, std::int64_t grow);

// The outline stroked `stroke_width` (1/8 pixel) wide with round caps and miter joins
// limited to 10 times the half width, point for point what FreeType's glyph stroker makes
// of it; none when the stroker fails. Uses only `library`'s allocator: any thread with a
// library of its own may call it.
std::optional<OwnedOutline> stroke_outline(FT_Library library, const FT_Outline& outline, std::int32_t stroke_width);

// A whole-pixel box that holds `outline` stroked `stroke_width` wide: its points' box grown
// by 15 half widths, as far as the corners of a miter cut at its limit (10·√2 half widths
// from the joint) reach, and a pixel for rounding. The stroker's other points, of joints
// inside a turn and of curves' borders, lie nearer (the tests check every glyph of the
// test fonts).
GlyphWindow stroke_bound(const FT_Outline& outline, std::int32_t stroke_width);

}  // namespace i_tarno_renderer_software
