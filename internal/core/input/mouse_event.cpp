/*
 * Maps a pointer event's coordinates through an affine transform, in place.
 */
#include "core/input/mouse_event.h"

namespace i_tarno_core::input {

void MouseEvent::transform(const AffineTransform& transform) {
  if (kind == MouseEventKind::exit) return;
  position = transform.apply(position);
  // The value paired with each position stays untouched.
  for (auto& sample : samples) sample.first = transform.apply(sample.first);
}

}  // namespace i_tarno_core::input
