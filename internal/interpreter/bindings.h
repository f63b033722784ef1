// What the interpreter's binding installer needs of its values beyond conversion: the
// animation parameters of a struct value, the rounding of integer properties' animated
// values, and the builtin `animation-tick()`.
#pragma once

#include "core/animations/property_animation.h"
#include "interpreter/value.h"

namespace tarno_interpreter::bindings {

// The animation parameters of a struct value with the language's field names ("delay",
// "duration", "iteration-count", "easing", "direction", "enabled", "angle-interpolation").
// Each field present with the right kind overrides the default; anything else, and a value
// that is no struct, leaves the defaults.
i_tarno_core::animations::PropertyAnimation value_to_property_animation(const Value& value);

// The map of animated values of integer properties: a number rounds to the nearest
// integer (half away from zero); other values stay as they are.
Value animated_value_map(const Value& value);

}  // namespace tarno_interpreter::bindings

namespace tarno_interpreter::eval {

// The builtin `animation-tick()`: the animation clock in whole milliseconds, read with
// tracking; asks the driver for another frame.
Value animation_tick();

}  // namespace tarno_interpreter::eval
