// The window position of each element that reads it.
#include "compiler/passes/lower_absolute_coordinates.h"

#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/named_reference_visitors.h"

namespace i_tarno_compiler::passes::lower_absolute_coordinates {

void lower_absolute_coordinates(const object_tree::ComponentRc& component) {
  using expression_tree::Expression;
  // In the order met, each element once.
  std::vector<namedreference::NamedReference> used;
  std::unordered_set<namedreference::NamedReference> seen;
  object_tree::visit_all_named_references_dyn(component, [&](namedreference::NamedReference& reference) {
    if (reference.name() == "absolute-position" && seen.insert(reference).second) used.push_back(reference);
  });
  for (const namedreference::NamedReference& reference : used) {
    object_tree::ElementRc element = reference.try_element();
    if (!element) i_tarno_common::internal_error(fmt::format("{}: NamedReference to a dead element", reference.name()));
    Expression::FunctionCall call{
        {expression_tree::Callable::Builtin{expression_tree::BuiltinFunctionKind::ItemAbsolutePosition}},
        {},
        std::nullopt};
    call.arguments.emplace_back(Expression::ElementReference{object_tree::ElementWeak(element)});
    expression_tree::BindingExpression binding(std::move(call));
    binding.priority = 0;
    element->set_binding("absolute-position", std::move(binding));
  }
}

}  // namespace i_tarno_compiler::passes::lower_absolute_coordinates
