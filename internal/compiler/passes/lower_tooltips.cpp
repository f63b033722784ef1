// Tooltip areas, their popups and their content.
#include "compiler/passes/lower_tooltips.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/element_body.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/lower_popups.h"
#include "compiler/passes/widget_implementations.h"
#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Replaces each accepted tooltip with a chain of three new elements: an area in the tooltip's old
// position, a popup inside it and the implementation's instance inside that. The pass ends early
// when the document uses no tooltip; otherwise it imports the implementation, looks up the types
// once and shares them among all used components. In each component a walk visits elements as
// possible parents, checks their tooltip child, redirects references to it and then builds the
// replacement. Rejected tooltips are reported and left where they are.
struct Types {
  ElementType tooltip;
  ElementType area;
  ElementType popup;
  ElementType implementation;
  EnumerationValue no_auto_close;
};

// A missing builtin is a fault of the type register, not of the user's document, so it stops the
// program instead of becoming a diagnostic.
ElementType builtin(const i_tarno_compiler::TypeRegister& tr, std::string_view name) {
  std::optional<ElementType> type = tr.lookup_builtin_element(name);
  if (!type) i_tarno_common::internal_error(fmt::format("no builtin element {}", name));
  return *type;
}

EnumerationValue no_auto_close() {
  const auto& policies = builtin_types().enumeration(BuiltinEnum::PopupClosePolicy);
  auto it = std::find(policies->values.begin(), policies->values.end(), "no-auto-close");
  if (it == policies->values.end()) i_tarno_common::internal_error("no close policy no-auto-close");
  // The value is the position in the enumeration's list of names: a match on the third name gives
  // index 2.
  return {static_cast<std::size_t>(it - policies->values.begin()), policies};
}

// The builtin type is found through the base chain, so an instance of a component based on the
// named type matches too.
bool is_builtin_named(const Element& element, std::string_view name) {
  const auto type = element.builtin_type();
  return type && type->name == name;
}

Expression percent(double value) { return Expression::NumberLiteral{value, Unit::Percent}; }

// Gives a block with a single statement, the call with the popup as its only argument, ready to be
// bound to the area's `show` or `hide`.
Expression popup_call(BuiltinFunctionKind function, const ElementRc& popup) {
  std::vector<Expression> arguments;
  arguments.emplace_back(Expression::ElementReference{popup});
  std::vector<Expression> block;
  block.emplace_back(
      Expression::FunctionCall{Callable{Callable::Builtin{function}}, std::move(arguments), std::nullopt});
  return Expression::CodeBlock{std::move(block)};
}

// The component reads nothing of the tooltip once it is gone: each read is
// reported once and stored references read the parent's width instead.
void check_no_reference_to_tooltip(const ElementRc& tooltip, const ElementRc& parent, const ComponentRc& component,
                                   BuildDiagnostics& diag) {
  const NamedReference replacement = NamedReference::make(parent, "width");
  // Keyed by element and property: two reads of the tooltip's `text` give one error, a read of
  // `text` and one of `x` give two.
  std::unordered_set<NamedReference> reported;
  auto report_once = [&](const NamedReference& reference, const SourceLocation& location) {
    if (reported.insert(reference).second) passes::report_access(*tooltip, diag, *tooltip, reference.name(), location);
  };
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    // Only the tooltip itself is skipped. Its custom content is still below it at this point and
    // is checked like the rest of the component.
    if (element == tooltip) return 0;
    // This visit comes first because it knows where each read is written. The visit after it has
    // only the tooltip's own location to report, and adds just the references not reported yet.
    visit_element_expressions_with_location(
        element, element->to_source_location(), [&](const Expression& expression, const SourceLocation& location) {
          const NamedReference* reference = nullptr;
          if (const auto* property = expression.as<Expression::PropertyReference>()) reference = &property->reference;
          if (const auto* call = expression.as<Expression::FunctionCall>()) {
            if (const auto* callback = std::get_if<Callable::Callback>(&call->function.value))
              reference = &callback->reference;
            if (const auto* function = std::get_if<Callable::Function>(&call->function.value))
              reference = &function->reference;
          }
          if (reference && reference->try_element() == tooltip) report_once(*reference, location);
        });
    visit_all_named_references_in_element_dyn(element, [&](NamedReference& reference) {
      if (reference.try_element() != tooltip) return;
      report_once(reference, tooltip->to_source_location());
      reference = replacement;
    });
    return 0;
  });
}

// The reasons a tooltip child stays in place, reported at it.
bool accepted(const ElementRc& parent, const ElementRc& tooltip, BuildDiagnostics& diag) {
  // A conditional tooltip passes, since lower_tooltip hands its condition on to the area.
  if (tooltip->repeated && !tooltip->repeated->is_conditional_element) {
    diag.push_error("Tooltip cannot be in a `for` element", tooltip->to_source_location());
    return false;
  }
  if (const auto type = parent->builtin_type()) {
    const bool layout = type->name == "GridLayout" || type->name == "FlexboxLayout" ||
                        type->name == "VerticalLayout" || type->name == "HorizontalLayout";
    if (layout || type->is_non_item_type || type->disallow_global_types_as_child_elements) {
      diag.push_error(fmt::format("Tooltip cannot be added to {}", type->name), tooltip->to_source_location());
      return false;
    }
  }
  // The three tests exclude each other, so at most one sets `problem`. Text with no children
  // passes, and so does one child without text; text with one child fails the first test, and two
  // children without text fail the third.
  const bool has_text = tooltip->binding("text") != nullptr;
  const std::size_t children = tooltip->children.size();
  const char* problem = nullptr;
  if (has_text && children > 0) problem = "Tooltip cannot have both text and custom content";
  if (!has_text && children == 0) problem = "Tooltip must provide either text or custom content";
  if (!has_text && children >= 2) problem = "Tooltip custom content must have exactly one root child element";
  if (!problem) return true;
  diag.push_error(problem, tooltip->to_source_location());
  return false;
}

// Serves one component, including the sub-components its walk enters, so the popup numbers start
// at 0 for each used component. It keeps references to its arguments, which must outlive it.
class ComponentTooltips {
 public:
  ComponentTooltips(const ComponentRc& component, const Types& types, BuildDiagnostics& diag)
      : component_(component), types_(types), diag_(diag) {}

  void lower() {
    recurse_elem_including_sub_components_no_borrow<int>(component_, 0, [&](const ElementRc& element, const int&) {
      visit(element);
      return 0;
    });
  }

 private:
  void visit(const ElementRc& element) {
    // A popup built by lower_tooltip carries this flag and is passed over if the walk reaches it.
    if (element->base_type == types_.popup && element->lowering_flags.is_tooltip_popup) return;
    // The two conditions differ for an instance of a component based on Tooltip: its base chain
    // ends in the builtin, but its direct base is the component.
    if (is_builtin_named(*element, "Tooltip") && element->base_type != types_.tooltip) {
      diag_.push_error("Tooltip cannot be inherited", element->to_source_location());
      return;
    }
    // With the children Text, Tooltip, Tooltip this holds 1 and 2: the error goes to child 2, and
    // neither tooltip is lowered.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < element->children.size(); ++i)
      if (element->children[i]->base_type == types_.tooltip) positions.push_back(i);
    if (positions.empty()) return;
    if (positions.size() > 1) {
      for (std::size_t i = 1; i < positions.size(); ++i)
        diag_.push_error("Only one Tooltip is allowed as a child of an element",
                         element->children[positions[i]]->to_source_location());
      return;
    }
    const std::size_t index = positions.front();
    // This copy keeps the tooltip alive after lower_tooltip erases it from the child list.
    ElementRc tooltip = element->children[index];
    if (!accepted(element, tooltip, diag_)) return;
    lower_tooltip(element, index, tooltip);
  }

  // The area is made first because the content and the popup bind to its properties. Its `show`
  // and `hide` come last because they need the finished popup.
  void lower_tooltip(const ElementRc& parent, std::size_t index, const ElementRc& tooltip) {
    // Has to run before the tooltip is erased and emptied, while the walk can still reach its
    // custom content.
    check_no_reference_to_tooltip(tooltip, parent, component_, diag_);
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(index));
    std::vector<ElementRc> custom_content = std::exchange(tooltip->children, {});
    const ComponentRc enclosing = tooltip->enclosing_component.lock();
    // The first tooltip gives `tooltip-popup-overlay-0`, with `-area` and `-content` appended for
    // the other two elements.
    const std::string popup_id = fmt::format("tooltip-popup-overlay-{}", counter_++);

    auto area = std::make_shared<Element>();
    area->id = popup_id + "-area";
    area->base_type = types_.area;
    area->enclosing_component = enclosing;
    // The condition moves to the outermost new element, so the popup and its content exist only
    // along with the area.
    area->repeated = std::exchange(tooltip->repeated, std::nullopt);
    area->bindings.emplace("x", plain_binding(percent(0)));
    area->bindings.emplace("y", plain_binding(percent(0)));
    area->bindings.emplace("width", plain_binding(percent(100)));
    area->bindings.emplace("height", plain_binding(percent(100)));
    apply_default_type_properties(*area);
    Element::make_rc(area);
    // Null for custom content. Otherwise the area takes the tooltip's expression and the content
    // reads the area's property, so the expression is bound in one place.
    const BindingExpression* text = tooltip->binding("text");
    if (text) area->set_binding("text", plain_binding(text->expression));

    auto content = std::make_shared<Element>();
    content->id = popup_id + "-content";
    content->base_type = types_.implementation;
    content->enclosing_component = enclosing;
    content->children = std::move(custom_content);
    if (text) content->bindings.emplace("text", plain_binding(property_reference(area, "text")));
    Element::make_rc(content);

    auto popup = std::make_shared<Element>();
    popup->id = popup_id;
    popup->base_type = types_.popup;
    popup->enclosing_component = enclosing;
    popup->children.push_back(content);
    popup->bindings.emplace("close-policy", plain_binding(Expression::EnumerationValue{types_.no_auto_close}));
    popup->debug = tooltip->debug;
    popup->lowering_flags.is_tooltip_popup = true;
    Element::make_rc(popup);

    // Each axis is decided by itself: content with a bound width but no bound height gives the
    // popup its `width` and its `preferred-height`.
    popup->set_binding("width", plain_binding(property_reference(content, content->binding("width") ? "width"
                                                                                                     : "preferred-width")));
    popup->set_binding("height",
                       plain_binding(property_reference(content, content->binding("height") ? "height"
                                                                                             : "preferred-height")));
    popup->set_binding("x", plain_binding(property_reference(area, "mouse-x")));
    // The offset shifts the popup vertically only: with `mouse-y` at 40 and `offset` at 20, y is
    // 60 while x stays at the pointer.
    popup->set_binding("y", plain_binding(Expression::BinaryExpression{property_reference(area, "mouse-y"),
                                                                       property_reference(area, "offset"), U'+',
                                                                       std::nullopt}));
    // An element reference holds its element weakly, so these calls do not keep the popup alive;
    // the area's child list below does.
    area->set_binding("show", plain_binding(popup_call(BuiltinFunctionKind::ShowPopupWindow, popup)));
    area->set_binding("hide", plain_binding(popup_call(BuiltinFunctionKind::ClosePopupWindow, popup)));
    area->children.push_back(popup);
    // Reusing the erased tooltip's index keeps the order of the siblings.
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(index), area);
  }

  const ComponentRc& component_;
  const Types& types_;
  BuildDiagnostics& diag_;
  std::uint32_t counter_ = 0;
};

// Kept out of the coroutine body, where GCC 12 rejects some initialisers
// from string literals ("array used as initializer").
bool uses_tooltips(const Document& document) { return !passes::find_widgets(document, "Tooltip").elements.empty(); }
std::string tooltip_widget_name() { return "Tooltip"; }
std::vector<std::string> tooltip_implementation_names() { return {"ToolTipImpl"}; }

void lower_all_tooltips(const Document& document, const ComponentRc& implementation, BuildDiagnostics& diag) {
  const i_tarno_compiler::TypeRegister& tr = *document.local_register;
  const Types types{builtin(tr, "Tooltip"), builtin(tr, "TooltipArea"), builtin(tr, "PopupWindow"),
                    ElementType::component(implementation), no_auto_close()};
  document.visit_all_used_components(
      [&](const ComponentRc& component) { ComponentTooltips(component, types, diag).lower(); });
}

}  // namespace

// The parameters are references that the coroutine does not copy, so the caller must keep all
// three alive until the task has finished.
i_tarno_compiler::Task<Done> lower_tooltips(Document& document, i_tarno_compiler::TypeLoader& loader,
                                            BuildDiagnostics& diag) {
  if (!uses_tooltips(document)) co_return Done{};
  std::vector<ComponentRc> implementation = co_await passes::import_implementations(
      loader, document, tooltip_widget_name(), tooltip_implementation_names(), diag);
  // One name was asked for, so the first entry is the implementation. With an empty result the
  // tooltips stay as they are.
  if (!implementation.empty()) lower_all_tooltips(document, implementation.front(), diag);
  co_return Done{};
}

}  // namespace i_tarno_compiler::passes
