// Drop shadows, inner shadows and backdrop blur are set on a rectangle but
// drawn by their own builtin items: a `BoxShadow` beneath the rectangle, a
// `BoxShadow` with "inset" as its first child, and a `BackdropBlur` beneath
// both. The rectangle's shadow bindings move to those items; `Opacity` and
// `Layer` wrappers that hold a blurred rectangle are marked, since they must
// let it see what lies behind them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

enum class ShadowKind { Drop, Inner };

// The removed shadow bindings of one kind, by their name on the element.
// Ordered, so diagnostics and the new element's bindings come in name order
// in every run.
using ShadowBindings = std::map<std::string, BindingExpression, std::less<>>;

void lower_shadow_properties(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                             BuildDiagnostics& diag);

// Removes the element's shadow bindings of `kind` (and their declarations);
// synthetic debug hooks are dropped and count as unset.
ShadowBindings take_shadow_property_bindings(Element& element, ShadowKind kind);

// The binding the blur element gets: a link when the element's
// "backdrop-blur" is assigned (the element keeps its own), else the element's
// binding, removed from it.
std::optional<BindingExpression> take_backdrop_blur_binding(const ElementRc& element);
bool is_backdrop_blur_assigned(const Element& element);

// None, after an error per binding, when the element is no rectangle.
std::optional<Element> create_box_shadow_element(ShadowBindings bindings, const ElementRc& element, ShadowKind kind,
                                                 const i_tarno_compiler::TypeRegister& type_register,
                                                 BuildDiagnostics& diag);
std::optional<Element> create_backdrop_blur_element(BindingExpression binding, const ElementRc& element,
                                                    const i_tarno_compiler::TypeRegister& type_register,
                                                    BuildDiagnostics& diag);

// Appends `created` to `parent`'s children, placed and ordered exactly as
// `element`: it shares the element's geometry and copies its z order.
void push_beneath(const ElementRc& parent, const ElementRc& element, Element created);
// Makes `inner_shadow` the element's first child, sized as the element.
void prepend_inner_shadow_child(const ElementRc& element, Element inner_shadow);

// Gives `created` the corner radii of `source`: each corner set on the
// source, else its "border-radius" when that is set.
void bind_border_radius(Element& created, const ElementRc& source);

}  // namespace i_tarno_compiler::passes
