// Dialogs, laid out as grids of their content and buttons, and the fixed
// sizes of windows and popups.
#include "compiler/passes/lower_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <cmath>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/lower_layout/parts.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Looks the kind up in a fixed table in which several kinds share a role: "close", "no" and
// "abort" all give "reject". A kind without a row here ends in an internal error, so a new value
// of the kind enumeration needs an entry.
std::string_view role_of_kind(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kRoles = {{{"ok", "accept"},
                                                                                          {"cancel", "reject"},
                                                                                          {"apply", "apply"},
                                                                                          {"close", "reject"},
                                                                                          {"reset", "reset"},
                                                                                          {"help", "help"},
                                                                                          {"yes", "accept"},
                                                                                          {"no", "reject"},
                                                                                          {"abort", "reject"},
                                                                                          {"retry", "accept"},
                                                                                          {"ignore", "accept"}}};
  for (const auto& [known, role] : kRoles)
    if (known == kind) return role;
  i_tarno_common::internal_error(fmt::format("a standard button of unknown kind '{}'", kind));
}

// A cell value known at compile time, with no reference. The clamp comes before the narrowing
// cast, so 70000 becomes 65535 instead of wrapping to 4464.
CellInput literal_input(std::size_t value) {
  return {std::nullopt, static_cast<std::uint16_t>(std::min<std::size_t>(value, 65535))};
}

// The button's "clicked" becomes "{kind}-clicked" of the Dialog, for the
// code that uses the dialog as a component.
void reexport_clicked(const ElementRc& dialog, const ElementRc& button, std::string_view kind) {
  const PropertyLookupResult clicked = button->lookup_property("clicked", PropertyLookupMode::ByKey);
  if (!clicked.property_type.is(TypeKind::Callback)) return;
  // A button that handles its own click is not re-exported. An Invalid expression counts as no
  // handler.
  if (auto found = button->bindings.find("clicked");
      found != button->bindings.end() && !through_debug_hook(found->second.expression).is<Expression::Invalid>())
    return;
  const std::string name = fmt::format("{}-clicked", kind);
  if (dialog->property_declarations.contains(name)) return;
  PropertyDeclaration declaration;
  declaration.property_type = clicked.property_type;
  // An alias, not a forwarding handler: "ok-clicked" on the dialog and "clicked" on its button of
  // kind "ok" are one callback.
  declaration.alias = NamedReference::make(button, "clicked");
  declaration.exposed_in_api = true;
  declaration.visibility = PropertyVisibility::InOut;
  dialog->property_declarations.emplace(name, std::move(declaration));
}

// The surface's own size stays free: its fixed value moves into a new
// property that everything reading the size reads instead.
void adjust_window_layout(const ComponentRc& component, std::string_view size) {
  const ElementRc& root = component->root_element;
  const NamedReference fixed =
      create_new_prop(root, fmt::format("fixed-{}", size), Type::simple(TypeKind::LogicalLength));
  if (std::optional<BindingExpression> taken = root->take_binding_including_synthetic(size)) {
    // Taking the binding frees the size for the one set below. A binding whose outer hook is
    // marked synthetic is dropped; any other moves unchanged.
    const auto* hook = taken->expression.as<Expression::DebugHook>();
    if (!(hook && hook->synthetic)) root->bindings.insert_or_assign(fixed.name(), std::move(*taken));
  }
  if (auto analysis = root->property_analysis.find(size); analysis != root->property_analysis.end()) {
    // Copied first, because the erase invalidates the iterator.
    PropertyAnalysis record = analysis->second;
    root->property_analysis.erase(analysis);
    root->property_analysis.insert_or_assign(fixed.name(), record);
  }
  root->bindings.insert_or_assign(std::string(size), BindingExpression(reference(fixed)));
  const NamedReference old = NamedReference::make(root, size);
  // The binding just given to the size already names the fixed property, so it does not match here
  // and keeps feeding the size from it.
  visit_all_named_references_dyn(component, [&](NamedReference& found) {
    if (found == old) found = fixed;
  });
}

}  // namespace

// Works in two steps, because the content must span the buttons: the loop gives each button a cell
// in row 1 and collects the roles, then the content gets row 0 from column 0. With "ok" and
// "cancel" the buttons take columns 1 and 2 and the content spans 3 columns. Mistakes go to diag
// and lowering carries on, so the grid is bound in either case.
void lower_dialog_layout(const ElementRc& dialog, const ComponentRc& style_metrics, BuildDiagnostics& diag) {
  GridLayout grid;
  // Set outright: the cells take literal positions and bypass the numbering check that decides
  // this for an ordinary grid.
  grid.uses_auto = true;
  grid.geometry = LayoutGeometry::make(dialog);
  if (style_metrics && style_metrics->root_element) {
    const ElementRc& metrics = style_metrics->root_element;
    Padding& padding = grid.geometry.padding;
    // Style metrics fill in the sides the dialog left unset and override none.
    for (auto* side : {&padding.left, &padding.right, &padding.top, &padding.bottom})
      if (!*side) *side = NamedReference::make(metrics, "layout-padding");
    Spacing& spacing = grid.geometry.spacing;
    for (auto* axis : {&spacing.horizontal, &spacing.vertical})
      if (!*axis) *axis = NamedReference::make(metrics, "layout-spacing");
  }
  const auto [caches, infos] = create_grid_props(dialog);
  const auto& [info_h, info_v] = infos;
  GridBuilder builder{grid, caches, {}, 0, diag};
  std::vector<ElementRc> children = std::move(dialog->children);
  dialog->children.clear();
  std::vector<std::string> roles;
  std::vector<std::size_t> seen_kinds;
  ElementRc content;
  const ComponentRc component = dialog->enclosing_component.lock();
  const bool is_root = component && component->root_element == dialog;
  // The column is read at the moment of placing, so a button's role must be pushed first: the
  // first button sees one role and gets column 1.
  auto place_button = [&](const ElementRc& button) {
    add_element_with_coord_as_expr(builder, button, false, literal_input(1), literal_input(roles.size()),
                                   literal_input(1), literal_input(1));
  };
  for (const ElementRc& child : children) {
    const bool standard = is_standard_button(*child);
    // Removed from the child, as the grid's list of roles takes over. A synthetic hook counts as
    // unset and leaves the child to the checks below.
    std::optional<BindingExpression> role = child->take_binding_including_synthetic("dialog-button-role");
    if (role && !(role->expression.is<Expression::DebugHook>() &&
                  role->expression.as<Expression::DebugHook>()->synthetic)) {
      // The grid stores roles as plain names, so the value must be an enumeration constant here,
      // possibly inside a debug hook.
      if (const auto* value = through_debug_hook(role->expression).as<Expression::EnumerationValue>()) {
        roles.emplace_back(value->value.to_string());
        if (value->value.value == 0)
          diag.push_error("The `dialog-button-role` cannot be set explicitly to none", *role);
      } else {
        diag.push_error("The `dialog-button-role` property must be known at compile-time", *role);
      }
      if (standard)
        diag.push_warning(
            "'dialog-button-role' overrides the role that a 'StandardButton' gets from its 'kind': remove it, or use "
            "a 'Button' for a custom role",
            *role);
      // An explicit role skips the kind altogether: such a button takes no part in the duplicate
      // check and gets no re-exported callback.
      place_button(child);
      continue;
    }
    if (standard) {
      const BindingExpression* kind = child->binding("kind");
      if (!kind) {
        diag.push_error("The `kind` property of the StandardButton in a Dialog must be set", *child);
      } else if (const auto* value = through_debug_hook(kind->expression).as<Expression::EnumerationValue>()) {
        const std::string_view name = value->value.to_string();
        roles.emplace_back(role_of_kind(name));
        // Compares kinds, not roles, so "cancel" and "close" may stand together although both
        // reject.
        if (std::find(seen_kinds.begin(), seen_kinds.end(), value->value.value) != seen_kinds.end()) {
          diag.push_error("Duplicated `kind`: There are two StandardButton in this Dialog with the same kind", *kind);
        } else {
          seen_kinds.push_back(value->value.value);
          if (is_root) reexport_clicked(dialog, child, name);
        }
      } else {
        diag.push_error("The `kind` property of the StandardButton in a Dialog must be known at compile-time", *kind);
      }
      place_button(child);
      continue;
    }
    // The first such child stays the content; a further one is reported and gets no cell.
    if (content)
      diag.push_error("A Dialog can have only one child element that is not a StandardButton", *child);
    else
      content = child;
  }
  dialog->children = std::move(children);
  // Waits for the end of the loop, since the span needs the final count of roles. The content's
  // cell therefore comes after those of the buttons.
  if (content)
    add_element_with_coord_as_expr(builder, content, false, literal_input(0), literal_input(0), literal_input(1),
                                   literal_input(roles.size() + 1));
  else
    diag.push_error("A Dialog must have a single child element that is not StandardButton", *dialog);
  grid.dialog_button_roles = std::move(roles);
  bind_grid(dialog, std::move(grid), caches, info_h, info_v);
}

// A missing component or root is skipped. Each axis is handled by itself, so a surface may be
// fixed in one and free in the other.
void check_fixed_size(const ComponentRc& component) {
  if (!component || !component->root_element) return;
  if (component->root_constraints.fixed_height) adjust_window_layout(component, "height");
  if (component->root_constraints.fixed_width) adjust_window_layout(component, "width");
}

// Goes by the type of the "kind" property, not by the element's name, so any element with such a
// property counts as a standard button.
bool is_standard_button(const Element& element) {
  const Type kind = element.lookup_property_type("kind", PropertyLookupMode::ByKey);
  return kind.is(TypeKind::Enumeration) && kind.enumeration_record().name == "StandardButtonKind";
}

void check_window_layout(const ComponentRc& component) { check_fixed_size(component); }

void check_popup_layout(const ComponentRc& component) {
  for (const PopupWindow& popup : component->popup_windows) check_fixed_size(popup.component);
}

}  // namespace i_tarno_compiler::passes
