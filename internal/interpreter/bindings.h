// What the interpreter's binding installer needs beyond conversion: two-way links between
// its properties and to the model data of repeated sub-trees, the animation parameters of
// a struct value, the rounding of integer properties' animated values, and the builtin
// `animation-tick()`.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/animations/property_animation.h"
#include "core/properties/two_way_binding.h"
#include "compiler/llr/item_tree.h"
#include "interpreter/instance.h"
#include "interpreter/value.h"

namespace tarno_interpreter::bindings {

// Links two of the interpreter's own properties two-way, with the results of
// Property::link_two_way: the second one's value (and binding, when neither is linked yet)
// survives, and the two stay one group from then on.
void install_property_bindings(i_tarno_core::properties::Property<Value>& first,
                               i_tarno_core::properties::Property<Value>& second);

// One field of another property's structure value, linked two-way.
struct FieldLink {
  // Structure fields down to the linked value; not empty.
  std::vector<std::string> field_path;
  // What the property shows while the field cannot be read.
  Value fallback;
};

// Links `property` to the field at the path of `other`'s value: reads give the field (the
// fallback when a step finds no structure or no field, or the field is void), writes
// replace the field in `other`'s value, adding it when it is missing, and a binding set on
// `property` is evaluated into that field. `other` joins a new group when it is in none.
void install_property_bindings(i_tarno_core::properties::Property<Value>& property,
                               i_tarno_core::properties::Property<Value>& other, FieldLink link);
// The same over the shared property that stands for the other side (a native item's).
void install_property_bindings(i_tarno_core::properties::Property<Value>& property,
                               i_tarno_core::properties::SharedProperty<Value> other, FieldLink link);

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

namespace tarno_interpreter::bindings {

// The expression's value in a fresh context of `instance` (the globals of its tree). An
// internal error is logged and gives void: nothing the interpreter hands the run-time
// library unwinds through it.
Value evaluate_in(const i_tarno_compiler::llr::Expression& expression,
                  const std::shared_ptr<SubComponentInstance>& instance);
// The same in the context of the document's globals.
Value evaluate_in_globals(const i_tarno_compiler::llr::Expression& expression,
                          std::shared_ptr<const CompilationUnit> unit, const std::weak_ptr<GlobalStorage>& globals);

// Who a binding belongs to, held weakly: a sub-component instance, or the globals.
// Bindings point at their expressions in the lowered unit instead of copying them, for
// every instance and row: the unit lives as long as the owner (an instance holds its
// unit, the globals' owner holds it here), and the expression is only read once the
// owner is known to be alive.
struct BindingOwner {
  std::weak_ptr<SubComponentInstance> instance;
  std::shared_ptr<const CompilationUnit> unit;
  std::weak_ptr<GlobalStorage> globals;
  bool for_globals = false;

  // The expression's value; void when the owner is gone.
  Value evaluate(const i_tarno_compiler::llr::Expression* expression, std::vector<Value> arguments = {},
                 std::vector<i_tarno_compiler::Type> types = {}) const;
  bool alive() const;
};

// A callback handler evaluating `expression` with the arguments it is called with.
std::function<Value(std::span<const Value>)> make_callback_handler(std::vector<i_tarno_compiler::Type> argument_types,
                                                                   const i_tarno_compiler::llr::Expression* expression,
                                                                   BindingOwner owner);

// Installs one lowered binding on `property`: a constant is evaluated and written now, an
// ordinary binding is lazy (animated when it has an animation), a state binding keeps the
// state record. Replaces what the property had unless a two-way link takes it over.
void install_property_binding(i_tarno_core::properties::Property<Value>& property,
                              const i_tarno_compiler::llr::BindingExpression& binding, BindingOwner owner,
                              const i_tarno_compiler::Type& type);

// The room a binding arena starts with when nothing better is known: a few bindings'.
inline constexpr std::size_t kDefaultBindingArenaBytes = 512;

// Everything the lowered sub-component binds, for it and its nested instances (nested
// first, so that a parent's binding of a nested property wins): two-way links, property
// initialisations, callback handlers and native item bindings. The bindings are placed in
// the binding arena current on the thread, or in one of their own.
void install_property_bindings(const std::shared_ptr<SubComponentInstance>& instance);

// The changed callbacks and timers of the sub-component and its nested instances (nested
// first). Changed callbacks never run for the initial value; timers start when their
// running binding is true and restart when their interval changes.
void install_trackers_and_timers(const std::shared_ptr<SubComponentInstance>& instance);
// The changed callbacks of every global of the storage.
void install_global_change_trackers(const std::shared_ptr<GlobalStorage>& storage);

}  // namespace tarno_interpreter::bindings
