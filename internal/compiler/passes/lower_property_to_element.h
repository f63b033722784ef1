// Properties every element may set but that only a dedicated builtin item
// can realise ("opacity", "cache-rendering-hint", the transform properties):
// the element is wrapped into an injected `Opacity`, `Layer` or `Transform`
// whose properties are linked two-way to the element's own, so the element
// keeps declaring and binding them. Each request wraps directly, so an
// element using several ends up nested in the order the requests run.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

// The value a wrapper property gets when the wrapped element leaves it
// unbound; none keeps only the link. A null function gives no defaults.
using DefaultValue = std::optional<Expression> (*)(const ElementRc&, std::string_view);

// Wraps every element (but the component's root, which gets a warning per
// bound trigger) that sets one of `triggers` into an element of the builtin
// `type_name`; `extras` are linked on the wrapper but never trigger it.
void lower_property_to_element(const ComponentRc& component, std::span<const std::string_view> triggers,
                               std::span<const std::string_view> extras, DefaultValue default_value,
                               std::string_view type_name, const i_tarno_compiler::TypeRegister& type_register,
                               BuildDiagnostics& diag);

// The wrapper of `element`: one binding per name of `properties`, each
// linked two-way to the element's property of that name.
ElementRc create_property_element(const ElementRc& element, std::span<const std::string_view> properties,
                                  DefaultValue default_value, std::string_view type_name,
                                  const i_tarno_compiler::TypeRegister& type_register);

// The `Opacity` request for "opacity", and the `Layer` request for
// "cache-rendering-hint".
void lower_opacity(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                   BuildDiagnostics& diag);
void lower_layer(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                 BuildDiagnostics& diag);

// The `Transform` request: rotation and scales trigger it, the origin rides along.
void lower_transform_properties(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                                BuildDiagnostics& diag);

// What a `Transform` wrapper's property holds when the element leaves it
// unbound: no rotation, the uniform scale or 1, the element's centre.
// Stops the program for any other name.
std::optional<Expression> transform_property_default_value(const ElementRc& element, std::string_view name);

}  // namespace i_tarno_compiler::passes
