// Radio groups and their buttons.
#include "compiler/passes/lower_radiogroup.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/widget_implementations.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Turns radio groups and their buttons into the implementation types and wires each button to its
// group. lower_radiogroup gathers the groups, awaits the import of the two implementations when
// there is something to lower, and hands both to lower_radiogroups, which takes one group at a
// time. Children are checked while they still have the type `RadioButton`, because that type is
// how they are recognised and wiring replaces it. A refused group changes type, but its buttons
// stay unwired. A button's index comes from its place in the child list or from its repeater, and
// the grid cell and selection call build on it.
bool is_radio_button(const Element& element) {
  const auto& builtin = element.base_type.as_builtin();
  return element.base_type.is(ElementTypeKind::Builtin) && builtin && builtin->name == "RadioButton";
}

// An `if` is stored as a repeated element as well and is told apart by is_conditional_element.
bool is_for(const Element& element) { return element.repeated && !element.repeated->is_conditional_element; }

// The first reason the group's children cannot be wired, reported.
bool children_accepted(const ElementRc& group, BuildDiagnostics& diag) {
  // The type is checked first, so a repeated or conditional child of another type is reported for
  // its type. An empty group passes all the checks.
  for (const ElementRc& child : group->children)
    if (!is_radio_button(*child)) {
      diag.push_error(
          fmt::format("Only RadioButton is allowed inside RadioGroup, found {}", child->base_type.to_string()),
          child->to_source_location());
      return false;
    }
  // Indices and item count follow from the places in the list, which works only if each listed
  // button exists at run time.
  for (const ElementRc& child : group->children)
    if (child->repeated && child->repeated->is_conditional_element) {
      diag.push_error("`if` is not allowed inside RadioGroup", child->to_source_location());
      return false;
    }
  // Next to other buttons a loop would clash with their fixed indices: after one plain button with
  // index 0, the loop's first instance would have index 0 too.
  if (group->children.size() != 1)
    for (const ElementRc& child : group->children)
      if (is_for(*child)) {
        diag.push_error("A `for` loop must be the only child of RadioGroup", child->to_source_location());
        return false;
      }
  return true;
}

// Found by name, so the code does not depend on the place of "vertical" in the enumeration.
Expression vertical() {
  const auto& orientation = builtin_types().enumeration(BuiltinEnum::Orientation);
  auto it = std::find(orientation->values.begin(), orientation->values.end(), "vertical");
  if (it == orientation->values.end()) i_tarno_common::internal_error("no orientation vertical");
  return Expression::EnumerationValue{
      EnumerationValue{static_cast<std::size_t>(it - orientation->values.begin()), orientation}};
}

// Builds the call as an expression on `element`; nothing is evaluated here.
Expression call_function(const ElementRc& element, std::string_view name, std::vector<Expression> arguments) {
  return Expression::FunctionCall{Callable{Callable::Function{NamedReference::make(element, name)}},
                                  std::move(arguments), std::nullopt};
}

// The group owns these members of its buttons: a button's own binding of one
// would be silently lost, so it is an error, as for tabs.
constexpr std::string_view kOwnedByTheGroup[] = {"item-index", "group-enabled", "row", "col", "group-current-index"};

// The group's value goes in before the check, so it holds even when an error follows, and the
// error points at the binding it displaced.
void set_button_binding(const ElementRc& button, std::string_view name, Expression value, BuildDiagnostics& diag) {
  std::optional<BindingExpression> replaced = button->set_binding(std::string(name), plain_binding(std::move(value)));
  // An entry that held no binding of its own has lost nothing, so it is not an error.
  if (!replaced || !replaced->has_binding()) return;
  if (std::find(std::begin(kOwnedByTheGroup), std::end(kOwnedByTheGroup), name) == std::end(kOwnedByTheGroup)) return;
  diag.push_error(fmt::format("The property '{}' cannot be set for RadioButtons inside a RadioGroup", name),
                  replaced->to_source_location());
}

void process_radiogroup(const ElementRc& group, const ElementType& group_type, const ElementType& button_type,
                        BuildDiagnostics& diag) {
  const bool accepted = children_accepted(group, diag);
  group->base_type = group_type;
  if (!accepted) return;
  const std::vector<ElementRc>& buttons = group->children;
  Expression item_count = number(static_cast<double>(buttons.size()));
  // Three plain buttons give the constant 3. For a loop the number of instances is not known here,
  // so the count becomes an expression over the loop's model.
  if (buttons.size() == 1 && is_for(*buttons.front())) {
    std::vector<Expression> model;
    model.push_back(buttons.front()->repeated->model);
    item_count = Expression::FunctionCall{Callable{Callable::Builtin{BuiltinFunctionKind::ArrayLength}},
                                          std::move(model), std::nullopt};
  }
  group->set_binding("item-count", plain_binding(std::move(item_count)));
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    const ElementRc& button = buttons[k];
    // Plain buttons get 0, 1, 2 in the order written. The instances of a loop share this one
    // element, so each has to read the index of its repeater instead.
    Expression index = is_for(*button) ? Expression(Expression::RepeaterIndexReference{button})
                                       : number(static_cast<double>(k));
    button->base_type = button_type;
    // Built once and copied into both cell bindings. In a vertical group the button with
    // item-index 2 lands in row 2, column 0; otherwise in row 0, column 2.
    const Expression is_vertical = Expression::BinaryExpression{property_reference(group, "orientation"), vertical(),
                                                                U'=', std::nullopt};
    const Expression zero = Expression::Cast{number(0), Type::simple(TypeKind::Int32)};
    set_button_binding(button, "item-index", std::move(index), diag);
    set_button_binding(button, "group-enabled", property_reference(group, "enabled"), diag);
    // Reads the index back through the property, since `index` itself was moved into it above;
    // plain and repeated buttons thus share the same expression.
    set_button_binding(button, "row",
                       Expression::Condition{is_vertical, property_reference(button, "item-index"), zero, std::nullopt},
                       diag);
    set_button_binding(button, "col",
                       Expression::Condition{is_vertical, zero, property_reference(button, "item-index"), std::nullopt},
                       diag);
    set_button_binding(button, "group-current-index", property_reference(group, "current-index"), diag);
    // Index and text are references to the button's properties, so the group receives the values
    // they have when the call is made.
    std::vector<Expression> select;
    select.push_back(property_reference(button, "item-index"));
    select.push_back(property_reference(button, "text"));
    set_button_binding(button, "group-select", call_function(group, "select", std::move(select)), diag);
    // Parameter 0 of the button's own handler, a bool, is passed on to the group unchanged.
    std::vector<Expression> gained;
    gained.emplace_back(Expression::FunctionParameterReference{0, Type::simple(TypeKind::Bool)});
    set_button_binding(button, "focus-change", call_function(group, "on-focus-change", std::move(gained)), diag);
  }
}

// The groups to lower, nothing when none is used; instances of a subclass
// that declares its own buttons lose what they were given.
std::optional<std::vector<ElementRc>> collect_groups(const Document& document, BuildDiagnostics& diag) {
  return passes::collect_widgets_to_lower(document, "RadioGroup", diag, [&](const ElementRc& element) {
    if (element->children.empty()) return;
    diag.push_error("Cannot add 'RadioButton' elements when instantiating a 'RadioGroup' subclass that already "
                    "declares its own; declare them on the subclass instead",
                    element->to_source_location());
    element->children.clear();
  });
}

std::string radiogroup_widget_name() { return "RadioGroup"; }
// The order matters: lower_radiogroups takes the group's type from place 0 and the button's from
// place 1.
std::vector<std::string> radiogroup_implementation_names() { return {"RadioGroupImpl", "RadioButtonImpl"}; }

// Needs both implementations in the list; the caller skips the call when the import returned none.
void lower_radiogroups(const std::vector<ElementRc>& groups, const std::vector<ComponentRc>& implementations,
                       BuildDiagnostics& diag) {
  const auto group_type = ElementType::component(implementations[0]);
  const auto button_type = ElementType::component(implementations[1]);
  for (const ElementRc& group : groups) process_radiogroup(group, group_type, button_type, diag);
}

}  // namespace

// The parameters are references kept across a suspension, so document, loader and diagnostics must
// outlive the task. The groups are collected before the wait and live on in the coroutine; if no
// implementations come back, they stay as they were.
i_tarno_compiler::Task<Done> lower_radiogroup(Document& document, i_tarno_compiler::TypeLoader& loader,
                                              BuildDiagnostics& diag) {
  std::optional<std::vector<ElementRc>> groups = collect_groups(document, diag);
  if (!groups) co_return Done{};
  std::vector<ComponentRc> implementations = co_await passes::import_implementations(
      loader, document, radiogroup_widget_name(), radiogroup_implementation_names(), diag);
  if (!implementations.empty()) lower_radiogroups(*groups, implementations, diag);
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
