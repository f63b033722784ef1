// The whole element tree of one element node: its body (element_body.h),
// then slots, children, repeated, conditional and match elements, the
// `@children` placeholder, slot assignments, states and transitions, and the
// interfaces a component root implements.
//
// Always gives an element, whatever the user wrote; every problem is a
// diagnostic. Placeholders met inside repeated, conditional and match
// elements or inside a slot's default content go to a map of their own and
// are refused there, so they never reach the component's insertion points.
// Recursion follows the nesting of the source, which the parser bounds.
#pragma once

#include <string>
#include <vector>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace i_tarno_compiler {
class TypeRegister;
}  // namespace i_tarno_compiler

namespace i_tarno_compiler {

// What the elements of one component share while it is being built.
struct ElementTreeContext {
  // Slot name to insertion point; "@children" is the default slot.
  NameMap<ChildrenInsertionPoint>& insertion_points;
  std::vector<DeclaredSlot>& declared_slots;
  bool is_legacy_syntax = false;
  BuildDiagnostics& diag;
  const TypeRegister& tr;
  // Inside a slot's default content, where every placeholder is rejected: one there builds
  // no default content of its own, which could hold that placeholder again without end.
  bool in_slot_default = false;
};

// The element of `node` (an `Element` node) with id `id` (normalised, empty
// for none) inside an element of `parent_type` (`Error`, `Global` or
// `Interface` for a component root), with its whole subtree.
ElementRc from_node(const SyntaxNode& node, std::string id, const ElementType& parent_type,
                    const ElementTreeContext& context);

// The element of a `SubElement` node, with the id written before `:=`.
ElementRc from_sub_element_node(const SyntaxNode& node, const ElementType& parent_type,
                                const ElementTreeContext& context);

}  // namespace i_tarno_compiler
