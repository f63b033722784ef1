// Popup components, their close policy and open state, and the check that
// the enclosing component keeps out of them.
#include "compiler/passes/lower_popups.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/focus_handling.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Takes each popup element out of the tree of its enclosing component, makes it the root of a
// component of its own and records that in the enclosing component's `popup_windows`. The order of
// steps carries the design: constants are checked before their bindings are taken, and the popup's
// elements change component before stray references are looked for, since that membership is what
// marks a reference as reaching inside. Reads of "is-open" are redirected ahead of that check so
// that they stay legal. A popup without a parent is not moved; it turns into a window in place and
// flags its component.
bool is_popup_window(const Element& element) {
  const ElementType& base = element.base_type;
  if (base.is(ElementTypeKind::Builtin)) return base.as_builtin() && base.as_builtin()->name == "PopupWindow";
  if (base.is(ElementTypeKind::Component)) return base.as_component() && base.as_component()->inherits_popup_window;
  return false;
}

// The value is the position of the name in the builtin enumeration: the third name gives 2. An
// unknown name stops the program, so pass only names the enumeration has.
EnumerationValue close_policy(std::string_view name) {
  const auto& policies = builtin_types().enumeration(BuiltinEnum::PopupClosePolicy);
  auto it = std::find(policies->values.begin(), policies->values.end(), name);
  if (it == policies->values.end()) i_tarno_common::internal_error(fmt::format("no close policy '{}'", name));
  return EnumerationValue{static_cast<std::size_t>(it - policies->values.begin()), policies};
}

// Must run before `take_close_policy`, which removes these bindings and counts on an error having
// been recorded for a value that is not a constant. With both properties set, only the conflict is
// reported.
void check_close_policy_bindings(const Element& popup, BuildDiagnostics& diag) {
  const BindingExpression* policy = popup.binding("close-policy");
  if (const BindingExpression* on_click = popup.binding("close-on-click")) {
    if (policy) {
      diag.push_error("close-policy and close-on-click cannot be set at the same time", on_click->to_source_location());
      return;
    }
    diag.push_member_deprecation_warning("property", "close-on-click", "Please use 'close-policy' instead",
                                         on_click->to_source_location());
    // Tested on what `through_debug_hook` returns, as in the `policy_of` functions, so that the
    // check and the later reading agree on what a constant is.
    if (!through_debug_hook(on_click->expression).is<Expression::BoolLiteral>())
      diag.push_error("The close-on-click property only supports constants at the moment",
                      on_click->to_source_location());
    return;
  }
  if (policy && !through_debug_hook(policy->expression).is<Expression::EnumerationValue>())
    diag.push_error("The close-policy property only supports constants at the moment", policy->to_source_location());
}

std::optional<EnumerationValue> policy_of(const Expression& policy_expression) {
  if (const auto* value = through_debug_hook(policy_expression).as<Expression::EnumerationValue>()) return value->value;
  return std::nullopt;
}

// `true` becomes "close-on-click", `false` becomes "no-auto-close"; anything but a literal gives
// no value.
std::optional<EnumerationValue> policy_of_close_on_click(const Expression& on_click) {
  if (const auto* value = through_debug_hook(on_click).as<Expression::BoolLiteral>())
    return close_policy(value->value ? "close-on-click" : "no-auto-close");
  return std::nullopt;
}

// A value that is not a constant has been reported by
// `check_close_policy_bindings`.
void expect_reported(const BuildDiagnostics& diag) {
  // With an error recorded, lowering carries on with a fallback policy so that further problems
  // can still be reported.
  if (!diag.has_errors()) i_tarno_common::internal_error("a popup's close policy is not a constant");
}

// The first constant found wins: the popup's own close-policy, its own close-on-click, the same
// two on each base from the nearest outwards, then the default. A popup that sets neither, on a
// base with `close-on-click: false`, gets "no-auto-close". The popup's own bindings are removed;
// those of its bases are only read, as other elements may share them.
EnumerationValue take_close_policy(const ElementRc& popup, const BuildDiagnostics& diag) {
  if (std::optional<BindingExpression> policy = popup->take_binding_including_synthetic("close-policy")) {
    // A binding can be there without a real expression; it is dropped and the search goes on.
    if (is_real_expression(policy->expression)) {
      if (std::optional<EnumerationValue> value = policy_of(policy->expression)) return *value;
      expect_reported(diag);
    }
  }
  if (std::optional<BindingExpression> on_click = popup->take_binding_including_synthetic("close-on-click")) {
    if (is_real_expression(on_click->expression)) {
      if (std::optional<EnumerationValue> value = policy_of_close_on_click(on_click->expression)) return *value;
      expect_reported(diag);
    }
  }
  const Element* link = base_root(*popup);
  // The depth limit ends the walk even if the chain of bases loops.
  for (std::size_t depth = 0; link && depth < 4096; ++depth, link = base_root(*link)) {
    if (const BindingExpression* policy = link->binding("close-policy"))
      if (std::optional<EnumerationValue> value = policy_of(policy->expression)) return *value;
    if (const BindingExpression* on_click = link->binding("close-on-click"))
      if (std::optional<EnumerationValue> value = policy_of_close_on_click(on_click->expression)) return *value;
  }
  return close_policy("close-on-click");
}

// An earlier declaration of the same name is replaced as a whole.
void declare(Element& element, const std::string& name, TypeKind kind, PropertyVisibility visibility) {
  PropertyDeclaration declaration;
  declaration.property_type = Type::simple(kind);
  declaration.visibility = visibility;
  element.property_declarations.insert_or_assign(name, std::move(declaration));
}

// A popup based on a component keeps that base and gets no declaration here. An "is-open" binding
// that is already set wins over the `true`.
void lower_to_window(const ElementRc& window, const ElementType& window_type) {
  if (!window->base_type.is(ElementTypeKind::Builtin)) return;
  window->base_type = window_type;
  declare(*window, "is-open", TypeKind::Bool, PropertyVisibility::Output);
  window->set_binding_if_not_set("is-open", [] { return Expression(Expression::BoolLiteral{true}); });
}

// Reads of the popup's "is-open" from the enclosing component go to a
// property of the enclosing component that the run time keeps up to date.
std::optional<NamedReference> redirect_is_open(const ElementRc& popup, const ComponentRc& component) {
  // Compares the element itself, so "is-open" of another popup is not touched.
  auto is_popup_is_open = [&](const NamedReference& reference) {
    return reference.name() == "is-open" && reference.try_element() == popup;
  };
  // The first pass only looks, so that no property is added to a component that never reads the
  // state.
  bool read = false;
  visit_all_named_references_dyn(component, [&](NamedReference& reference) { read |= is_popup_is_open(reference); });
  if (!read) return std::nullopt;
  NamedReference mirror = create_new_prop(component->root_element, fmt::format("popup-{}-is-open", popup->id),
                                          Type::simple(TypeKind::Bool));
  // No binding in the tree writes the mirror, so the mark has to record that its value is set from
  // elsewhere.
  mirror.mark_as_set();
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    if (is_popup_is_open(reference)) reference = mirror;
  });
  return mirror;
}

void lower_popup_window(const ElementRc& popup, const ElementRc& parent, const ElementType& window_type,
                        BuildDiagnostics& diag) {
  check_close_policy_bindings(*popup, diag);
  // Fetched before the popup's elements are given their new component; the redirect and the
  // reference check below need the old one.
  ComponentRc component = popup->enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("a popup window without component");
  // The flag lets `is_popup_window` recognise elements that use this component as their base.
  if (!parent) {
    lower_to_window(popup, window_type);
    component->inherits_popup_window = true;
    return;
  }
  // A popup that has a parent and is still the root of its component cannot be split off; it is
  // reported and left in place.
  if (component->root_element == popup) {
    diag.push_error("PopupWindow cannot be directly repeated or conditional", popup->to_source_location());
    return;
  }
  remove_lowered_element(popup, parent);
  parent->lowering_flags.has_popup_child = true;
  EnumerationValue policy = take_close_policy(popup, diag);

  auto popup_component = std::make_shared<Component>();
  popup_component->root_element = popup;
  popup_component->parent_element_link = parent;
  // The reference check tells the popup's content by this link, so every element under the popup
  // has to be moved first.
  recurse_elem<int>(popup, 0, [&](const ElementRc& element, const int&) {
    element->enclosing_component = popup_component;
    return 0;
  });

  std::optional<NamedReference> is_open = redirect_is_open(popup, component);
  NamedReference x = NamedReference::make(popup, "x");
  NamedReference y = NamedReference::make(popup, "y");
  // The content is laid out from (0, 0) inside the popup window; the run
  // time places the window with `x` and `y`.
  std::string dummy = fmt::format("popup-{}-dummy", popup->id);
  // One property serves both axes and gets no binding here. `x` and `y` above still name the
  // popup's own position.
  declare(*popup, dummy, TypeKind::LogicalLength, PropertyVisibility::Private);
  if (popup->geometry_props) {
    popup->geometry_props->x = NamedReference::make(popup, dummy);
    popup->geometry_props->y = NamedReference::make(popup, dummy);
  }
  // Comes before `lower_to_window`, because the error text takes its name from the popup's builtin
  // type, which would by then be the window's.
  check_no_reference_to_popup(popup, component, popup_component, x, diag);
  lower_to_window(popup, window_type);
  // The focus call belongs to the popup's own init code, not to that of the enclosing component.
  if (std::optional<Expression> focus =
          passes::call_set_focus_function(popup, std::nullopt, passes::FocusCallKind::SetFocus))
    popup_component->init_code.focus_setting_code.push_back(std::move(*focus));
  // Added after the walks above, so they do not meet the popup through this list. `x` is moved
  // only now because the check still used it.
  component->popup_windows.push_back(PopupWindow{popup_component, std::move(x), std::move(y), policy, parent,
                                                 popup->lowering_flags.is_tooltip_popup, std::move(is_open)});
}

SourceLocation element_location(const Element& element) { return element.to_source_location(); }

}  // namespace

// For id "field" and member "text" the text names 'field.text'; without an id only the member is
// named, and an empty member means the element itself was referred to.
void report_access(const Element& referenced, BuildDiagnostics& diag, const Element& popup, std::string_view member,
                   const SourceLocation& location) {
  const auto builtin = popup.builtin_type();
  const std::string kind = builtin ? builtin->name : "PopupWindow";
  std::string what;
  if (!member.empty()) {
    what = referenced.id.empty() ? fmt::format("property or callback '{}'", member)
                                 : fmt::format("property or callback '{}.{}'", referenced.id, member);
  } else {
    what = referenced.id.empty() ? "something" : fmt::format("element '{}'", referenced.id);
  }
  diag.push_error(fmt::format("Cannot access {} inside of a {} from enclosing component", what, kind), location);
}

// Runs in two passes. Expressions come first because they have exact locations; the walk over all
// named references then catches what is left, at the popup's location, and puts `replacement` in
// place of each one.
void check_no_reference_to_popup(const ElementRc& popup, const ComponentRc& component,
                                 const ComponentRc& popup_component, const NamedReference& replacement,
                                 BuildDiagnostics& diag) {
  const SourceLocation popup_location = element_location(*popup);
  // Keyed by element and member, so the second pass does not repeat an error of the first: two
  // reads of `field.text` give one error, `field.text` and `field.enabled` give two.
  std::set<std::pair<const Element*, std::string>> reported;
  auto inside = [&](const ElementRc& element) {
    return element && element->enclosing_component.lock() == popup_component;
  };
  auto report_once = [&](const ElementRc& element, std::string_view member, const SourceLocation& location) {
    if (reported.emplace(element.get(), std::string(member)).second)
      report_access(*element, diag, *popup, member, location);
  };
  recurse_elem_including_sub_components_no_borrow<int>(component, 0, [&](const ElementRc& element, const int&) {
    visit_element_expressions_with_location(
        element, element->to_source_location(), [&](const Expression& expression, const SourceLocation& location) {
          if (const auto* property = expression.as<Expression::PropertyReference>()) {
            ElementRc target = property->reference.element();
            if (inside(target)) report_once(target, property->reference.name(), location);
          } else if (const auto* call = expression.as<Expression::FunctionCall>()) {
            // Stays null for a builtin callee, which names no element.
            const NamedReference* callee = nullptr;
            if (const auto* callback = std::get_if<Callable::Callback>(&call->function.value))
              callee = &callback->reference;
            if (const auto* function = std::get_if<Callable::Function>(&call->function.value))
              callee = &function->reference;
            if (callee && inside(callee->element())) report_once(callee->element(), callee->name(), location);
          } else if (const auto* reference = expression.as<Expression::ElementReference>()) {
            ElementRc target = reference->element.lock();
            // The popup element itself may be referred to from outside; its members and the
            // elements within it may not.
            if (target != popup && inside(target)) report_once(target, "", location);
          }
        });
    return 0;
  });
  visit_all_named_references_dyn(component, [&](NamedReference& reference) {
    ElementRc target = reference.element();
    if (!inside(target)) return;
    report_once(target, reference.name(), popup_location);
    reference = replacement;
  });
}

void lower_popups(const ComponentRc& component, const i_tarno_compiler::TypeRegister& tr, BuildDiagnostics& diag) {
  std::optional<ElementType> window_type = tr.lookup_builtin_element("Window");
  if (!window_type || !window_type->is(ElementTypeKind::Builtin))
    i_tarno_common::internal_error("Window is not a builtin element");
  // The returned element becomes the parent seen by its children, and the null start marks a root.
  // A popup's content is thus visited after the popup has moved, and a popup nested in it is
  // recorded in the outer popup's component.
  recurse_elem_including_sub_components_no_borrow<ElementRc>(
      component, nullptr, [&](const ElementRc& element, const ElementRc& parent) {
        if (is_popup_window(*element)) lower_popup_window(element, parent, *window_type, diag);
        return element;
      });
}

}  // namespace i_tarno_compiler::passes
