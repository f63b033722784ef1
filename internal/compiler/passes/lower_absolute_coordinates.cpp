// The window position of each element that reads it.
#include "compiler/passes/lower_absolute_coordinates.h"

#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

constexpr std::string_view kAbsolutePosition = "absolute-position";

// Whether an element the reference walk meets, or an optimized element of
// its components, has the position referenced at all. References name
// elements of the tree they are held in, so when none is, the walk over
// every expression would find nothing; most components never read it.
bool may_read_absolute_position(const ComponentRc& component) {
  bool found = false;
  auto referenced = [](const Element& element) { return element.named_references.is_referenced(kAbsolutePosition); };
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    if (found) return 0;
    found = referenced(*element);
    const ComponentRc enclosing = element->enclosing_component.lock();
    if (found || !enclosing || enclosing->root_element != element) return 0;
    for (const OptimizedElement& optimized : enclosing->optimized_elements)
      found = found || referenced(*optimized.element);
    return 0;
  });
  return found;
}

}  // namespace

void lower_absolute_coordinates(const ComponentRc& component) {
  if (!may_read_absolute_position(component)) return;
  // In the order met, each element once.
  std::vector<NamedReference> used;
  std::unordered_set<NamedReference> seen;
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    if (reference.name() == kAbsolutePosition && seen.insert(reference).second) used.push_back(reference);
  });
  for (const NamedReference& reference : used) {
    ElementRc element = reference.try_element();
    if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", reference.name()));
    Expression::FunctionCall call{{Callable::Builtin{BuiltinFunctionKind::ItemAbsolutePosition}}, {}, std::nullopt};
    call.arguments.emplace_back(Expression::ElementReference{ElementWeak(element)});
    BindingExpression binding(std::move(call));
    binding.priority = 0;
    element->set_binding(std::string(kAbsolutePosition), std::move(binding));
  }
}

}  // namespace i_tarno_compiler::passes
