#include "compiler/llr/optim_passes/inline_expressions.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/llr/optim_passes/count_property_use.h"
#include "compiler/llr/tests/hand_built_unit.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {
namespace {

using X = llr::Expression;

using testing::binary;
using testing::int_type;
using testing::number;
using testing::property;
using testing::read;
using testing::sum;

MemberReference function(std::size_t index) { return MemberReference::local(LocalMemberIndex{FunctionIdx(index)}); }
X parameter(std::size_t index) { return X::FunctionParameterReference{index}; }

// A hand-built unit with the calls of the passes.
struct Fixture : testing::HandBuiltUnit {
  using HandBuiltUnit::HandBuiltUnit;

  void add_function(std::vector<Type> args, X body) {
    llr::Function f{"f" + std::to_string(sc().functions.size()), int_type(), std::move(args), std::move(body)};
    sc().functions.push_back(std::move(f));
  }

  void run() {
    count_property_use(unit);
    inline_simple_expressions(unit);
  }

  const X& binding_of(std::size_t position) { return sc().property_init.at(position).second.expression.borrow(); }
};

TEST(InlineProperties, ACheapBindingReplacesEveryRead) {
  // p0, p1, p2 public, each reading p3, whose binding is 42.
  Fixture f(4, 3);
  for (std::size_t i = 0; i < 3; ++i) f.bind(i, read(3));
  f.bind(3, number(42));
  count_property_use(f.unit);
  const std::size_t binding_uses = f.sc().property_init[3].second.use_count;
  const std::size_t property_uses = f.sc().properties[3].use_count;
  inline_simple_expressions(f.unit);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f.binding_of(i), number(42)) << i;
  EXPECT_EQ(f.sc().property_init[3].second.use_count, binding_uses - 3);
  EXPECT_EQ(f.sc().properties[3].use_count, property_uses - 3);
}

TEST(InlineProperties, ADearBindingIsCopiedOnlyIntoItsOnlyReader) {
  for (std::size_t readers : {1, 2}) {
    SCOPED_TRACE(readers);
    // p10..p14 are public and have no analysis: their reads stay. The
    // binding of p9 costs 5005.
    Fixture f(15, readers);
    for (std::size_t i = 10; i < 15; ++i) f.unit.public_components[0].public_properties["p" + std::to_string(i)] =
        PublicProperty{"p" + std::to_string(i), int_type(), property(i), {}};
    for (std::size_t i = 0; i < readers; ++i) f.bind(i, read(9));
    const X dear = sum({10, 11, 12, 13, 14});
    ASSERT_EQ(expression_cost(dear), 5005u);
    f.bind(9, dear);
    count_property_use(f.unit);
    std::vector<std::size_t> counted;
    for (std::size_t i = 10; i < 15; ++i) counted.push_back(f.sc().properties[i].use_count);
    inline_simple_expressions(f.unit);
    if (readers == 1) {
      EXPECT_EQ(f.binding_of(0), dear);
      // Its only reader has the copy: the binding itself is emptied.
      EXPECT_EQ(f.binding_of(1), X(X::CodeBlock{}));
      EXPECT_EQ(f.sc().properties[9].use_count, 0u);
      // The reads the binding had moved with it: each is counted once still.
      for (std::size_t i = 10; i < 15; ++i) EXPECT_EQ(f.sc().properties[i].use_count, counted[i - 10]) << i;
    } else {
      EXPECT_EQ(f.binding_of(0), read(9));
      EXPECT_EQ(f.binding_of(1), read(9));
    }
  }
}

// A global "G" with int properties q0..q5, only q0 with an analysis (the
// others keep their reads); q0 bound to `binding`, read by the first
// `readers` properties of the component.
struct GlobalFixture : Fixture {
  GlobalFixture(std::size_t readers, X binding) : Fixture(readers, readers) {
    auto& global = unit.globals.emplace_back();
    global.name = "G";
    for (std::size_t i = 0; i < 6; ++i) global.properties.push_back({"q" + std::to_string(i), int_type()});
    global.prop_analysis.resize(1);
    global.init_values[LocalMemberIndex{PropertyIdx(0)}].expression = std::move(binding);
    for (std::size_t i = 0; i < readers; ++i) bind(i, X::PropertyReference{in_global(0)});
  }
  static MemberReference in_global(std::size_t index) {
    return MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(index)});
  }
  llr::GlobalComponent& global() { return unit.globals[0]; }
  const X& global_binding() { return global().init_values.at(LocalMemberIndex{PropertyIdx(0)}).expression.borrow(); }
};

TEST(InlineProperties, ABindingOfAGlobalArrivesMappedAndCounted) {
  // Dear, read once: it moves into its reader, its reads now naming the global.
  {
    GlobalFixture f(1, sum({1, 2, 3, 4, 5}));
    count_property_use(f.unit);
    std::vector<std::size_t> counted;
    for (std::size_t i = 1; i < 6; ++i) counted.push_back(f.global().properties[i].use_count);
    inline_simple_expressions(f.unit);
    X mapped = X::NumberLiteral{0};
    for (std::size_t i = 1; i < 6; ++i) mapped = binary(std::move(mapped), X::PropertyReference{f.in_global(i)}, U'+');
    EXPECT_EQ(f.binding_of(0), mapped);
    EXPECT_EQ(f.global_binding(), X(X::CodeBlock{}));
    EXPECT_EQ(f.global().properties[0].use_count, 0u);
    for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(f.global().properties[i].use_count, counted[i - 1]) << i;
  }
  // Cheap, read twice: the first reader gets a mapped copy, counted once
  // more; the second, by then the only one, takes the binding itself.
  {
    GlobalFixture f(2, read(1));
    count_property_use(f.unit);
    const std::size_t counted = f.global().properties[1].use_count;
    inline_simple_expressions(f.unit);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(f.binding_of(i), X(X::PropertyReference{f.in_global(1)})) << i;
    EXPECT_EQ(f.global_binding(), X(X::CodeBlock{}));
    EXPECT_EQ(f.global().properties[0].use_count, 0u);
    EXPECT_EQ(f.global().properties[1].use_count, counted + 1);
  }
}

TEST(InlineProperties, AReadMeetsTheBindingAsItsOwnRewriteLeftIt) {
  // p3's binding costs too much for its many readers until its own rewrite
  // folds it to a read of p5: p0, rewritten before it, keeps its read; p6,
  // rewritten after it, gets the folded copy. p5, p7 and p8 have no analysis,
  // so their reads stay.
  Fixture f(9, 7);
  f.bind(0, read(3));
  auto test = binary(number(1), number(1), U'=');
  f.bind(3, X(X::Condition{std::move(test), read(5), binary(read(7), read(8), U'+')}));
  f.bind(6, read(3));
  f.run();
  EXPECT_EQ(f.binding_of(0), read(3));
  EXPECT_EQ(f.binding_of(1), read(5));
  EXPECT_EQ(f.binding_of(2), read(5));
}

TEST(InlineProperties, WhatMayChangeOrReadsItselfStays) {
  struct Case {
    const char* name;
    void (*prepare)(Fixture&, BindingExpression&);
  };
  const Case cases[] = {
      {"assigned by code", [](Fixture& f, BindingExpression&) { f.analyse(1).is_set = true; }},
      {"set from outside", [](Fixture& f, BindingExpression&) { f.analyse(1).is_set_in_derived = true; }},
      {"animated",
       [](Fixture&, BindingExpression& b) { b.animation = Animation{Animation::Static{number(1)}}; }},
      {"a state", [](Fixture&, BindingExpression& b) { b.kind = BindingKind::State; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(2, 1);
    f.bind(0, read(1));
    c.prepare(f, f.bind(1, number(7)));
    f.run();
    EXPECT_EQ(f.binding_of(0), read(1));
  }

  // A binding that reads its own property is not copied into itself.
  Fixture f(1, 1);
  f.bind(0, binary(read(0), number(1), U'+'));
  f.run();
  EXPECT_EQ(f.binding_of(0), binary(read(0), number(1), U'+'));
}

TEST(InlineProperties, AnUnboundPropertyNothingSetsBecomesItsDefault) {
  // p1 has an analysis with both flags clear and no binding; p2 has no
  // analysis at all.
  Fixture f(3, 1);
  f.bind(0, binary(read(1), read(2), U'+'));
  f.analyse(1);
  f.run();
  EXPECT_EQ(f.binding_of(0), binary(*X::default_value_for_type(int_type()), read(2), U'+'));
  EXPECT_EQ(f.sc().properties[1].use_count, 0u);
}

TEST(InlineProperties, AnUnboundPropertyLinkedTwoWayKeepsFollowingItsPartner) {
  // p1 is linked two-way to a global's property (and kept because a change
  // callback watches it): it has no binding, but its value is the global's.
  Fixture f(2, 1);
  auto& global = f.unit.globals.emplace_back();
  global.name = "Settings";
  global.properties.push_back({"value", int_type()});
  global.prop_analysis.emplace_back();
  f.bind(0, read(1));
  f.analyse(1);
  llr::TwoWayBindingEntry link;
  link.property = property(1).local();
  link.other = MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(0)});
  f.sc().two_way_bindings.push_back(std::move(link));
  f.sc().change_callbacks.emplace_back(property(1), X(X::CodeBlock{}));
  f.run();
  EXPECT_EQ(f.binding_of(0), read(1));

  // The global's side of the link is kept too.
  Fixture g(1, 1);
  auto& other = g.unit.globals.emplace_back();
  other.properties.push_back({"value", int_type()});
  other.prop_analysis.emplace_back();
  const auto global_value = MemberReference::global(GlobalIdx(0), LocalMemberIndex{PropertyIdx(0)});
  g.bind(0, X::PropertyReference{global_value});
  llr::TwoWayBindingEntry back;
  back.property = property(0).local();
  back.other = global_value;
  g.sc().two_way_bindings.push_back(std::move(back));
  g.run();
  EXPECT_EQ(g.binding_of(0), X(X::PropertyReference{global_value}));
}

TEST(InlineFunctions, AFunctionCalledOnceBecomesItsBodyWithItsArgumentsInLocals) {
  // p0 calls f0(7) and f1(8, 9); f2 reads its parameter twice.
  Fixture f(3, 3);
  f.add_function({int_type()}, binary(parameter(0), number(1), U'+'));
  f.add_function({int_type(), int_type()}, binary(parameter(1), parameter(0), U'-'));
  f.add_function({int_type()}, binary(parameter(0), parameter(0), U'*'));
  f.bind(0, binary(X::FunctionCall{function(0), {number(7)}}, X::FunctionCall{function(1), {number(8), number(9)}},
                   U'+'));
  f.bind(1, X::FunctionCall{function(2), {number(3)}});
  f.run();
  auto local = [](const char* name) { return X(X::ReadLocalVariable{name, int_type()}); };
  auto store = [](const char* name, X value) { return X(X::StoreLocalVariable{name, std::move(value)}); };
  std::vector<X> first;
  first.push_back(store("inlined_fn_arg_0_0", number(7)));
  first.push_back(binary(local("inlined_fn_arg_0_0"), number(1), U'+'));
  std::vector<X> second;
  second.push_back(store("inlined_fn_arg_1_0", number(8)));
  second.push_back(store("inlined_fn_arg_1_1", number(9)));
  second.push_back(binary(local("inlined_fn_arg_1_1"), local("inlined_fn_arg_1_0"), U'-'));
  EXPECT_EQ(f.binding_of(0), binary(X::CodeBlock{std::move(first)}, X::CodeBlock{std::move(second)}, U'+'));
  EXPECT_EQ(f.sc().functions[0].use_count, 0u);
  EXPECT_EQ(f.sc().functions[0].code.borrow(), X(X::CodeBlock{}));
  EXPECT_EQ(f.binding_of(1), X(X::FunctionCall{function(2), {number(3)}}));
  EXPECT_EQ(f.sc().functions[2].use_count, 1u);
}

TEST(InlineFunctions, AFunctionCalledTwiceStays) {
  Fixture f(2, 2);
  f.add_function({}, number(5));
  f.bind(0, X::FunctionCall{function(0), {}});
  f.bind(1, X::FunctionCall{function(0), {}});
  f.run();
  EXPECT_EQ(f.binding_of(0), X(X::FunctionCall{function(0), {}}));
  EXPECT_EQ(f.sc().functions[0].use_count, 2u);
}

TEST(FoldConstantExpression, ComparesLiteralsAndPicksLiteralBranches) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto as_int = [](X value) { return X(X::Cast{std::move(value), int_type()}); };
  auto as_float = [](X value) { return X(X::Cast{std::move(value), Type::simple(TypeKind::Float32)}); };
  auto truth = [](bool value) { return X(X::BoolLiteral{value}); };
  auto text = [](const char* value) { return X(X::StringLiteral{value}); };
  auto choose = [](X condition, X yes, X no) { return X(X::Condition{std::move(condition), std::move(yes), std::move(no)}); };
  struct Case {
    X input;
    X folded;
  };
  const Case cases[] = {
      {binary(number(3), number(4), U'<'), truth(true)},
      {binary(as_int(number(1)), number(1.0), U'='), truth(true)},
      {binary(as_int(number(2.9)), number(2), U'≤'), truth(true)},
      {binary(as_int(number(1e12)), number(2147483647), U'='), truth(true)},
      // Casts nest: one to integer anywhere truncates, one to float changes nothing.
      {binary(as_float(as_int(as_float(number(-2.9)))), number(-2), U'='), truth(true)},
      {binary(as_int(as_int(number(nan))), number(0), U'='), truth(true)},
      {binary(as_float(number(2.5)), number(2.5), U'='), truth(true)},
      {binary(as_int(read(0)), number(0), U'='), binary(as_int(read(0)), number(0), U'=')},
      {binary(number(nan), number(1), U'!'), binary(number(nan), number(1), U'!')},
      {binary(number(2), number(2), U'+'), binary(number(2), number(2), U'+')},
      {binary(truth(true), truth(false), U'!'), truth(true)},
      {binary(truth(true), truth(false), U'&'), binary(truth(true), truth(false), U'&')},
      {choose(truth(true), text("a"), text("b")), text("a")},
      {choose(truth(false), text("a"), text("b")), text("b")},
      // The branches differ in type: nothing is picked.
      {choose(truth(true), text("a"), number(1)), choose(truth(true), text("a"), number(1))},
  };
  CompilationUnit unit;
  unit.sub_components.emplace_back();
  auto context = EvaluationContext::for_sub_component(unit, SubComponentIdx(0), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(llr::debug_string(c.input));
    X node = c.input;
    fold_constant_expression(node, context);
    EXPECT_EQ(llr::debug_string(node), llr::debug_string(c.folded));
  }

  const auto& alignment = builtin_types().enumeration(BuiltinEnum::TextHorizontalAlignment);
  auto value = [&](std::size_t index) { return X(X::EnumerationValue{{index, alignment}}); };
  X same = binary(value(1), value(1), U'=');
  fold_constant_expression(same, context);
  EXPECT_EQ(same, truth(true));
  X different = binary(value(1), value(2), U'=');
  fold_constant_expression(different, context);
  EXPECT_EQ(different, truth(false));
}

TEST(ExpressionCost, FollowsTheCostModel) {
  struct Case {
    X expression;
    std::uint64_t cost;
  };
  const Case cases[] = {
      {number(1), 0},
      {X::StringLiteral{"a"}, 700},
      {read(0), 1000},
      {binary(read(0), number(1), U'+'), 1001},
      {X::Condition{read(0), X::StringLiteral{"a"}, number(1)}, 10 + 1000 + 700},
      // A condition met after part of the tree is summed.
      {binary(read(0), X::Condition{read(0), number(1), X::StringLiteral{"a"}}, U'+'), 1 + 1000 + 10 + 1000 + 700},
      {X::BuiltinFunctionCall{BuiltinFunctionKind::Abs, {read(0)}, std::nullopt}, 1010},
      {X::FunctionCall{function(0), {}}, kMaximumCost},
      {binary(X::FunctionCall{function(0), {}}, X::FunctionCall{function(0), {}}, U'+'), kMaximumCost},
      {X::Array{int_type(), {}, llr::ArrayOutput::Model}, kMaximumCost},
      {X::StructFieldAccess{read(0), "x"}, 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(llr::debug_string(c.expression));
    EXPECT_EQ(expression_cost(c.expression), c.cost);
  }
}

// A binding 100 000 levels deep, nested on the left and on the right, that
// reads a cheap property at every level: every read is replaced, its cost is
// taken and its literals folded without recursion per level.
class DeepInlining : public ::testing::TestWithParam<bool> {};

TEST_P(DeepInlining, RunsWithoutRecursionPerLevel) {
  constexpr std::size_t kDepth = 100000;
  const bool nest_left = GetParam();
  X chain = testing::deep_sum(kDepth, nest_left, read(1), [] { return read(1); });
  EXPECT_EQ(expression_cost(chain), 1000 * (kDepth + 1) + kDepth);
  Fixture f(2, 1);
  f.bind(0, std::move(chain));
  f.bind(1, number(3));
  f.run();
  std::size_t reads = 0;
  std::size_t literals = 0;
  f.binding_of(0).visit_recursive([&](const X& node) {
    reads += node.get_if<X::PropertyReference>() != nullptr;
    literals += node.get_if<X::NumberLiteral>() != nullptr;
  });
  EXPECT_EQ(reads, 0u);
  EXPECT_EQ(literals, kDepth + 1);
}

INSTANTIATE_TEST_SUITE_P(Nesting, DeepInlining, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Left" : "Right"; });

}  // namespace
}  // namespace i_tarno_compiler::llr
