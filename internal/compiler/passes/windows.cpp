// Wrapping a component's root into a window. The root element object itself
// becomes the window, so nothing that holds the root (the component, the
// focus and init records, the references to its own declarations) needs to
// change; only what moves to the content element is redirected.
#include "compiler/passes/windows.h"

#include <array>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

constexpr std::array<std::string_view, 2> kSizeProperties = {"width", "height"};

// A window has no parent, so a size relative to one means nothing there. A
// debug hook stays, as a synthetic one, so the debugger still finds it.
void drop_percentage_sizes(Element& root, BuildDiagnostics& diag) {
  for (std::string_view name : kSizeProperties) {
    const BindingExpression* binding = root.binding(name);
    if (!binding || !binding->expression.ty().is(TypeKind::Percent)) continue;
    diag.push_warning(fmt::format("The {} of a window's root cannot be a percentage, since a window has no parent; "
                                  "the binding is ignored",
                                  name),
                      *binding);
    std::optional<BindingExpression> removed = root.take_binding_including_synthetic(name);
    if (!removed) i_tarno_common::internal_error("a percentage size binding that cannot be removed");
    auto* hook = removed->expression.as<Expression::DebugHook>();
    if (!hook) continue;
    hook->expression = Expression::default_value_for_type(Type::simple(TypeKind::LogicalLength));
    hook->synthetic = true;
    root.set_binding(std::string(name), std::move(*removed));
  }
}

BindingExpression two_way_link(const ElementRc& to, std::string_view name) {
  BindingExpression binding(Expression::Invalid{});
  binding.priority = 0;
  binding.two_way_bindings.push_back(TwoWayBinding{TwoWayBinding::Property{NamedReference::make(to, name), {}}});
  return binding;
}

// Moves the bindings and analysis of every property that the content's type
// has, and of every other binding, unless the component declares it on the
// root. Gives the names moved.
std::set<std::string> move_properties(const ElementRc& root, const ElementRc& content) {
  std::set<std::string> names;
  for (auto& [name, type] : content->base_type.property_list()) names.insert(name);
  for (const auto& [name, binding] : root->bindings)
    if (!is_synthetic_debug_hook(binding.expression)) names.insert(name);
  std::set<std::string> moved;
  for (const std::string& name : names) {
    if (name == "width" || name == "height") continue;
    if (root->property_declarations.contains(name)) continue;
    moved.insert(name);
    if (std::optional<BindingExpression> binding = root->take_binding_including_synthetic(name))
      content->set_binding(name, std::move(*binding));
    if (auto analysis = root->property_analysis.find(name); analysis != root->property_analysis.end()) {
      content->property_analysis.insert_or_assign(name, analysis->second);
      root->property_analysis.erase(analysis);
    }
  }
  return moved;
}

void redirect_references(const ComponentRc& component, const ElementRc& root, const ElementRc& content,
                         const std::set<std::string>& moved) {
  if (moved.empty()) return;
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    if (reference.try_element() != root || !moved.contains(std::string(reference.name()))) return;
    reference = NamedReference::make(content, reference.name());
  });
}

// Calls that take the root as an argument (a focus call, a position query)
// mean the visible item, which is the content now.
void redirect_element_arguments(const ComponentRc& component, const ElementRc& root, const ElementRc& content) {
  visit_all_expressions_dyn(component, [&](Expression& top, TypeCallable) {
    visit_recursive_mut(top, [&](Expression& expression) {
      auto* call = expression.as<Expression::FunctionCall>();
      if (!call) return;
      for (Expression& argument : call->arguments) {
        auto* reference = argument.as<Expression::ElementReference>();
        if (reference && reference->element.lock() == root) reference->element = content;
      }
    });
  });
}

}  // namespace

bool inherits_window(const Element& element) {
  auto builtin = element.builtin_type();
  if (!builtin) return true;
  for (std::string_view name : {"Window", "Dialog", "WindowItem", "PopupWindow", "SystemTrayIcon"})
    if (builtin->name == name) return true;
  return false;
}

void ensure_window(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr,
                   const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  const ElementRc root = component->root_element;
  if (component->inherits_popup_window) diag.push_error("PopupWindow cannot be the top level", *root);
  if (inherits_window(*root)) return;

  drop_percentage_sizes(*root, diag);
  std::optional<ElementType> window_type = tr.lookup_builtin_element("Window");
  if (!window_type) i_tarno_common::internal_error("the builtin Window is missing from the register");

  Element content_value;
  content_value.id = std::exchange(root->id, "root_window");
  content_value.base_type = std::exchange(root->base_type, *window_type);
  content_value.children = std::exchange(root->children, {});
  content_value.debug = std::exchange(root->debug, {});
  content_value.enclosing_component = root->enclosing_component;
  const ElementRc content = Element::make_rc(std::move(content_value));
  root->children.push_back(content);
  // Slots of the old root now live in the content element.
  for (auto& [name, point] : component->child_insertion_points)
    if (point.parent == root) point.parent = content;

  for (std::string_view name : kSizeProperties) content->set_binding(std::string(name), two_way_link(root, name));
  const std::set<std::string> moved = move_properties(root, content);
  redirect_references(component, root, content, moved);
  redirect_element_arguments(component, root, content);

  if (style_metrics) {
    root->set_binding_if_not_set("background", [&]() -> Expression {
      return Expression::Cast{
          Expression::PropertyReference{NamedReference::make(style_metrics->root_element, "window-background")},
          Type::simple(TypeKind::Brush)};
    });
  }
  apply_default_type_properties(*root);
}

void warn_about_child_windows(const ComponentRc& component, BuildDiagnostics& diag) {
  recurse_elem_including_sub_components<int>(
      component, 0, [&](const ElementRc& element, const int&) {
        if (element == component->root_element) return 0;
        auto builtin = element->builtin_type();
        if (!builtin) return 0;
        // Written only for an element that is reported: most are not.
        auto note = [&] {
          if (!element->base_type.is(ElementTypeKind::Component)) return std::string();
          return fmt::format("\n(Note: {} inherits {})", element->base_type.to_string(), builtin->name);
        };
        if (builtin->name == "Window" || builtin->name == "WindowItem") {
          diag.push_warning("Window elements as children do not create separate windows (this may change in the "
                            "future)\nConsider using a PopupWindow instead" +
                                note(),
                            *element);
        } else if (builtin->name == "SystemTrayIcon") {
          diag.push_error("SystemTrayIcon must be the root of an exported component, not a child element" + note(),
                          *element);
        }
        return 0;
      });
}

}  // namespace i_tarno_compiler::passes
