/*
 * Turns a logical dirty region into pixel boxes of the rotated buffer and walks those boxes line
 * by line. Each logical box is scaled, clipped, rotated and aligned on its own in
 * to_physical_region, so the resulting boxes may overlap; bounding_rect and region_line_ranges
 * merge them as they read. Alignment can push a physical edge outwards, and
 * expand_dirty_region_for_alignment grows the logical region to match. No state is kept between
 * calls.
 */
#include "renderers/software/scene/physical_region.h"

#include <cmath>

#include "common/internal_error.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::item_rendering::Box;
using i_tarno_core::item_rendering::DirtyRegion;

// Rectangles that only touch do not overlap: x 0 with width 10 against x 10 gives left 10 and
// right edge 10, so none. The overlap is never wider or higher than either input, so narrowing it
// to 16 bits loses nothing.
std::optional<PhysicalRect> PhysicalRect::intersection(const PhysicalRect& other) const {
  const std::int32_t left = std::max<std::int32_t>(x, other.x);
  const std::int32_t top = std::max<std::int32_t>(y, other.y);
  const std::int32_t right_edge = std::min(right(), other.right());
  const std::int32_t bottom_edge = std::min(bottom(), other.bottom());
  if (right_edge <= left || bottom_edge <= top) return std::nullopt;
  return PhysicalRect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                      static_cast<std::int16_t>(right_edge - left), static_cast<std::int16_t>(bottom_edge - top)};
}

PhysicalRect PhysicalRegion::bounding_rect() const {
  if (count == 0) return {};
  PhysicalBox running = boxes[0];
  for (std::size_t i = 1; i < count; ++i) {
    const PhysicalBox& box = boxes[i];
    if (box.is_empty()) continue;
    // An empty first box is replaced, not merged, so that its corners do not stretch the result.
    if (running.is_empty()) {
      running = box;
      continue;
    }
    running = {std::min(running.min_x, box.min_x), std::min(running.min_y, box.min_y),
               std::max(running.max_x, box.max_x), std::max(running.max_y, box.max_y)};
  }
  // Two 16-bit corners can lie up to 65535 apart, more than the 16-bit width holds, hence the
  // clamp.
  return {running.min_x, running.min_y, clamp_to<std::int16_t>(running.max_x - running.min_x),
          clamp_to<std::int16_t>(running.max_y - running.min_y)};
}

namespace {

// Integer division truncates towards zero, so only negative values need the extra step down: -5
// with step 4 gives -1, then -2, and answers -8. The step must not be zero.
std::int32_t floor_to_multiple(std::int32_t value, std::int32_t step) {
  std::int32_t q = value / step;
  if (value % step != 0 && value < 0) --q;
  return q * step;
}

// The mirror case: only positive values with a remainder step up, so 13 with step 8 answers 16.
std::int32_t ceil_to_multiple(std::int32_t value, std::int32_t step) {
  std::int32_t q = value / step;
  if (value % step != 0 && value > 0) ++q;
  return q * step;
}

}  // namespace

PhysicalRegion to_physical_region(const DirtyRegion& region, float scale_factor, RenderingRotation rotation,
                                  std::int16_t width, std::int16_t height, DirtyRegionAlignment alignment) {
  PhysicalRegion result;
  const std::int32_t window_width = std::max<std::int16_t>(width, 0);
  const std::int32_t window_height = std::max<std::int16_t>(height, 0);
  // The buffer's own size; a quarter turn exchanges the window's sides.
  const std::int32_t extent_x = swaps_axes(rotation) ? window_height : window_width;
  const std::int32_t extent_y = swaps_axes(rotation) ? window_width : window_height;
  for (const Box& box : region.boxes_in_use()) {
    const float origin_x = box.min_x * scale_factor;
    const float origin_y = box.min_y * scale_factor;
    // The far corner as origin plus scaled size; an infinite box makes that NaN, and
    // then the scaled maximum itself is the far corner.
    float far_x = origin_x + (box.max_x * scale_factor - origin_x);
    float far_y = origin_y + (box.max_y * scale_factor - origin_y);
    if (std::isnan(far_x)) far_x = box.max_x * scale_factor;
    if (std::isnan(far_y)) far_y = box.max_y * scale_factor;
    std::int32_t x0 = saturating_cast<std::int16_t>(std::floor(origin_x));
    std::int32_t y0 = saturating_cast<std::int16_t>(std::floor(origin_y));
    // Both corners are saturated on their own, so a box far larger than the range still
    // covers the whole window.
    std::int32_t x1 = saturating_cast<std::int16_t>(std::ceil(far_x));
    std::int32_t y1 = saturating_cast<std::int16_t>(std::ceil(far_y));
    // Clipping comes before the rotation because these corners are still in window pixels.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, window_width);
    y1 = std::min(y1, window_height);
    if (x1 <= x0 || y1 <= y0) continue;
    RotatedRect<std::int32_t> r =
        rotate_rect<std::int32_t>({x0, y0, x1 - x0, y1 - y0}, rotation, window_width, window_height);
    std::int32_t min_x = r.x, min_y = r.y, max_x = r.x + r.width, max_y = r.y + r.height;
    if (alignment.x > 1) {
      min_x = floor_to_multiple(min_x, alignment.x);
      // The minimum is already at least 0 and stays so when floored; the maximum may pass the
      // buffer's edge. With extent 100 and alignment 8, 97..99 becomes 96..104 and is cut to
      // 96..100, so a box at the edge may end off the grid.
      max_x = std::min(ceil_to_multiple(max_x, alignment.x), extent_x);
    }
    if (alignment.y > 1) {
      min_y = floor_to_multiple(min_y, alignment.y);
      max_y = std::min(ceil_to_multiple(max_y, alignment.y), extent_y);
    }
    if (max_x <= min_x || max_y <= min_y) continue;
    result.boxes[result.count++] = {static_cast<std::int16_t>(min_x), static_cast<std::int16_t>(min_y),
                                    static_cast<std::int16_t>(max_x), static_cast<std::int16_t>(max_y)};
  }
  return result;
}

DirtyRegion expand_dirty_region_for_alignment(const DirtyRegion& region, float scale_factor,
                                              RenderingRotation rotation, DirtyRegionAlignment alignment) {
  float along_x = alignment.x, along_y = alignment.y;
  // The alignment is given along the buffer's axes, the logical boxes along the window's.
  if (swaps_axes(rotation)) std::swap(along_x, along_y);
  const float margin_x = std::ceil(along_x / scale_factor);
  const float margin_y = std::ceil(along_y / scale_factor);
  DirtyRegion result;
  for (const Box& box : region.boxes_in_use()) {
    result.add_box(Box{box.min_x - margin_x, box.min_y - margin_y, box.max_x + margin_x, box.max_y + margin_y});
  }
  return result;
}

std::optional<std::int16_t> region_line_ranges(const PhysicalRegion& region, std::int16_t line,
                                               std::vector<LineRange>& ranges) {
  ranges.clear();
  // Must come before boxes_in_use, whose span would otherwise reach past the array.
  if (region.count > region.boxes.size()) i_tarno_common::internal_error("a physical region holds more than three boxes");
  std::optional<std::int16_t> next;
  const auto lower_next = [&](std::int16_t candidate) { next = next ? std::min(*next, candidate) : candidate; };
  for (const PhysicalBox& box : region.boxes_in_use()) {
    if (box.is_empty()) continue;
    if (box.min_y <= line && line < box.max_y) {
      lower_next(box.max_y);
      LineRange grown{box.min_x, box.max_x};
      // Everything that overlaps or touches the new range merges into it.
      auto first = std::find_if(ranges.begin(), ranges.end(), [&](const LineRange& r) { return r.end >= grown.start; });
      auto last = first;
      while (last != ranges.end() && last->start <= grown.end) {
        grown.start = std::min(grown.start, last->start);
        grown.end = std::max(grown.end, last->end);
        ++last;
      }
      // Replaces the merged run by one range and keeps the list sorted: {0, 10} and {20, 30} with
      // a new {10, 20} become {0, 30}. With nothing to merge the erase is empty and the range goes
      // in before `first`.
      first = ranges.erase(first, last);
      ranges.insert(first, grown);
    } else if (box.min_y > line) {
      lower_next(box.min_y);
    }
  }
  return next;
}

}  // namespace i_tarno_renderer_software
