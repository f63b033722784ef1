/*
 * Fits a path's elements into the item's geometry, draws the result and finds points along it.
 * `fitted_path_events` is the common source: it pairs the raw events with a scale, a translation
 * and a stroke offset. The renderer pulls them through `PathAccess`, while `sample_at` has
 * `measure` flatten them into edges with running lengths and keeps that result until its tracker
 * turns dirty. Bounds come from the exact extrema of the curves, lengths from straight edges.
 */
#include "core/items/path/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/render_path.h"

namespace i_tarno_core::items {

namespace {

using graphics::PathDrawEvent;
using graphics::PathDrawEventKind;
using i_tarno_common::PathPoint;

// Shows a Path to the renderer through the RenderPath interface. It holds only a reference and
// reads each property when asked, so it must not outlive the item; `render_path` keeps it on the
// stack for one draw.
class PathAccess final : public item_rendering::RenderPath {
 public:
  explicit PathAccess(const Path& path) : path_(path) {}
  std::optional<graphics::FittedPathEvents> fitted_path_events(const item_tree::ItemRc& self) const override {
    return path_.fitted_path_events(self);
  }
  graphics::Brush fill() const override { return path_.fill.get(); }
  FillRule fill_rule() const override { return path_.fill_rule.get(); }
  graphics::Brush stroke() const override { return path_.stroke.get(); }
  LogicalLength stroke_width() const override { return path_.stroke_width.get(); }
  LineCap stroke_line_cap() const override { return path_.stroke_line_cap.get(); }
  LineJoin stroke_line_join() const override { return path_.stroke_line_join.get(); }
  float stroke_miter_limit() const override { return path_.stroke_miter_limit.get(); }
  SharedVector<float> stroke_dash_array() const override { return path_.stroke_dash_array.get(); }
  LogicalLength stroke_dash_offset() const override { return path_.stroke_dash_offset.get(); }
  bool anti_alias() const override { return path_.anti_alias.get(); }

 private:
  const Path& path_;
};

RenderingDecision render_path(item_tree::ItemRef item, item_rendering::ItemRenderer& renderer,
                              const item_tree::ItemRc& self, LogicalSize size) {
  const Path& item_path = item.as<Path>();
  const PathAccess path(item_path);
  if (!item_path.clip.get()) {
    renderer.draw_path(path, self, size);
    return RenderingDecision::draw_children;
  }
  // The clip lies between save and restore so that it covers the path alone and does not carry
  // over to the children, which are drawn after this returns.
  renderer.save_state();
  renderer.combine_clip({0, 0, size.width, size.height}, {}, LogicalLength{0});
  renderer.draw_path(path, self, size);
  renderer.restore_state();
  return RenderingDecision::draw_children;
}

// Starts inside out, so the first point added sets all four sides. The running value comes first
// in each min and max, which makes a NaN coordinate lose the comparison and leave the box as it
// was.
struct Box {
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  void add(PathPoint p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  // The negated comparison is true for the untouched box and also for a NaN side, which `min_x >
  // max_x` would let pass.
  bool empty() const { return !(min_x <= max_x); }
};

float quadratic_at(float a, float b, float c, float t) { return (1 - t) * (1 - t) * a + 2 * (1 - t) * t * b + t * t * c; }
float cubic_at(float a, float b, float c, float d, float t) {
  const float u = 1 - t;
  return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

// The curve parameters strictly inside (0, 1) where a coordinate's derivative is zero.
template <class Add>
void quadratic_extrema(float a, float b, float c, Add add) {
  // The derivative is linear and vanishes at (a - b) / (a - 2b + c). For 0, 10, 0 that is -10 /
  // -20 = 0.5, where the curve reaches 5. A zero denominator means a constant slope, so the end
  // points already bound the curve.
  const float denominator = a - 2 * b + c;
  if (denominator == 0) return;
  const float t = (a - b) / denominator;
  if (t > 0 && t < 1) add(t);
}
template <class Add>
void cubic_extrema(float a, float b, float c, float d, Add add) {
  // Coefficients of a third of the derivative, qa·t² + qb·t + qc; the common factor does not move
  // the roots.
  const float qa = -a + 3 * b - 3 * c + d, qb = 2 * (a - 2 * b + c), qc = b - a;
  auto inside = [&](float t) {
    if (t > 0 && t < 1) add(t);
  };
  // Without the square term the quadratic formula would divide by zero. For 0, 10, 10, 0 this
  // gives qa = 0, qb = -20, qc = 10, hence t = 0.5.
  if (qa == 0) {
    if (qb != 0) inside(-qc / qb);
    return;
  }
  const float discriminant = qb * qb - 4 * qa * qc;
  // No real root: the coordinate runs one way only and its end points bound it.
  if (discriminant < 0) return;
  const float root = std::sqrt(discriminant);
  inside((-qb + root) / (2 * qa));
  inside((-qb - root) / (2 * qa));
}

// Grows the box by the end points and by the curve's points at the extrema of either axis. Control
// points stay out, as they can lie beyond the curve: heights 0, 10, 0 reach only 5.
void add_event(Box& box, const PathDrawEvent& event) {
  const auto& p = event.points;
  switch (event.kind) {
    case PathDrawEventKind::begin:
      box.add(p[0]);
      break;
    case PathDrawEventKind::line:
      box.add(p[0]);
      box.add(p[1]);
      break;
    case PathDrawEventKind::quadratic:
      box.add(p[0]);
      box.add(p[2]);
      quadratic_extrema(p[0].x, p[1].x, p[2].x, [&](float t) {
        box.add({quadratic_at(p[0].x, p[1].x, p[2].x, t), quadratic_at(p[0].y, p[1].y, p[2].y, t)});
      });
      quadratic_extrema(p[0].y, p[1].y, p[2].y, [&](float t) {
        box.add({quadratic_at(p[0].x, p[1].x, p[2].x, t), quadratic_at(p[0].y, p[1].y, p[2].y, t)});
      });
      break;
    case PathDrawEventKind::cubic: {
      box.add(p[0]);
      box.add(p[3]);
      auto at = [&](float t) {
        box.add({cubic_at(p[0].x, p[1].x, p[2].x, p[3].x, t), cubic_at(p[0].y, p[1].y, p[2].y, p[3].y, t)});
      };
      cubic_extrema(p[0].x, p[1].x, p[2].x, p[3].x, at);
      cubic_extrema(p[0].y, p[1].y, p[2].y, p[3].y, at);
      break;
    }
    case PathDrawEventKind::end:
      break;
  }
}

// The fitted path as segments, flattened into edges with cumulative lengths.
struct FittedPath {
  // The kind tells how many points count: two for a line, three for a quadratic, four for a cubic.
  struct Segment {
    PathDrawEventKind kind = PathDrawEventKind::line;
    std::array<PathPoint, 4> points{};
  };
  struct Edge {
    std::uint32_t segment = 0;
    // From the start, at the edge's end.
    float distance = 0;
    // The curve parameter at the edge's end.
    float t = 0;
  };
  std::vector<Segment> segments;
  // In path order with distances that never fall, which the binary search in `sample_at` relies
  // on.
  std::vector<Edge> edges;
  // Kept apart from the segments' points; `sample_at` adds it to the position it returns.
  PathPoint offset;
};

struct FittedPathInner {
  std::optional<FittedPath> fitted;
};

// Curves are measured as this many straight edges each.
constexpr int kCurveEdges = 16;

PathPoint position_on(const FittedPath::Segment& s, float t) {
  const auto& p = s.points;
  switch (s.kind) {
    case PathDrawEventKind::quadratic:
      return {quadratic_at(p[0].x, p[1].x, p[2].x, t), quadratic_at(p[0].y, p[1].y, p[2].y, t)};
    case PathDrawEventKind::cubic:
      return {cubic_at(p[0].x, p[1].x, p[2].x, p[3].x, t), cubic_at(p[0].y, p[1].y, p[2].y, p[3].y, t)};
    default:
      return {p[0].x + (p[1].x - p[0].x) * t, p[0].y + (p[1].y - p[0].y) * t};
  }
}

// The derivative at `t`, not normalised, since `sample_at` uses only its direction.
PathPoint tangent_on(const FittedPath::Segment& s, float t) {
  const auto& p = s.points;
  const float u = 1 - t;
  switch (s.kind) {
    case PathDrawEventKind::quadratic:
      return {2 * u * (p[1].x - p[0].x) + 2 * t * (p[2].x - p[1].x), 2 * u * (p[1].y - p[0].y) + 2 * t * (p[2].y - p[1].y)};
    case PathDrawEventKind::cubic:
      return {3 * u * u * (p[1].x - p[0].x) + 6 * u * t * (p[2].x - p[1].x) + 3 * t * t * (p[3].x - p[2].x),
              3 * u * u * (p[1].y - p[0].y) + 6 * u * t * (p[2].y - p[1].y) + 3 * t * t * (p[3].y - p[2].y)};
    default:
      return {p[1].x - p[0].x, p[1].y - p[0].y};
  }
}

// Drains the events into segments, then walks these to add up lengths. A begin event adds nothing,
// so the jump between two sub-paths costs no distance: two separate lines of length 10 end at 10
// and 20.
FittedPath measure(graphics::FittedPathEvents fitted) {
  FittedPath path;
  path.offset = fitted.offset;
  auto add = [&](PathDrawEventKind kind, std::array<PathPoint, 4> points) {
    path.segments.push_back({kind, points});
  };
  while (std::optional<PathDrawEvent> event = fitted.events.next()) {
    switch (event->kind) {
      case PathDrawEventKind::begin:
        break;
      case PathDrawEventKind::line:
      case PathDrawEventKind::quadratic:
      case PathDrawEventKind::cubic:
        add(event->kind, event->points);
        break;
      case PathDrawEventKind::end:
        // Closing a sub-path is a real stretch to travel, so it becomes a line, unless both points
        // already coincide.
        if (event->close && !(event->points[0] == event->points[1]))
          add(PathDrawEventKind::line, {event->points[0], event->points[1]});
        break;
    }
  }
  float distance = 0;
  for (std::uint32_t index = 0; index < path.segments.size(); ++index) {
    const FittedPath::Segment& segment = path.segments[index];
    // A line is exact at any parameter and needs one edge; a curve's speed varies with `t`, so it
    // is split.
    const int steps = segment.kind == PathDrawEventKind::line ? 1 : kCurveEdges;
    PathPoint previous = position_on(segment, 0);
    for (int step = 1; step <= steps; ++step) {
      const float t = static_cast<float>(step) / static_cast<float>(steps);
      const PathPoint next = position_on(segment, t);
      const float length = std::hypot(next.x - previous.x, next.y - previous.y);
      // One NaN would spread into all later distances and break their order. The edge is still
      // recorded, with no length of its own.
      if (std::isfinite(length)) distance += length;
      path.edges.push_back({index, distance, t});
      previous = next;
    }
  }
  return path;
}

}  // namespace

constinit const ItemVTable PathVTable = [] {
  ItemVTable table =
      standard::vtable(standard::Layout::stretchy, standard::Filter::children_only, standard::Bounds::geometry);
  table.render = &render_path;
  return table;
}();

const ItemVTable& Path::static_vtable() { return PathVTable; }

// Returns nothing when the data yields no events. Otherwise the scaled path is centred in the
// geometry less the stroke width, and the offset of half a stroke keeps the outline inside: width
// 100 with stroke 4 leaves 96, shifted by 2.
std::optional<graphics::FittedPathEvents> Path::fitted_path_events(const item_tree::ItemRc& self) const {
  const graphics::PathData data = elements.get();
  std::optional<graphics::PathEventIterator> events = data.iter();
  if (!events) return std::nullopt;
  const ImageFit mode = fit.get();
  if (mode == ImageFit::preserve) return graphics::FittedPathEvents{{0, 0}, {std::move(*events), {}}};

  const float stroke = stroke_width.get().value;
  const LogicalRect geometry = self.geometry();
  auto available_of = [](float size) {
    // `std::max` hands back a NaN given as its first argument, hence the check that follows.
    const float available = std::max(size, 0.f);
    return std::isnan(available) ? 0.f : available;
  };
  const float available_width = available_of(geometry.width - stroke);
  const float available_height = available_of(geometry.height - stroke);
  const PathPoint offset{stroke / 2, stroke / 2};

  Box box;
  const float view_width = viewbox_width.get(), view_height = viewbox_height.get();
  // A view box counts only when both sides are positive; otherwise the path's own bounds are used.
  if (view_width > 0 && view_height > 0) {
    box = {viewbox_x.get(), viewbox_y.get(), viewbox_x.get() + view_width, viewbox_y.get() + view_height};
  } else {
    // A second iterator does the measuring, because the first must reach the caller unread.
    std::optional<graphics::PathEventIterator> walk = data.iter();
    while (std::optional<PathDrawEvent> event = walk->next()) add_event(box, *event);
    if (box.empty()) box = {0, 0, 0, 0};
  }
  if (!(available_width > 0) && !(available_height > 0))
    return graphics::FittedPathEvents{offset, {std::move(*events), {}}};

  // A side of zero length gives an infinite scale, or NaN when there is no room either. For
  // `contain` the smaller usable scale wins, so a flat horizontal line is still scaled by its
  // width.
  float scale_x = available_width / (box.max_x - box.min_x), scale_y = available_height / (box.max_y - box.min_y);
  auto min_ignoring_nan = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
  auto max_ignoring_nan = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
  if (mode == ImageFit::contain) scale_x = scale_y = min_ignoring_nan(scale_x, scale_y);
  if (mode == ImageFit::cover) scale_x = scale_y = max_ignoring_nan(scale_x, scale_y);
  const float centre_x = (box.min_x + box.max_x) / 2, centre_y = (box.min_y + box.max_y) / 2;
  // Maps the box's centre to the centre of the available area. With `contain`, a 10 by 20 box at
  // the origin in 100 by 100 gets scale 5 and translation (25, 0), so x runs from 25 to 75.
  const graphics::PathTransform transform{scale_x, 0, 0, scale_y, available_width / 2 - scale_x * centre_x,
                                          available_height / 2 - scale_y * centre_y};
  return graphics::FittedPathEvents{offset, {std::move(*events), transform}};
}

// Returns the position and the direction in degrees, or nothing for a path without length or a
// progress that is not finite.
std::optional<std::pair<PathPoint, float>> Path::sample_at(const item_tree::ItemRc& self, float progress) {
  FittedPathInner& inner = fitted_path_.get_or_init<FittedPathInner>([] { return FittedPathInner{}; });
  // Measuring is costly, so it is repeated only after something read by `fitted_path_events` has
  // changed.
  if (fitted_path_tracker_.is_dirty()) {
    std::optional<graphics::FittedPathEvents> fitted =
        fitted_path_tracker_.evaluate_as_dependency_root([&] { return fitted_path_events(self); });
    inner.fitted.reset();
    if (fitted) inner.fitted = measure(std::move(*fitted));
  }
  // Done also when the cache was clean and ahead of the early returns, so that a binding that got
  // no sample is evaluated again once the path changes.
  fitted_path_tracker_.register_as_dependency_to_current_binding();

  if (!inner.fitted || inner.fitted->edges.empty()) return std::nullopt;
  const FittedPath& path = *inner.fitted;
  const float total = path.edges.back().distance;
  if (!(total > 0)) return std::nullopt;

  // Progress wraps around: 1.25 becomes 0.25 and -0.25 becomes 0.75. Whole numbers other than 0
  // map to the end, so 1 does not jump back to the start.
  float t = std::fmod(progress, 1.f);
  if (t < 0) t += 1;
  if (t == 0 && progress != 0) t = 1;
  const float distance = std::clamp(t * total, 0.f, total);
  if (std::isnan(distance)) return std::nullopt;

  // Finds the first edge whose end reaches the distance. At a joint the earlier edge wins: with
  // ends at 10 and 20, distance 10 is the end of the first.
  const auto edge = std::lower_bound(path.edges.begin(), path.edges.end(), distance,
                                     [](const FittedPath::Edge& e, float d) { return e.distance < d; });
  const FittedPath::Edge& at = edge == path.edges.end() ? path.edges.back() : *edge;
  float start_distance = 0, start_t = 0;
  if (edge != path.edges.begin() && edge != path.edges.end()) {
    const FittedPath::Edge& before = *(edge - 1);
    start_distance = before.distance;
    // The previous edge's parameter carries over only within one segment; a new segment starts at
    // 0, not at the 1 where the last one ended.
    if (before.segment == at.segment) start_t = before.t;
  }
  const float span = at.distance - start_distance;
  // An edge without length would divide by zero; its end is taken instead.
  const float fraction = span > 0 ? (distance - start_distance) / span : 1;
  const float curve_t = start_t + (at.t - start_t) * fraction;
  const FittedPath::Segment& segment = path.segments[at.segment];
  const PathPoint position = position_on(segment, curve_t);
  const PathPoint tangent = tangent_on(segment, curve_t);
  float angle = std::atan2(tangent.y, tangent.x) * 57.29578f;
  // `atan2` yields -180 for a leftward tangent with negative zero height; folding it gives that
  // direction one value.
  if (angle <= -180) angle = 180;
  return std::pair{PathPoint{position.x + path.offset.x, position.y + path.offset.y}, angle};
}

// Drops the angle and falls back to a default PathPoint when there is no sample, so callers cannot
// tell the two cases apart.
PathPoint Path::point_at(const item_tree::ItemRc& self, float progress) {
  const std::optional<std::pair<PathPoint, float>> sample = sample_at(self, progress);
  return sample ? sample->first : PathPoint{};
}

}  // namespace i_tarno_core::items
