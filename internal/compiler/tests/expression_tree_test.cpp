// Expression nodes: what copying shares and duplicates, traversal order and
// debug texts.
#include "compiler/expression_tree/expression_tree.h"

#include <gtest/gtest.h>

#include <functional>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"

namespace i_tarno_compiler {
namespace {

using testing::expression_text;
using testing::make_element;
using testing::number;

// An index is the position of an alternative in the variant, so one inserted at position 10 would
// leave 0 and 5 alone and shift 20, 31, 45 and 47. The size check catches an addition at the very
// end, which no index check would notice.
TEST(Expression, HasFortyEightAlternativesInOrder) {
  EXPECT_EQ(std::variant_size_v<Expression::Value>, 48u);
  EXPECT_EQ(Expression(Expression::Invalid{}).value.index(), 0u);
  EXPECT_EQ(Expression(Expression::PropertyReference{NamedReference::make(make_element({}), "x")}).value.index(), 5u);
  EXPECT_EQ(Expression(Expression::ImageReference{}).value.index(), 20u);
  EXPECT_EQ(Expression(Expression::EnumerationValue{}).value.index(), 31u);
  EXPECT_EQ(Expression(Expression::EmptyComponentFactory{}).value.index(), 45u);
  EXPECT_EQ(Expression(Expression::DashArray{{1, 2}}).value.index(), 47u);
  EXPECT_EQ(alternative_name(Expression::DashArray{}), "DashArray");
  EXPECT_EQ(alternative_name(Expression::GridRepeaterCacheAccess{NamedReference::make(make_element({}), "c"), 0,
                                                                 number(1), number(2), 0, std::nullopt, 1}),
            "GridRepeaterCacheAccess");
}

TEST(Expression, CopySharesReferencesAndDuplicatesChildren) {
  auto element = make_element({}, "e");
  auto clicked = NamedReference::make(element, "clicked");
  Expression call =
      Expression::FunctionCall{Callable{Callable::Callback{clicked}}, {number(1), number(2)}, std::nullopt};
  Expression copy = call;
  // A reference into `copy`, so the writes below change the copy in place. The pointer from `as`
  // is not checked first, because the copy has to hold the same alternative as its source.
  auto& copied = *copy.as<Expression::FunctionCall>();
  EXPECT_EQ(std::get<Callable::Callback>(copied.function.value).reference, clicked);
  // The mark goes in through the copy's reference and is read back from the element itself, which
  // shows that both calls name the same callback of the same element.
  std::get<Callable::Callback>(copied.function.value).reference.mark_as_set();
  EXPECT_TRUE(element->property_analysis.at("clicked").is_set);

  // Changing a child of the copy leaves the source alone.
  copied.arguments[0] = number(7);
  EXPECT_EQ(call.as<Expression::FunctionCall>()->arguments[0].as<Expression::NumberLiteral>()->value, 1);

  // Two levels of boxes, read as 1 ≤ -2. Operators are 32-bit characters, so one outside ASCII
  // fits in the same field.
  Expression nested = Expression::BinaryExpression{number(1), Expression::UnaryOp{number(2), U'-'}, U'≤', std::nullopt};
  Expression nested_copy = nested;
  // Reaches through both boxes and turns only the copy into 1 ≤ -3. If either box were shared,
  // `nested` would change as well.
  nested_copy.as<Expression::BinaryExpression>()->rhs->as<Expression::UnaryOp>()->sub = number(3);
  EXPECT_EQ(expression_text(nested), expression_text(Expression::BinaryExpression{
                                         number(1), Expression::UnaryOp{number(2), U'-'}, U'≤', std::nullopt}));
  // Without this check the comparison above would prove little: a text that left out inner
  // operands would also come out equal.
  EXPECT_NE(expression_text(nested), expression_text(nested_copy));
}

TEST(Expression, CopyKeepsStateLocationsFieldOrderAndEmptyBlocks) {
  auto parsed = testing::parse_text("component A {}");
  // The two locations start at different offsets, 3 and 9, so a copy that swapped name and
  // condition would fail the span checks.
  SourceLocation name{parsed.root.source_file(), {3, 4}};
  SourceLocation when{parsed.root.source_file(), {9, 4}};
  Expression condition = Expression::Condition{Expression::BoolLiteral{true}, number(1), number(2),
                                               ConditionLocation{ConditionLocation::StateSelection{name, when}}};
  Expression copy = condition;
  const auto& location = copy.as<Expression::Condition>()->source_location;
  // Ends the test here when the location was lost, before the empty optional is dereferenced.
  ASSERT_TRUE(location);
  const auto& selection = std::get<ConditionLocation::StateSelection>(location->value);
  EXPECT_EQ(selection.name.span, name.span);
  EXPECT_EQ(selection.when.span, when.span);
  EXPECT_EQ(selection.when.source_file, parsed.root.source_file());

  // The structure has no type. Its fields go in as zeta, then alpha, and must come out of the copy
  // sorted by name, not in the order of insertion.
  Expression::Struct value{nullptr, {}};
  value.values.emplace("zeta", number(1));
  value.values.emplace("alpha", number(2));
  Expression structure = value;
  Expression struct_copy = structure;
  std::vector<std::string> order;
  for (const auto& [field, unused] : struct_copy.as<Expression::Struct>()->values) order.push_back(field);
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "zeta"}));

  // A block without statements has to stay a block when copied. If it became another alternative,
  // `as` would give null.
  Expression block = Expression::CodeBlock{};
  Expression block_copy = block;
  EXPECT_TRUE(block_copy.as<Expression::CodeBlock>()->statements.empty());
}

TEST(Expression, DebugTexts) {
  auto element = make_element({}, "e");
  Expression index = Expression::RepeaterIndexReference{element};
  EXPECT_EQ(expression_text(index), "RepeaterIndexReference { element: (Weak) }");
  // The node holds its element weakly. Its text stays the same after the test gives up its handle,
  // so printing does not depend on the element being alive.
  element.reset();
  EXPECT_EQ(expression_text(index), "RepeaterIndexReference { element: (Weak) }");
  EXPECT_EQ(expression_text(Expression::Invalid{}), "Invalid");
  EXPECT_EQ(expression_text(Expression::EmptyDataTransfer{}), "EmptyDataTransfer");
  // A number prints with its unit, and without a fraction when it is whole: 2.5 gives "2.5" here,
  // while 1 gives "1" below.
  EXPECT_EQ(expression_text(Expression::NumberLiteral{2.5, Unit::Px}), "NumberLiteral(2.5, Px)");
  EXPECT_EQ(expression_text(Expression::UnaryOp{Expression::BoolLiteral{true}, U'!'}),
            "UnaryOp { sub: BoolLiteral(true), op: '!' }");
  EXPECT_EQ(expression_text(Expression::BinaryExpression{number(1), number(2), U'≥', std::nullopt}),
            "BinaryExpression { lhs: NumberLiteral(1, None), rhs: NumberLiteral(2, None), op: '≥', "
            "source_location: None }");
  // The second argument selects the form over several lines: four more spaces per level and a
  // comma after each entry, the last one included, but none after the outermost brace.
  EXPECT_EQ(debug_string(Expression::UnaryOp{number(1), U'-'}, true),
            "UnaryOp {\n    sub: NumberLiteral(\n        1,\n        None,\n    ),\n    op: '-',\n}");
  EXPECT_EQ(expression_text(Expression::DashArray{{1, 0.5f}}), "DashArray([1, 0.5])");
}

// Records, in visiting order, the numbers of the literals met.
std::string visited_children(const Expression& e) {
  std::string out;
  // A child that is not a literal still leaves a "?", so an unexpected visit shows up in the
  // string. The callers use single digits, because 12 could not be told from 1 followed by 2.
  visit_dyn(e, [&](const Expression& child) {
    if (const auto* n = child.as<Expression::NumberLiteral>())
      out += std::to_string(static_cast<int>(n->value));
    else
      out += "?";
  });
  return out;
}

TEST(Expression, DirectChildrenInTraversalOrder) {
  using Shape = RadialGradientShape<Expression>;
  auto element = make_element({});
  auto cache = NamedReference::make(element, "cache");
  Shape ellipse{Shape::Ellipse{std::pair<Box<Expression>, Box<Expression>>(number(3), number(4))}};
  struct Case {
    std::string name;
    Expression expression;
    std::string order;
  };
  // The literals are numbered in the order a visit should meet them. For the radial gradient that
  // is the first pair (1, 2), the radii of the ellipse (3, 4), then the stop (5, 6). Plain
  // integers such as those in the cache accesses are not children, and an absent optional
  // expression adds nothing, hence the empty string for the layout cache.
  Case cases[] = {
      {"condition", Expression::Condition{number(1), number(2), number(3), std::nullopt}, "123"},
      {"radial",
       Expression::RadialGradient{
           std::pair<Box<Expression>, Box<Expression>>(number(1), number(2)), ellipse, {{number(5), number(6)}}},
       "123456"},
      {"conic", Expression::ConicGradient{number(1), std::nullopt, {{number(2), number(3)}}}, "123"},
      {"grid cache",
       Expression::GridRepeaterCacheAccess{cache, 0, number(1), number(2), 0, Box<Expression>(number(3)), 1}, "123"},
      {"layout cache without index", Expression::LayoutCacheAccess{cache, 0, std::nullopt, 0}, ""},
      {"return", Expression::ReturnStatement{Box<Expression>(number(4))}, "4"},
      {"hook", Expression::DebugHook{number(9), "id", true}, "9"},
      {"leaf", Expression::PropertyReference{cache}, ""},
      {"path events", Expression::PathData{Path{Path::Events{{number(1)}, {number(2)}}}}, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visited_children(c.expression), c.order);
  }
}

TEST(Expression, RecursiveMutVisitsTheChildrenOfAReplacement) {
  Expression root = Expression::UnaryOp{number(1), U'-'};
  std::string seen;
  // The unary node adds "(", then literal 1 adds "1" and becomes 2 + 3. A second visit of that
  // node would add another "(", but the walk goes straight on to 2 and 3, giving "(123".
  visit_recursive_mut(root, [&](Expression& e) {
    if (auto* n = e.as<Expression::NumberLiteral>()) {
      seen += std::to_string(static_cast<int>(n->value));
      // The test for 1 ends the rewriting: if each literal were replaced, the new literals would
      // be replaced in turn without end. `n` points into `e`, so it must not be used after this
      // assignment.
      if (n->value == 1) e = Expression::BinaryExpression{number(2), number(3), U'+', std::nullopt};
      return;
    }
    seen += "(";
  });
  // The replacement itself is not visited again, but its children are.
  EXPECT_EQ(seen, "(123");
}

// A move leaves its source invalid, whether the target was a leaf, the
// parent of the source in a box or in a vector, or a node moved from.
TEST(Expression, MovingOverANode) {
  // Two negations around the literal 1. Each call builds a fresh tree, so the expected text never
  // comes from a node that has been moved.
  auto deep = [] { return Expression::UnaryOp{Expression::UnaryOp{number(1), U'-'}, U'-'}; };
  Expression leaf = number(5);
  Expression source = deep();
  leaf = std::move(source);
  EXPECT_EQ(expression_text(leaf), expression_text(deep()));
  EXPECT_TRUE(source.is<Expression::Invalid>());  // NOLINT: a moved-from expression is invalid

  Expression parent = Expression::UnaryOp{deep(), U'!'};
  // The source lives inside the target. The assignment has to take the child out before it
  // destroys the old parent, or it would read a node already freed.
  parent = std::move(*parent.as<Expression::UnaryOp>()->sub);
  EXPECT_EQ(expression_text(parent), expression_text(deep()));

  std::vector<Expression> statements;
  statements.push_back(number(1));
  statements.push_back(deep());
  Expression block = Expression::CodeBlock{std::move(statements)};
  // The same overlap through a vector: the last statement replaces the block that owns it, while
  // its sibling, the literal 1, is dropped with the old block.
  block = std::move(block.as<Expression::CodeBlock>()->statements.back());
  EXPECT_EQ(expression_text(block), expression_text(deep()));

  Expression emptied = deep();
  // Moves the box, not the expression in it, so `emptied` is now a unary node whose operand is
  // gone. The next assignment must cope with destroying such a node.
  Box<Expression> taken = std::move(emptied.as<Expression::UnaryOp>()->sub);
  emptied = std::move(*taken);
  EXPECT_EQ(expression_text(emptied), expression_text(Expression::UnaryOp{number(1), U'-'}));
  // Moving out of `*taken` empties the expression but not the box, which still owns a node that
  // can be asked for its kind.
  EXPECT_TRUE(taken->is<Expression::Invalid>());
}

// Macros and passes build chains as long as their input, and the parser's
// chains of operators lean the same way: 300 000 levels deep are copied,
// walked, typed, tested, printed and dropped without a deeper stack.
TEST(Expression, DeepChains) {
  constexpr std::size_t kLevels = 300'000;
  // Builds a spine leaning left. The tree so far is moved into the new node at each level; copying
  // it instead would make the work grow with the square of the depth.
  auto chain = [](Expression deepest) {
    for (std::size_t i = 0; i < kLevels; ++i)
      deepest = Expression::BinaryExpression{std::move(deepest), number(1), U'+', std::nullopt};
    return deepest;
  };
  const Expression sum = chain(number(1));
  EXPECT_TRUE(sum.ty().is(TypeKind::Float32));
  EXPECT_TRUE(is_constant(sum));

  Expression copy = sum;
  std::size_t nodes = 0;
  visit_recursive(copy, [&](const Expression&) { ++nodes; });
  // Each level adds one addition and one literal, and the deepest operand comes on top: 2 * 300
  // 000 + 1 = 600 001 nodes.
  EXPECT_EQ(nodes, 2 * kLevels + 1);
  // Sets all 300 001 literals to 2. The search that follows looks for any other value, so a null
  // result means the walk missed none of them.
  visit_recursive_mut(copy, [](Expression& e) {
    if (auto* n = e.as<Expression::NumberLiteral>()) n->value = 2;
  });
  EXPECT_EQ(find_recursive(copy,
                           [](const Expression& e) {
                             return e.is<Expression::NumberLiteral>() && e.as<Expression::NumberLiteral>()->value != 2;
                           }),
            nullptr);

  const Expression moved = std::move(copy);
  EXPECT_TRUE(copy.is<Expression::Invalid>());  // NOLINT: a moved-from expression is invalid
  EXPECT_TRUE(moved.is<Expression::BinaryExpression>());

  // The deepest operand decides: not constant, no longer typed alike.
  const Expression with_array = chain(Expression::Array{Type::simple(TypeKind::Float32), {}});
  // Apart from the array at the bottom this chain is the same as `sum`, which was constant. A walk
  // that stopped short of the bottom would wrongly answer true.
  EXPECT_FALSE(is_constant(with_array));
  EXPECT_TRUE(with_array.ty().is(TypeKind::Invalid));
  // A search in no promised order still reaches the bottom of the spine,
  // and finds nothing where nothing matches.
  const Expression* array =
      find_any_recursive(with_array, [](const Expression& e) { return e.is<Expression::Array>(); });
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->is<Expression::Array>());
  EXPECT_EQ(find_any_recursive(sum, [](const Expression& e) { return e.is<Expression::Array>(); }), nullptr);

  // At this depth both printers shorten the text. Only the presence of the dots is checked, not
  // the place where they appear.
  EXPECT_NE(pretty_print_to_string(sum).find("..."), std::string::npos);
  EXPECT_NE(expression_text(sum).find("..."), std::string::npos);
}

// A tree is dropped without a call per level whichever way its depth is
// held: in boxes, in the vectors of blocks and arrays, or both by turns,
// and also when a rewrite has left a box moved from. Leaks show under the
// sanitizer build.
TEST(Expression, DeepTreesOfEveryHoldingAreDropped) {
  constexpr std::size_t kLevels = 200'000;
  const Type float_type = Type::simple(TypeKind::Float32);
  struct Case {
    const char* name;
    // Takes a tree and returns it one step deeper. The argument is passed by value, so that the
    // loop below can move the whole tree through it.
    std::function<Expression(Expression)> wrap;
  };
  const Case cases[] = {
      {"boxes", [](Expression e) { return Expression::UnaryOp{std::move(e), U'-'}; }},
      {"vectors",
       [&](Expression e) {
         // Filled with `push_back`, because the elements of an initializer list are const and
         // would be copied, at the cost of a full tree copy per level.
         std::vector<Expression> values;
         values.push_back(std::move(e));
         return Expression::Array{float_type, std::move(values)};
       }},
      {"boxes and vectors by turns",
       [](Expression e) {
         std::vector<Expression> statements;
         statements.push_back(Expression::Cast{std::move(e), Type::simple(TypeKind::String)});
         return Expression::CodeBlock{std::move(statements)};
       }},
      {"right operands", [](Expression e) { return Expression::BinaryExpression{number(2), std::move(e), U'*', std::nullopt}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expression tree = number(1);
    for (std::size_t i = 0; i < kLevels; ++i) tree = c.wrap(std::move(tree));
    std::size_t nodes = 0;
    visit_recursive(tree, [&](const Expression&) { ++nodes; });
    // Even the leanest shape has 200 001 nodes, one per level and the innermost literal. The real
    // test comes after this line, when `tree` goes out of scope at the end of the iteration.
    EXPECT_GT(nodes, kLevels);
  }

  Expression chain = number(1);
  for (std::size_t i = 0; i < kLevels; ++i)
    chain = Expression::BinaryExpression{std::move(chain), number(2), U'+', std::nullopt};
  // A rewrite took the middle of the chain out of its box: both parts drop.
  Expression* middle = &chain;
  // Goes 100 000 levels down from the root. `middle` only points into `chain` and owns nothing.
  for (std::size_t i = 0; i < kLevels / 2; ++i) middle = middle->as<Expression::BinaryExpression>()->lhs.get();
  // The outer part keeps a node with an empty left box, and `taken` owns the rest, still 99 999
  // additions deep. At the end of the test `taken` is destroyed first, then `chain`.
  Box<Expression> taken = std::move(middle->as<Expression::BinaryExpression>()->lhs);
  EXPECT_TRUE(taken->is<Expression::BinaryExpression>());
}

}  // namespace
}  // namespace i_tarno_compiler
