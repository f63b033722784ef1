// Paths of the canvas and their tessellation: sub-paths of lines and Bézier curves,
// flattened in device pixels, turned into winding triangles (fills) or a stroke's
// outline triangles, with a one-pixel coverage fringe where anti-aliasing is asked for.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace i_tarno_renderer_glcanvas::canvas {

// A 2 × 3 affine map: (x, y) → (a·x + c·y + e, b·x + d·y + f).
struct Transform2D {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform2D translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Transform2D scaling(float x, float y) { return {x, 0, 0, y, 0, 0}; }
  static Transform2D rotation(float radians) {
    const float cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
  }
  // This map after `first`: first is applied to the point, then this.
  Transform2D after(const Transform2D& first) const {
    return {a * first.a + c * first.b, b * first.a + d * first.b, a * first.c + c * first.d,
            b * first.c + d * first.d, a * first.e + c * first.f + e, b * first.e + d * first.f + f};
  }
  void apply(float x, float y, float& ox, float& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  Transform2D inverse() const {
    const float det = a * d - b * c;
    if (det == 0 || !std::isfinite(det)) return {1, 0, 0, 1, 0, 0};
    const float id = 1 / det;
    return {d * id, -b * id, -c * id, a * id, (c * f - d * e) * id, (b * e - a * f) * id};
  }
  // The factor lengths grow by on average.
  float average_scale() const { return std::sqrt(std::abs(a * d - b * c)); }
  friend bool operator==(const Transform2D&, const Transform2D&) = default;
};

enum class Solidity : std::uint8_t { solid, hole };
enum class FillRule : std::uint8_t { nonzero, evenodd };
enum class LineCap : std::uint8_t { butt, round, square };
enum class LineJoin : std::uint8_t { miter, round, bevel };

struct Point {
  float x = 0, y = 0;
};

class Path {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void bezier_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();
  // Marks the current sub-path; the canvas turns solid ones one way and holes the other.
  void set_solidity(Solidity solidity);
  void rect(float x, float y, float w, float h);
  // Radii top-left, top-right, bottom-right, bottom-left, each kept within half a side.
  void rounded_rect_varying(float x, float y, float w, float h, float tl, float tr, float br, float bl);
  void rounded_rect(float x, float y, float w, float h, float r) { rounded_rect_varying(x, y, w, h, r, r, r, r); }
  void circle(float cx, float cy, float r);
  bool empty() const { return count_ == 0 && spilled_.empty(); }
  // True when the path is one shape built by rect, rounded_rect or circle.
  bool convex() const { return convex_ && shapes_ == 1; }

  enum class Verb : std::uint8_t { move, line, quad, cubic, close, solidity };
  struct Command {
    Verb verb;
    float v[6];
  };
  std::span<const Command> commands() const {
    return spilled_.empty() ? std::span<const Command>(inline_.data(), count_) : std::span<const Command>(spilled_);
  }

 private:
  void push(Command command);
  // Shapes of a few commands (rectangles, rounded rectangles, circles) stay inline, so
  // that a path per item allocates nothing.
  std::array<Command, 24> inline_{};
  std::size_t count_ = 0;
  std::vector<Command> spilled_;
  bool convex_ = true;
  int shapes_ = 0;
};

// One flattened sub-path in device pixels.
struct Contour {
  std::uint32_t first = 0, count = 0;
  bool closed = false;
  Solidity solidity = Solidity::solid;
};

struct FlatPath {
  std::vector<Point> points;
  std::vector<Contour> contours;
  void clear() {
    points.clear();
    contours.clear();
  }
};

// Flattens `path` under `transform` to within a quarter of a pixel; solid sub-paths come
// out with a positive signed area and holes with a negative one.
void flatten(const Path& path, const Transform2D& transform, FlatPath& out);

struct Vertex {
  float x = 0, y = 0;
  // Coverage of the anti-aliasing fringe, 1 inside.
  float coverage = 1;
  float u = 0, v = 0;
};

// Triangles whose winding counts give the fill (a fan per contour); for a convex polygon,
// the polygon itself.
void fill_winding_triangles(const FlatPath& flat, std::vector<Vertex>& out);
// A band one pixel wide across every contour's edge, coverage 1 inside to 0 outside (by
// the contour's orientation).
void fill_fringe_triangles(const FlatPath& flat, std::vector<Vertex>& out);
// A band one pixel wide across every edge, coverage ½ on the edge and 0 half a pixel off
// either side: right outside the fill whichever way the contour turns, for fills that
// mask their inside.
void fill_edge_band_triangles(const FlatPath& flat, std::vector<Vertex>& out);

// More dashes than this are not cut: the rest of the stroke goes undashed. A pattern finer
// than a pixel would otherwise cost as many dashes as the path's length over its period.
constexpr std::size_t max_stroke_dashes = 1 << 14;

struct StrokeStyle {
  float width = 1;
  LineCap cap = LineCap::butt;
  LineJoin join = LineJoin::miter;
  float miter_limit = 10;
  // Device pixels; empty for a solid line.
  std::span<const float> dashes;
  float dash_offset = 0;
  // The most dashes the stroke may still be cut into (with its own limit of 16,384): the
  // rest of it is drawn undashed.
  std::size_t dashes_left = SIZE_MAX;
  bool anti_alias = true;
  // The box of device pixels the stroke may show in (x0, y0, x1, y1): a segment reaching
  // far past it is cut to the piece that can cover it, whose corners float arithmetic
  // still places (offset by the half width from points 10^38 px away, nothing is left of
  // it). None strokes every segment whole.
  std::optional<std::array<float, 4>> window;
};

// The outline of one closed convex contour as a single band of mitred quads, one per edge,
// fringes included: nothing overlaps, so it needs no stencil. Each vertex carries two
// coverages (`coverage` and `u`), rising from either side of the band; the pixel's is the
// lower of the two, clamped to one. Only for closed shapes without dashes whose corners the
// miters describe.
void stroke_convex_triangles(const FlatPath& flat, const StrokeStyle& style, std::vector<Vertex>& out);

// The stroke's body (`core`, any winding, to be filled as a union) and, with anti-aliasing,
// its one-pixel fringes.
struct StrokeDashes {
  // The dashes the stroke was cut into; whether it ran out of them and went on undashed.
  std::size_t count = 0;
  bool cut = false;
};
StrokeDashes stroke_triangles(const FlatPath& flat, const StrokeStyle& style, std::vector<Vertex>& core,
                              std::vector<Vertex>& fringe, FlatPath& scratch);

}  // namespace i_tarno_renderer_glcanvas::canvas
