// The expression a property of an element inherits from the chain of its
// base components, rewritten so that it evaluates on the element itself.
//
// References to the base root become references to the element; references
// to other elements inside the base component are forwarded through new
// properties "forward_reference_N" declared on the base root, which the
// element has too, being an instance of it. Used by the passes that lower
// states and inject debug hooks.
#pragma once

#include <string_view>
#include <unordered_map>
#include <variant>

#include "compiler/object_tree/element.h"

namespace i_tarno_compiler {

// Inner property -> forwarding property on its component's root; owned by the
// caller and reused so that each inner property is forwarded once.
using ForwardedReferenceCache = std::unordered_map<NamedReference, NamedReference>;

struct InheritedExpression {
  // The inherited binding's expression, copied and rebased onto the element.
  struct Rebased {
    Expression expression;
  };
  // The base root whose binding of the property has two-way links; the
  // caller follows them itself.
  struct Linked {
    ElementRc base_root;
  };
  struct NotFound {};
  using Value = std::variant<Rebased, Linked, NotFound>;
  Value value;
};

// The first binding of `property` along the roots of the element's base
// components. The element's own binding is not looked at. A binding without
// a value (invalid, or a synthetic hook) and without links counts as none.
InheritedExpression forward_inherited_expression(const ElementRc& element, std::string_view property,
                                                 SymbolCounters& counters, ForwardedReferenceCache& cache);

// Rewrites `expression`, found on `base_root`, to evaluate on `instance`, an
// instance of the base root's component. References to elements outside that
// component (globals, say) are left alone. Stops the program when a
// reference names a dead element.
void rebase_expression_to_instance(Expression& expression, const ElementRc& base_root, const ElementRc& instance,
                                   SymbolCounters& counters, ForwardedReferenceCache& cache);

}  // namespace i_tarno_compiler
