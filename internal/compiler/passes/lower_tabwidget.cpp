// Tab widgets, their tab bars and tab contents.
#include "compiler/passes/lower_tabwidget.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/object_tree/typed_slots/typed_slots.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/widget_implementations.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Rewrites tab widgets into their implementation component with a generated tab bar, a button per
// accepted tab and the tabs' contents. The widgets are collected first, then the implementation
// types are imported, and only then are the widgets rewritten, as that step needs the types. A
// widget's `current-index` ties the result together: bar and buttons link to it both ways, and
// each accepted content compares it with its own index to decide its visibility. The geometry of
// bar and contents is read from properties of the widget.
struct Implementations {
  ElementType tab_widget;
  ElementType tab;
  ElementType horizontal_bar;
  ElementType vertical_bar;
  ElementType empty;
};

// The value is the name's position in the enumeration's list. The names come from this code and
// not from the user's source, so an unknown one is an internal error.
EnumerationValue enumeration_value(BuiltinEnum which, std::string_view name) {
  const auto& enumeration = builtin_types().enumeration(which);
  auto it = std::find(enumeration->values.begin(), enumeration->values.end(), name);
  if (it == enumeration->values.end()) i_tarno_common::internal_error(fmt::format("no enumeration value {}", name));
  return {static_cast<std::size_t>(it - enumeration->values.begin()), enumeration};
}

// Sets the binding the lowering owns; a binding the tab had is replaced and
// reported.
void set_tab_binding(const ElementRc& tab, const std::string& name, Expression value, BuildDiagnostics& diag) {
  std::optional<BindingExpression> replaced = tab->set_binding(name, plain_binding(std::move(value)));
  // A replaced binding without a real expression is dropped with no message.
  if (replaced && is_real_expression(replaced->expression))
    diag.push_error(fmt::format("The property '{}' cannot be set for Tabs inside a TabWidget", name),
                    replaced->to_source_location());
}

// The bar type is chosen while compiling, so the orientation must be a constant; a debug hook
// around it is looked through. Without a binding, or after the error for a non-constant one, the
// bar is horizontal.
bool is_vertical(const ElementRc& tab_widget, BuildDiagnostics& diag) {
  const BindingExpression* orientation = tab_widget->binding("orientation");
  if (!orientation) return false;
  const Expression* expression = &orientation->expression;
  if (const auto* hook = expression->as<Expression::DebugHook>()) expression = &*hook->expression;
  if (const auto* value = expression->as<Expression::EnumerationValue>()) return value->value.value == 1;
  diag.push_error("The orientation property only supports constants at the moment", orientation->to_source_location());
  return false;
}

// Needs the tabs still typed as Tab, and leaves the children as bar, contents, timers, whatever
// order they had. A rejected child keeps its place among the contents but gets no button.
void process_tabwidget(const ElementRc& tab_widget, const Implementations& types, BuildDiagnostics& diag) {
  tab_widget->base_type = types.tab_widget;
  std::vector<ElementRc> children = std::exchange(tab_widget->children, {});
  std::vector<ElementRc> timers;
  std::vector<ElementRc> contents;
  for (ElementRc& child : children) {
    const auto& builtin = child->base_type.as_builtin();
    // Timers are no tabs: they stay out of the tab count and the checks below.
    const bool timer = child->base_type.is(ElementTypeKind::Builtin) && builtin && builtin->name == "Timer";
    (timer ? timers : contents).push_back(std::move(child));
  }
  const double tab_count = static_cast<double>(contents.size());
  const ComponentRc component = tab_widget->enclosing_component.lock();
  std::vector<ElementRc> buttons;
  for (const ElementRc& content : contents) {
    error_on_slot_default(content, "TabWidget", diag);
    if (content->repeated) {
      diag.push_error("dynamic tabs ('if' or 'for') are currently not supported", content->to_source_location());
      continue;
    }
    if (content->base_type.to_string() != "Tab") {
      // A child of another type is expected to have caused an error by now; with none on record,
      // the compiler's own assumption is broken.
      if (!diag.has_errors()) i_tarno_common::internal_error("a TabWidget child that is no Tab went unreported");
      continue;
    }
    // Counts accepted tabs, so the indices have no gaps: of three children whose second is
    // repeated, the first gets 0 and the third gets 1.
    const double index = static_cast<double>(buttons.size());
    // The type check above must come first, as this replaces the type it reads. The content no
    // longer gets `title` from Tab, so the property is declared on the element itself for the
    // label and the button to refer to.
    content->base_type = types.empty;
    PropertyDeclaration title;
    title.property_type = Type::simple(TypeKind::String);
    content->property_declarations.insert_or_assign("title", std::move(title));
    for (std::string_view geometry : {"x", "y", "width", "height"})
      set_tab_binding(content, std::string(geometry),
                      property_reference(tab_widget, fmt::format("content-{}", geometry)), diag);
    set_tab_binding(content, "visible",
                    Expression::BinaryExpression{property_reference(tab_widget, "current-index"), number(index), U'=',
                                                 std::nullopt},
                    diag);
    set_tab_binding(content, "accessible-role",
                    Expression::EnumerationValue{enumeration_value(BuiltinEnum::AccessibleRole, "tab-panel")}, diag);
    set_tab_binding(content, "accessible-label", property_reference(content, "title"), diag);

    auto button = std::make_shared<Element>();
    button->id = fmt::format("{}-tab{}", tab_widget->id, buttons.size());
    button->base_type = types.tab;
    button->enclosing_component = component;
    Element::make_rc(button);
    button->set_binding("title", two_way_binding(NamedReference::make(content, "title")));
    // All buttons link to the same two widget properties, so a change of index or focus made
    // through one reaches the others.
    button->set_binding("current", two_way_binding(NamedReference::make(tab_widget, "current-index")));
    button->set_binding("current-focused", two_way_binding(NamedReference::make(tab_widget, "current-focused")));
    button->set_binding("tab-index", plain_binding(number(index)));
    button->set_binding("num-tabs", plain_binding(number(tab_count)));
    buttons.push_back(std::move(button));
  }

  auto bar = std::make_shared<Element>();
  bar->id = fmt::format("{}-tabbar", tab_widget->id);
  bar->base_type = is_vertical(tab_widget, diag) ? types.vertical_bar : types.horizontal_bar;
  bar->enclosing_component = component;
  bar->children = std::move(buttons);
  Element::make_rc(bar);
  for (std::string_view geometry : {"x", "y", "width", "height"})
    bar->set_binding(std::string(geometry), plain_binding(property_reference(tab_widget, fmt::format("tabbar-{}", geometry))));
  bar->set_binding("num-tabs", plain_binding(number(tab_count)));
  bar->set_binding("current", two_way_binding(NamedReference::make(tab_widget, "current-index")));
  // The buttons link to the widget's property and the widget links to the bar's, so focus is one
  // value shared by all three.
  tab_widget->set_binding("current-focused", two_way_binding(NamedReference::make(bar, "current-focused")));
  tab_widget->set_binding("tabbar-preferred-width", two_way_binding(NamedReference::make(bar, "preferred-width")));
  tab_widget->set_binding("tabbar-preferred-height", two_way_binding(NamedReference::make(bar, "preferred-height")));
  // The minimum is the largest over all contents, hidden ones included, so it does not depend on
  // the current tab: widths of 80, 120 and 60 give max(max(80, 120), 60) = 120. With no contents
  // there is no first element to start from, and no binding is set.
  if (!contents.empty()) {
    for (std::string_view dimension : {"width", "height"}) {
      const std::string property = fmt::format("min-{}", dimension);
      Expression minimum = property_reference(contents.front(), property);
      for (std::size_t i = 1; i < contents.size(); ++i)
        minimum = min_max_expression(std::move(minimum), property_reference(contents[i], property), MinMaxOp::Max);
      tab_widget->set_binding(fmt::format("content-min-{}", dimension), plain_binding(std::move(minimum)));
    }
  }
  tab_widget->children.push_back(std::move(bar));
  for (ElementRc& content : contents) tab_widget->children.push_back(std::move(content));
  for (ElementRc& timer : timers) tab_widget->children.push_back(std::move(timer));
}

// The tab widgets to lower, nothing when none is used; instances of a
// subclass that declares its own tabs are reported when given more and left
// alone.
std::optional<std::vector<ElementRc>> collect_tab_widgets(const Document& document, BuildDiagnostics& diag) {
  return passes::collect_widgets_to_lower(document, "TabWidget", diag, [&](const ElementRc& element) {
    if (!element->children.empty())
      diag.push_error("Cannot add Tab elements when instantiating a TabWidget subclass that already declares its own "
                      "Tab; declare them on the subclass instead",
                      element->to_source_location());
    // The bar type is fixed when the subclass's own tabs are lowered, so an orientation given on
    // an instance would come too late.
    if (const BindingExpression* orientation = element->binding("orientation"))
      diag.push_error("Cannot set orientation when instantiating a TabWidget subclass that already declares its own "
                      "Tab; declare it on the subclass instead",
                      orientation->to_source_location());
  });
}

std::string tabwidget_widget_name() { return "TabWidget"; }
// The order matters: lower_tab_widgets picks the components by position.
std::vector<std::string> tabwidget_implementation_names() {
  return {"TabWidgetImpl", "TabImpl", "TabBarHorizontalImpl", "TabBarVerticalImpl"};
}

void lower_tab_widgets(const Document& document, const std::vector<ElementRc>& tab_widgets,
                       const std::vector<ComponentRc>& implementations, BuildDiagnostics& diag) {
  const Implementations types{ElementType::component(implementations[0]), ElementType::component(implementations[1]),
                              ElementType::component(implementations[2]), ElementType::component(implementations[3]),
                              document.local_register->get_empty_type()};
  for (const ElementRc& tab_widget : tab_widgets) process_tabwidget(tab_widget, types, diag);
}

}  // namespace

// Nothing is imported when there is no tab widget to lower, and an empty import result leaves the
// widgets as they are. The coroutine holds references to its arguments across the suspension, so
// they must outlive the task.
i_tarno_compiler::Task<Done> lower_tabwidget(Document& document, i_tarno_compiler::TypeLoader& loader,
                                             BuildDiagnostics& diag) {
  std::optional<std::vector<ElementRc>> tab_widgets = collect_tab_widgets(document, diag);
  if (!tab_widgets) co_return Done{};
  std::vector<ComponentRc> implementations = co_await passes::import_implementations(
      loader, document, tabwidget_widget_name(), tabwidget_implementation_names(), diag);
  if (!implementations.empty()) lower_tab_widgets(document, *tab_widgets, implementations, diag);
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
