// The walks that hand passes every `NamedReference` held anywhere (in
// expressions, element members, layout records and component members) as a
// slot the callback may overwrite: passes that move, merge, rename or inline
// properties rewrite every place that names them through these.
//
// Members are moved out of the element while the callback runs and stored
// back afterwards, so the callback may read and change the element, but
// what it writes into the member being visited is overwritten. While two-way
// links are handed the element must not be changed.
#pragma once

#include "common/function_ref.h"
#include "compiler/object_tree/element.h"

namespace i_tarno_compiler {

using NamedReferenceVisitor = i_tarno_common::FunctionRef<void(NamedReference&)>;

// Every reference of the component's elements, of its repeated and
// conditional sub-components, popups and menu item trees, and, right after
// the first element met of each component, the component's own (root
// constraints, popups, timers) and those in the expressions of its optimized
// elements.
void visit_all_named_references_dyn(const ComponentRc& component, NamedReferenceVisitor visitor);

// Every reference the element holds: its expressions (repeater model
// first), state and transition targets, list view, layout-info properties,
// layout records of its debug entries, accessibility and geometry
// properties, z order, two-way links, aliases and grid cell.
void visit_all_named_references_in_element_dyn(const ElementRc& element, NamedReferenceVisitor visitor);

using ExpressionNodeVisitor = i_tarno_common::FunctionRef<void(Expression&)>;

// The same walk, handing `each_node` every node of the element's
// expressions (repeater model first) right before the references that node
// holds, for a pass that rewrites both and would otherwise walk each tree
// twice. `each_node` must not change the shape of the tree.
void visit_all_named_references_and_nodes_in_element_dyn(const ElementRc& element, NamedReferenceVisitor visitor,
                                                          ExpressionNodeVisitor each_node);

// Every reference in the tree, children before their parent. Repeater index
// and model references are handed as a reference to "$model" of their
// element and follow the element the callback leaves it naming. Stops the
// program when that element is gone before or after.
void visit_named_references_in_expression_dyn(Expression& expression, NamedReferenceVisitor visitor);

}  // namespace i_tarno_compiler
