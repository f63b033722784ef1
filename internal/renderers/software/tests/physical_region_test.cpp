/*
 * Checks how logical dirty boxes turn into integer boxes of the physical buffer, and what is then
 * asked of those boxes. Two small builders make regions from brace lists, so a table row reads as
 * input, window and expected output. The tables run in loops with non-fatal expectations under a
 * trace of the row's name, so one failing row does not hide the others.
 */
#include "renderers/software/scene/physical_region.h"

#include <gtest/gtest.h>

#include <limits>

namespace i_tarno_renderer_software {
namespace {

using i_tarno_core::item_rendering::Box;
using i_tarno_core::item_rendering::DirtyRegion;

// Appends through count, which has to start at zero; the list must fit into boxes, as its length
// is not checked here.
DirtyRegion dirty_of(std::initializer_list<Box> boxes) {
  DirtyRegion region;
  for (const Box& box : boxes) region.boxes[region.count++] = box;
  return region;
}

PhysicalRegion physical_of(std::initializer_list<PhysicalBox> boxes) {
  PhysicalRegion region;
  for (const PhysicalBox& box : boxes) region.boxes[region.count++] = box;
  return region;
}

TEST(PhysicalRegion, LogicalBoxesBecomeClippedRotatedAlignedBufferBoxes) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    DirtyRegion logical;
    float scale;
    RenderingRotation rotation;
    std::int16_t width, height;
    DirtyRegionAlignment alignment;
    PhysicalRegion expected;
  };
  // Width and height are the window's before rotation: at 90 degrees in 100 × 50, y from 5 to 15
  // becomes x from 50 − 15 = 35 to 50 − 5 = 45, and x carries over as y. Edges round outwards, so
  // 10.2 × 2 = 20.4 ends at 21. Alignment to 8 widens 3–19 to 0–24, and the window then cuts it to
  // 20. A box that clipping empties is dropped.
  const Case cases[] = {
      {"rounded outwards", dirty_of({{0.5f, 0.5f, 10.2f, 10.2f}}), 2, RenderingRotation::none, 100, 100, {},
       physical_of({{1, 1, 21, 21}})},
      {"left of the window", dirty_of({{-20, 0, 0, 10}, {0, 0, 5, 5}}), 1, RenderingRotation::none, 100, 100, {},
       physical_of({{0, 0, 5, 5}})},
      {"rotated 90", dirty_of({{10, 5, 30, 15}}), 1, RenderingRotation::rotate_90, 100, 50, {},
       physical_of({{35, 10, 45, 30}})},
      {"rotated 180", dirty_of({{10, 5, 30, 15}}), 1, RenderingRotation::rotate_180, 100, 50, {},
       physical_of({{70, 35, 90, 45}})},
      {"rotated 270", dirty_of({{10, 5, 30, 15}}), 1, RenderingRotation::rotate_270, 100, 50, {},
       physical_of({{5, 70, 15, 90}})},
      {"aligned", dirty_of({{3, 3, 13, 7}}), 1, RenderingRotation::none, 100, 100, {8, 1},
       physical_of({{0, 3, 16, 7}})},
      {"aligned at the edge", dirty_of({{3, 3, 19, 7}}), 1, RenderingRotation::none, 20, 20, {8, 1},
       physical_of({{0, 3, 20, 7}})},
      // Far outside the 16-bit range: saturated, then clipped to the window.
      {"huge", dirty_of({{-1e9f, -1e9f, 1e9f, 1e9f}}), 1, RenderingRotation::none, 640, 480, {},
       physical_of({{0, 0, 640, 480}})},
      {"infinite", dirty_of({{-inf, 0, inf, 10}}), 1, RenderingRotation::none, 64, 48, {}, physical_of({{0, 0, 64, 10}})},
      {"scale not a number", dirty_of({{0, 0, 10, 10}}), nan, RenderingRotation::none, 64, 48, {}, PhysicalRegion{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_physical_region(c.logical, c.scale, c.rotation, c.width, c.height, c.alignment), c.expected);
  }
}

TEST(PhysicalRegion, AlignmentGrowsTheLogicalRegionBySwappedMarginsWhenRotated) {
  const DirtyRegion region = dirty_of({{10, 10, 20, 20}});
  // The margin is the alignment divided by the scale: 8 / 2 = 4 sideways and 2 / 2 = 1 up and
  // down. A quarter turn swaps them, since the buffer's x axis then follows the logical y axis.
  EXPECT_EQ(expand_dirty_region_for_alignment(region, 2, RenderingRotation::none, {8, 2}),
            dirty_of({{6, 9, 24, 21}}));
  EXPECT_EQ(expand_dirty_region_for_alignment(region, 2, RenderingRotation::rotate_90, {8, 2}),
            dirty_of({{9, 6, 21, 24}}));
}

TEST(PhysicalRegion, BoundingRectangleUnitesTheBoxes) {
  EXPECT_EQ(PhysicalRegion{}.bounding_rect(), (PhysicalRect{0, 0, 0, 0}));
  EXPECT_EQ(physical_of({{0, 0, 10, 10}, {20, 5, 30, 8}}).bounding_rect(), (PhysicalRect{0, 0, 30, 10}));
}

TEST(PhysicalRegion, LineRangesMergeTouchingBoxesAndNameTheNextChange) {
  // One vector serves all rows, so the function has to discard earlier contents: the gap row
  // expects no ranges although the bridging row before it left one.
  std::vector<LineRange> ranges;
  struct Case {
    const char* name;
    PhysicalRegion region;
    std::int16_t line;
    std::vector<LineRange> expected;
    std::optional<std::int16_t> next;
  };
  const Case cases[] = {
      {"empty", {}, 0, {}, std::nullopt},
      {"touching", physical_of({{0, 0, 100, 10}, {100, 0, 150, 20}}), 5, {{0, 150}}, 10},
      {"disjoint sorted", physical_of({{50, 0, 60, 10}, {0, 5, 10, 20}}), 7, {{0, 10}, {50, 60}}, 10},
      {"inside another", physical_of({{0, 0, 100, 10}, {10, 0, 20, 30}}), 3, {{0, 100}}, 10},
      {"bridging", physical_of({{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 40}}), 0, {{0, 30}}, 10},
      {"in a gap", physical_of({{0, 0, 10, 10}, {0, 50, 10, 60}}), 20, {}, 50},
      {"below everything", physical_of({{0, 0, 10, 10}}), 10, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(region_line_ranges(c.region, c.line, ranges), c.next);
    EXPECT_EQ(ranges, c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_renderer_software
