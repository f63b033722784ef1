/*
 * Cuts lines of pixels to the rounded corners of clip rectangles. Clips are first restated as
 * distances from the primitive's edges, keeping those whose corners it reaches. For one line, each
 * remaining clip that rounds it yields a `ClipSpan`, and `LineClip` merges these into outside
 * ends, a fully inside run and the partly covered pixels between, whose coverage `fill_mask`
 * writes. Arc arithmetic is in sixteenths of a pixel, so a pixel's centre lies at 16 * x + 8.
 */
#include "renderers/software/draw_functions/line_clip.h"

#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

namespace {

// Half-open ranges: a span of 5 from 5 ends at 10 and does not meet a square starting at 10.
bool overlaps(std::int32_t start, std::int32_t length, std::int32_t square_start, std::int32_t square_end) {
  return start < square_end && square_start < start + length;
}

// Whether the primitive's span in clip coordinates meets one of the corner squares.
bool reaches_a_corner(const ShapeClip& s, std::int32_t width, std::int32_t height, std::int32_t clip_width,
                      std::int32_t clip_height) {
  const auto square = [&](std::int32_t r, bool right_side, bool bottom_side) {
    if (r <= 0) return false;
    const std::int32_t x0 = right_side ? clip_width - r : 0;
    const std::int32_t y0 = bottom_side ? clip_height - r : 0;
    return overlaps(s.left, width, x0, x0 + r) && overlaps(s.top, height, y0, y0 + r);
  };
  return square(s.radius.top_left, false, false) || square(s.radius.top_right, true, false) ||
         square(s.radius.bottom_right, true, true) || square(s.radius.bottom_left, false, true);
}

// Negative radii or borders never come from the producers; they count as 0.
std::uint32_t non_negative(std::int32_t v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }

// `distance` counts whole rows from the clip's nearer horizontal edge. The last argument is the
// height of the row's centre above the arc's centre: radius 10 at distance 0 gives 160 - 0 - 8 =
// 152, or 9.5 pixels.
CornerEdge corner(std::int32_t radius, std::int32_t distance, std::uint32_t border) {
  if (radius <= 0) return {0, 8192, 0, 0};
  const std::uint32_t outer = 16 * static_cast<std::uint32_t>(radius);
  // The subtraction is unsigned, so a border thicker than the radius must give 0 here or it would
  // wrap to a huge inner radius.
  const std::uint32_t inner = border > outer ? 0 : outer - border;
  return arc_edge(outer, inner, std::int64_t{outer} - 16 * std::int64_t{distance} - 8);
}

}  // namespace

// Offsets are positive where the primitive lies within the clip: a clip from x 10 to 110 around a
// geometry from 30 to 80 gives left 20 and right 30. Results are added to `out`, which is not
// cleared.
void append_shape_clips(std::span<const RoundedClip> clips, const PhysicalRect& geometry, std::vector<ShapeClip>& out) {
  for (const RoundedClip& clip : clips) {
    const ShapeClip shape{clip.radius,
                          clamp_to<std::int16_t>(std::int32_t{geometry.x} - clip.rect.x),
                          clamp_to<std::int16_t>(clip.rect.right() - geometry.right()),
                          clamp_to<std::int16_t>(std::int32_t{geometry.y} - clip.rect.y),
                          clamp_to<std::int16_t>(clip.rect.bottom() - geometry.bottom()),
                          0};
    // A dropped clip has no further effect, not even at its straight sides.
    if (reaches_a_corner(shape, geometry.width, geometry.height, clip.rect.width, clip.rect.height)) out.push_back(shape);
  }
}

// Looks at rows only, so a line level with a corner counts even when its pixels lie far to the
// side.
bool line_meets_a_corner(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips) {
  for (const ShapeClip& clip : clips) {
    const std::int32_t from_top = saturating_add16(clip.top, std::int32_t{line} - geometry.y);
    // The -1 makes the clip's last row distance 0, mirroring the first row in `from_top`.
    const std::int32_t from_bottom =
        wrapping_add16(saturating_add16(clip.bottom, wrapping_add16(std::int32_t{geometry.y} + geometry.height, -line)), -1);
    if (from_top < std::max(clip.radius.top_left, clip.radius.top_right)) return true;
    if (from_bottom < std::max(clip.radius.bottom_left, clip.radius.bottom_right)) return true;
  }
  return false;
}

std::optional<ClipSpan> ClipSpan::make(std::int16_t geometry_y, std::int16_t geometry_height, std::int16_t line,
                                       const ShapeClip& clip, std::size_t length, std::int16_t extra_left,
                                       std::int16_t extra_right) {
  const std::int32_t from_top = saturating_add16(clip.top, std::int32_t{line} - geometry_y);
  const std::int32_t from_bottom =
      wrapping_add16(saturating_add16(clip.bottom, wrapping_add16(std::int32_t{geometry_y} + geometry_height, -line)), -1);
  // The top corner wins when the row lies within both radii; a radius of 0 means this side is
  // straight on this row.
  const auto pick = [&](std::int16_t top_radius, std::int16_t bottom_radius) -> std::pair<std::int32_t, std::int32_t> {
    if (from_top < top_radius) return {top_radius, from_top};
    if (from_bottom < bottom_radius) return {bottom_radius, from_bottom};
    return {0, 0};
  };
  const auto [left_radius, left_distance] = pick(clip.radius.top_left, clip.radius.bottom_left);
  const auto [right_radius, right_distance] = pick(clip.radius.top_right, clip.radius.bottom_right);
  if (left_radius <= 0 && right_radius <= 0) return std::nullopt;
  const std::uint32_t border = 16 * non_negative(clip.inner_border);
  ClipSpan span;
  span.length = length;
  span.left_offset = saturating_add16(clip.left, extra_left);
  const std::int32_t right_offset = saturating_add16(clip.right, extra_right);
  // Rebuilds the clip's full width from the slice: 15 columns before it, 40 in it and 45 after
  // give 100, whatever was trimmed as extra.
  span.clip_width = right_offset + static_cast<std::int32_t>(length) + span.left_offset;
  span.left_corner = corner(left_radius, left_distance, border);
  span.right_corner = left_radius == right_radius && left_distance == right_distance
                          ? span.left_corner
                          : corner(right_radius, right_distance, border);
  span.hard_edge = border != 0;
  return span;
}

// `position` counts from the slice's start. The right side is measured from the clip's far edge,
// so in a clip 100 wide x = 99 is evaluated at 8, just as x = 0 is on the left. Where both corners
// reach a pixel, the lower coverage holds.
std::uint32_t ClipSpan::coverage(std::size_t position) const {
  const std::int64_t x = std::int64_t{left_offset} + static_cast<std::int64_t>(position);
  std::uint32_t left = 255, right = 255;
  if (x < left_corner.ramp_end) left = edge_coverage(left_corner.slope, 16 * x + 8 - left_corner.position);
  if (x >= std::max<std::int64_t>(std::int64_t{clip_width} - right_corner.ramp_end, 0)) {
    right = edge_coverage(right_corner.slope, 16 * (std::int64_t{clip_width} - 1 - x) + 8 - right_corner.position);
  }
  return std::min(left, right);
}

std::optional<LineClip> LineClip::make(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips,
                                       std::size_t length, std::int16_t extra_left, std::int16_t extra_right) {
  if (clips.empty()) return std::nullopt;
  const auto n = static_cast<std::int64_t>(length);
  // Clamps while still signed: a ramp that ends left of the slice gives a negative value, which
  // would become a huge index if converted directly.
  const auto bounded = [n](std::int64_t v) { return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, n)); };
  std::size_t a = 0, b = length, c = 0, d = length;
  LineClip result;
  for (const ShapeClip& shape : clips) {
    const std::optional<ClipSpan> span = ClipSpan::make(geometry.y, geometry.height, line, shape, length, extra_left, extra_right);
    if (!span) continue;
    if (result.span_count < result.spans.size()) result.spans[result.span_count] = *span;
    // Counts on past the array's capacity, which tells `fill_mask` that the stored spans are
    // incomplete.
    ++result.span_count;
    const std::int64_t o = span->left_offset;
    const std::int64_t w = span->clip_width;
    const auto from_right = [w](std::int64_t v) { return std::max<std::int64_t>(w - v, 0); };
    // With a hard edge the inside begins where the ramp does, so the ramp's pixels count as fully
    // covered instead of being blended.
    const std::int64_t left_inner = span->hard_edge ? span->left_corner.ramp_start : span->left_corner.ramp_end;
    const std::int64_t right_inner = span->hard_edge ? span->right_corner.ramp_start : span->right_corner.ramp_end;
    a = std::max(a, bounded(span->left_corner.ramp_start - o));
    b = std::min(b, bounded(from_right(span->right_corner.ramp_start) - o));
    c = std::max(c, bounded(left_inner - o));
    d = std::min(d, bounded(from_right(right_inner) - o));
  }
  if (result.span_count == 0) return std::nullopt;
  result.geometry = geometry;
  result.clips = clips;
  result.length = length;
  result.line = line;
  result.extra_left = extra_left;
  result.extra_right = extra_right;
  result.outside_left_end = a;
  // Keeps outside_left_end <= inside_start <= inside_end <= outside_right_start. If two clips
  // leave nothing, say a = 4 and b = 2, all four become 4 and both middle parts are empty.
  result.outside_right_start = std::max(a, b);
  result.inside_start = c < a ? a : std::min(c, result.outside_right_start);
  result.inside_end = d < result.inside_start ? result.inside_start : std::min(d, result.outside_right_start);
  return result;
}

// `start` is the slice position of the mask's first entry. Each clip can only lower a value, so
// overlapping clips combine by minimum and their order does not matter.
void LineClip::fill_mask(std::size_t start, std::span<std::uint8_t> mask) const {
  std::fill(mask.begin(), mask.end(), std::uint8_t{255});
  const auto lower = [&](const ClipSpan& span) {
    if (span.hard_edge) return;
    for (std::size_t i = 0; i < mask.size(); ++i) {
      mask[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(mask[i], span.coverage(start + i)));
    }
  };
  if (span_count <= spans.size()) {
    for (std::size_t i = 0; i < span_count; ++i) lower(spans[i]);
    return;
  }
  // Too many spans to have been stored, so each is made again from the line's saved arguments; the
  // clips given to `make` must therefore still be alive and unchanged.
  for (const ShapeClip& shape : clips) {
    if (const std::optional<ClipSpan> span =
            ClipSpan::make(geometry.y, geometry.height, line, shape, length, extra_left, extra_right)) {
      lower(*span);
    }
  }
}

}  // namespace i_tarno_renderer_software
