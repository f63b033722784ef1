/*
 * Converts expressions to the flat Tree form and back, and checks that nothing is lost on the way.
 * The expressions come from two sources: a list built by hand, one entry for each awkward
 * arrangement of children, and the output of the real lowering over the gallery and the recorded
 * cases. Both go through one round-trip check that compares node counts, the root's kind and the
 * rebuilt expression. The remaining tests work on the tree itself: its depth limits, the order in
 * which it lists children, and the grafting of one tree into another.
 */
#include "compiler/llr/expression_block.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/tests/compile_driver.h"
#include "gallery_document.h"
#include "helpers/testing/expected_file.h"

namespace i_tarno_compiler::llr::expression {
namespace {

namespace fs = std::filesystem;
using X = Expression;

Expression number(double value) { return X::NumberLiteral{value}; }
// Both operands are taken by value and moved in, so a caller that moves its own chain adds a level
// without copying the levels below.
Expression binary(Expression lhs, Expression rhs, char32_t op) {
  return X::BinaryExpression{std::move(lhs), std::move(rhs), op};
}
Expression parameter(std::size_t index) { return X::FunctionParameterReference{index}; }
MemberReference property(std::size_t index) {
  return MemberReference::local(item_tree::LocalMemberIndex{item_tree::PropertyIdx(index)});
}

// The index of alternative `T` in the variant of both forms.
template <class T, std::size_t I = 0>
constexpr std::size_t kind_of() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, X::Value>, T>) {
    return I;
  } else {
    return kind_of<T, I + 1>();
  }
}

// Counts the expression itself along with its descendants, so a lone literal gives 1.
std::size_t nodes_of(const Expression& expression) {
  std::size_t count = 0;
  expression.visit_recursive([&](const Expression&) { ++count; });
  return count;
}

// The tree form holds the same nodes; back in the box form it is the
// expression it was made from. What the nodes keep beside their children
// (names, members, templates, locations) and which optional children are
// there must both survive.
void expect_round_trip(const Expression& expression) {
  const Tree tree = Tree::from_expression(expression);
  EXPECT_EQ(tree.node_count(), nodes_of(expression)) << debug_string(expression);
  // The two indices come from different variants, Node's and Expression's, so this holds only
  // while a kind has the same position in both.
  EXPECT_EQ(tree[tree.root()].value.index(), expression.value.index());
  EXPECT_EQ(tree.to_expression(), expression) << debug_string(expression);
}

// The child template is there as data that is not an expression and must still be carried over.
// The cross width is the one child the record can have; with std::nullopt it adds no node.
LayoutRepeatedElement repeated_element(std::size_t index, std::optional<Box<Expression>> cross_width) {
  return {RepeatedElementIdx(index),
          std::vector<RowChildTemplateInfo>{{RowChildTemplateInfo::Static{GridLayoutChildIdx(3)}}},
          std::move(cross_width)};
}

// Nodes whose children sit in optional places, pairs, lists beside fields,
// or mixed with records that hold none: the conversions must put each child
// back in its own place.
std::vector<Expression> shapes() {
  std::vector<Expression> cases;
  cases.push_back(binary(number(1), binary(parameter(0), number(2), U'*'), U'+'));
  cases.push_back(X::Condition{X::BoolLiteral{true}, number(1), number(2)});
  // An empty block stands between two statements, so a list of length zero must not shift the
  // sibling that follows it.
  cases.push_back(X::CodeBlock{{X::StoreLocalVariable{"a", number(1)}, X::CodeBlock{}, X::ReadLocalVariable{"a", {}}}});
  cases.push_back(X::FunctionCall{property(4), {number(1), parameter(1), number(3)}});
  cases.push_back(X::ArrayIndexAssignment{parameter(0), number(1), number(2)});
  // The fields are written x, a, m but StructFields keeps them by name, so the children come as a,
  // m, x. Each value must stay with its name through the conversion.
  cases.push_back(X::Struct{nullptr, StructFields{{"x", number(1)}, {"a", parameter(2)}, {"m", number(3)}}});
  cases.push_back(X::MouseCursor{MouseCursorInner{MouseCursorInner::BuiltIn{number(1)}}});
  cases.push_back(
      X::MouseCursor{MouseCursorInner{MouseCursorInner::CustomMouseCursor{number(1), number(2), number(3)}}});
  cases.push_back(X::LinearGradient{number(90), {{number(1), number(0)}, {number(2), number(1)}}});
  // Eight gradients, one for each mix of shape, radii and centre. The smallest has three nodes
  // (the gradient and its stop's two numbers), the fullest seven, with two more for the centre and
  // two for the ellipse's radii.
  for (bool ellipse : {false, true}) {
    for (bool radii : {false, true}) {
      for (bool center : {false, true}) {
        X::RadialGradient gradient;
        if (center) gradient.center.emplace(number(0.25), number(0.75));
        if (ellipse) {
          RadialGradientShape::Ellipse shape;
          if (radii) shape.radii.emplace(number(4), number(5));
          gradient.shape.value = std::move(shape);
        } else {
          RadialGradientShape::Circle shape;
          // A circle has one radius where an ellipse has a pair, so the number of children depends
          // on the shape as well as on whether radii are given.
          if (radii) shape.radius = Box<Expression>(number(4));
          gradient.shape.value = std::move(shape);
        }
        // The stop is present in each mix and has its own numbers, so an optional child that is
        // dropped or invented ahead of it shows up as a wrong value here.
        gradient.stops.emplace_back(number(6), number(7));
        cases.push_back(std::move(gradient));
      }
    }
  }
  cases.push_back(X::ConicGradient{
      number(1), std::pair<Box<Expression>, Box<Expression>>(number(2), number(3)), {{number(4), number(5)}}});
  // Neither centre nor stops: the angle is the single child.
  cases.push_back(X::ConicGradient{number(1), std::nullopt, {}});
  cases.push_back(X::LayoutCacheAccess{property(1), 2, std::nullopt, 0});
  cases.push_back(X::LayoutCacheAccess{property(1), 2, Box<Expression>(parameter(0)), 4});
  cases.push_back(X::GridRepeaterCacheAccess{property(1), 2, parameter(0), number(3), 4, std::nullopt, 5});
  cases.push_back(
      X::GridRepeaterCacheAccess{property(1), 2, parameter(0), number(3), 4, Box<Expression>(number(6)), 5});
  cases.push_back(X::TranslationReference{parameter(0), 3, Box<Expression>(number(1))});
  // Two of the four list entries are plain expressions and two are records, of which just the
  // second holds a child. The walk therefore meets 1, 2 and 3 from four entries.
  cases.push_back(X::WithLayoutItemInfo{
      std::string("cells"),
      std::string("indices"),
      std::nullopt,
      {number(1), repeated_element(0, std::nullopt), repeated_element(1, Box<Expression>(number(2))), number(3)},
      Orientation::Vertical,
      Box<Expression>(number(4)),
      X::ReadLocalVariable{"cells", {}}});
  // The first entry brings three expressions at once and the second brings one, so entries and
  // children cannot be matched one to one.
  cases.push_back(X::WithFlexboxLayoutItemInfo{
      std::string("h"),
      std::string("v"),
      std::string("flex"),
      std::nullopt,
      {X::FlexboxItemInfoTriple{number(1), number(2), number(3)}, repeated_element(2, Box<Expression>(number(4)))},
      std::nullopt,
      number(5)});
  cases.push_back(
      X::WithGridInputData{std::string("cells"),
                           std::string("indices"),
                           std::string("steps"),
                           {number(1), GridLayoutRepeatedElement{true, RepeatedElementIdx(3), {}}, number(2)},
                           number(3)});
  // Three cells but one child among them: the fixed cell holds nothing and the repeated one has no
  // cross width. With the two leading operands that makes four nodes.
  cases.push_back(X::SolveFlexboxLayoutWithMeasure{
      number(1),
      number(2),
      {{FlexboxMeasureCell::Static{number(3)}}, {FlexboxMeasureCell::Fixed{}}, {repeated_element(1, std::nullopt)}}});
  cases.push_back(X::BoxLayoutInfoOrthoWithMeasure{
      number(1), number(2), {{BoxMeasureCell::Static{number(3)}}, {repeated_element(0, Box<Expression>(number(4)))}}});
  // Two lists side by side: the boundary between the arguments 1 and 2 and the cell's 3 must
  // survive, not just the order of the three.
  cases.push_back(
      X::FlexboxLayoutInfoCrossAxisWithMeasure{{number(1), number(2)}, {{FlexboxMeasureCell::Static{number(3)}}}});
  cases.push_back(X::MinMax{{}, MinMaxOp::Max, number(1), parameter(0)});
  cases.push_back(X::DebugHook{X::Closure{"x", parameter(0)}, "hook"});
  return cases;
}

TEST(ExpressionBlock, EveryShapeMakesTheSameTreeBothWays) {
  for (const Expression& expression : shapes()) expect_round_trip(expression);
}

// Every expression the lowering writes, in both configurations and over
// every recorded case: the alternatives met cover the layouts' records.
TEST(ExpressionBlock, EveryLoweredExpressionMakesTheSameTreeBothWays) {
  std::vector<std::pair<std::string, CompilerConfiguration>> sources;
  for (const CompilerConfiguration& config : {CompilerConfiguration{}, tarno_bench::preview_configuration()}) {
    sources.emplace_back(tarno_bench::kGallery, config);
  }
  // The gallery is lowered under both configurations, the recorded cases under the default one.
  for (const auto& entry : fs::recursive_directory_iterator(TARNO_LLR_CASES_DIR)) {
    if (entry.path().extension() == ".tarno")
      sources.emplace_back(tarno_testing::read_file(entry.path()), CompilerConfiguration{});
  }
  std::set<std::size_t> kinds;
  for (auto& [source, config] : sources) {
    auto compiled = i_tarno_compiler::testing::lower_source(source, std::nullopt, config);
    // Sources with errors are passed over silently, so this loop could succeed while checking
    // little. The list of kinds after it guards against that.
    if (compiled.diag.has_errors()) continue;
    const auto unit = lower_to_item_tree(*compiled.document(), config);
    unit.for_each_expression([&](const item_tree::MutExpression& cell, const EvaluationContext&) {
      const Expression& expression = cell.borrow();
      // Collects the kind of each node and not just of the roots, since layout records may sit
      // deep inside a larger expression.
      expression.visit_recursive([&](const Expression& node) { kinds.insert(node.value.index()); });
      expect_round_trip(expression);
    });
  }
  // These kinds have the least regular children. If the sources stop producing one of them, the
  // test fails here instead of passing without having covered it.
  for (std::size_t kind : {kind_of<X::CodeBlock>(), kind_of<X::Struct>(), kind_of<X::GridRepeaterCacheAccess>(),
                           kind_of<X::WithLayoutItemInfo>(), kind_of<X::WithFlexboxLayoutItemInfo>(),
                           kind_of<X::SolveFlexboxLayoutWithMeasure>(), kind_of<X::BoxLayoutInfoOrthoWithMeasure>(),
                           kind_of<X::FlexboxLayoutInfoCrossAxisWithMeasure>(), kind_of<X::WithGridInputData>()}) {
    EXPECT_TRUE(kinds.contains(kind)) << "no lowered expression of kind " << kind;
  }
}

// A chain as long as the longest sources: neither conversion nor copying
// grows the machine stack with the depth.
TEST(ExpressionBlock, ADeepChainConvertsWithoutRecursion) {
  Expression chain = number(0);
  // Each round adds a sum and a literal to the first literal, which gives 1 + 2 * 100000 = 200001
  // nodes.
  for (int i = 1; i <= 100000; ++i) chain = binary(std::move(chain), number(i), U'+');
  const Tree tree = Tree::from_expression(chain);
  EXPECT_EQ(tree.node_count(), 200001U);
  Tree copy = tree;
  Tree grafted;
  // Builds a tree by hand: add returns the id, set_root makes that node the root, and replacing it
  // then swaps the whole content for the deep copy.
  const NodeId only = grafted.add(Node::NumberLiteral{1});
  grafted.set_root(only);
  grafted.replace(only, copy);
  EXPECT_EQ(copy.to_expression(), chain);
  EXPECT_EQ(grafted.to_expression(), chain);
}

TEST(ExpressionBlock, AChildsIdsFollowItsFieldsInWalkOrder) {
  const Tree tree =
      Tree::from_expression(X::FunctionCall{property(4), {number(1), binary(number(2), number(3), U'-')}});
  std::vector<double> leaves;
  std::vector<NodeId> stack{tree.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    if (const auto* literal = tree[id].get_if<Node::NumberLiteral>()) leaves.push_back(literal->value);
    std::vector<NodeId> children;
    tree.for_each_child(id, [&](NodeId child) { children.push_back(child); });
    // Children are pushed in reverse so that the first one is popped first. The root pushes the
    // subtraction below the 1; after the 1 is read, the subtraction pushes 3 below 2, and the
    // leaves come out as 1, 2, 3.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  EXPECT_EQ(leaves, (std::vector<double>{1, 2, 3}));
  const auto& call = *tree[tree.root()].get_if<Node::FunctionCall>();
  ASSERT_EQ(call.arguments.size, 2U);
  // A node keeps its arguments as a range, which tree.list turns into the ids of the children.
  EXPECT_EQ(tree[tree.list(call.arguments)[1]].get_if<Node::BinaryExpression>()->op, U'-');
}

// Putting a tree in the place of a node (a read replaced by what it reads):
// the parent keeps its id for the child and reads the graft; the donor is
// untouched, and a tree that has been grafted into can give its nodes again.
TEST(ExpressionBlock, ReplacingANodeGraftsACopyOfAnotherTree) {
  Tree reader = Tree::from_expression(
      X::FunctionCall{property(4), {X::PropertyReference{property(1)}, binary(number(2), number(3), U'-')}});
  const Tree binding = Tree::from_expression(X::Condition{
      parameter(0), X::CallBackCall{property(3), {number(5), number(6)}}, X::PropertyReference{property(2)}});
  const auto& call = *reader[reader.root()].get_if<Node::FunctionCall>();
  // The id is copied out before the graft and the reference to the call is not used after it, so
  // nothing here relies on nodes keeping their address.
  const NodeId read = reader.list(call.arguments)[0];
  reader.replace(read, binding);
  const Expression expected =
      X::FunctionCall{property(4),
                      {X::Condition{parameter(0), X::CallBackCall{property(3), {number(5), number(6)}},
                                    X::PropertyReference{property(2)}},
                       binary(number(2), number(3), U'-')}};
  EXPECT_EQ(reader.to_expression(), expected);
  EXPECT_EQ(binding.to_expression(), (X::Condition{parameter(0), X::CallBackCall{property(3), {number(5), number(6)}},
                                                   X::PropertyReference{property(2)}}));

  // Grafting the grafted tree, which holds nodes it no longer reaches, into a third.
  Tree outer = Tree::from_expression(X::UnaryOp{number(0), U'-'});
  outer.replace(outer[outer.root()].get_if<Node::UnaryOp>()->sub, reader);
  EXPECT_EQ(outer.to_expression(), (X::UnaryOp{expected, U'-'}));

  // And a tree into itself: the graft is of the tree as it was.
  outer.replace(outer[outer.root()].get_if<Node::UnaryOp>()->sub, outer);
  // The operand became a copy of the whole outer tree, so its minus now appears twice: -(e) turns
  // into -(-(e)). A graft that also followed the nodes it was adding would have no such fixed
  // result.
  EXPECT_EQ(outer.to_expression(), (X::UnaryOp{X::UnaryOp{expected, U'-'}, U'-'}));
}

}  // namespace
}  // namespace i_tarno_compiler::llr::expression
