// The initial values of properties nobody declared: reserved properties
// such as layout constraints, opacity or visibility, and the builtin
// defaults of special elements. State lowering falls back on them for the
// default-state value of a property a state changes.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/types/expression_types.h"

namespace i_tarno_compiler::passes {

// Every reserved or special property that is used (read anywhere or bound)
// but declared nowhere gets a declaration on its element and, where one
// exists, its initial value. Covers the component's sub-components.
void materialize_fake_properties(const ComponentRc& component);

// The type `name` must be materialised with on an element with these own
// declarations and this base type; none when something declares it already
// or it is not a property of the element at all.
std::optional<Type> should_materialize(const NameMap<PropertyDeclaration>& declarations, const ElementType& base_type,
                                       std::string_view name);

// Whether the element or its base chain declares `name`.
bool has_declared_property(const Element& element, std::string_view name);

// The initial value of `name` on `element`: the default its builtin declares,
// a layout-constraint field of its layout information, or a fixed value;
// nothing for names without one.
std::optional<Expression> initialize(const ElementRc& element, std::string_view name);

// Field `field` of the element's layout information along `orientation`:
// its layout-info property when it has one, else its implicit layout
// information (which may declare a cache property on it).
Expression layout_constraint_prop(const ElementRc& element, std::string_view field, Orientation orientation);

}  // namespace i_tarno_compiler::passes
