// Where the instances of an element are on screen, and which of them a point is in:
// the selection, the gestures and the outline ask it of a running instance.
//
// Pure reads of a running instance; UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "editor-preview/element.h"
#include "interpreter/highlight.h"

namespace tarno_interpreter {
class ComponentInstance;
}

namespace tarno_lsp::preview {

// Where one instance of an element is on screen: its rectangle in logical pixels of the
// preview window, drawn rotated by `angle` degrees about its centre.
struct InstanceGeometry {
  float x = 0, y = 0, width = 0, height = 0;
  float angle = 0;
  bool operator==(const InstanceGeometry&) const = default;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

InstanceGeometry geometry_of(const tarno_interpreter::HighlightedRect& rect);

// Where every on-screen instance of the element is, in the interpreter's order.
std::vector<InstanceGeometry> geometries(const i_tarno_editor_preview::ElementRcNode& element,
                                         const tarno_interpreter::ComponentInstance& instance);

// Whether `point`, turned back about the rectangle's centre by its rotation, lies in the
// half-open rectangle [x, x + width) x [y, y + height). In 32-bit floats throughout, so
// that a point on an edge is decided the same way everywhere the preview asks.
bool geometry_contains(const InstanceGeometry& geometry, Point point);

// The index of the first geometry that contains `point`; 0 without a point or when none
// does.
std::size_t instance_index_at(std::span<const InstanceGeometry> geometries, std::optional<Point> point);

}  // namespace tarno_lsp::preview
