// What the widget lowerings share: finding the builtin widget they lower in
// every used component, importing the style's implementation components
// only when one is used, and the plain bindings they wire the parts with.
//
// A style on an include path may lack an implementation. That is the style
// author's to mend, so it is an error naming the widget, with what the
// import reported, and nothing of that kind is lowered; never an abort.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/function_ref.h"
#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/support/task.h"
#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler::passes::widget_implementations {

// The elements of every used component (with their sub-components) whose
// builtin is named `builtin`, each once, in walk order.
struct FoundWidgets {
  std::vector<object_tree::ElementRc> elements;
  std::unordered_set<const object_tree::Element*> set;
};
FoundWidgets find_widgets(const object_tree::Document& document, std::string_view builtin);

// The widgets named `builtin` to lower, nothing when none is used; a slot
// inside one is an error. An instance of a subclass that declares its own
// parts is lowered with its subclass, not again: it goes to
// `on_subclass_instance`, which reports what the instance was given.
std::optional<std::vector<object_tree::ElementRc>> collect_widgets_to_lower(
    const object_tree::Document& document, std::string_view builtin, diagnostics::BuildDiagnostics& diag,
    i_tarno_common::FunctionRef<void(const object_tree::ElementRc&)> on_subclass_instance);

// Imports `names` from the style's "std-widgets-impl.tarno", in order. When
// one is missing, reports "`{widget}` style implementation could not be
// loaded from std-widgets" at the document after the import's own
// diagnostics, and gives nothing.
task::Task<std::vector<object_tree::ComponentRc>> import_implementations(typeloader::TypeLoader& loader,
                                                                         const object_tree::Document& document,
                                                                         std::string widget,
                                                                         std::vector<std::string> names,
                                                                         diagnostics::BuildDiagnostics& diag);

// A binding made by the compiler: the expression alone, priority 0, so that
// it wins over the implementation's own defaults when inlined.
expression_tree::BindingExpression plain_binding(expression_tree::Expression expression);
// A two-way link to `property`, as such a binding.
expression_tree::BindingExpression two_way_binding(const namedreference::NamedReference& property);
expression_tree::Expression property_reference(const object_tree::ElementRc& element, std::string_view name);
expression_tree::Expression number(double value);

}  // namespace i_tarno_compiler::passes::widget_implementations
