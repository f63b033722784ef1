/*
 * Hand-built expressions of the lowered forms are given to evaluate and the answers compared with
 * known values, with no source text compiled. A test declares its properties, callbacks and
 * functions on the builder of an Evaluator, calls start() to make the instance, then runs
 * expressions against it. Each run has a new context but the same instance, so a property written
 * by one run is read by the next. Tests that expect an internal error or need a parent call
 * evaluate themselves, since run() counts an error as a failure.
 */
#include "interpreter/eval.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

using namespace tarno_interpreter::testing;
using i_tarno_compiler::TypeKind;

// The instance is null until start(), so run() and direct access to properties must come after it.
struct Evaluator {
  UnitBuilder builder;
  std::shared_ptr<SubComponentInstance> instance;

  void start() { instance = builder.instantiate(); }
  // An error is answered with a void value, but is recorded as a failure first, so a test that
  // expects void cannot pass because of an error.
  Value run(const X& expression) {
    EvalContext context(instance, {});
    tl::expected<Value, InternalError> result = evaluate(expression, context);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Value();
  }
};

TEST(Eval, ValuesOfTheSimpleKinds) {
  Evaluator e;
  e.start();
  // The less plain ones: a block gives its last value and an empty block gives void; the cast to
  // an integer cuts 3.7 to 3, where rounding would give 4.
  const std::pair<X, Value> cases[] = {
      {text("a"), Value::string("a")},
      {number(1.5), Value::number(1.5)},
      {boolean(true), Value::boolean(true)},
      {binary(number(2), U'*', number(3)), Value::number(6)},
      {binary(text("a"), U'+', text("b")), Value::string("ab")},
      {X::UnaryOp{number(2), U'-'}, Value::number(-2)},
      {X::TranslationReference{number(0), 0, std::nullopt}, Value::string("")},
      {X::EmptyComponentFactory{}, Value(i_tarno_core::ComponentFactory())},
      {X::DashArray{{1, 2}}, Value(SharedVector<float>({1, 2}))},
      {X::MinMax{type_of(TypeKind::Float32), i_tarno_compiler::MinMaxOp::Max, number(1), number(4)}, Value::number(4)},
      {block({number(1), text("last")}), Value::string("last")},
      {block({}), Value()},
      {X::Cast{number(3.7), type_of(TypeKind::Int32)}, Value::number(3)},
  };
  for (const auto& [expression, value] : cases) {
    SCOPED_TRACE(debug_string(expression));
    EXPECT_EQ(e.run(expression), value);
  }
}

TEST(Eval, GradientStopsTakeOnlySolidColours) {
  namespace graphics = i_tarno_core::graphics;
  Evaluator e;
  e.start();
  // The number is read with alpha in the top byte: FF alpha, FF red, 00 green, 00 blue, which is
  // the Color{255, 0, 0, 255} expected below.
  const X red = X::Cast{number(0xFFFF0000), type_of(TypeKind::Color)};
  const X gradient = X::LinearGradient{number(90), {{red, number(0)}}};
  // Three stops go in and three come out. The solid red is kept; the gradient used as a colour
  // becomes the default colour with its position 1 kept; the last has text for both, so it gets
  // the default colour and position 0.
  const Value brush = e.run(X::LinearGradient{number(45), {{red, number(0)}, {gradient, number(1)}, {text("x"), text("y")}}});
  const auto* linear = brush.get_if<graphics::Brush>()->as_linear_gradient();
  // Has to stop the test here, since the pointer is followed next.
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(*linear, graphics::LinearGradientBrush::make(45, {{graphics::Color{255, 0, 0, 255}, 0},
                                                                {graphics::Color{}, 1},
                                                                {graphics::Color{}, 0}}));
}

TEST(Eval, PropertiesAndLocalVariables) {
  Evaluator e;
  const std::size_t a = e.builder.property("a", type_of(TypeKind::Float32));
  const std::size_t b = e.builder.property("b", type_of(TypeKind::Float32));
  e.start();
  e.instance->property(a).set(Value::number(5));
  EXPECT_EQ(e.run(binary(binary(read(a), U'*', number(2)), U'+', read(b))), Value::number(10));  // void b counts 0
  // An assignment answers void, not the value written; the property shows the write.
  EXPECT_EQ(e.run(assign(b, number(7))), Value());
  EXPECT_EQ(e.instance->property(b).get(), Value::number(7));
  // The store and the read are in one block and so in one context: 4 is stored, then 4 + 1 gives
  // 5.
  EXPECT_EQ(e.run(block({X::StoreLocalVariable{"x", number(4)},
                         binary(X::ReadLocalVariable{"x", type_of(TypeKind::Float32)}, U'+', number(1))})),
            Value::number(5));
  // A name never stored reads as void and is not an error.
  EXPECT_EQ(e.run(X::ReadLocalVariable{"missing", type_of(TypeKind::Float32)}), Value());
}

TEST(Eval, ConditionsAndShortCircuits) {
  Evaluator e;
  const std::size_t hit = e.builder.property("hit", type_of(TypeKind::Float32));
  e.start();
  // Writes 1 to "hit" and then gives true, so the property tells afterwards whether this operand
  // was evaluated, whatever the whole expression gave.
  auto touches = [&] { return block({assign(hit, number(1)), boolean(true)}); };
  struct Case {
    X expression;
    Value result;
    bool evaluates_the_side;
  };
  // For the operators the left side decides: false & and true | answer at once and leave "hit" at
  // 0, while true & has to evaluate the right side and sets it to 1.
  const Case cases[] = {
      {X::Condition{boolean(true), text("yes"), text("no")}, Value::string("yes"), false},
      {X::Condition{boolean(false), text("yes"), touches()}, Value::boolean(true), true},
      // A condition that is no bool takes neither branch.
      {X::Condition{number(1), touches(), touches()}, Value(), false},
      {binary(boolean(false), U'&', touches()), Value::boolean(false), false},
      {binary(boolean(true), U'|', touches()), Value::boolean(true), false},
      {binary(boolean(true), U'&', touches()), Value::boolean(true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_string(c.expression));
    // Set back before each case, or the 1 left by the second case would make the third look as if
    // it had evaluated a branch.
    e.instance->property(hit).set(Value::number(0));
    EXPECT_EQ(e.run(c.expression), c.result);
    EXPECT_EQ(e.instance->property(hit).get(), Value::number(c.evaluates_the_side ? 1 : 0));
  }
}

// Only label declares a default; x has none and so falls back to the default of its type, 0.
std::shared_ptr<i_tarno_compiler::Struct> point_type() {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->fields = {{"x", type_of(TypeKind::Float32)}, {"label", type_of(TypeKind::String)}};
  record->field_defaults["label"] =
      i_tarno_compiler::ConstantExpression{i_tarno_compiler::ConstantExpression::StringLiteral{"none"}};
  return record;
}

TEST(Eval, StructsAndTheirFields) {
  Evaluator e;
  const auto record = point_type();
  const std::size_t point = e.builder.property("point", i_tarno_compiler::Type::structure(record));
  e.start();
  // Names label before x, the reverse of the declaration, which makes no difference to the struct
  // it gives.
  const X literal = X::Struct{record, {{"label", text("p")}, {"x", number(2)}}};
  EXPECT_EQ(e.run(literal), Value(Struct{{"x", Value::number(2)}, {"label", Value::string("p")}}));
  EXPECT_EQ(e.run(X::StructFieldAccess{literal, "x"}), Value::number(2));
  // A field read as void takes the field's declared default.
  e.instance->property(point).set(Value(Struct{{"x", Value::number(1)}, {"label", Value()}}));
  EXPECT_EQ(e.run(X::StructFieldAccess{read(point), "label"}), Value::string("none"));
  // A number where a struct is declared: reading x gives 0, the default of the field's type,
  // instead of an error.
  e.instance->property(point).set(Value::number(3));
  EXPECT_EQ(e.run(X::StructFieldAccess{read(point), "x"}), Value::number(0));
  EXPECT_EQ(default_value_for_type(i_tarno_compiler::Type::structure(record)),
            Value(Struct{{"x", Value::number(0)}, {"label", Value::string("none")}}));
}

// Builds the array as a model, the form that a property can hold and that can be written row by
// row.
X int_array(std::vector<double> values) {
  std::vector<X> elements;
  for (double v : values) elements.push_back(number(v));
  return X::Array{type_of(TypeKind::Int32), std::move(elements), llr::ArrayOutput::Model};
}

TEST(Eval, ArraysIndexedAndWritten) {
  Evaluator e;
  const std::size_t rows = e.builder.property("rows", i_tarno_compiler::Type::array(type_of(TypeKind::Int32)));
  e.start();
  EXPECT_EQ(e.run(X::ArrayIndex{int_array({4, 5}), number(1)}), Value::number(5));
  // A negative index is a row past the end: the element type's default.
  EXPECT_EQ(e.run(X::ArrayIndex{int_array({4, 5}), number(-1)}), Value::number(0));
  // The property is still void here, so there is no model to index and the answer is void. Once it
  // holds an empty model, row 0 is merely past the end and reads as the integer default 0.
  EXPECT_EQ(e.run(X::ArrayIndex{read(rows), number(0)}), Value());
  e.instance->property(rows).set(Value(ModelValue()));
  EXPECT_EQ(e.run(X::ArrayIndex{read(rows), number(0)}), Value::number(0));
  EXPECT_EQ(e.run(X::ArrayIndex{text("no array"), number(0)}), Value());

  e.run(assign(rows, int_array({1, 2, 3})));
  // The writes add up, each starting from the rows the last one left. From {1, 2, 3}, index 2.9 is
  // cut to row 2 and gives {1, 2, 9}; 3 and -1 are outside and change nothing; 0 gives {9, 2, 9}.
  const struct {
    double index;
    std::vector<double> after;
  } writes[] = {{2.9, {1, 2, 9}}, {3, {1, 2, 9}}, {-1, {1, 2, 9}}, {0, {9, 2, 9}}};
  for (const auto& write : writes) {
    e.run(X::ArrayIndexAssignment{read(rows), number(write.index), number(9)});
    // Read back through the property, since the assignment changes the rows of the model held
    // there.
    const ModelValue model = *e.instance->property(rows).get().get_if<ModelValue>();
    std::vector<double> now;
    for (std::size_t row = 0; row < model.row_count(); ++row) now.push_back(*model.row_data(row)->get_if<double>());
    EXPECT_EQ(now, write.after) << write.index;
  }
}

TEST(Eval, CallbacksAndFunctions) {
  Evaluator e;
  const i_tarno_compiler::Type int32 = type_of(TypeKind::Int32);
  // Never given a handler: calling it answers the default of its return type, here 0.
  const std::size_t without_handler = e.builder.callback("count", int32, {});
  const std::size_t doubled = e.builder.callback("doubled", int32, {int32});
  // The body refers to its arguments by position, so the call with 1 and 2 gives 3.
  const std::size_t add = e.builder.function("add", int32, {int32, int32},
                                             binary(X::FunctionParameterReference{0}, U'+',
                                                    X::FunctionParameterReference{1}));
  e.start();
  EXPECT_EQ(e.run(X::CallBackCall{local_callback(without_handler), {}}), Value::number(0));
  // Handlers belong to the instance, so this can only be set after start().
  e.instance->callback(doubled).set_handler(
      [](std::span<const Value> arguments) { return Value::number(2 * arguments[0].number_or(0)); });
  EXPECT_EQ(e.run(X::CallBackCall{local_callback(doubled), {number(21)}}), Value::number(42));
  EXPECT_EQ(e.run(X::FunctionCall{local_function(add), {number(1), number(2)}}), Value::number(3));
}

TEST(Eval, BrokenProgramsAreInternalErrors) {
  Evaluator e;
  e.start();
  // One context for all the cases, so that the last check shows an error leaves it usable. It has
  // no arguments and the instance has no properties, which puts every index used here out of
  // range.
  EvalContext context(e.instance, {});
  const std::pair<X, std::string> cases[] = {
      {X::FunctionParameterReference{3}, "internal error: function argument index out of range"},
      {X::Closure{"x", number(1)},
       "internal error: entered unreachable code: closures are dispatched by their consuming builtin and should not "
       "go through eval_expression"},
      {read(9), "internal error: property index out of range"},
  };
  for (const auto& [expression, message] : cases) {
    auto result = evaluate(expression, context);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, message);
  }
  // The evaluator is usable again afterwards.
  EXPECT_EQ(evaluate(number(1), context), Value::number(1));
}

TEST(Eval, ParentGoneReadsTheDeclaredDefault) {
  UnitBuilder builder;
  builder.property("label", type_of(TypeKind::String));
  auto parent = builder.instantiate();
  auto child = builder.instantiate();
  // Both instances come from the same declarations, so each has a "label" of its own; only the
  // parent's is set. Text read one level up can therefore not have come from the child.
  child->parent = parent;
  parent->property(0).set(Value::string("from parent"));
  EvalContext context(child, {});
  EXPECT_EQ(evaluate(read(0, 1), context), Value::string("from parent"));
  // Drops the test's own reference. The child's link must not keep the parent alive, or the next
  // read would still find the text.
  parent.reset();
  // The parent's sub-component is found through the declarations: none uses "Test" as a
  // repeated tree here, so the type is unknown and the read is void.
  EXPECT_EQ(evaluate(read(0, 1), context), Value());
}

TEST(Eval, UnsupportedOperandsGiveTheDefaultOfTheType) {
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    Evaluator e;
    e.start();
    // The result follows the kind the operation would give: an empty string for arithmetic on
    // text, false for a comparison, even when the operands do not fit together.
    EXPECT_EQ(e.run(binary(text("a"), U'-', text("b"))), Value::string(""));
    EXPECT_EQ(e.run(binary(number(1), U'<', text("b"))), Value::boolean(false));
    EXPECT_EQ(e.run(X::UnaryOp{text("a"), U'-'}), Value::string(""));
  });
}

TEST(Eval, LongChainsOfOperators) {
  Evaluator e;
  e.start();
  X chain = number(0);
  // Each round makes the whole chain so far the left operand, so the tree is 30,000 levels deep on
  // that side; an evaluator that called itself once per operator could run out of stack. Moving
  // the chain avoids copying the tree on each round.
  for (int i = 0; i < 30'000; ++i) chain = binary(std::move(chain), U'+', number(1));
  EXPECT_EQ(e.run(chain), Value::number(30'000));
}

}  // namespace
}  // namespace tarno_interpreter::eval
