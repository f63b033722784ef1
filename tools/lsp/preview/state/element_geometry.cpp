/*
 * Turns the interpreter's highlight rectangles into plain geometry and hit-tests points against
 * them. geometries() asks an instance for the rectangles at an element's path and offset, and
 * instance_index_at() tests such a list with geometry_contains(). Nothing is cached, so a list
 * describes the layout at the time of the call.
 */
#include "lsp/preview/state/element_geometry.h"

#include <cmath>
#include <optional>

#include "interpreter/api.h"

namespace tarno_lsp::preview {

InstanceGeometry geometry_of(const tarno_interpreter::HighlightedRect& rect) {
  return {rect.x, rect.y, rect.width, rect.height, rect.angle};
}

std::vector<InstanceGeometry> geometries(const i_tarno_editor_preview::ElementRcNode& element,
                                         const tarno_interpreter::ComponentInstance& instance) {
  auto [path, offset] = element.path_and_offset();
  std::vector<InstanceGeometry> result;
  for (const auto& rect : instance.component_positions(path, offset)) result.push_back(geometry_of(rect));
  return result;
}

bool geometry_contains(const InstanceGeometry& geometry, Point point) {
  const float center_x = geometry.x + 0.5f * geometry.width;
  const float center_y = geometry.y + 0.5f * geometry.height;
  const float dx = point.x - center_x;
  const float dy = point.y - center_y;
  // Negated to turn the point back: with x = y = 0, width 10, height 2 and angle 90, point (5, 5)
  // becomes about (9, 1), which is inside.
  const float theta = geometry.angle * -0.017453292f;
  const float cos_theta = std::cos(theta);
  const float sin_theta = std::sin(theta);
  const float rx = dx * cos_theta - dy * sin_theta + center_x;
  const float ry = dx * sin_theta + dy * cos_theta + center_y;
  return geometry.x <= rx && rx < geometry.x + geometry.width && geometry.y <= ry && ry < geometry.y + geometry.height;
}

std::size_t instance_index_at(std::span<const InstanceGeometry> geometries, std::optional<Point> point) {
  if (!point) return 0;
  for (std::size_t i = 0; i < geometries.size(); ++i)
    if (geometry_contains(geometries[i], *point)) return i;
  // An empty list also ends here, so 0 is not proof of a hit or of a valid index.
  return 0;
}

}  // namespace tarno_lsp::preview
