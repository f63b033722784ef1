// Animation elements: the settings of one `animate` block as the bindings of
// an element of the catalogue's animation type. Such an element belongs to
// the binding that animates with it, never to the element tree: no parent,
// no id, no children.
#pragma once

#include <optional>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// The animation element of `animation` (a `PropertyAnimation` node) for a
// property of `property_type`, named by `name_node`. None, after an error at
// `name_node`, when the type cannot be animated. Settings are read by
// `build_animation_element`.
std::optional<ElementRc> animation_element_from_node(const SyntaxNode& animation, const SyntaxNode& name_node,
                                                     const Type& property_type, BuildDiagnostics& diag,
                                                     const TypeRegister& tr);

// A new element of `animation_type` whose bindings are the `Binding` children
// of `animation`, each checked like a binding of an element body, plus the
// type's defaults. Always builds the element; problems are reported.
ElementRc build_animation_element(const SyntaxNode& animation, const ElementType& animation_type,
                                  BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
