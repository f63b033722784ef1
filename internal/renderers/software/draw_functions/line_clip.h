// Rounded clipping of primitives, line by line: the rounded clips in effect, the same
// clips as seen from one primitive (`ShapeClip`), where a line of a primitive is outside,
// inside or on an anti-aliased edge of them (`ClipSpan`, `LineClip`), and the drawing of
// a line through them (`draw_line_with_clips`).
//
// Only clips whose corners a primitive reaches are carried with it; the rectangular part
// of every clip is applied earlier by shrinking geometry. Inside pixels are drawn
// directly, edge pixels through a 16-pixel premultiplied scratch line and an 8-bit mask,
// both on the stack: nothing here allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "renderers/software/draw_functions/arc_edge.h"
#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

// Top-left, top-right, bottom-right, bottom-left.
struct CornerRadii16 {
  std::int16_t top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
  friend bool operator==(const CornerRadii16&, const CornerRadii16&) = default;
};

// A rounded clip in effect, buffer pixels; radii already reduced by its border.
struct RoundedClip {
  PhysicalRect rect;
  CornerRadii16 radius;
};

// A rounded clip relative to one primitive's geometry.
struct ShapeClip {
  CornerRadii16 radius;
  // Primitive x − clip x.
  std::int16_t left = 0;
  // Clip right − primitive right.
  std::int16_t right = 0;
  std::int16_t top = 0;
  std::int16_t bottom = 0;
  // An opaque border drawn over the clip's edge: corners are cut along the inner arc with
  // hard edges. 0 for the clips of Clip items.
  std::int16_t inner_border = 0;
  friend bool operator==(const ShapeClip&, const ShapeClip&) = default;
};

// Appends to `out`, in list order, the clips whose corner squares the geometry reaches.
void append_shape_clips(std::span<const RoundedClip> clips, const PhysicalRect& geometry, std::vector<ShapeClip>& out);

// Where a corner's arc crosses the line, measured from the clip's side.
using CornerEdge = ArcEdge;

// One clip on one line, relative to the run being drawn.
struct ClipSpan {
  std::size_t length = 0;
  CornerEdge left_corner, right_corner;
  // Run start − clip left edge.
  std::int32_t left_offset = 0;
  std::int32_t clip_width = 0;
  bool hard_edge = false;

  // Nothing when the line crosses only the straight part of the clip. `extra_left` and
  // `extra_right` are the geometry pixels left and right of the run.
  static std::optional<ClipSpan> make(std::int16_t geometry_y, std::int16_t geometry_height, std::int16_t line,
                                      const ShapeClip& clip, std::size_t length, std::int16_t extra_left,
                                      std::int16_t extra_right);
  // 0 to 255 for pixel `position` of the run; only for clips without a hard edge.
  std::uint32_t coverage(std::size_t position) const;
};

// Every clip on one line.
struct LineClip {
  std::array<ClipSpan, 4> spans;
  std::size_t span_count = 0;
  PhysicalRect geometry;
  std::span<const ShapeClip> clips;
  std::size_t length = 0;
  std::int16_t line = 0, extra_left = 0, extra_right = 0;
  // [0, outside_left_end) and [outside_right_start, length) are outside some clip;
  // [inside_start, inside_end) inside all of them; between: anti-aliased edges.
  std::size_t outside_left_end = 0, inside_start = 0, inside_end = 0, outside_right_start = 0;

  static std::optional<LineClip> make(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips,
                                      std::size_t length, std::int16_t extra_left, std::int16_t extra_right);
  // The minimum coverage over every clip of pixels [start, start + mask.size()) of the run.
  void fill_mask(std::size_t start, std::span<std::uint8_t> mask) const;
};

// Whether line `line` of the geometry crosses a corner band of any of the clips; most lines
// of a primitive under rounded clips do not, and are drawn directly.
bool line_meets_a_corner(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips);

// `draw` is called as draw(span<Pixel>, extra_left, extra_right) for the target pixels and
// as draw(span<PremultipliedRgbaColor>, ...) for a transparent scratch run.
template <BlendablePixel P, class Draw>
void draw_line_with_clips(const PhysicalRect& geometry, std::int16_t line, std::span<const ShapeClip> clips,
                          std::span<P> pixels, std::int16_t extra_left, std::int16_t extra_right, Draw&& draw) {
  if (!line_meets_a_corner(geometry, line, clips)) {
    draw(pixels, extra_left, extra_right);
    return;
  }
  const std::optional<LineClip> clip =
      LineClip::make(geometry, line, clips, pixels.size(), extra_left, extra_right);
  if (!clip) {
    draw(pixels, extra_left, extra_right);
    return;
  }
  const std::size_t n = pixels.size();
  const auto extra = [](std::int16_t base, std::size_t add) {
    return static_cast<std::int16_t>(std::int32_t{base} + static_cast<std::int32_t>(add));
  };
  if (clip->inside_end > clip->inside_start) {
    draw(pixels.subspan(clip->inside_start, clip->inside_end - clip->inside_start), extra(extra_left, clip->inside_start),
         extra(extra_right, n - clip->inside_end));
  }
  const std::pair<std::size_t, std::size_t> edges[] = {{clip->outside_left_end, clip->inside_start},
                                                       {clip->inside_end, clip->outside_right_start}};
  for (const auto& [from, to] : edges) {
    for (std::size_t start = from; start < to; start += 16) {
      const std::size_t end = std::min(to, start + 16);
      std::array<std::uint8_t, 16> mask;
      std::array<PremultipliedRgbaColor, 16> scratch{};
      const std::span<std::uint8_t> chunk_mask(mask.data(), end - start);
      const std::span<PremultipliedRgbaColor> chunk(scratch.data(), end - start);
      clip->fill_mask(start, chunk_mask);
      draw(chunk, extra(extra_left, start), extra(extra_right, n - end));
      for (std::size_t i = 0; i < chunk.size(); ++i) pixels[start + i].blend(chunk[i].scaled(chunk_mask[i]));
    }
  }
}

}  // namespace i_tarno_renderer_software
