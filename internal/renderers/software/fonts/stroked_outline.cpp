/*
 * Copies glyph outlines out of FreeType's storage, strokes them and measures their boxes. Stroking
 * reads a borrowed view of one outline and writes through another into a new one's vectors, which
 * are sized first and trimmed after. The bound needs no stroker: it only grows the box of the
 * unstroked points.
 */
#include "renderers/software/fonts/stroked_outline.h"

#include <algorithm>
#include <optional>

#include FT_OUTLINE_H
#include FT_STROKER_H

namespace i_tarno_renderer_software {

OwnedOutline OwnedOutline::of(const FT_Outline& outline) {
  OwnedOutline owned;
  // A negative count copies nothing.
  owned.points.assign(outline.points, outline.points + std::max<std::ptrdiff_t>(outline.n_points, 0));
  owned.tags.assign(outline.tags, outline.tags + std::max<std::ptrdiff_t>(outline.n_points, 0));
  owned.contours.assign(outline.contours, outline.contours + std::max<std::ptrdiff_t>(outline.n_contours, 0));
  owned.flags = outline.flags;
  return owned;
}

// The result borrows this object's vectors: it is valid only until they are resized or destroyed.
FT_Outline OwnedOutline::view() const {
  FT_Outline outline{};
  outline.n_points = static_cast<decltype(outline.n_points)>(points.size());
  outline.n_contours = static_cast<decltype(outline.n_contours)>(contours.size());
  // FreeType's outline type has no const view; the walk only reads it.
  outline.points = const_cast<FT_Vector*>(points.data());
  outline.tags = const_cast<decltype(outline.tags)>(tags.data());
  outline.contours = const_cast<decltype(outline.contours)>(contours.data());
  outline.flags = flags;
  return outline;
}

// The control box also covers off-curve points, so it may exceed the ink but never cuts it. Edges
// round outwards: xMin -10 and xMax 70 give -1 and 2 before growing.
GlyphWindow pixel_box(const FT_Outline& outline, std::int64_t grow) {
  FT_BBox box{};
  FT_Outline_Get_CBox(&outline, &box);
  const auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
  return {clamp((box.xMin >> 6) - grow), clamp(((box.xMax + 63) >> 6) + grow), clamp((box.yMin >> 6) - grow),
          clamp(((box.yMax + 63) >> 6) + grow)};
}

std::optional<OwnedOutline> stroke_outline(FT_Library library, const FT_Outline& outline, std::int32_t stroke_width) {
  FT_Stroker stroker = nullptr;
  if (library == nullptr || FT_Stroker_New(library, &stroker) != 0) return std::nullopt;
  // The radius is half the width in 26.6: a width of 16, two pixels, gives 64, one pixel.
  FT_Stroker_Set(stroker, static_cast<FT_Fixed>(stroke_width) * 4, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_MITER,
                 10 << 16);
  std::optional<OwnedOutline> stroked;
  FT_UInt points = 0, contours = 0;
  // As the glyph stroker does: both borders of every contour, exported into an outline
  // of the counts given, whose flags are then none.
  if (FT_Stroker_ParseOutline(stroker, const_cast<FT_Outline*>(&outline), 0) == 0 &&
      FT_Stroker_GetCounts(stroker, &points, &contours) == 0) {
    OwnedOutline made;
    made.points.resize(points);
    made.tags.resize(points);
    made.contours.resize(contours);
    FT_Outline into = made.view();
    // Export appends after the counts it finds, so they start at 0 while the pointers keep the
    // room made above.
    into.n_points = 0;
    into.n_contours = 0;
    FT_Stroker_Export(stroker, &into);
    // Export has advanced the counts; the vectors are cut to what was written.
    made.points.resize(static_cast<std::size_t>(std::max<int>(into.n_points, 0)));
    made.tags.resize(made.points.size());
    made.contours.resize(static_cast<std::size_t>(std::max<int>(into.n_contours, 0)));
    made.flags = 0;
    stroked = std::move(made);
  }
  // Reached whether or not parsing succeeded, so the stroker is always freed.
  FT_Stroker_Done(stroker);
  return stroked;
}

// A negative width counts as 0. For 16, (240 + 15) / 16 + 1 grows each side by 16 pixels, where a
// miter reaches about 14.2.
GlyphWindow stroke_bound(const FT_Outline& outline, std::int32_t stroke_width) {
  // 15 half widths (in 1/16 pixel) hold 10·√2, with a pixel for rounding.
  return pixel_box(outline, (std::int64_t{std::max(stroke_width, 0)} * 15 + 15) / 16 + 1);
}

}  // namespace i_tarno_renderer_software
