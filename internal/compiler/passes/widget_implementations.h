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

namespace i_tarno_compiler::passes {

// The elements of every used component (with their sub-components) whose
// builtin is named `builtin`, each once, in walk order.
struct FoundWidgets {
  std::vector<ElementRc> elements;
  std::unordered_set<const Element*> set;
};
FoundWidgets find_widgets(const Document& document, std::string_view builtin);

// The widgets named `builtin` to lower, nothing when none is used; a slot
// inside one is an error. An instance of a subclass that declares its own
// parts is lowered with its subclass, not again: it goes to
// `on_subclass_instance`, which reports what the instance was given.
std::optional<std::vector<ElementRc>> collect_widgets_to_lower(
    const Document& document, std::string_view builtin, BuildDiagnostics& diag,
    i_tarno_common::FunctionRef<void(const ElementRc&)> on_subclass_instance);

// Imports `names` from the style's "std-widgets-impl.tarno", in order. When
// one is missing, reports "`{widget}` style implementation could not be
// loaded from std-widgets" at the document after the import's own
// diagnostics, and gives nothing.
i_tarno_compiler::Task<std::vector<ComponentRc>> import_implementations(i_tarno_compiler::TypeLoader& loader,
                                                                        const Document& document, std::string widget,
                                                                        std::vector<std::string> names,
                                                                        BuildDiagnostics& diag);

// A binding made by the compiler: the expression alone, priority 0, so that
// it wins over the implementation's own defaults when inlined.
BindingExpression plain_binding(Expression expression);
// A two-way link to `property`, as such a binding.
BindingExpression two_way_binding(const NamedReference& property);
Expression property_reference(const ElementRc& element, std::string_view name);

}  // namespace i_tarno_compiler::passes
