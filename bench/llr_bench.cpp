// The low-level program: use counting over a binding chain written backwards
// (the case a sweep to a fixed point makes quadratic), and property lookups,
// which must not allocate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "allocation_counter.h"
#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/optim_passes/count_property_use.h"

namespace {

using namespace i_tarno_compiler::llr;
using item_tree::CompilationUnit;
using item_tree::LocalMemberIndex;
using item_tree::MemberReference;
using item_tree::PropertyIdx;
using Clock = std::chrono::steady_clock;
using X = expression::Expression;

MemberReference property(std::size_t index) { return MemberReference::local(LocalMemberIndex{PropertyIdx(index)}); }

// p0 is public and reads p1, which reads p2, ...; the bindings are listed
// last link first.
CompilationUnit reversed_chain(std::size_t length) {
  CompilationUnit unit;
  auto& sc = unit.sub_components.emplace_back();
  for (std::size_t i = 0; i < length; ++i) {
    sc.properties.push_back({"p" + std::to_string(i), i_tarno_compiler::langtype::Type::simple(
                                                           i_tarno_compiler::langtype::TypeKind::Int32)});
  }
  for (std::size_t i = length - 1; i-- > 0;) {
    sc.prop_analysis[property(i)].property_init = sc.property_init.size();
    item_tree::BindingExpression binding;
    binding.expression = X(X::PropertyReference{property(i + 1)});
    sc.property_init.emplace_back(property(i), std::move(binding));
  }
  auto& component = unit.public_components.emplace_back();
  component.public_properties["p0"] = {"p0", sc.properties[0].ty, property(0), {}};
  return unit;
}

void BM_CountPropertyUseReversedChain(benchmark::State& state) {
  const CompilationUnit pristine = reversed_chain(10000);
  for (auto _ : state) {
    CompilationUnit unit = pristine;
    auto start = Clock::now();
    optim_passes::count_property_use(unit);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_CountPropertyUseReversedChain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PropertyInfoLookup(benchmark::State& state) {
  const CompilationUnit unit = reversed_chain(1000);
  auto context = expression::EvaluationContext::for_sub_component(unit, item_tree::SubComponentIdx(0), nullptr);
  const MemberReference reference = property(500);
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(context.property_info(reference));
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PropertyInfoLookup);

}  // namespace
