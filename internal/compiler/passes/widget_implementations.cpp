// Finding, importing and wiring the style's widget implementations.
#include "compiler/passes/widget_implementations.h"

#include <utility>

#include <fmt/format.h>

#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

// Gives the matches twice: as a list in the order they are met, and as a set of addresses for
// quick membership tests. The set also drops an element that the walk reaches more than once.
FoundWidgets find_widgets(const Document& document, std::string_view builtin) {
  FoundWidgets found;
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
      const auto type = element->builtin_type();
      if (type && type->name == builtin && found.set.insert(element.get()).second) found.elements.push_back(element);
      return 0;
    });
  });
  return found;
}

// Returns nothing if the document has no such widget, but an empty list if there are some and all
// of them went to the callback. Callers can tell the two apart.
std::optional<std::vector<ElementRc>> collect_widgets_to_lower(
    const Document& document, std::string_view builtin, BuildDiagnostics& diag,
    i_tarno_common::FunctionRef<void(const ElementRc&)> on_subclass_instance) {
  // This check runs before the search, so its errors are reported even when no widget is found.
  const std::string_view names[] = {builtin};
  document.visit_all_used_components(
      [&](const ComponentRc& component) { error_on_slot_in_inner_builtin(*component, names, diag); });
  FoundWidgets found = find_widgets(document, builtin);
  if (found.elements.empty()) return std::nullopt;
  std::vector<ElementRc> kept;
  for (const ElementRc& element : found.elements) {
    // Needs the complete set, as the element that declares the children may come later in the list
    // than its instance; the search therefore has to finish before this loop.
    if (base_chain_declares_children(element->base_type, found.set))
      on_subclass_instance(element);
    else
      kept.push_back(element);
  }
  return kept;
}

// The widget name and the list are taken by value because the coroutine keeps using them after it
// suspends; the references must outlive the task.
i_tarno_compiler::Task<std::vector<ComponentRc>> import_implementations(i_tarno_compiler::TypeLoader& loader,
                                                                        const Document& document, std::string widget,
                                                                        std::vector<std::string> names,
                                                                        BuildDiagnostics& diag) {
  BuildDiagnostics import_diag;
  std::vector<ComponentRc> components;
  for (const std::string& name : names) {
    ComponentRc component = co_await loader.import_component("std-widgets-impl.tarno", name, import_diag);
    // Stops at the first component that fails, as a partial set is of no use. With three names and
    // the second failing, one component is held, the sizes differ and the result is empty.
    if (!component) break;
    components.push_back(std::move(component));
  }
  // What the imports reported is passed on first, success or not, so the causes stand before the
  // general message below.
  for (const Diagnostic& problem : import_diag) diag.push_diagnostic(problem);
  // An empty list of names ends here too, with an empty result and no error.
  if (components.size() == names.size()) co_return components;
  std::string message = fmt::format("`{}` style implementation could not be loaded from std-widgets", widget);
  if (document.node)
    diag.push_error(std::move(message), *document.node);
  else
    diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
  // An empty list stands for failure, and the error has already been reported.
  co_return std::vector<ComponentRc>{};
}

BindingExpression plain_binding(Expression expression) {
  BindingExpression binding(std::move(expression));
  binding.priority = 0;
  return binding;
}

// The expression stays invalid because the value comes through the link: the property is listed as
// a two-way partner instead of being read once by an expression.
BindingExpression two_way_binding(const NamedReference& property) {
  BindingExpression binding = plain_binding(Expression::Invalid{});
  binding.two_way_bindings.push_back({TwoWayBinding::Property{property, {}}});
  return binding;
}

Expression property_reference(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

}  // namespace i_tarno_compiler::passes
