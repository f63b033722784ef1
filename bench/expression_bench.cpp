// Walks over expression trees: how long visiting and rewriting every node of a
// deep tree takes, and that the walks allocate nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "compiler/expression_tree/expression_tree.h"

using i_tarno_compiler::Unit;
using i_tarno_compiler::expression_tree::Expression;

// Every allocation of the program is counted, so that a benchmark can report how many its
// loop made.
static std::atomic<std::size_t> allocation_count{0};

void* operator new(std::size_t size) {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocation_count.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] static void release_memory(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { release_memory(memory); }
void operator delete(void* memory, std::size_t) noexcept { release_memory(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release_memory(memory); }

static void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocations"] = benchmark::Counter(
      static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}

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
