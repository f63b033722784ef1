// What the interpreter's binding installer needs beyond conversion: two-way links between
// its properties and to the model data of repeated sub-trees, the animation parameters of
// a struct value, the rounding of integer properties' animated values, and the builtin
// `animation-tick()`.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/animations/property_animation.h"
#include "interpreter/instance.h"
#include "interpreter/value.h"

namespace tarno_interpreter::bindings {

// Links two of the interpreter's own properties two-way, with the results of
// Property::link_two_way: the second one's value (and binding, when neither is linked yet)
// survives, and the two stay one group from then on.
void install_property_bindings(i_tarno_core::properties::Property<Value>& first,
                               i_tarno_core::properties::Property<Value>& second);

// A property bound two-way to the model data of the repeated sub-tree it lives in.
struct ModelDataLink {
  // The repeated instance whose row the property follows; held weakly.
  std::weak_ptr<SubComponentInstance> instance;
  // Structure fields from the row data down to the bound value; empty for the whole row.
  std::vector<std::string> field_path;
  // Positions of the instance's model-data and index properties.
  std::size_t model_data_property = 0;
  std::size_t index_property = 0;
};

// Installs the model-data link on `property`. Reads give the row's data (or its field at
// the path), tracked, and nothing (the property keeps its value) when the instance is gone
// or the path leads nowhere or to void. A write reaches `set_row_data` of the parent's
// repeater model unless the instance or its parent is gone, the index is no number, there
// is no model or the row already holds the value; the property takes it locally anyway.
void install_property_bindings(i_tarno_core::properties::Property<Value>& property, ModelDataLink link);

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
