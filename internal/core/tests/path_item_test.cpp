// The path item: fitting into its rectangle, sampling points and angles along the path,
// and clipping while it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/item_rendering/render_path.h"
#include "core/items/path/path.h"
#include "core/properties/property.h"
#include "core/testing/recording_renderer.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::items {
namespace {

using graphics::PathElement;
using graphics::PathLineTo;
using graphics::PathMoveTo;
using i_tarno_common::PathPoint;
using testing::ItemsTree;

graphics::PathData elements_of(std::vector<PathElement> elements) {
  return graphics::PathData::from_elements(SharedVector<PathElement>::from(elements));
}

// One path item of the given size.
struct PathScene {
  // The members below are initialized before this body runs, so the tree exists when the path is
  // added as item 0. A test sets the properties afterwards, through path().
  explicit PathScene(LogicalRect geometry = {0, 0, 100, 50}) {
    items.add<Path>(0, geometry);
    items.init_items(tree);
  }
  Path& path() { return items.item<Path>(0); }
  item_tree::ItemRc item() const { return {tree, 0}; }
  // The points of the fitted events, begin and line ends only.
  std::vector<PathPoint> fitted_points() {
    // The offset of the fit is not added to these points. A path that cannot be fitted gives an
    // empty list.
    std::vector<PathPoint> points;
    std::optional<graphics::FittedPathEvents> fitted = path().fitted_path_events(item());
    if (!fitted) return points;
    while (std::optional<graphics::PathDrawEvent> event = fitted->events.next()) {
      // A begin has its point at index 0; a line has its start there and its end at index 1.
      // Taking only the end keeps shared points from appearing twice.
      if (event->kind == graphics::PathDrawEventKind::begin) points.push_back(event->points[0]);
      if (event->kind == graphics::PathDrawEventKind::line) points.push_back(event->points[1]);
    }
    return points;
  }

  item_tree::ItemTreeRc tree = ItemsTree::make();
  ItemsTree& items = ItemsTree::of(tree);
};

TEST(PathFitting, ScalesTheBoxIntoTheItemLessTheStroke) {
  struct Case {
    const char* name;
    ImageFit fit;
    float stroke;
    float view_width;
    std::vector<PathPoint> expected;
    PathPoint offset;
  };
  // The path box is 10 × 10 and the item 100 × 50. A stroke of 10 leaves 90 × 40 and an offset of
  // half the stroke, (5, 5). Fill scales by 9 and 4. Contain scales both axes by 4 and centres the
  // 40 wide result: (90 - 40) / 2 = 25. Cover scales by 9 and centres 90 in a height of 40, hence
  // -25. The 20 × 20 view box replaces the path box: 100 / 20 = 5 and 50 / 20 = 2.5. A stroke of
  // 200 leaves no room, so the points stay unscaled.
  const Case cases[] = {
      {"preserve leaves the events", ImageFit::preserve, 10, 0, {{0, 0}, {10, 10}}, {0, 0}},
      {"fill scales each axis", ImageFit::fill, 10, 0, {{0, 0}, {90, 40}}, {5, 5}},
      {"contain scales by the smaller", ImageFit::contain, 10, 0, {{25, 0}, {65, 40}}, {5, 5}},
      {"cover scales by the larger", ImageFit::cover, 10, 0, {{0, -25}, {90, 65}}, {5, 5}},
      {"a view box twice the path", ImageFit::fill, 0, 20, {{0, 0}, {50, 25}}, {0, 0}},
      {"a view box without height is ignored", ImageFit::fill, 0, -1, {{0, 0}, {100, 50}}, {0, 0}},
      {"a stroke wider than the item", ImageFit::fill, 200, 0, {{0, 0}, {10, 10}}, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathScene scene;
    Path& path = scene.path();
    path.elements.set(elements_of({PathMoveTo{0, 0}, PathLineTo{10, 10}}));
    path.fit.set(c.fit);
    path.stroke_width.set({c.stroke});
    path.viewbox_width.set(c.view_width);
    // The height is 20 only beside a positive width. The case with a width of -1 therefore has a
    // height of 0, and the fit falls back to the box of the path: 100 / 10 and 50 / 10.
    path.viewbox_height.set(c.view_width > 0 ? 20 : 0);
    EXPECT_EQ(scene.fitted_points(), c.expected);
    EXPECT_EQ(path.fitted_path_events(scene.item())->offset, c.offset);
  }
}

TEST(PathSampling, ProgressWrapsAroundTheLengthAndAnglesFollowTheTangent) {
  PathScene scene;
  Path& path = scene.path();
  // Without scaling, the sampled points are in the coordinates of the elements.
  path.fit.set(ImageFit::preserve);
  // Right 100, then down 100.
  path.elements.set(elements_of({PathMoveTo{0, 0}, PathLineTo{100, 0}, PathLineTo{100, 100}}));
  struct Case {
    float progress;
    PathPoint point;
    float angle;
  };
  // The length is 200, so 0.25 lies 50 along the first line. 1.25 wraps to the same place, and
  // -0.25 wraps to 0.75, which is 150 along and so halfway down the second line. Whole numbers
  // other than 0 give the end of the path, not its start. Angles are in degrees, and 90 points
  // down because y grows downwards.
  const Case cases[] = {
      {0, {0, 0}, 0},       {0.25f, {50, 0}, 0},   {1.25f, {50, 0}, 0},    {-0.25f, {100, 50}, 90},
      {1, {100, 100}, 90},  {2, {100, 100}, 90},   {-1, {100, 100}, 90},   {0.75f, {100, 50}, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    const auto sample = path.sample_at(scene.item(), c.progress);
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->first.x, c.point.x, 1e-3);
    EXPECT_NEAR(sample->first.y, c.point.y, 1e-3);
    EXPECT_NEAR(sample->second, c.angle, 1e-3);
  }
  path.elements.set(elements_of({PathMoveTo{0, 0}, PathLineTo{-10, 0}}));  // re-fitted: pointing left
  EXPECT_EQ(path.sample_at(scene.item(), 0.5f)->second, 180);
}

TEST(PathSampling, CurvesAreMeasuredAlongTheirLength) {
  PathScene scene;
  Path& path = scene.path();
  path.fit.set(ImageFit::preserve);
  path.elements.set(graphics::PathData::from_commands("M 0 0 Q 50 100 100 0"));
  // The curve is symmetric, so half its length falls at the parameter 0.5: x is 0.5 · 50 + 0.25 ·
  // 100 = 50, y is 0.5 · 100 = 50, and the tangent is level.
  const auto middle = path.sample_at(scene.item(), 0.5f);
  ASSERT_TRUE(middle);
  EXPECT_NEAR(middle->first.x, 50, 0.5);
  EXPECT_NEAR(middle->first.y, 50, 0.5);
  EXPECT_NEAR(middle->second, 0, 1);
}

TEST(PathSampling, NothingToSampleWithoutElementsOrLengthAndBindingsFollowChanges) {
  PathScene scene;
  Path& path = scene.path();
  EXPECT_FALSE(path.sample_at(scene.item(), 0.5f));
  // point_at has no empty result: where sample_at finds nothing it returns (0, 0).
  EXPECT_EQ(path.point_at(scene.item(), 0.5f), (PathPoint{0, 0}));
  path.elements.set(elements_of({PathMoveTo{3, 3}}));
  // A lone move has a point but no length to measure progress along.
  EXPECT_FALSE(path.sample_at(scene.item(), 0.5f));

  // A binding that samples the path is evaluated again when the item is resized.
  path.elements.set(elements_of({PathMoveTo{0, 0}, PathLineTo{10, 0}}));
  path.fit.set(ImageFit::contain);  // a flat box: fill would scale its height by infinity
  properties::Property<float> x;
  // The box is 10 wide, so contain scales it by 100 / 10 and the end lies at 100. With the item 40
  // wide it lies at 40. The binding is not set again in between: sampling has to register the
  // geometry as a dependency.
  x.set_binding([&] { return path.point_at(scene.item(), 1).x; });
  EXPECT_EQ(x.get(), 100);
  scene.items.geometry(0).set({0, 0, 40, 50});
  EXPECT_EQ(x.get(), 40);
}

TEST(PathDrawing, ClipsToTheItemOnlyWhenAsked) {
  PathScene scene;
  testing::RecordingRenderer renderer;
  // Pairs the function table with the item, so the calls below go through the table as they do for
  // an item of a tree.
  const item_tree::ItemRef ref{&PathVTable, &scene.path()};
  PathVTable.render(ref, renderer, scene.item(), {100, 50});
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"path 0 100x50"}));
  renderer.calls.clear();
  scene.path().clip.set(true);
  PathVTable.render(ref, renderer, scene.item(), {100, 50});
  // Save and restore enclose the clip, so it does not reach what is drawn after this item.
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"save", "clip 0,0 100x50", "path 0 100x50", "restore"}));
  const layout::LayoutInfo info = PathVTable.layout_info(ref, Orientation::horizontal, -1, {}, scene.item());
  EXPECT_EQ(info.stretch, 1);
  EXPECT_EQ(info.preferred, 0);
}

// What the renderer read of the item.
struct PathRead {
  graphics::Brush fill, stroke;
  FillRule fill_rule;
  float stroke_width, miter_limit, dash_offset;
  LineCap cap;
  LineJoin join;
  std::vector<float> dashes;
  bool anti_alias;
  std::optional<PathPoint> offset;
  // Compares every field, so a field added here is checked without further code, but it must then
  // be filled in both the reader and the expected value.
  friend bool operator==(const PathRead&, const PathRead&) = default;
};

// Each entry of the accessor reads its own property, and the events are those the item fits.
TEST(PathDrawing, RenderersReadThePathThroughItsAccessor) {
  struct Reader : testing::RecordingRenderer {
    // Stays empty unless draw_path runs, so the comparison at the end also fails when the item is
    // not drawn.
    std::optional<PathRead> read;
    void draw_path(const item_rendering::RenderPath& path, const item_tree::ItemRc& self, LogicalSize) override {
      // Kept in a variable because begin and end must come from the same vector; two calls could
      // return two.
      const SharedVector<float> dashes = path.stroke_dash_array();
      const std::optional<graphics::FittedPathEvents> fitted = path.fitted_path_events(self);
      // The values are matched to the fields of PathRead by position and must keep their order.
      read = PathRead{path.fill(),
                      path.stroke(),
                      path.fill_rule(),
                      path.stroke_width().value,
                      path.stroke_miter_limit(),
                      path.stroke_dash_offset().value,
                      path.stroke_line_cap(),
                      path.stroke_line_join(),
                      {dashes.begin(), dashes.end()},
                      path.anti_alias(),
                      fitted ? std::optional(fitted->offset) : std::nullopt};
    }
  };
  PathScene scene;
  Path& path = scene.path();
  path.elements.set(elements_of({PathMoveTo{0, 0}, PathLineTo{10, 10}}));
  // The two brushes differ, and so do the numbers 2, 3 and 4 below, so an accessor entry that
  // reads a neighbouring property shows up in the comparison.
  path.fill.set(graphics::Brush(graphics::Color{1, 2, 3, 4}));
  path.stroke.set(graphics::Brush(graphics::Color{5, 6, 7, 8}));
  path.fill_rule.set(FillRule::evenodd);
  path.stroke_width.set(LogicalLength{2});
  path.stroke_miter_limit.set(3);
  path.stroke_dash_offset.set(LogicalLength{4});
  path.stroke_line_cap.set(LineCap::square);
  path.stroke_line_join.set(LineJoin::bevel);
  path.stroke_dash_array.set(SharedVector<float>::from(std::vector<float>{5, 6}));
  path.anti_alias.set(true);
  Reader renderer;
  PathVTable.render({&PathVTable, &path}, renderer, scene.item(), {100, 50});
  const PathRead expected{graphics::Brush(graphics::Color{1, 2, 3, 4}),
                          graphics::Brush(graphics::Color{5, 6, 7, 8}),
                          FillRule::evenodd,
                          2,
                          3,
                          4,
                          LineCap::square,
                          LineJoin::bevel,
                          {5, 6},
                          true,
                          path.fitted_path_events(scene.item())->offset};
  EXPECT_EQ(renderer.read, expected);
}

}  // namespace
}  // namespace i_tarno_core::items
