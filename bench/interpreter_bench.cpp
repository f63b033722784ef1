// The evaluator of the interpreter on bindings of the shapes a preview runs most: a small
// arithmetic binding reading two properties, a string concatenation and a struct field
// read, each evaluated in a fresh context as a binding is.
#include <benchmark/benchmark.h>

#include <memory>

#include "interpreter/eval.h"
#include "interpreter/tests/lowered_units.h"

namespace {

using namespace tarno_interpreter;
using namespace tarno_interpreter::testing;
using langtype::TypeKind;

void evaluate_repeatedly(benchmark::State& state, const std::shared_ptr<SubComponentInstance>& instance,
                         const X& expression) {
  for (auto _ : state) {
    eval::EvalContext context(instance, {});
    benchmark::DoNotOptimize(eval::eval_expression(expression, context));
  }
}

// `a * 2 + b`, property reads included.
void BM_ArithmeticBinding(benchmark::State& state) {
  UnitBuilder builder;
  const std::size_t a = builder.property("a", type_of(TypeKind::Float32));
  const std::size_t b = builder.property("b", type_of(TypeKind::Float32));
  auto instance = builder.instantiate();
  instance->property(a).set(Value::number(3));
  instance->property(b).set(Value::number(4));
  evaluate_repeatedly(state, instance, binary(binary(read(a), U'*', number(2)), U'+', read(b)));
}
BENCHMARK(BM_ArithmeticBinding);

// `name + " items"`.
void BM_StringConcatenation(benchmark::State& state) {
  UnitBuilder builder;
  const std::size_t name = builder.property("name", type_of(TypeKind::String));
  auto instance = builder.instantiate();
  instance->property(name).set(Value::string("twelve"));
  evaluate_repeatedly(state, instance, binary(read(name), U'+', text(" items")));
}
BENCHMARK(BM_StringConcatenation);

// `point.x` of a struct property.
void BM_StructFieldAccess(benchmark::State& state) {
  UnitBuilder builder;
  auto record = std::make_shared<langtype::Struct>();
  record->fields = {{"x", type_of(TypeKind::Float32)}, {"y", type_of(TypeKind::Float32)}};
  const std::size_t point = builder.property("point", langtype::Type::structure(record));
  auto instance = builder.instantiate();
  instance->property(point).set(Value(Struct{{"x", Value::number(1)}, {"y", Value::number(2)}}));
  evaluate_repeatedly(state, instance, X::StructFieldAccess{read(point), "x"});
}
BENCHMARK(BM_StructFieldAccess);

// Copying a value that holds a model of 10,000 rows.
void BM_CopyLargeModelValue(benchmark::State& state) {
  std::vector<Value> rows(10'000, Value::number(1));
  const Value model(eval::model_from_vec(std::move(rows)));
  for (auto _ : state) {
    Value copy = model;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyLargeModelValue);

}  // namespace
