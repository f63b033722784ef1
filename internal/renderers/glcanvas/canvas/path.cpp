#include "renderers/glcanvas/canvas/path.h"

#include <algorithm>
#include <numbers>

#include "core/graphics/far_geometry.h"

namespace i_tarno_renderer_glcanvas::canvas {

namespace {

// The share of a quarter circle's radius at which a cubic's control points sit.
constexpr float kappa = 0.5522847f;
// How far, in device pixels, a flattened curve may stray from the true one.
constexpr float flatness_tolerance = 0.25f;
// How far, in device pixels, a point left out of a contour may lie from the chord that
// replaces it, and how many points one chord may replace.
constexpr float thinning_tolerance = 0.125f;
constexpr std::uint32_t thinning_run = 32;

float length(float x, float y) { return std::sqrt(x * x + y * y); }

void push(std::vector<Vertex>& out, Point p, float coverage) { out.push_back({p.x, p.y, coverage, 0, 0}); }

void triangle(std::vector<Vertex>& out, Point a, float ca, Point b, float cb, Point c, float cc) {
  push(out, a, ca);
  push(out, b, cb);
  push(out, c, cc);
}

// A quad a0 a1 b1 b0 as two triangles, coverage per end.
void quad(std::vector<Vertex>& out, Point a0, float c0, Point a1, float c1, Point b0, float d0, Point b1, float d1) {
  triangle(out, a0, c0, a1, c1, b1, d1);
  triangle(out, a0, c0, b1, d1, b0, d0);
}

Point offset(Point p, Point n, float by) { return {p.x + n.x * by, p.y + n.y * by}; }

// The unit normal of a → b on its outer side for a contour of positive area (y down); in
// doubles, as the square of a far segment's length passes a float's range.
Point normal_of(Point a, Point b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double l = std::hypot(dx, dy);
  if (!(l > 0) || !std::isfinite(l)) return {0, 0};
  return {static_cast<float>(dy / l), static_cast<float>(-dx / l)};
}

float signed_area(std::span<const Point> points) {
  float area = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % points.size()];
    area += p.x * q.y - q.x * p.y;
  }
  return area / 2;
}

// The square of the distance of p from the segment a b.
float squared_distance_to_segment(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const float t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0f, 1.0f) : 0.0f;
  const float ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return ex * ex + ey * ey;
}

// Leaves out the points of each contour that lie, with the points before them since the
// last one kept, within the tolerance of the chord from that point to the next: a path of
// many segments much shorter than a pixel (or lying along one line) becomes a few chords,
// where every point would cost triangles (and their fans whole areas) each frame.
void thin_contours(FlatPath& flat) {
  std::uint32_t write = 0;
  for (Contour& contour : flat.contours) {
    const std::uint32_t read = contour.first, count = contour.count;
    contour.first = write;
    if (count <= 2) {
      for (std::uint32_t i = 0; i < count; ++i) flat.points[write++] = flat.points[read + i];
      continue;
    }
    // Points move down in place: none is written further on than where it is read.
    const Point first = flat.points[read];
    flat.points[write++] = first;
    std::uint32_t kept = 0;
    Point kept_point = first;
    for (std::uint32_t i = 1; i + 1 < count; ++i) {
      const Point next = flat.points[read + i + 1];
      bool drop = i - kept < thinning_run;
      for (std::uint32_t j = kept + 1; drop && j <= i; ++j)
        drop = squared_distance_to_segment(flat.points[read + j], kept_point, next) <= thinning_tolerance * thinning_tolerance;
      if (drop) continue;
      kept = i;
      kept_point = flat.points[read + i];
      flat.points[write++] = kept_point;
    }
    flat.points[write++] = flat.points[read + count - 1];
    contour.count = write - contour.first;
  }
  flat.points.resize(write);
}

class Flattener {
 public:
  Flattener(const Transform2D& transform, FlatPath& out) : transform_(transform), out_(out) {}

  void move(float x, float y) {
    finish();
    Contour contour;
    contour.first = static_cast<std::uint32_t>(out_.points.size());
    out_.contours.push_back(contour);
    open_ = true;
    last_ = {x, y};
    start_ = last_;
    add(x, y);
  }
  void line(float x, float y) {
    ensure_open();
    last_ = {x, y};
    add(x, y);
  }
  void cubic(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    ensure_open();
    Point p0 = device(last_.x, last_.y), p1 = device(c1x, c1y), p2 = device(c2x, c2y), p3 = device(x, y);
    // As few chords as keep the curve within the tolerance (Wang's bound on a cubic's
    // distance from its evenly spaced chords): every chord is triangles for the
    // rasteriser to set up, the thin fringe ones above all.
    const float bend = std::max(length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
    const float wanted = std::sqrt(0.75f * bend / flatness_tolerance);
    const int steps = std::isfinite(wanted) ? std::clamp(static_cast<int>(std::ceil(wanted)), 1, 256) : 1;
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps), u = 1 - t;
      const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      add_device({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
    last_ = {x, y};
  }
  void quad(float cx, float cy, float x, float y) {
    const Point p0 = last_;
    cubic(p0.x + 2.0f / 3 * (cx - p0.x), p0.y + 2.0f / 3 * (cy - p0.y), x + 2.0f / 3 * (cx - x), y + 2.0f / 3 * (cy - y), x, y);
  }
  void close() {
    if (!open_) return;
    out_.contours.back().closed = true;
    last_ = start_;
    open_ = false;
  }
  void solidity(Solidity s) {
    if (!out_.contours.empty()) out_.contours.back().solidity = s;
  }
  void finish() {
    open_ = false;
    if (out_.contours.empty()) return;
    Contour& contour = out_.contours.back();
    contour.count = static_cast<std::uint32_t>(out_.points.size()) - contour.first;
  }

 private:
  Point device(float x, float y) const {
    Point p;
    transform_.apply(x, y, p.x, p.y);
    return p;
  }
  void ensure_open() {
    if (!open_) move(last_.x, last_.y);
  }
  void add(float x, float y) { add_device(device(x, y)); }
  void add_device(Point p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const Contour& contour = out_.contours.back();
    if (out_.points.size() > contour.first) {
      const Point& q = out_.points.back();
      if (std::abs(q.x - p.x) < 1e-4f && std::abs(q.y - p.y) < 1e-4f) return;
    }
    out_.points.push_back(p);
  }

  const Transform2D& transform_;
  FlatPath& out_;
  Point last_, start_;
  bool open_ = false;
};

}  // namespace

void Path::push(Command command) {
  if (spilled_.empty() && count_ < inline_.size()) {
    inline_[count_++] = command;
    return;
  }
  if (spilled_.empty()) spilled_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(count_));
  spilled_.push_back(command);
}

void Path::move_to(float x, float y) {
  push({Verb::move, {x, y}});
  convex_ = false;
}
void Path::line_to(float x, float y) {
  push({Verb::line, {x, y}});
  convex_ = false;
}
void Path::quad_to(float cx, float cy, float x, float y) {
  push({Verb::quad, {cx, cy, x, y}});
  convex_ = false;
}
void Path::bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  push({Verb::cubic, {c1x, c1y, c2x, c2y, x, y}});
  convex_ = false;
}
void Path::close() { push({Verb::close, {}}); }
void Path::set_solidity(Solidity solidity) { push({Verb::solidity, {static_cast<float>(solidity)}}); }

void Path::rect(float x, float y, float w, float h) {
  const bool convex = convex_;
  move_to(x, y);
  line_to(x + w, y);
  line_to(x + w, y + h);
  line_to(x, y + h);
  close();
  convex_ = convex;
  ++shapes_;
}

void Path::rounded_rect_varying(float x, float y, float w, float h, float tl, float tr, float br, float bl) {
  const float limit = std::min(std::abs(w), std::abs(h)) / 2;
  const auto clamp_radius = [&](float r) { return std::isfinite(r) ? std::clamp(r, 0.0f, limit) : 0.0f; };
  tl = clamp_radius(tl);
  tr = clamp_radius(tr);
  br = clamp_radius(br);
  bl = clamp_radius(bl);
  if (tl == 0 && tr == 0 && br == 0 && bl == 0) {
    rect(x, y, w, h);
    return;
  }
  const bool convex = convex_;
  move_to(x + tl, y);
  line_to(x + w - tr, y);
  if (tr > 0) bezier_to(x + w - tr * (1 - kappa), y, x + w, y + tr * (1 - kappa), x + w, y + tr);
  line_to(x + w, y + h - br);
  if (br > 0) bezier_to(x + w, y + h - br * (1 - kappa), x + w - br * (1 - kappa), y + h, x + w - br, y + h);
  line_to(x + bl, y + h);
  if (bl > 0) bezier_to(x + bl * (1 - kappa), y + h, x, y + h - bl * (1 - kappa), x, y + h - bl);
  line_to(x, y + tl);
  if (tl > 0) bezier_to(x, y + tl * (1 - kappa), x + tl * (1 - kappa), y, x + tl, y);
  close();
  convex_ = convex;
  ++shapes_;
}

void Path::circle(float cx, float cy, float r) {
  const bool convex = convex_;
  const float k = r * kappa;
  move_to(cx + r, cy);
  bezier_to(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  bezier_to(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  bezier_to(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  bezier_to(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  close();
  convex_ = convex;
  ++shapes_;
}

void flatten(const Path& path, const Transform2D& transform, FlatPath& out) {
  out.clear();
  Flattener flattener(transform, out);
  for (const Path::Command& command : path.commands()) {
    const float* v = command.v;
    switch (command.verb) {
      case Path::Verb::move: flattener.move(v[0], v[1]); break;
      case Path::Verb::line: flattener.line(v[0], v[1]); break;
      case Path::Verb::quad: flattener.quad(v[0], v[1], v[2], v[3]); break;
      case Path::Verb::cubic: flattener.cubic(v[0], v[1], v[2], v[3], v[4], v[5]); break;
      case Path::Verb::close: flattener.close(); break;
      case Path::Verb::solidity: flattener.solidity(static_cast<Solidity>(static_cast<int>(v[0]))); break;
    }
  }
  flattener.finish();
  thin_contours(out);
  // Drop the repeated closing point, then turn each sub-path the way its marker says,
  // measured after the transform so that a mirror does not turn holes into solids.
  for (Contour& contour : out.contours) {
    if (contour.count > 1) {
      const Point& first = out.points[contour.first];
      const Point& last = out.points[contour.first + contour.count - 1];
      if (std::abs(first.x - last.x) < 1e-4f && std::abs(first.y - last.y) < 1e-4f) --contour.count;
    }
    if (contour.count < 3) continue;
    const std::span<Point> points(out.points.data() + contour.first, contour.count);
    float area = signed_area(points);
    const bool want_positive = contour.solidity == Solidity::solid;
    if ((area > 0) != want_positive && area != 0) std::reverse(points.begin(), points.end());
  }
}

void fill_winding_triangles(const FlatPath& flat, std::vector<Vertex>& out) {
  for (const Contour& contour : flat.contours) {
    if (contour.count < 3) continue;
    const Point* p = flat.points.data() + contour.first;
    for (std::uint32_t i = 1; i + 1 < contour.count; ++i) triangle(out, p[0], 1, p[i], 1, p[i + 1], 1);
  }
}

namespace {

// The point a pixel inside (−) or outside (+) of vertex i along the averaged normal.
Point vertex_normal(const Point* p, std::uint32_t count, std::uint32_t i) {
  const Point& prev = p[(i + count - 1) % count];
  const Point& here = p[i];
  const Point& next = p[(i + 1) % count];
  const Point n0 = normal_of(prev, here), n1 = normal_of(here, next);
  Point m{n0.x + n1.x, n0.y + n1.y};
  const float dot = (m.x * m.x + m.y * m.y) / 2;
  if (dot < 1e-6f) return n1;
  // Keep very sharp corners from throwing the band far out.
  const float scale = 1 / std::max(dot, 0.25f);
  return {m.x * scale, m.y * scale};
}

// Calls `edge(a, a_normal, b, b_normal)` for every edge of every closed contour of three
// or more points, with the averaged vertex normals at its ends.
template <typename Edge>
void for_each_edge(const FlatPath& flat, Edge edge) {
  for (const Contour& contour : flat.contours) {
    if (contour.count < 3) continue;
    const Point* p = flat.points.data() + contour.first;
    const std::uint32_t n = contour.count;
    const Point first_normal = vertex_normal(p, n, 0);
    Point previous_normal = first_normal;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t j = (i + 1) % n;
      const Point nj = j == 0 ? first_normal : vertex_normal(p, n, j);
      edge(p[i], previous_normal, p[j], nj);
      previous_normal = nj;
    }
  }
}

}  // namespace

void fill_fringe_triangles(const FlatPath& flat, std::vector<Vertex>& out) {
  for_each_edge(flat, [&](Point a, Point na, Point b, Point nb) {
    quad(out, offset(a, na, -0.5f), 1, offset(a, na, 0.5f), 0, offset(b, nb, -0.5f), 1, offset(b, nb, 0.5f), 0);
  });
}

void fill_edge_band_triangles(const FlatPath& flat, std::vector<Vertex>& out) {
  for_each_edge(flat, [&](Point a, Point na, Point b, Point nb) {
    for (const float side : {0.5f, -0.5f}) quad(out, a, 0.5f, offset(a, na, side), 0, b, 0.5f, offset(b, nb, side), 0);
  });
}

void stroke_convex_triangles(const FlatPath& flat, const StrokeStyle& style, std::vector<Vertex>& out) {
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  const float hw = style.width / 2;
  // One quad across the outline per edge, from `outer` outside to as far inside. Its two
  // coverages rise from either side (`coverage` from the outside, `u` from the inside) to
  // `peak` at the far one; the canvas draws the lower of the two, clamped to one: a ramp
  // over the pixel at each edge and full inside, or for a hairline as dark as its share of
  // the pixel at the middle.
  float outer = hw, peak = 1, low = 1;
  if (style.anti_alias) {
    outer = hw + 0.5f;
    low = 0;
    peak = 2 * outer * (hw > 0.5f ? 1 : 2 * hw / outer);
  }
  for_each_edge(flat, [&](Point a, Point na, Point b, Point nb) {
    const Point a0 = offset(a, na, outer), a1 = offset(a, na, -outer);
    const Point b0 = offset(b, nb, outer), b1 = offset(b, nb, -outer);
    const Vertex outside_a{a0.x, a0.y, low, peak, 0}, inside_a{a1.x, a1.y, peak, low, 0};
    const Vertex outside_b{b0.x, b0.y, low, peak, 0}, inside_b{b1.x, b1.y, peak, low, 0};
    out.insert(out.end(), {outside_a, inside_a, inside_b, outside_a, inside_b, outside_b});
  });
}

namespace {

struct StrokeBuilder {
  const StrokeStyle& style;
  std::vector<Vertex>& core;
  std::vector<Vertex>& fringe;
  float hw = 0;       // half the width
  float inner = 0;    // half the core's width
  float inner_coverage = 1;
  bool aa = true;

  // The fringe band along the outline a → b on the side of `normal`.
  void edge_fringe(Point a, Point b, Point normal_a, Point normal_b) {
    if (!aa) return;
    quad(fringe, offset(a, normal_a, inner), inner_coverage, offset(a, normal_a, hw + 0.5f), 0,
         offset(b, normal_b, inner), inner_coverage, offset(b, normal_b, hw + 0.5f), 0);
  }

  void segment(Point a, Point b) {
    const Point n = normal_of(a, b);
    if (n.x == 0 && n.y == 0) return;
    if (style.window) {
      const auto& [x0, y0, x1, y1] = *style.window;
      const auto cut = i_tarno_core::graphics::cut_stroke_segment({a.x, a.y}, {b.x, b.y}, hw + 0.5, {x0, y0, x1, y1});
      if (!cut) return;
      a = {static_cast<float>(cut->first.first), static_cast<float>(cut->first.second)};
      b = {static_cast<float>(cut->second.first), static_cast<float>(cut->second.second)};
    }
    if (inner > 0) quad(core, offset(a, n, inner), 1, offset(a, n, -inner), 1, offset(b, n, inner), 1, offset(b, n, -inner), 1);
    edge_fringe(a, b, n, n);
    const Point m{-n.x, -n.y};
    edge_fringe(a, b, m, m);
  }

  // An arc of the outline around `centre` from direction n0 to n1 (the shorter way).
  void arc(Point centre, Point n0, Point n1) {
    float a0 = std::atan2(n0.y, n0.x), a1 = std::atan2(n1.y, n1.x);
    float sweep = a1 - a0;
    while (sweep > std::numbers::pi_v<float>) sweep -= 2 * std::numbers::pi_v<float>;
    while (sweep < -std::numbers::pi_v<float>) sweep += 2 * std::numbers::pi_v<float>;
    const int steps = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) * std::sqrt(std::max(hw, 1.0f)) * 1.5f)), 1, 64);
    Point previous = n0;
    for (int i = 1; i <= steps; ++i) {
      const float a = a0 + sweep * static_cast<float>(i) / static_cast<float>(steps);
      const Point d{std::cos(a), std::sin(a)};
      if (inner > 0) triangle(core, centre, 1, offset(centre, previous, inner), 1, offset(centre, d, inner), 1);
      edge_fringe(centre, centre, previous, d);
      previous = d;
    }
  }

  void join(Point p, Point before, Point after) {
    const Point n0 = normal_of(before, p), n1 = normal_of(p, after);
    if ((n0.x == 0 && n0.y == 0) || (n1.x == 0 && n1.y == 0)) return;
    const float cross = n0.x * n1.y - n0.y * n1.x;
    if (std::abs(cross) < 1e-6f && n0.x * n1.x + n0.y * n1.y > 0) return;
    // The outer side is where the two offsets part.
    const float side = cross > 0 ? 1.0f : -1.0f;
    const Point o0{n0.x * side, n0.y * side}, o1{n1.x * side, n1.y * side};
    if (style.join == LineJoin::round) {
      arc(p, o0, o1);
      return;
    }
    const Point a = offset(p, o0, inner), b = offset(p, o1, inner);
    Point m{o0.x + o1.x, o0.y + o1.y};
    const float ml = length(m.x, m.y);
    const float cos_half = ml / 2;
    const bool miter = style.join == LineJoin::miter && cos_half > 1e-6f && 1 / cos_half <= style.miter_limit;
    if (miter) {
      m = {m.x / ml, m.y / ml};
      const Point tip = offset(p, m, inner / cos_half);
      if (inner > 0) {
        triangle(core, p, 1, a, 1, tip, 1);
        triangle(core, p, 1, tip, 1, b, 1);
      }
      if (aa) {
        const Point outer_tip = offset(p, m, (hw + 0.5f) / cos_half);
        quad(fringe, a, inner_coverage, offset(p, o0, hw + 0.5f), 0, tip, inner_coverage, outer_tip, 0);
        quad(fringe, tip, inner_coverage, outer_tip, 0, b, inner_coverage, offset(p, o1, hw + 0.5f), 0);
      }
      return;
    }
    if (inner > 0) triangle(core, p, 1, a, 1, b, 1);
    if (aa) {
      Point bevel{o0.x + o1.x, o0.y + o1.y};
      const float bl = length(bevel.x, bevel.y);
      if (bl > 0) bevel = {bevel.x / bl, bevel.y / bl};
      const float reach = inner * cos_half;
      const Point a_out = offset(p, o0, hw + 0.5f), b_out = offset(p, o1, hw + 0.5f);
      (void)reach;
      quad(fringe, a, inner_coverage, offset(a, bevel, hw + 0.5f - inner), 0, b, inner_coverage, offset(b, bevel, hw + 0.5f - inner), 0);
      quad(fringe, a, inner_coverage, a_out, 0, a, inner_coverage, offset(a, bevel, hw + 0.5f - inner), 0);
      quad(fringe, b, inner_coverage, b_out, 0, b, inner_coverage, offset(b, bevel, hw + 0.5f - inner), 0);
    }
  }

  // The cap at `end`, the line arriving from `from`.
  void cap(Point end, Point from) {
    const Point n = normal_of(from, end);
    if (n.x == 0 && n.y == 0) return;
    const Point d{-n.y, n.x}, m{-n.x, -n.y};
    switch (style.cap) {
      case LineCap::butt:
        // The outer half of the end's band: the core already covers the inner half.
        if (aa) {
          quad(fringe, offset(end, n, hw), inner_coverage / 2, offset(offset(end, n, hw), d, 0.5f), 0,
               offset(end, m, hw), inner_coverage / 2, offset(offset(end, m, hw), d, 0.5f), 0);
        }
        break;
      case LineCap::square: {
        const Point far = offset(end, d, hw);
        if (inner > 0) quad(core, offset(end, n, inner), 1, offset(end, m, inner), 1, offset(far, n, inner), 1, offset(far, m, inner), 1);
        if (aa) {
          edge_fringe(end, far, n, n);
          edge_fringe(end, far, m, m);
          const Point f0 = offset(far, n, hw), f1 = offset(far, m, hw);
          quad(fringe, f0, inner_coverage / 2, offset(f0, d, 0.5f), 0, f1, inner_coverage / 2, offset(f1, d, 0.5f), 0);
        }
        break;
      }
      case LineCap::round: arc(end, n, d); arc(end, d, m); break;
    }
  }

  void polyline(const Point* p, std::uint32_t count, bool closed) {
    if (count < 2) {
      if (count == 1 && style.cap != LineCap::butt) {
        // A dot: a zero-length line capped at both ends.
        const Point q{p[0].x + 1e-3f, p[0].y};
        cap(p[0], q);
        cap(q, p[0]);
      }
      return;
    }
    const std::uint32_t segments = closed ? count : count - 1;
    for (std::uint32_t i = 0; i < segments; ++i) segment(p[i], p[(i + 1) % count]);
    for (std::uint32_t i = closed ? 0 : 1; i < (closed ? count : count - 1); ++i) {
      join(p[i], p[(i + count - 1) % count], p[(i + 1) % count]);
    }
    if (!closed) {
      cap(p[count - 1], p[count - 2]);
      cap(p[0], p[1]);
    }
  }
};

// Cuts every contour into the dashes of the pattern (open polylines), at most `most`;
// whether they ran out.
bool dash(const FlatPath& flat, std::span<const float> dashes, float dash_offset, std::size_t most, FlatPath& out) {
  out.clear();
  float total = 0;
  for (float d : dashes) total += d;
  if (!(total > 0)) {
    out = flat;
    return false;
  }
  bool cut = false;
  for (const Contour& contour : flat.contours) {
    if (contour.count < 2) continue;
    const Point* p = flat.points.data() + contour.first;
    const std::uint32_t segments = contour.closed ? contour.count : contour.count - 1;
    // Where the pattern stands at the contour's start.
    float phase = std::fmod(dash_offset, total);
    if (phase < 0) phase += total;
    std::size_t index = 0;
    while (phase >= dashes[index]) {
      phase -= dashes[index];
      index = (index + 1) % dashes.size();
    }
    float left = dashes[index] - phase;
    bool on = index % 2 == 0;
    const auto start_dash = [&](Point at) {
      Contour c;
      c.first = static_cast<std::uint32_t>(out.points.size());
      out.contours.push_back(c);
      out.points.push_back(at);
    };
    const auto end_dash = [&] {
      Contour& c = out.contours.back();
      c.count = static_cast<std::uint32_t>(out.points.size()) - c.first;
    };
    if (on) start_dash(p[0]);
    for (std::uint32_t i = 0; i < segments; ++i) {
      Point a = p[i];
      const Point b = p[(i + 1) % contour.count];
      float l = length(b.x - a.x, b.y - a.y);
      while (l > 0) {
        if (out.contours.size() >= most) {
          cut = true;
          if (!on) start_dash(a);
          on = true;
          out.points.push_back(b);
          break;
        }
        const float step = std::min(l, left);
        const float t = step / l;
        const Point q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        if (on) out.points.push_back(q);
        l -= step;
        left -= step;
        a = q;
        if (left <= 0) {
          if (on) end_dash();
          index = (index + 1) % dashes.size();
          left = dashes[index];
          on = index % 2 == 0;
          if (on) start_dash(a);
        }
      }
    }
    if (on) end_dash();
  }
  return cut;
}

}  // namespace

StrokeDashes stroke_triangles(const FlatPath& flat, const StrokeStyle& style, std::vector<Vertex>& core,
                              std::vector<Vertex>& fringe, FlatPath& scratch) {
  if (!(style.width > 0) || !std::isfinite(style.width)) return {};
  StrokeBuilder builder{style, core, fringe};
  builder.hw = style.width / 2;
  builder.aa = style.anti_alias;
  if (builder.aa) {
    builder.inner = std::max(builder.hw - 0.5f, 0.0f);
    builder.inner_coverage = std::min(style.width, 1.0f);
  } else {
    builder.inner = builder.hw;
  }
  const FlatPath* source = &flat;
  StrokeDashes made;
  if (!style.dashes.empty()) {
    made.cut = style.dashes_left == 0 ||
               dash(flat, style.dashes, style.dash_offset, std::min(max_stroke_dashes, style.dashes_left), scratch);
    if (style.dashes_left > 0) source = &scratch;
    made.count = source == &scratch ? scratch.contours.size() : 0;
  }
  for (const Contour& contour : source->contours) {
    builder.polyline(source->points.data() + contour.first, contour.count, contour.closed && source == &flat);
  }
  return made;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
