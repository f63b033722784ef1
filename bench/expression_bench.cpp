// Walks over expression trees and their typing: how long visiting, rewriting
// and typing every node of a deep tree takes, and what each allocates.
#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/object_tree/component.h"

using i_tarno_compiler::Expression;
using i_tarno_compiler::Unit;

// A right-leaning sum of about `nodes` nodes, as long chains of additions come out
// of the passes: depth about two fifths of the node count.
static Expression deep_tree(std::size_t nodes) {
  Expression tree = Expression::NumberLiteral{0, Unit::None};
  std::size_t made = 1;
  for (std::size_t level = 0; made + 3 <= nodes; ++level) {
    Expression lhs = Expression::NumberLiteral{static_cast<double>(level), Unit::Px};
    made += 2;
    if (level % 2 == 0) {
      lhs = Expression::UnaryOp{std::move(lhs), U'-'};
      ++made;
    }
    tree = Expression::BinaryExpression{std::move(lhs), std::move(tree), U'+', std::nullopt};
  }
  return tree;
}

static void VisitRecursiveDeepTree(benchmark::State& state) {
  const Expression tree = deep_tree(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = allocation_count.load();
  std::size_t visited = 0;
  for (auto _ : state) {
    visited = 0;
    visit_recursive(tree, [&](const Expression&) { ++visited; });
    benchmark::DoNotOptimize(visited);
  }
  report_allocations(state, before);
  state.counters["nodes"] = static_cast<double>(visited);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * visited));
}
BENCHMARK(VisitRecursiveDeepTree)->Arg(10000);

// Every literal is replaced by a new literal node in place.
static void RewriteRecursiveDeepTree(benchmark::State& state) {
  Expression tree = deep_tree(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = allocation_count.load();
  std::size_t visited = 0;
  for (auto _ : state) {
    visited = 0;
    visit_recursive_mut(tree, [&](Expression& e) {
      ++visited;
      if (auto* n = e.as<Expression::NumberLiteral>()) e = Expression::NumberLiteral{n->value + 1, n->unit};
    });
    benchmark::ClobberMemory();
  }
  report_allocations(state, before);
  state.counters["nodes"] = static_cast<double>(visited);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * visited));
}
BENCHMARK(RewriteRecursiveDeepTree)->Arg(10000);

static std::size_t count_nodes(const Expression& root) {
  std::size_t nodes = 0;
  visit_recursive(root, [&](const Expression&) { ++nodes; });
  return nodes;
}

static Expression binary(Expression lhs, char32_t op, Expression rhs) {
  return Expression::BinaryExpression{std::move(lhs), std::move(rhs), op, std::nullopt};
}

// A length-typed chain of about `nodes` nodes mixing what bindings hold: sums,
// products with plain numbers, conditions, struct field reads, property
// references and a detour through a unit product (length per duration, times
// a duration). Each level builds on the one below, so typing the root types
// every level once; the depth is about a third of the node count.
struct TypingFixture {
  i_tarno_compiler::ElementRc element;
  Expression tree = Expression::Invalid{};

  explicit TypingFixture(std::size_t nodes) {
    using i_tarno_compiler::Type;
    using i_tarno_compiler::TypeKind;
    i_tarno_compiler::Element item;
    i_tarno_compiler::PropertyDeclaration width;
    width.property_type = Type::simple(TypeKind::LogicalLength);
    item.property_declarations.emplace("preferred-inner-width", width);
    element = i_tarno_compiler::Element::make_rc(std::move(item));
    auto point = std::make_shared<i_tarno_compiler::Struct>();
    point->fields.emplace("x", Type::simple(TypeKind::LogicalLength));
    point->fields.emplace("y", Type::simple(TypeKind::LogicalLength));
    const Type point_type = Type::structure(point);
    const auto reference = i_tarno_compiler::NamedReference::make(element, "preferred-inner-width");
    auto px = [](double value) { return Expression(Expression::NumberLiteral{value, Unit::Px}); };

    Expression e = px(1);
    std::size_t made = 1;
    for (std::size_t step = 0; made < nodes; ++step) {
      switch (step % 5) {
        case 0:
          e = binary(std::move(e), U'+', binary(px(2), U'*', Expression::NumberLiteral{3, Unit::None}));
          made += 4;
          break;
        case 1:
          e = Expression::Condition{Expression::BoolLiteral{true}, std::move(e), px(0), std::nullopt};
          made += 3;
          break;
        case 2:
          e = binary(std::move(e), U'-',
                     Expression::StructFieldAccess{Expression::ReadLocalVariable{"p", point_type}, "x"});
          made += 3;
          break;
        case 3:
          e = binary(std::move(e), U'+', Expression::PropertyReference{reference});
          made += 2;
          break;
        case 4:
          e = binary(binary(std::move(e), U'/', Expression::NumberLiteral{1, Unit::Ms}), U'*',
                     Expression::UnaryOp{Expression::NumberLiteral{1, Unit::Ms}, U'-'});
          made += 5;
          break;
      }
    }
    tree = std::move(e);
  }
};

static void TypeDeepTree(benchmark::State& state) {
  TypingFixture fixture(static_cast<std::size_t>(state.range(0)));
  const std::size_t nodes = count_nodes(fixture.tree);
  if (!fixture.tree.ty().is(i_tarno_compiler::TypeKind::LogicalLength)) {
    state.SkipWithError("the generated tree is not a length");
    return;
  }
  const std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(fixture.tree.ty());
  // The only allocations are the unit lists of the length-per-duration levels.
  report_allocations(state, before);
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}
BENCHMARK(TypeDeepTree)->Arg(10000);

// The constancy of the deep sum: every operand is a literal, so the whole tree
// is examined, the right-leaning spine in a loop.
static void IsConstantDeepTree(benchmark::State& state) {
  const Expression tree = deep_tree(static_cast<std::size_t>(state.range(0)));
  const std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(i_tarno_compiler::is_constant(tree));
  report_allocations(state, before);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(IsConstantDeepTree)->Arg(10000);
