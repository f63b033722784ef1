// Dirty regions: adding, merging, clipping and overlap of at most three boxes, and the
// on-screen rectangle of a transformed rectangle.
#include <gtest/gtest.h>

#include <cmath>

#include "core/partial_renderer/dirty_region.h"

namespace i_tarno_core::item_rendering {
namespace {

// Adds the boxes one by one, so the merging rules already apply while the start region is built.
// The cases pass at most three boxes that don't contain each other, which keeps them in the order
// given.
DirtyRegion of(std::initializer_list<Box> boxes) {
  DirtyRegion region;
  for (const Box& box : boxes) region.add_box(box);
  return region;
}

TEST(DirtyRegion, AddingBoxes) {
  struct Case {
    const char* name;
    DirtyRegion start;
    Box added;
    std::string expected;
  };
  // Boxes are given as two corners. In the least growth case, joining (95, 0)–(99, 10) to the
  // second box raises its area from 100 to 150, while joining the first would raise it to 990. In
  // the tie, either join gives 180. A box that swallows others goes to the end of the list.
  const Case cases[] = {
      {"empty box", of({{0, 0, 10, 10}}), {5, 5, 5, 9}, "[(0, 0)–(10, 10)]"},
      {"NaN box", of({{0, 0, 10, 10}}), {NAN, 0, 5, 5}, "[(0, 0)–(10, 10)]"},
      {"inside", of({{0, 0, 10, 10}}), {2, 2, 8, 8}, "[(0, 0)–(10, 10)]"},
      {"containing two of three", of({{0, 0, 5, 5}, {100, 100, 110, 110}, {6, 6, 8, 8}}), {0, 0, 10, 10},
       "[(100, 100)–(110, 110), (0, 0)–(10, 10)]"},
      {"fourth merges into the least growth", of({{0, 0, 10, 10}, {100, 0, 110, 10}, {0, 100, 10, 110}}),
       {95, 0, 99, 10}, "[(0, 0)–(10, 10), (95, 0)–(110, 10), (0, 100)–(10, 110)]"},
      {"equal growth: the lower index", of({{0, 0, 10, 10}, {20, 0, 30, 10}, {0, 100, 10, 110}}), {12, 0, 18, 10},
       "[(0, 0)–(18, 10), (20, 0)–(30, 10), (0, 100)–(10, 110)]"},
      {"unbounded growth counts as the largest", of({{-INFINITY, 0, INFINITY, 10}, {20, 20, 30, 30}, {0, 100, 10, 110}}),
       {40, 40, 50, 50}, "[(-inf, 0)–(inf, 10), (20, 20)–(50, 50), (0, 100)–(10, 110)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and add_box changes the region, so each case works on a copy.
    DirtyRegion region = c.start;
    region.add_box(c.added);
    EXPECT_EQ(debug_string(region), c.expected);
  }
}

TEST(DirtyRegion, ClippingAndOverlap) {
  DirtyRegion region = of({{0, 0, 10, 10}, {20, 20, 30, 30}});
  // The clip is given as position and size, unlike a box: 5 + 20 puts its far corner at (25, 25).
  EXPECT_EQ(debug_string(region.intersection({5, 5, 20, 20})), "[(5, 5)–(10, 10), (20, 20)–(25, 25)]");
  EXPECT_TRUE(region.intersection({100, 100, 5, 5}).is_empty());
  EXPECT_TRUE(region.draw_intersects({9, 9, 5, 5}));
  // Touching along an edge is no overlap.
  EXPECT_FALSE(region.draw_intersects({10, 0, 5, 10}));
  EXPECT_FALSE(DirtyRegion{}.draw_intersects({0, 0, 100, 100}));
  // The small box lies inside (0, 0)–(10, 10) and disappears in the union.
  EXPECT_EQ(debug_string(of({{0, 0, 1, 1}}).union_with(region)), "[(0, 0)–(10, 10), (20, 20)–(30, 30)]");
  // Old callers add rectangles.
  DirtyRegion rects;
  rects.add_box(LogicalRect{1, 2, 3, 4});
  EXPECT_EQ(rects.boxes_in_use()[0].to_rect(), (LogicalRect{1, 2, 3, 4}));
}

// A position that is not finite, or a width of zero, gives no rectangle at all.
TEST(DirtyRegion, ScreenRectangles) {
  EXPECT_FALSE(screen_rect({INFINITY, 0, 10, 10}, {}));
  EXPECT_FALSE(screen_rect({0, NAN, 10, 10}, {}));
  EXPECT_FALSE(screen_rect({0, 0, 0, 10}, {}));
  EXPECT_EQ(screen_rect({0.1f, 0.2f, 10.3f, 20.7f}, Transform2D::translation(5, 7)),
            (LogicalRect{5.1f, 7.2f, 10.3f, 20.7f}));
  // A quarter turn: (x, y) → (−y, x).
  std::optional<LogicalRect> turned = screen_rect({0, 0, 10, 20}, {0, 1, -1, 0, 100, 0});
  ASSERT_TRUE(turned);
  // x' = 100 - y runs from 80 to 100 and y' = x from 0 to 10, so width and height change places.
  EXPECT_EQ(*turned, (LogicalRect{80, 0, 20, 10}));
}

}  // namespace
}  // namespace i_tarno_core::item_rendering
