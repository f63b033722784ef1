// A corner changed only in states keeps its states: the border radius
// becomes the fallback at the end of its state chain.
#include "compiler/passes/border_radius.h"

#include <string>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Looks through one debug hook and returns the expression inside it. The result points into the
// tree, so writing through it replaces the hooked value and leaves the hook around it in place.
Expression* through_hook(Expression* expression) {
  if (auto* hook = expression->as<Expression::DebugHook>()) return hook->expression.get();
  return expression;
}

// A condition without a source location counts as a link of the state chain. One that has a
// location ends the chain and is treated as a plain value, whatever its branches hold.
Expression::Condition* unlocated_condition(Expression* expression) {
  auto* condition = through_hook(expression)->as<Expression::Condition>();
  return condition && !condition->source_location ? condition : nullptr;
}

bool has_synthetic_hook(const Element& element, std::string_view corner) {
  auto it = element.bindings.find(corner);
  if (it == element.bindings.end()) return false;
  return is_synthetic_debug_hook(it->second.expression);
}

bool is_rectangle(const Element& element) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return builtin && builtin->name == "Rectangle";
}

bool combines_corners(const Element& element) {
  if (!element.is_binding_set("border-radius", true)) return false;
  for (std::string_view corner : kCorners)
    if (element.is_binding_set(corner, true) || has_synthetic_hook(element, corner)) return true;
  return false;
}

void fill_corners(const ElementRc& element) {
  const NamedReference radius = NamedReference::make(element, "border-radius");
  for (std::string_view corner : kCorners) {
    auto own = element->bindings.find(corner);
    if (own != element->bindings.end() && own->second.from_state) {
      // Follows the false branches to the last unlocated condition and overwrites only what stands
      // there: `a ? 5 : (b ? 8 : x)` becomes `a ? 5 : (b ? 8 : border-radius)`, with 5 and 8
      // untouched. A state binding of another shape falls through to the tests below.
      if (Expression::Condition* condition = unlocated_condition(&own->second.expression)) {
        while (Expression::Condition* next = unlocated_condition(condition->false_expr.get())) condition = next;
        *through_hook(condition->false_expr.get()) = Expression::PropertyReference{radius};
        continue;
      }
    }
    if (element->is_binding_set(corner, false)) continue;
    BindingExpression binding(Expression::PropertyReference{radius});
    // An entry can exist without counting as set. It has to be merged into, since `emplace` leaves
    // an existing key unchanged and the radius would be lost.
    if (own != element->bindings.end()) {
      own->second.merge_with(binding);
      continue;
    }
    element->bindings.emplace(std::string(corner), std::move(binding));
  }
}

}  // namespace

void handle_border_radius(const ComponentRc& component) {
  recurse_elem_including_sub_components<int>(component, 0, [](const ElementRc& element, const int&) {
    if (is_rectangle(*element) && combines_corners(*element)) fill_corners(element);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
