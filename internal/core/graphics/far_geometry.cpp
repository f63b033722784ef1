#include "core/graphics/far_geometry.h"

#include <array>
#include <cmath>

#include "common/internal_error.h"

namespace i_tarno_core::graphics {

double sum_of_products(std::span<const std::pair<double, double>> products) {
  std::array<double, 16> terms;
  std::size_t count = 0;
  for (const auto& [x, y] : products) {
    if (count + 2 > terms.size()) i_tarno_common::internal_error("too many products to sum");
    const double product = x * y;
    terms[count++] = product;
    terms[count++] = std::fma(x, y, -product);
  }
  // Twice the errors of a running sum are carried along it, which leaves them to the end.
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = 1; i < count; ++i) {
      const double sum = terms[i] + terms[i - 1], back = sum - terms[i];
      const double error = (terms[i] - (sum - back)) + (terms[i - 1] - back);
      terms[i] = sum;
      terms[i - 1] = error;
    }
  double sum = count ? terms[count - 1] : 0;
  for (std::size_t i = 0; i + 1 < count; ++i) sum += terms[i];
  return sum;
}

double distance_from_line(const FarPoint& a, const FarPoint& b, const FarPoint& c) {
  const double length = std::hypot(b.first - a.first, b.second - a.second);
  // (b − a) × (c − a), the a × a terms cancelled.
  const std::pair<double, double> products[] = {{b.first, c.second},  {-b.first, a.second}, {-a.first, c.second},
                                                {-b.second, c.first}, {b.second, a.first},  {a.second, c.first}};
  return sum_of_products(products) / length;
}

std::optional<std::pair<FarPoint, FarPoint>> cut_stroke_segment(const FarPoint& a, const FarPoint& b, double half,
                                                                 const FarBox& window) {
  const FarPoint c{(window.x0 + window.x1) / 2, (window.y0 + window.y1) / 2};
  const double radius = std::hypot(window.x1 - window.x0, window.y1 - window.y0) / 2;
  const double far = 4 * (half + radius) + 1048576;
  const auto is_far = [&](const FarPoint& e) {
    return !(std::abs(e.first - c.first) <= far && std::abs(e.second - c.second) <= far);
  };
  if (!is_far(a) && !is_far(b)) return std::pair{a, b};
  const double dx = b.first - a.first, dy = b.second - a.second, length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const double ux = dx / length, uy = dy / length;
  const double h = distance_from_line(a, b, c);
  if (!(std::abs(h) <= half + radius + 2)) return std::nullopt;
  // The foot of the perpendicular from the centre; every point of the window projects
  // onto the line within `radius` + |h| of it, so the cut ends' butts lie past the window,
  // further than the rounding of their ends half a width away moves them.
  const FarPoint foot{c.first + h * uy, c.second - h * ux};
  const double extent = radius + std::abs(h) + 2 + half * 0x1p-40;
  const double from = (a.first - foot.first) * ux + (a.second - foot.second) * uy;
  const double to = (b.first - foot.first) * ux + (b.second - foot.second) * uy;
  if (!(from < extent && to > -extent)) return std::nullopt;
  const auto along = [&](double t) { return FarPoint{foot.first + ux * t, foot.second + uy * t}; };
  return std::pair{from < -extent ? along(-extent) : a, to > extent ? along(extent) : b};
}

}  // namespace i_tarno_core::graphics
