/*
 * Checks which named references the visitors of an expression, an element and a whole component
 * hand to a callback, how often, and in what order. Each test builds a small tree by hand, runs
 * one visitor over it and collects names, debug strings or a count from the callback. The callback
 * gets a mutable reference, so one test also rewrites what it is handed and looks for the change
 * in the tree. Elements from the helpers start out with geometry references of their own, which
 * the tests count, remove or filter by name.
 */
#include "compiler/object_tree/named_reference_visitors.h"

#include <map>

#include <gtest/gtest.h>

#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::make_element;
using testing::number;

Expression reference_to(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

// Visits are tallied by debug string, so references to one property from different records add up
// under one key. The result is a map by value, and asking it for a key that was not seen gives 0.
std::map<std::string, int> count_references(const ElementRc& element) {
  std::map<std::string, int> seen;
  visit_all_named_references_in_element_dyn(element, [&](NamedReference& r) { ++seen[r.debug_string()]; });
  return seen;
}

TEST(NamedReferenceVisitors, APropertyIsHandedOnceForEachPlaceThatNamesIt) {
  ComponentRc component = testing::make_component("C", {});
  ElementRc root = component->root_element;
  NamedReference width = NamedReference::make(root, "width");
  // `width` was made while the id was still the helper's "root-of-C". It is nevertheless counted
  // as "root.width" below, since the debug string is built from the id the element has when asked.
  root->id = "root";
  root->bindings.emplace("height", BindingExpression(reference_to(root, "width")));
  BindingExpression linked(Expression::Invalid{});
  linked.two_way_bindings.push_back({TwoWayBinding::Property{width, {}}});
  root->bindings.emplace("linked", std::move(linked));
  State state{"s", std::nullopt, {}, std::nullopt};
  state.property_changes.push_back({width, number(1), testing::parse_text("").root});
  root->states.push_back(std::move(state));
  Transition transition{TransitionDirection::In, "s", {}, std::nullopt, testing::parse_text("").root};
  transition.property_animations.push_back({width, {}, make_element({})});
  root->transitions.push_back(std::move(transition));
  // The binding, the state target, the transition target, the link, and the
  // geometry's own width.
  EXPECT_EQ(count_references(root)["root.width"], 5);

  // A synthetic hook stands for no binding: its links are not handed.
  root->bindings.at("linked").expression =
      Expression::DebugHook{Box<Expression>(Expression(Expression::Invalid{})), "id", true};
  // The hook wraps an invalid expression and adds no reference, so the count falls by exactly the
  // one link: 5 - 1 = 4.
  EXPECT_EQ(count_references(root)["root.width"], 4);
  // Clearing the flag alone brings the link back, which shows that the flag decides and not the
  // presence of a hook.
  root->bindings.at("linked").expression.as<Expression::DebugHook>()->synthetic = false;
  EXPECT_EQ(count_references(root)["root.width"], 5);
}

TEST(NamedReferenceVisitors, RepeaterReferencesFollowTheirModelReference) {
  ElementRc a = make_element({}, "a");
  ElementRc b = make_element({}, "b");
  for (bool index : {false, true}) {
    Expression e =
        index ? Expression(Expression::RepeaterIndexReference{a}) : Expression(Expression::RepeaterModelReference{a});
    // These expressions store just a weak element and no named reference. The visitor therefore
    // hands out a reference to "$model" made for the call, and must carry a changed element back
    // into the expression afterwards.
    visit_named_references_in_expression_dyn(e, [&](NamedReference& r) {
      EXPECT_EQ(r.debug_string(), "a.$model");
      if (r.element() == a) r = NamedReference::make(b, r.name());
    });
    // Read from the expression itself, not from the reference the callback changed, so a lost
    // write-back would still show `a` here.
    ElementWeak after = index ? e.as<Expression::RepeaterIndexReference>()->element
                              : e.as<Expression::RepeaterModelReference>()->element;
    EXPECT_EQ(after.lock(), b);
  }
}

TEST(NamedReferenceVisitors, ExpressionsHandChildrenBeforeTheirParent) {
  ElementRc e = make_element({}, "e");
  Expression::FunctionCall builtin{
      {Callable::Builtin{BuiltinFunctionKind::Debug}}, {reference_to(e, "a")}, std::nullopt};
  // The arguments come first, in order: "b", then "a" from inside the nested builtin call. The
  // callback's own "clicked" follows last.
  Expression::FunctionCall callback{{Callable::Callback{NamedReference::make(e, "clicked")}},
                                    {reference_to(e, "b"), Expression(std::move(builtin))},
                                    std::nullopt};
  Expression tree = std::move(callback);
  std::vector<std::string> seen;
  visit_named_references_in_expression_dyn(tree, [&](NamedReference& r) { seen.emplace_back(r.name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "a", "clicked"})) << "the builtin call hands nothing of its own";

  // Deep trees need no deep stack.
  Expression chain = reference_to(e, "x");
  // Each round moves the chain so far into a new outermost node, giving 30000 nested operators
  // around one property read. That single leaf is the count of 1 expected below.
  for (int i = 0; i < 30000; ++i) chain = Expression::UnaryOp{Box<Expression>(std::move(chain)), U'-'};
  std::size_t count = 0;
  visit_named_references_in_expression_dyn(chain, [&](NamedReference&) { ++count; });
  EXPECT_EQ(count, 1u);
}

TEST(NamedReferenceVisitors, AGridCellHandsOnlyItsNamedNumbers) {
  ComponentRc component = testing::make_component("C", {});
  ElementRc e = component->root_element;
  // Without this, the element's own geometry references would be handed too and would appear in
  // `seen` beside "row".
  e->geometry_props.reset();
  e->grid_layout_cell = std::make_shared<GridLayoutCell>();
  // A literal column holds a plain number and has no reference to hand, so the cell contributes
  // its row alone.
  e->grid_layout_cell->col_expr = {RowColExpr::Literal{2}};
  e->grid_layout_cell->row_expr = {RowColExpr::Named{NamedReference::make(e, "row")}};
  std::vector<std::string> seen;
  visit_all_named_references_in_element_dyn(e, [&](NamedReference& r) { seen.emplace_back(r.name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"row"}));
}

TEST(NamedReferenceVisitors, ComponentReferencesComeRightAfterTheFirstElementOfEachComponent) {
  ComponentRc component = testing::make_component("C", {});
  ElementRc root = component->root_element;
  root->id = "root";
  ElementRc child = make_element({}, "child");
  child->enclosing_component = component;
  root->children.push_back(child);
  // The minimum is set first but the maximum is expected first: the order comes from the visitor,
  // not from these assignments.
  component->root_constraints.min_width = NamedReference::make(root, "min-width");
  component->root_constraints.max_width = NamedReference::make(root, "max-width");
  component->timers.push_back({NamedReference::make(root, "interval"), NamedReference::make(root, "triggered"),
                               NamedReference::make(root, "running"), root});

  ComponentRc popup = testing::make_component("P", {});
  popup->root_element->id = "popup";
  popup->root_element->geometry_props.reset();
  component->popup_windows.push_back({popup,
                                      NamedReference::make(root, "popup-x"),
                                      NamedReference::make(root, "popup-y"),
                                      {},
                                      root,
                                      false,
                                      std::nullopt});
  ElementRc optimized = make_element({}, "optimized");
  optimized->geometry_props.reset();
  optimized->enclosing_component = component;
  // The key "x" is a binding name and not a reference. What gets handed is "from-optimized" inside
  // the expression, which the filter below lets through.
  optimized->bindings.emplace("x", BindingExpression(reference_to(root, "from-optimized")));
  component->optimized_elements.push_back({optimized, root});

  std::vector<std::string> seen;
  visit_all_named_references_dyn(component, [&](NamedReference& r) {
    // Drops the geometry references of the root and the child, leaving those held by the
    // component's own records and by the optimized element's binding.
    if (r.name() == "x" || r.name() == "y" || r.name() == "width" || r.name() == "height") return;
    seen.emplace_back(r.name());
  });
  const std::vector<std::string> expected = {"max-width", "min-width", "popup-x", "popup-y",
                                             "interval",  "triggered", "running", "from-optimized"};
  EXPECT_EQ(seen, expected) << "each once, though the popup's root is met after the child";
}

}  // namespace
}  // namespace i_tarno_compiler
