// Expression queries: constancy, constant builtins, literal sameness and the
// check of assignment targets.
#include "compiler/expression_tree/queries.h"

#include <limits>
#include <utility>

#include <gtest/gtest.h>

#include "compiler/tests/expression_util.h"
#include "compiler/tests/object_model_util.h"
#include "compiler/tests/parse_util.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {
namespace {

using testing::builtin_call;
using testing::number;
using testing::simple;

// Builds a read of a local without any declaration around it. The queries judge the node by its
// kind and type, so no enclosing block is needed.
Expression local_read(std::string name, TypeKind kind = TypeKind::Float32) {
  return Expression::ReadLocalVariable{std::move(name), simple(kind)};
}

// The two properties differ in what is recorded about them: value is marked as set, which makes a
// reference to it changeable, while fixed has a binding that the analysis found constant. The
// other cases build on these two references.
TEST(IsConstant, ByAlternative) {
  auto component = testing::make_component("C", testing::builtin_type("Rectangle"));
  auto& root = component->root_element;
  root->property_declarations.emplace("value", testing::declared(simple(TypeKind::Float32)));
  root->property_declarations.emplace("fixed", testing::declared(simple(TypeKind::Float32)));
  // The analysis result is filled in by hand, because no pass runs in this test. It has to be
  // there before the binding is moved into the element.
  BindingExpression three(number(3));
  three.analysis = BindingAnalysis{false, true, false};  // found constant by binding analysis
  root->set_binding("fixed", std::move(three));
  auto value = NamedReference::make(root, "value");
  // Without this mark nothing would record an assignment to the property, and the cases that
  // expect a changing value would lose their ground.
  value.mark_as_set();
  auto fixed = NamedReference::make(root, "fixed");
  Expression::Struct record{nullptr, {}};
  record.values.emplace("a", number(1));
  record.values.emplace("b", number(2));

  struct Case {
    const char* what;
    Expression expression;
    bool constant;
  };
  // Constant parts do not always make a constant whole: an array of numbers and a debug hook
  // around a number are refused, while a struct of numbers is accepted. Converting to a string
  // depends on the operand: 42 and an int local pass, but 0.5 fails, and so does a float property
  // that is itself constant. A condition checks both branches, so a changing false branch spoils
  // it even when the condition is the literal true.
  const Case cases[] = {
      {"number", number(1), true},
      {"local", local_read("x"), true},
      {"array of numbers", Expression::Array{simple(TypeKind::Float32), {number(1), number(2)}}, false},
      {"struct of numbers", Expression(record), true},
      {"empty block", Expression::CodeBlock{{}}, true},
      {"block with assignment",
       Expression::CodeBlock{{number(1), Expression::SelfAssignment{local_read("x"), number(1), U'=', std::nullopt}}},
       false},
      {"whole number to string", Expression::Cast{number(42), simple(TypeKind::String)}, true},
      {"fraction to string", Expression::Cast{number(0.5), simple(TypeKind::String)}, false},
      {"constant float property to string",
       Expression::Cast{Expression::PropertyReference{fixed}, simple(TypeKind::String)}, false},
      {"int to string", Expression::Cast{local_read("i", TypeKind::Int32), simple(TypeKind::String)}, true},
      {"constant property", Expression::PropertyReference{fixed}, true},
      {"assigned property", Expression::PropertyReference{value}, false},
      {"sum with assigned property",
       Expression::BinaryExpression{number(1), Expression::PropertyReference{value}, U'+', std::nullopt}, false},
      {"condition with assigned false branch",
       Expression::Condition{Expression::BoolLiteral{true}, number(1), Expression::PropertyReference{value},
                             std::nullopt},
       false},
      {"condition of constants",
       Expression::Condition{Expression::BoolLiteral{true}, number(1), number(2), std::nullopt}, true},
      {"pure builtin", builtin_call(BuiltinFunctionKind::Round, {number(1.5)}), true},
      {"pure builtin of a changing argument",
       builtin_call(BuiltinFunctionKind::Round, {Expression::PropertyReference{value}}), false},
      {"impure builtin", builtin_call(BuiltinFunctionKind::AnimationTick), false},
      {"scale factor without analysis", builtin_call(BuiltinFunctionKind::GetWindowScaleFactor), false},
      {"callback", Expression::FunctionCall{Callable{Callable::Callback{value}}, {}, std::nullopt}, false},
      {"return without value", Expression::ReturnStatement{std::nullopt}, true},
      {"debug hook", Expression::DebugHook{number(1), "h", false}, false},
      {"negation chain", Expression::UnaryOp{Expression::UnaryOp{number(1), U'-'}, U'-'}, true},
      {"min of constants", Expression::MinMax{simple(TypeKind::Float32), MinMaxOp::Min, number(1), number(2)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_constant(c.expression), c.constant);
  }
}

// The depth of 200000 would exhaust an ordinary call stack if each negation cost a recursive call,
// so the query has to walk the chain iteratively.
TEST(IsConstant, DeepChainNeedsNoStack) {
  Expression chain = number(0);
  // Each pass moves the chain so far into the operand of a new negation, so building it neither
  // copies the tree nor recurses.
  for (int i = 0; i < 200000; ++i) chain = Expression::UnaryOp{std::move(chain), U'-'};
  EXPECT_TRUE(is_constant(chain));
  // Unwind without a deep recursion of destructors.
  while (auto* unary = chain.as<Expression::UnaryOp>()) {
    // The operand is owned by the node held in chain. It is moved to a separate variable first,
    // because assigning it straight to chain would overwrite the node that still owns it. Each
    // pass then destroys one emptied node, and the loop stops at the number.
    Expression sub = std::move(*unary->sub);
    chain = std::move(sub);
  }
}

TEST(BuiltinFunctionIsConst, AnalysisDecidesForWindowAndImages) {
  using K = BuiltinFunctionKind;
  using Fact = WindowFontSizeFact;
  // Two summaries mark the extremes: none keeps the default values, and known has a fact for each
  // of the three builtins below. Calling without a summary must give the same answer as passing
  // none.
  BindingAnalysisSummary none;
  BindingAnalysisSummary known;
  known.const_scale_factor = 2.0f;
  known.window_default_font_size = Fact::known_px(14);
  known.image_sizes_known = true;
  for (auto kind : {K::GetWindowScaleFactor, K::GetWindowDefaultFontSize, K::ImageSize}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_FALSE(builtin_function_is_const(kind));
    EXPECT_FALSE(builtin_function_is_const(kind, &none));
    EXPECT_TRUE(builtin_function_is_const(kind, &known));
  }
  // Only a size every window fixes is constant: an unset one is the run-time
  // default, unknown here.
  const std::pair<Fact::State, bool> states[] = {{Fact::State::NoWindow, false}, {Fact::State::KnownPx, true},
                                                 {Fact::State::Constant, true},  {Fact::State::SomeUnset, false},
                                                 {Fact::State::Varies, false}};
  // Just the state changes between rows, and the size of 14 set earlier stays in place. A stored
  // size therefore does not make the builtin constant when the state is SomeUnset or Varies.
  for (auto [state, constant] : states) {
    known.window_default_font_size.state = state;
    EXPECT_EQ(builtin_function_is_const(K::GetWindowDefaultFontSize, &known), constant) << static_cast<int>(state);
  }

  // Casting each index to the enumeration visits every builtin, provided the enumerators run
  // without gaps from zero. A true result adds one to the sum.
  std::size_t constant = 0;
  for (std::size_t i = 0; i < kBuiltinFunctionCount; ++i) constant += builtin_function_is_const(static_cast<K>(i));
  // The total is taken without an analysis summary, so the scale factor, the default font size and
  // the image size are not among the 48. Adding a constant builtin, or changing the answer for an
  // existing one, means updating this number.
  EXPECT_EQ(constant, 48u);
  // The total alone would miss two changes that cancel out, so these builtins are also checked by
  // name.
  for (auto kind : {K::ToFixed, K::ToPrecision, K::StringToFloat, K::Translate, K::DecimalSeparator, K::DateNow,
                    K::ColorScheme, K::ImplicitLayoutInfo})
    EXPECT_FALSE(builtin_function_is_const(kind));
}

// Two enumeration values match when their index is equal and their enumerations come from the same
// declaration. The shared name and value list are not enough, which the three enumerations here
// are set up to show.
TEST(SameLiteral, Pairs) {
  auto first = std::make_shared<Enumeration>();
  first->name = "E";
  first->values = {"a", "b"};
  // Both copies are separate objects with equal contents, so comparing names or values could not
  // tell them apart. The location assigned below is what separates them.
  auto reloaded = std::make_shared<Enumeration>(*first);
  auto elsewhere = std::make_shared<Enumeration>(*first);
  auto parsed = testing::parse_text("enum E { a, b }");
  // The parsed text is needed for its source file, which all three locations share. The copy
  // called reloaded gets the same position as the first, {5, 1}, and counts as the same
  // declaration, while elsewhere gets {9, 1} and does not.
  first->node = SourceLocation{parsed.root.source_file(), {5, 1}};
  reloaded->node = first->node;
  elsewhere->node = SourceLocation{parsed.root.source_file(), {9, 1}};
  auto builtin_cursor = [](Expression e) {
    using Inner = MouseCursorInner<Expression>;
    return Expression(Expression::MouseCursor{Inner{Inner::BuiltIn{std::move(e)}}});
  };
  const Type length = simple(TypeKind::LogicalLength);
  struct Case {
    const char* what;
    Expression a, b;
    bool same;
  };
  // Units and cast types take part in the comparison: 1px differs from a plain 1, and a cast to a
  // length differs from a cast to int and from its own operand. Reads of the same local are not
  // literals, so they never match here, even under one name.
  const Case cases[] = {
      {"1px and 1px", Expression::NumberLiteral{1, Unit::Px}, Expression::NumberLiteral{1, Unit::Px}, true},
      {"1px and 1", Expression::NumberLiteral{1, Unit::Px}, number(1), false},
      {"strings", Expression::StringLiteral{"a"}, Expression::StringLiteral{"a"}, true},
      {"different strings", Expression::StringLiteral{"a"}, Expression::StringLiteral{"b"}, false},
      {"bools", Expression::BoolLiteral{true}, Expression::BoolLiteral{true}, true},
      {"casts of one literal", Expression::Cast{number(1), length}, Expression::Cast{number(1), length}, true},
      {"casts to other types", Expression::Cast{number(1), length},
       Expression::Cast{number(1), simple(TypeKind::Int32)}, false},
      {"cast and its operand", Expression::Cast{number(1), length}, number(1), false},
      {"same enumeration object", Expression::EnumerationValue{{1, first}}, Expression::EnumerationValue{{1, first}},
       true},
      {"reloaded declaration", Expression::EnumerationValue{{1, first}}, Expression::EnumerationValue{{1, reloaded}},
       true},
      {"other declaration", Expression::EnumerationValue{{1, first}}, Expression::EnumerationValue{{1, elsewhere}},
       false},
      {"other value", Expression::EnumerationValue{{0, first}}, Expression::EnumerationValue{{1, first}}, false},
      {"builtin cursors", builtin_cursor(Expression::EnumerationValue{{1, first}}),
       builtin_cursor(Expression::EnumerationValue{{1, first}}), true},
      {"locals are no literals", local_read("x"), local_read("x"), false},
  };
  // Checking each pair in both orders makes sure that the answer does not depend on which side
  // comes first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_literal(c.a, c.b), c.same);
    EXPECT_EQ(same_literal(c.b, c.a), c.same);
  }
  // NaN is unequal to itself under floating-point rules. Passing the same object twice also shows
  // that identity is no shortcut to a match.
  Expression nan = number(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(same_literal(nan, nan));
}

// The fixture separates where a property lives from where the assignment is written. The
// properties belong to own, and the scope root handed to assign decides whether the code counts as
// inside that component or outside it.
class TrySetRw : public ::testing::Test {
 protected:
  TrySetRw()
      : registry(TypeRegister::with_builtin_types()),
        own(testing::make_component("Own", testing::builtin_type("Rectangle"))),
        other(testing::make_component("Other", testing::builtin_type("Rectangle"))),
        parsed(testing::parse_text("component A {}")) {
    // One property is declared for each of five visibilities, so a test picks a case by name. The
    // first entry spells out the pair type, from which the type of the whole list is deduced.
    for (auto [name, visibility] : {std::pair{"priv", PropertyVisibility::Private},
                                    {"input", PropertyVisibility::Input},
                                    {"output", PropertyVisibility::Output},
                                    {"both", PropertyVisibility::InOut},
                                    {"fixed", PropertyVisibility::Constexpr}})
      own->root_element->property_declarations.emplace(name, testing::declared(simple(TypeKind::Int32), visibility));
  }

  // The messages and levels that assigning to `target` from inside `scope_root` gives.
  std::vector<std::string> assign(const Expression& target, const ElementRc& scope_root,
                                  std::string_view what = "Assignment") {
    // A new collector for each call keeps the messages of one assignment apart from the next.
    // Marks left on the elements do persist between calls within a test.
    BuildDiagnostics diag;
    auto ctx = LookupCtx::empty_context(*registry, diag, simple(TypeKind::Int32));
    std::vector<ElementRc> scope{scope_root};
    ctx.element_scope = scope;
    // The outcome is read from the diagnostics alone, so an empty list from assign means that the
    // target was accepted in silence.
    try_set_rw(target, ctx, what, parsed.root);
    std::vector<std::string> out;
    for (const auto& d : diag)
      out.push_back((d.level == DiagnosticLevel::Warning ? "warning: " : "error: ") + d.message);
    return out;
  }
  Expression property(std::string_view name) {
    // The reference points into own whatever scope is tested, so passing the root of other to
    // assign makes it an access from outside.
    return Expression::PropertyReference{NamedReference::make(own->root_element, name)};
  }

  TypeRegisterRc registry;
  ComponentRc own;
  ComponentRc other;
  testing::ParseResult parsed;
};

// Input and output mirror each other: an input can be assigned from outside but not inside, and an
// output the other way round. The text given as what opens the visibility messages, so "Self
// assignment" appears there unchanged.
TEST_F(TrySetRw, VisibilityInsideAndOutside) {
  using V = std::vector<std::string>;
  const auto& inside = own->root_element;
  const auto& outside = other->root_element;
  EXPECT_EQ(assign(property("input"), inside), V{"error: Assignment on an 'in' property"});
  EXPECT_EQ(assign(property("input"), outside), V{});
  EXPECT_EQ(assign(property("output"), inside), V{});
  EXPECT_EQ(assign(property("output"), outside, "Self assignment"), V{"error: Self assignment on an 'out' property"});
  EXPECT_EQ(assign(property("priv"), inside), V{});
  EXPECT_EQ(assign(property("priv"), outside), V{"error: Assignment on an 'private' property"});
  EXPECT_EQ(assign(property("both"), outside), V{});
  // A compile-time property is refused even inside its own component, with a message that leaves
  // out the what text.
  EXPECT_EQ(assign(property("fixed"), inside),
            V{"error: The property must be known at compile time and cannot be changed at runtime"});
}

TEST_F(TrySetRw, LegacySyntaxOnlyWarnsForOutputs) {
  using V = std::vector<std::string>;
  // The legacy flag is set on the element where the assignment is written, not on the component
  // that declares the property.
  other->root_element->is_legacy_syntax = true;
  EXPECT_EQ(assign(property("output"), other->root_element, "Self assignment"),
            V{"warning: Self assignment on an 'out' property is deprecated"});
  // Legacy syntax softens the refusal of an output to a warning, but a private property remains an
  // error.
  EXPECT_EQ(assign(property("priv"), other->root_element), V{"error: Assignment on an 'private' property"});
}

TEST_F(TrySetRw, MarksEvenWhenRefusedAndLooksThroughFieldsAndIndices) {
  using V = std::vector<std::string>;
  EXPECT_EQ(assign(property("input"), own->root_element), V{"error: Assignment on an 'in' property"});
  // The refused assignment has still recorded the property as set. Code that relies on this mark
  // must not read it as proof that the assignment was valid.
  EXPECT_TRUE(own->root_element->property_analysis.at("input").is_set);

  // A target inside a struct or an array is judged by the property at its base: the field fails
  // because input is refused inside its component, and the index passes because both is writable.
  Expression field = Expression::StructFieldAccess{property("input"), "x"};
  EXPECT_EQ(assign(field, own->root_element), V{"error: Assignment on an 'in' property"});
  Expression element = Expression::ArrayIndex{property("both"), number(0)};
  EXPECT_EQ(assign(element, own->root_element), V{});

  // A local variable has no property underneath and is refused. A repeater's model reference has
  // none either, yet it is accepted as a target.
  EXPECT_EQ(assign(local_read("x"), own->root_element), V{"error: Assignment needs to be done on a property"});
  EXPECT_EQ(assign(Expression::RepeaterModelReference{own->root_element}, own->root_element), V{});
}

TEST_F(TrySetRw, LinkedToReadOnly) {
  using V = std::vector<std::string>;
  // The flag is set directly, without building a link. The property is InOut, so its visibility
  // allows the assignment from outside, and the message can come from the link alone.
  own->root_element->property_analysis["both"].is_linked_to_read_only = true;
  EXPECT_EQ(assign(property("both"), other->root_element),
            V{"error: Cannot modify a property that is linked to a read-only property"});
  // The same assignment is repeated with the analysis flag still in place, so the change from
  // error to warning is due to the legacy syntax of the scope.
  other->root_element->is_legacy_syntax = true;
  EXPECT_EQ(assign(property("both"), other->root_element),
            V{"warning: Modifying a property that is linked to a read-only property is deprecated"});
}

}  // namespace
}  // namespace i_tarno_compiler
