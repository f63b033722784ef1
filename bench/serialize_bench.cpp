// Writing the binary form a device reads: the throughput over a unit of many
// ordinary bindings, and the time for the pipeline's long shapes, a chain of
// 30 000 additions and a ladder of 10 000 conditions.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/llr/serialize.h"
#include "compiler/llr/tests/hand_built_unit.h"

namespace {

using namespace i_tarno_compiler::llr;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using X = i_tarno_compiler::llr::Expression;

using testing::property;
using testing::read;

// What a binding of a form typically holds: a condition over a comparison,
// a call, text and arithmetic on other properties.
X ordinary_binding(std::size_t i) {
  X text = X::BinaryExpression{X::StringLiteral{"label " + std::to_string(i)}, X::Cast{read(i + 1), Type::simple(TypeKind::String)}, U'+'};
  X size = X::BinaryExpression{X::BinaryExpression{read(i + 2), X::NumberLiteral{2.5}, U'*'}, X::NumberLiteral{4}, U'+'};
  X call = X::BuiltinFunctionCall{i_tarno_compiler::BuiltinFunctionKind::Round, {std::move(size)}, std::nullopt};
  return X::Condition{X::BinaryExpression{read(i + 3), X::NumberLiteral{0}, U'>'}, std::move(text),
                      X::Cast{std::move(call), Type::simple(TypeKind::String)}};
}

CompilationUnit many_bindings(std::size_t count) {
  CompilationUnit unit;
  auto& sc = unit.sub_components.emplace_back();
  sc.name = "Form";
  for (std::size_t i = 0; i < count + 4; ++i) sc.properties.push_back({"p" + std::to_string(i), Type::simple(TypeKind::String), 1});
  for (std::size_t i = 0; i < count; ++i) {
    i_tarno_compiler::llr::BindingExpression binding;
    binding.expression = ordinary_binding(i);
    sc.property_init.emplace_back(property(i), std::move(binding));
  }
  return unit;
}

CompilationUnit one_binding(X expression) {
  CompilationUnit unit;
  auto& sc = unit.sub_components.emplace_back();
  sc.properties.push_back({"r", Type::simple(TypeKind::Float32), 1});
  sc.properties.push_back({"f", Type::simple(TypeKind::Float32), 1});
  i_tarno_compiler::llr::BindingExpression binding;
  binding.expression = std::move(expression);
  sc.property_init.emplace_back(property(0), std::move(binding));
  return unit;
}

X sum_chain(std::size_t terms) {
  X chain = read(1);
  for (std::size_t i = 0; i < terms; ++i) chain = X::BinaryExpression{std::move(chain), read(1), U'+'};
  return chain;
}

X ladder(std::size_t rungs) {
  X chain = X::NumberLiteral{-1};
  for (std::size_t i = rungs; i-- > 0;) {
    X test = X::BinaryExpression{read(1), X::NumberLiteral{static_cast<double>(i)}, U'='};
    chain = X::Condition{std::move(test), X::NumberLiteral{static_cast<double>(i)}, std::move(chain)};
  }
  return chain;
}

void write_unit(benchmark::State& state, const CompilationUnit& unit) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = i_tarno_compiler::llr::message_body(unit);
    bytes += body->size();
    benchmark::DoNotOptimize(body->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// 300 bindings keep the expressions in the cache, 10 000 do not: the larger
// unit measures the reads of the expression nodes more than the writing.
void BM_WriteManyBindings(benchmark::State& state) {
  write_unit(state, many_bindings(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WriteManyBindings)->Arg(300)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WriteChainOf30000Terms(benchmark::State& state) { write_unit(state, one_binding(sum_chain(30000))); }
BENCHMARK(BM_WriteChainOf30000Terms)->Unit(benchmark::kMillisecond);

void BM_WriteLadderOf10000Conditions(benchmark::State& state) { write_unit(state, one_binding(ladder(10000))); }
BENCHMARK(BM_WriteLadderOf10000Conditions)->Unit(benchmark::kMillisecond);

}  // namespace
