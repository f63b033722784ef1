// The initial values of properties nobody declared: reserved properties
// such as layout constraints, opacity or visibility, and the builtin
// defaults of special elements. State lowering falls back on them for the
// default-state value of a property a state changes.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/expression_types.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::passes::materialize_fake_properties {

// The initial value of `name` on `element`: the default its builtin declares,
// a layout-constraint field of its layout information, or a fixed value;
// nothing for names without one.
std::optional<expression_tree::Expression> initialize(const object_tree::ElementRc& element, std::string_view name);

// Field `field` of the element's layout information along `orientation`:
// its layout-info property when it has one, else its implicit layout
// information (which may declare a cache property on it).
expression_tree::Expression layout_constraint_prop(const object_tree::ElementRc& element, std::string_view field,
                                                   expression_types::Orientation orientation);

// Whether the element, its base components' roots or its builtin's native
// classes declare `name`. Globals, interfaces and the error type declare
// nothing beyond the element's own declarations.
bool has_declared_property(const object_tree::Element& element, std::string_view name);

}  // namespace i_tarno_compiler::passes::materialize_fake_properties
