// The body of one element as written: its base type, declared properties and
// callbacks, functions, implement statements, bindings, two-way bindings,
// callback connections, animations and change callbacks. Child elements,
// slots, states and transitions are left to the caller.
//
// Every problem is reported and the item skipped or kept as far as a later
// pass can still use it; building never stops at the first error. Items are
// read by kind (all declarations, then all bindings, ...), not in source
// order, so messages come in that order too.
#pragma once

#include <optional>
#include <string_view>

#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/element.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// What `element_without_children` built.
struct ElementBody {
  ElementRc element;
  // The resolved implement statements of a component root; empty elsewhere.
  ImplementedInterfaces implemented;
};

// Builds the element of `node` (an `Element` node) without its children.
// `parent_type` is the type of the enclosing element; for a component root it
// is `Error`, `Global` or `Interface` by the kind of component. With
// `instantiated_component` the element instantiates that component whatever
// its type name says (typed slot placeholders). Gives none only for an
// element without type name below another element: the parser has reported
// that already. Sets `used` on the component it instantiates.
std::optional<ElementBody> element_without_children(const SyntaxNode& node, std::string id, ElementType parent_type,
                                                    bool is_legacy_syntax, BuildDiagnostics& diag,
                                                    const TypeRegister& tr,
                                                    ComponentRc instantiated_component = nullptr);
// The same with the child nodes of `node`, already read.
std::optional<ElementBody> element_without_children(const SyntaxNode& node, ChildNodes children, std::string id,
                                                    ElementType parent_type, bool is_legacy_syntax,
                                                    BuildDiagnostics& diag, const TypeRegister& tr,
                                                    ComponentRc instantiated_component = nullptr);

// Binds the defaults of the builtin element that `element` instantiates, with
// the lowest priority, to every property it neither declares nor binds. Does
// nothing for other base types. Defaults that need the element itself are
// left out: the element is not shared yet when this runs.
void apply_default_type_properties(Element& element);

// The storage key a lookup result names: the key of the declaration found,
// else the resolved name.
std::string binding_key(const PropertyLookupResult& found);

// Reports what is wrong with binding `name` (found as `found` on `element`):
// a member not visible for writing, an unknown name, a callback, a member of
// no property type. An output member of a base is only a warning when
// `output_is_deprecated` (legacy syntax). Reports nothing for an element of
// the error type.
void check_binding_target(const Element& element, std::string_view name, const PropertyLookupResult& found,
                          bool output_is_deprecated, const SourceLocation& at, BuildDiagnostics& diag);

// Warns about a deprecated alias (with its replacement) or about a deprecated
// member of a base, naming the member with the word of its kind.
void warn_member_deprecation(std::string_view name, const PropertyLookupResult& found, const SourceLocation& at,
                             BuildDiagnostics& diag);

}  // namespace i_tarno_compiler
