/*
 * Checks the walks that hand the expressions stored in elements and components to a callback. A
 * shared fixture puts a differently numbered literal in nearly every place, so the labels a
 * callback records show which places were visited and in what order. Further tests change
 * expressions during the walk and check what is stored back in the element afterwards. The last
 * two follow the source location that comes with each expression as a walk descends into calls and
 * conditions.
 */
#include "compiler/object_tree/expression_visitors.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compiler/syntax/debug_text.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::make_element;
using testing::number;

// Number literals are the values a test can tell apart; anything else by its
// alternative.
std::string label(const Expression& e) {
  if (const auto* n = e.as<Expression::NumberLiteral>()) return i_tarno_compiler::debug_number(n->value);
  return std::string(alternative_name(e));
}

ElementRc animation_with(double duration) {
  ElementRc animation = make_element({}, "animation");
  // An animation is an element too, and its settings are ordinary bindings. The walk therefore
  // reports this number under the name "duration".
  animation->bindings.emplace("duration", BindingExpression(number(duration)));
  return animation;
}

// A component whose root holds an expression in every place an element can.
struct VisitorFixture {
  // Has to be declared before `root`, which is initialised from it; members are initialised in the
  // order of their declaration.
  ComponentRc component = testing::make_component("C", {});
  ElementRc root = component->root_element;
  ElementRc repeated = make_element({}, "repeated");
  // Kept outside the tree. It only serves as a new target for the model-data link, which holds its
  // element weakly, so the fixture has to keep it alive.
  ElementRc model_target = make_element({}, "model-target");

  VisitorFixture() {
    // Only "a" is declared. "b" is bound without a declaration, so that the lookup of its type has
    // a case in which it finds nothing.
    root->property_declarations.emplace("a", testing::declared(Type::simple(TypeKind::Int32)));
    BindingExpression a(number(1));
    // A link to the model data of `repeated`. It stores an element and no expression, so a walk
    // has to present it as a reference to the repeater's model.
    a.two_way_bindings.push_back({TwoWayBinding::ModelData{repeated, {}}});
    root->bindings.emplace("a", std::move(a));
    BindingExpression b(number(2));
    b.animation = PropertyAnimation{PropertyAnimation::Static{animation_with(3)}};
    root->bindings.emplace("b", std::move(b));
    root->change_callbacks["a"] = {number(10), number(11)};
    State state{"pressed", Expression(Expression::BoolLiteral{true}), {}, std::nullopt};
    state.property_changes.push_back({NamedReference::make(root, "a"), number(5), parse_node()});
    root->states.push_back(std::move(state));
    Transition transition{TransitionDirection::In, "pressed", {}, std::nullopt, parse_node()};
    transition.property_animations.push_back({NamedReference::make(root, "a"), {}, animation_with(4)});
    root->transitions.push_back(std::move(transition));
    // The four kinds of init code are numbered 20 to 23 in the order in which the walk reports
    // them.
    component->init_code.font_registration_code.push_back(number(20));
    component->init_code.focus_setting_code.push_back(number(21));
    component->init_code.constructor_code.push_back({number(22), root});
    component->init_code.inlined_init_code[1].push_back({number(23), root});
    repeated->repeated.emplace(RepeatedElementInfo{number(7), std::nullopt, "", "", std::nullopt, false});
    repeated->enclosing_component = component;
    root->children.push_back(repeated);
  }

  static SyntaxNode parse_node() { return testing::parse_text("component X {}").root; }
};

TEST(ExpressionVisitors, AnElementHandsEveryRootExpressionWithNameAndType) {
  VisitorFixture f;
  std::vector<std::string> seen;
  visit_element_expressions_excluding_repeater_model_dyn(
      f.root, [&](Expression& e, std::optional<std::string_view> name, TypeCallable ty) {
        // The type arrives as a callable and is looked up when called. Expressions that belong to
        // no named property come without a name and are recorded with "-".
        seen.push_back(fmt::format("{} {} {}", label(e), name ? *name : "-", ty().to_string()));
      });
  // The order is: each binding with its links and its animation, the change callbacks, the
  // condition of the state and its property change, the animation of the transition, then the init
  // code. The value 5 has type int, as it is assigned to the declared property "a".
  const std::vector<std::string> expected = {
      "1 a int",  // the binding, then its model-data link
      "RepeaterModelReference - <error>",
      "2 b <error>",         // undeclared: the lookup finds nothing
      "3 duration <error>",  // the animation's bindings
      "10 $change callback$ void",
      "11 $change callback$ void",
      "BoolLiteral - bool",
      "5 a int",
      "4 duration <error>",
      "20 - void",  // init code on the root only, font registration first
      "21 - void",
      "22 - void",
      "23 - void",
  };
  EXPECT_EQ(seen, expected);

  seen.clear();
  // The repeated element has a model and no bindings, and it is not the root of its component. So
  // neither the 7 nor the init code may appear.
  visit_element_expressions_excluding_repeater_model_dyn(
      f.repeated, [&](Expression& e, std::optional<std::string_view>, TypeCallable) { seen.push_back(label(e)); });
  EXPECT_TRUE(seen.empty()) << "the model is not among them";
}

TEST(ExpressionVisitors, TheModelIsOutOfTheElementWhileItIsVisited) {
  VisitorFixture f;
  // The flag decides the expected type: a conditional element has a bool in place of a model. Both
  // rounds use the same fixture, so the second also relies on the model having been put back.
  for (bool conditional : {false, true}) {
    f.repeated->repeated->is_conditional_element = conditional;
    std::string type;
    visit_repeater_model_expression(f.repeated, [&](Expression& model, TypeCallable ty) {
      type = ty().to_string();
      // During the visit the expression exists only in the callback's argument. Code that looks at
      // the model through the element at that moment finds an invalid one.
      EXPECT_TRUE(f.repeated->repeated->model.is<Expression::Invalid>());
      EXPECT_EQ(label(model), "7");
    });
    EXPECT_EQ(type, conditional ? "bool" : "model");
    EXPECT_EQ(label(f.repeated->repeated->model), "7");
  }
}

TEST(ExpressionVisitors, ModelDataLinksFollowAReplacedElementOnly) {
  VisitorFixture f;
  // Gives the element the only link of "a" points to now, or null if that element no longer
  // exists.
  auto link_target = [&] {
    return std::get<TwoWayBinding::ModelData>(f.root->bindings.at("a").two_way_bindings[0].value)
        .repeated_element.lock();
  };
  auto rewrite = [&](auto change) {
    visit_element_expressions_simple(f.root, [&](Expression& e, std::optional<std::string_view>, TypeCallable) {
      if (e.is<Expression::RepeaterModelReference>()) change(e);
    });
  };
  // The callback gets an expression made for the visit, not the link itself. Changing its element
  // matters only because the walk writes that element back to the link.
  rewrite([&](Expression& e) { e.as<Expression::RepeaterModelReference>()->element = f.model_target; });
  EXPECT_EQ(link_target(), f.model_target);
  // An invalid expression names no element to write back, so the link keeps the target it got from
  // the first rewrite.
  rewrite([&](Expression& e) { e = Expression::Invalid{}; });
  EXPECT_EQ(link_target(), f.model_target) << "another kind of expression leaves the link";
}

TEST(ExpressionVisitors, StatesMayBeRewrittenAndAreStoredBack) {
  VisitorFixture f;
  visit_element_expressions_excluding_repeater_model_dyn(
      f.root, [&](Expression& e, std::optional<std::string_view>, TypeCallable) {
        // The condition of the state is the fixture's only bool literal. The bindings are visited
        // while the states are still in place, so the check applies to that expression alone.
        EXPECT_TRUE(f.root->states.empty() || !e.is<Expression::BoolLiteral>()) << "states are taken out";
        if (label(e) == "5") e = number(6);
      });
  ASSERT_EQ(f.root->states.size(), 1u);
  // The state was out of the element when its value became 6. Reading 6 here shows that the
  // changed state was stored back, and not an earlier copy.
  EXPECT_EQ(label(f.root->states[0].property_changes[0].value), "6");
}

TEST(ExpressionVisitors, AComponentHandsItsOptimizedElementsAfterTheElementThatEntersIt) {
  VisitorFixture f;
  // Empties the root of what the fixture put there, so that the expected sequence holds just the
  // expressions this test is about.
  f.root->bindings.clear();
  f.root->change_callbacks.clear();
  f.root->states.clear();
  f.root->transitions.clear();
  f.component->init_code = {};
  ElementRc child = make_element({}, "child");
  child->enclosing_component = f.component;
  child->bindings.emplace("x", BindingExpression(number(40)));
  f.root->children.push_back(child);
  f.root->bindings.emplace("x", BindingExpression(number(1)));
  for (double value : {30, 31}) {
    ElementRc optimized = make_element({}, "optimized");
    optimized->enclosing_component = f.component;
    optimized->bindings.emplace("x", BindingExpression(number(value)));
    // Each optimized element is stored with the element after which it is to be visited, here the
    // root.
    f.component->optimized_elements.push_back({optimized, f.root});
  }
  std::vector<std::string> seen;
  visit_all_expressions_dyn(f.component, [&](Expression& e, TypeCallable) { seen.push_back(label(e)); });
  // The root gives 1, and its two optimized elements 30 and 31 follow at once. Then come the
  // children in order: the model 7 of the repeated element, which this walk does include, and 40.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "30", "31", "7", "40"}));
}

// Locations: each expression is reported where its closest source is.
TEST(ExpressionVisitors, LocatedVisitGivesCallsTheirOwnLocation) {
  auto parsed = testing::parse_text("component X { }");
  SourceLocation outer{parsed.root.source_file(), {1, 1}};
  SourceLocation call_location{parsed.root.source_file(), {5, 2}};
  // The call has a location of its own at offset 5, while the addition around it has none and
  // falls back on the outer one at offset 1.
  Expression::FunctionCall call{{Callable::Builtin{BuiltinFunctionKind::Debug}}, {number(1)}, call_location};
  Expression tree = Expression::BinaryExpression{Box<Expression>(number(2)),
                                                 Box<Expression>(Expression(std::move(call))), U'+', std::nullopt};
  std::vector<std::string> seen;
  visit_with_location(tree, outer, [&](const Expression& e, const SourceLocation& at) {
    seen.push_back(fmt::format("{}@{}", label(e), at.span.offset));
  });
  // The argument of the call inherits offset 5 from it. The left operand 2 stays at offset 1, so
  // the call's location holds only inside the call.
  EXPECT_EQ(seen, (std::vector<std::string>{"BinaryExpression@1", "2@1", "FunctionCall@5", "1@5"}));
}

TEST(ExpressionVisitors, LocatedVisitOfAStateConditionAndChange) {
  auto parsed = testing::parse_text("component X { }");
  const auto& file = parsed.root.source_file();
  // The three offsets differ, so the number after each "@" tells which location was used: 1
  // current, 2 name, 3 when.
  SourceLocation current{file, {1, 1}}, name{file, {2, 1}}, when{file, {3, 1}};
  struct Case {
    std::optional<ConditionLocation> where;
    std::string expected;
  };
  // A state selection moves only the condition, to the name at 2, and its `when` does not show. A
  // state change moves only the first branch, 8, to 3. A question leaves everything at 1, just as
  // having no location does.
  const Case cases[] = {
      {ConditionLocation{ConditionLocation::StateSelection{name, when}}, "Condition@1 BoolLiteral@2 8@1 9@1"},
      {ConditionLocation{ConditionLocation::StateChange{when}}, "Condition@1 BoolLiteral@1 8@3 9@1"},
      {ConditionLocation{ConditionLocation::Question{when}}, "Condition@1 BoolLiteral@1 8@1 9@1"},
      {std::nullopt, "Condition@1 BoolLiteral@1 8@1 9@1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Expression condition = Expression::Condition{Box<Expression>(Expression(Expression::BoolLiteral{true})),
                                                 Box<Expression>(number(8)), Box<Expression>(number(9)), c.where};
    std::string seen;
    visit_with_location(condition, current, [&](const Expression& e, const SourceLocation& at) {
      seen += fmt::format("{}{}@{}", seen.empty() ? "" : " ", label(e), at.span.offset);
    });
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
}  // namespace i_tarno_compiler
