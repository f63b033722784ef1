// Geometry of points very far from the window (up to 10^38 px), in doubles, shared by the
// renderers' path preparation: a stroke offset by its half width from a point 10^38 px
// away, or an edge cut at a side from a parameter along it, loses far more than a pixel,
// so the part that can reach the window is found first, from exact-enough arithmetic.
#pragma once

#include <optional>
#include <span>
#include <utility>

namespace i_tarno_core::graphics {

using FarPoint = std::pair<double, double>;

// The sum of the products, as if worked out in three times double precision: products of
// far coordinates (10^76 from points 10^38 px away) that nearly cancel keep the digits a
// pixel needs. At most eight products.
double sum_of_products(std::span<const std::pair<double, double>> products);

// The signed distance of `c` from the line through `a` and `b`, positive on the side of
// the normal (−dy, dx) of the direction a → b.
double distance_from_line(const FarPoint& a, const FarPoint& b, const FarPoint& c);

// A box of the window in the path's pixels.
struct FarBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The ends of the piece of segment a → b whose stroke of half width `half` can cover
// `window`, where an end lies far past it (a piece ending past the window by more than the
// rounding of its corners half a width away moves them); the ends themselves where both
// lie near. None when the stroke cannot reach the window.
std::optional<std::pair<FarPoint, FarPoint>> cut_stroke_segment(const FarPoint& a, const FarPoint& b, double half,
                                                                 const FarBox& window);

}  // namespace i_tarno_core::graphics
