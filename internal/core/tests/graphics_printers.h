// Readable failure messages for colours, stops and brushes in the graphics tests, and the
// plain colours and the NaN those tests build their cases from.
#pragma once

#include <limits>
#include <ostream>

#include "core/graphics/brush.h"

namespace i_tarno_core::graphics {

// NaN compares unequal to everything, itself included, so a value built from it cannot be checked
// with plain equality.
inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline const Color red{255, 0, 0, 255};
inline const Color green{0, 255, 0, 255};
inline const Color blue{0, 0, 255, 255};

// GoogleTest finds PrintTo through the argument's namespace, so these overloads must stay in this
// one. The channels are widened to int because a stream would write byte-sized integers as
// characters.
inline void PrintTo(const Color& c, std::ostream* out) {
  *out << "rgba(" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << ", " << int{c.alpha} << ")";
}

inline void PrintTo(const GradientStop& stop, std::ostream* out) {
  PrintTo(stop.color, out);
  *out << " at " << stop.position;
}

inline void print_entries(const GradientStops& entries, std::ostream* out) {
  *out << "[";
  for (const GradientStop& entry : entries) {
    PrintTo(entry, out);
    *out << "; ";
  }
  *out << "]";
}

inline void PrintTo(const Brush& brush, std::ostream* out) {
  // The kind decides which accessor may be dereferenced, so each case uses only the one that
  // matches it. A new kind needs its own case, or it prints nothing.
  switch (brush.kind()) {
    case BrushKind::solid_color: PrintTo(*brush.as_solid_color(), out); return;
    case BrushKind::linear_gradient: *out << "linear "; print_entries(brush.as_linear_gradient()->entries(), out); return;
    case BrushKind::radial_gradient: *out << "radial "; print_entries(brush.as_radial_gradient()->entries(), out); return;
    case BrushKind::conic_gradient: *out << "conic "; print_entries(brush.as_conic_gradient()->entries(), out); return;
  }
}

}  // namespace i_tarno_core::graphics
