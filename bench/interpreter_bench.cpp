// The evaluator of the interpreter on bindings of the shapes a preview runs most: a small
// arithmetic binding reading two properties, a string concatenation and a struct field
// read, each evaluated in a fresh context as a binding is.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/layout/box_layout.h"
#include "interpreter/eval.h"
#include "interpreter/operators.h"
#include "interpreter/tests/lowered_units.h"

namespace {

using namespace tarno_interpreter;
using namespace tarno_interpreter::testing;
using i_tarno_compiler::TypeKind;

// The expression and the instance are made by the caller, so the time covers creating the context,
// evaluating and destroying both the context and the result. Nothing writes to the properties
// between iterations, so each one computes the same value.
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
  // The returned index is used twice: to set the value on the instance and to build the expression
  // that reads it.
  const std::size_t a = builder.property("a", type_of(TypeKind::Float32));
  const std::size_t b = builder.property("b", type_of(TypeKind::Float32));
  auto instance = builder.instantiate();
  instance->property(a).set(Value::number(3));
  instance->property(b).set(Value::number(4));
  // The product is the left operand of the sum, so the tree gives 3 * 2 + 4 = 10. Two property
  // reads, two constants and two operators are evaluated per iteration.
  evaluate_repeatedly(state, instance, binary(binary(read(a), U'*', number(2)), U'+', read(b)));
}
BENCHMARK(BM_ArithmeticBinding);

// `name + " items"`.
void BM_StringConcatenation(benchmark::State& state) {
  UnitBuilder builder;
  const std::size_t name = builder.property("name", type_of(TypeKind::String));
  auto instance = builder.instantiate();
  instance->property(name).set(Value::string("twelve"));
  // Yields "twelve items"; the right operand is a constant, so one property is read.
  evaluate_repeatedly(state, instance, binary(read(name), U'+', text(" items")));
}
BENCHMARK(BM_StringConcatenation);

// `point.x` of a struct property.
void BM_StructFieldAccess(benchmark::State& state) {
  UnitBuilder builder;
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  // Describes the type alone. The value set below must use the same field names, as the expression
  // asks for "x" by name.
  record->fields = {{"x", type_of(TypeKind::Float32)}, {"y", type_of(TypeKind::Float32)}};
  const std::size_t point = builder.property("point", i_tarno_compiler::Type::structure(record));
  auto instance = builder.instantiate();
  instance->property(point).set(Value(Struct{{"x", Value::number(1)}, {"y", Value::number(2)}}));
  // The base of the access is a read of the whole struct property, from which the field with the
  // value 1 is then taken.
  evaluate_repeatedly(state, instance, X::StructFieldAccess{read(point), "x"});
}
BENCHMARK(BM_StructFieldAccess);

// The layout information and the solving of a box layout of 1,000 cells, through the
// evaluator from a cells model (as a layout binding reads it) and by the solver alone.
constexpr int kLayoutCells = 1000;

// The third number cycles through 0 to 6 and the fifth through 10 to 22, so the cells differ and
// the pattern repeats after 7 x 13 = 91 of them. Cell 20 gets 6 and 17. The third stays below the
// fifth, and both below the first.
i_tarno_core::layout::LayoutInfo bench_cell(int i) {
  return {200, 100, static_cast<float>(i % 7), 0, static_cast<float>(10 + i % 13), 1};
}

void BM_BoxLayoutThroughTheEvaluator(benchmark::State& state) {
  UnitBuilder builder;
  const std::size_t cells = builder.property("cells", type_of(TypeKind::Void));
  auto instance = builder.instantiate();
  std::vector<Value> rows;
  // Each row wraps its layout information in a struct under "constraint", the dynamic counterpart
  // of the LayoutItemInfo that the solver's own benchmark fills directly.
  for (int i = 0; i < kLayoutCells; ++i) rows.push_back(Value(Struct{{"constraint", eval::layout_info_to_value(bench_cell(i))}}));
  instance->property(cells).set(Value(eval::model_from_vec(std::move(rows))));
  auto padding = [] {
    return X::Struct{std::make_shared<i_tarno_compiler::Struct>(), {{"begin", number(2)}, {"end", number(3)}}};
  };
  // The value is given as index 0 into the list of names, so another name put before "stretch"
  // would change what it selects.
  auto stretch = [] {
    auto record = std::make_shared<i_tarno_compiler::Enumeration>();
    record->name = "LayoutAlignment";
    record->values = {"stretch"};
    return X::EnumerationValue{i_tarno_compiler::EnumerationValue{0, record}};
  };
  // The arguments are the cells, the spacing, the padding and the alignment, in the order of the
  // direct call to box_layout_info below.
  const X info = X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void), "box_layout_info",
                                             {read(cells), number(4), padding(), stretch()}};
  // The fifth numbers of the 1,000 cells add up to 15,994. With 999 gaps of 4 and the padding of 2
  // + 3 that makes 19,995, just under the size of 20,000.
  const X solve = X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void),
                                              "solve_box_layout",
                                              {X::Struct{std::make_shared<i_tarno_compiler::Struct>(),
                                                         {{"alignment", stretch()},
                                                          {"cells", read(cells)},
                                                          {"padding", padding()},
                                                          {"size", number(20000)},
                                                          {"spacing", number(4)}}},
                                               X::Array{type_of(TypeKind::Int32), {}, llr::ArrayOutput::Slice}}};
  // Both expressions share one context per iteration, so this loop is written out instead of using
  // evaluate_repeatedly, which evaluates a single one.
  for (auto _ : state) {
    eval::EvalContext context(instance, {});
    benchmark::DoNotOptimize(eval::eval_expression(info, context));
    benchmark::DoNotOptimize(eval::eval_expression(solve, context));
  }
}
BENCHMARK(BM_BoxLayoutThroughTheEvaluator);

// Spacing, padding, alignment, size and cells repeat those of the benchmark above by hand. They
// must change together, or the difference between the two times no longer shows the evaluator's
// share.
void BM_BoxLayoutSolverAlone(benchmark::State& state) {
  namespace layout = i_tarno_core::layout;
  std::vector<layout::LayoutItemInfo> cells;
  for (int i = 0; i < kLayoutCells; ++i) cells.push_back({bench_cell(i)});
  for (auto _ : state) {
    benchmark::DoNotOptimize(layout::box_layout_info(cells, 4, {2, 3}, layout::LayoutAlignment::stretch));
    layout::BoxLayoutData data{20000, 4, {2, 3}, layout::LayoutAlignment::stretch, cells};
    benchmark::DoNotOptimize(layout::solve_box_layout(data, {}));
  }
}
BENCHMARK(BM_BoxLayoutSolverAlone);

// Copying a value that holds a model of 10,000 rows.
void BM_CopyLargeModelValue(benchmark::State& state) {
  std::vector<Value> rows(10'000, Value::number(1));
  // The rows are moved into the model before the loop, so building the 10,000 values is not timed.
  const Value model(eval::model_from_vec(std::move(rows)));
  for (auto _ : state) {
    // The copy dies at the end of the iteration, so its release is timed too. Were the rows
    // duplicated, the time would grow with their number.
    Value copy = model;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyLargeModelValue);

}  // namespace
