/*
 * Evaluates builtin function calls through the interpreter and compares the values they give and
 * the messages they log. Each test body runs on a fresh thread with a test platform installed,
 * builds its expressions by hand and evaluates them with `Builtins::run`. `start` has to come
 * before `run`, since it creates the instance and hooks the log; a property a test needs is
 * declared on the builder before that. Messages gather in `logged` in the order they were logged,
 * so the tests read them by index.
 */
#include "interpreter/builtins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

using namespace tarno_interpreter::testing;
using K = i_tarno_compiler::BuiltinFunctionKind;
using i_tarno_compiler::TypeKind;
using i_tarno_core::model::VecModel;

// The call carries no source location; the test of `Debug` that needs one builds its call by hand.
X builtin_call(K kind, std::vector<X> arguments) {
  return X::BuiltinFunctionCall{kind, std::move(arguments), std::nullopt};
}

// The evaluation of builtins on a platform of the tests, whose log the test reads.
struct Builtins {
  // `start` makes the instance from what the builder holds at that moment, so properties are added
  // first.
  UnitBuilder builder;
  std::shared_ptr<SubComponentInstance> instance;
  std::vector<i_tarno_core::debug_log::LogMessage> logged;

  void start() {
    instance = builder.instantiate();
    // The handler is set on the current context, so the platform must already be installed. It
    // captures `this`: the object must stay where it is while messages can arrive, which is why
    // the tests get it by reference.
    i_tarno_core::context::current_context()->set_log_message_handler(
        [this](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message); });
  }
  // Each run has a context of its own, so a test that stores a local variable and reads it again
  // puts both in one block. A failed evaluation marks the test as failed but lets it go on with a
  // default value.
  Value run(const X& expression) {
    EvalContext context(instance, {});
    auto result = evaluate(expression, context);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Value();
  }
};

template <class F>
void on_builtins_platform(F test) {
  i_tarno_core::testing::on_fresh_thread([&] {
    // The assertion returns from this lambda only, so without a platform the test body is not run
    // at all.
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    Builtins b;
    test(b);
  });
}

X numbers(std::vector<double> values) {
  std::vector<X> elements;
  for (double v : values) elements.push_back(number(v));
  return X::Array{type_of(TypeKind::Int32), std::move(elements), llr::ArrayOutput::Model};
}

TEST(Builtins, ArrayLength) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    EXPECT_EQ(b.run(builtin_call(K::ArrayLength, {numbers({1, 2, 3})})), Value::number(3));
    // A number is taken as its own length: 3.7 is cut to 3 and -2 is raised to 0. A string has no
    // rows and gives 0.
    EXPECT_EQ(b.run(builtin_call(K::ArrayLength, {number(3.7)})), Value::number(3));
    EXPECT_EQ(b.run(builtin_call(K::ArrayLength, {number(-2)})), Value::number(0));
    EXPECT_EQ(b.run(builtin_call(K::ArrayLength, {text("x")})), Value::number(0));
  });
}

TEST(Builtins, ArrayModificationsReportTheirErrors) {
  on_builtins_platform([](Builtins& b) {
    const std::size_t rows = b.builder.property("rows", i_tarno_compiler::Type::array(type_of(TypeKind::Int32)));
    b.start();
    // A default model value refuses the push: the call still gives the void value, and the refusal
    // shows up only as the first message in the log.
    b.instance->property(rows).set(Value(ModelValue()));
    EXPECT_EQ(b.run(builtin_call(K::ArrayPush, {read(rows), number(1)})), Value());
    b.instance->property(rows).set(Value(VecModel<Value>::make(
        {Value::number(1), Value::number(2), Value::number(3), Value::number(4)})));
    // Row -1 and row 9 both lie outside the four rows, so these two calls log an error and change
    // nothing; both messages therefore speak of 4 rows. The push and the removal after them
    // succeed: 1, 2, 3, 4 becomes 1, 2, 3, 4, 5 and then 2, 3, 4, 5.
    b.run(builtin_call(K::ArrayRemove, {read(rows), number(-1)}));
    b.run(builtin_call(K::ArrayInsert, {read(rows), number(9), number(0)}));
    b.run(builtin_call(K::ArrayPush, {read(rows), number(5)}));
    b.run(builtin_call(K::ArrayRemove, {read(rows), number(0)}));
    ASSERT_EQ(b.logged.size(), 3u);
    EXPECT_EQ(b.logged[0].text,
              "array.push(): the model i_tarno_core::model::ModelRc<tarno_interpreter::api::Value> does not support "
              "this modification");
    EXPECT_EQ(b.logged[1].text, "array.remove(): the row index is out of bounds (the model has 4 rows)");
    EXPECT_EQ(b.logged[2].text, "array.insert(): the row index is out of bounds (the model has 4 rows)");
    const ModelValue model = *b.instance->property(rows).get().get_if<ModelValue>();
    EXPECT_EQ(model.row_count(), 4u);
    EXPECT_EQ(model.row_data(0), Value::number(2));
    EXPECT_EQ(model.row_data(3), Value::number(5));
  });
}

TEST(Builtins, ArrayPredicates) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    const X above_two = X::Closure{"row", binary(X::ReadLocalVariable{"row", type_of(TypeKind::Int32)}, U'>', number(2))};
    const X empty = X::Array{type_of(TypeKind::Int32), {}, llr::ArrayOutput::Model};
    struct Case {
      K kind;
      X array;
      Value result;
    };
    // On an empty array no row can satisfy or break the predicate, so "any" is false, "all" is
    // true and the index is -1. In 1, 2, 5, 6 the first row above two is the 5, at index 2 counted
    // from zero.
    const Case cases[] = {
        {K::ArrayAny, empty, Value::boolean(false)},
        {K::ArrayAll, empty, Value::boolean(true)},
        {K::ArrayFindIndex, empty, Value::number(-1)},
        {K::ArrayAny, numbers({1, 3}), Value::boolean(true)},
        {K::ArrayAll, numbers({3, 1}), Value::boolean(false)},
        {K::ArrayAll, numbers({3, 4}), Value::boolean(true)},
        {K::ArrayFindIndex, numbers({1, 2, 5, 6}), Value::number(2)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(debug_string(c.array));
      EXPECT_EQ(b.run(builtin_call(c.kind, {c.array, above_two})), c.result);
    }
    // The closure's parameter is a local variable only while it runs.
    EXPECT_EQ(
        b.run(block({X::StoreLocalVariable{"row", text("kept")}, builtin_call(K::ArrayAny, {numbers({1}), above_two}),
                     X::ReadLocalVariable{"row", type_of(TypeKind::String)}})),
        Value::string("kept"));
  });
}

TEST(Builtins, Translations) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    const X arguments = X::Array{type_of(TypeKind::String), {text("Ann")}, llr::ArrayOutput::Model};
    auto translate = [&](double count, const char* plural) {
      return b.run(
          builtin_call(K::Translate, {text("{} has one"), text(""), text(""), arguments, number(count), text(plural)}));
    };
    // A count of 1 takes the first text. A count of 0 takes the plural, where {n} becomes the
    // count and {} the argument.
    EXPECT_EQ(translate(1, "{} has {n}"), Value::string("Ann has one"));
    EXPECT_EQ(translate(0, "{} has {n}"), Value::string("Ann has 0"));
    EXPECT_EQ(translate(5, ""), Value::string("Ann has one"));
    // With a number where the argument array belongs, nothing fills the placeholder and the braces
    // stay in the text.
    EXPECT_EQ(b.run(builtin_call(K::Translate, {text("{} plain"), text(""), text(""), number(1), number(1), text("")})),
              Value::string("{} plain"));
  });
}

TEST(Builtins, MarkdownErrorsAreLoggedAfterTheirPrefix) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    // The unsupported tag does not fail the evaluation, which `run` would report; it is only
    // logged.
    b.run(builtin_call(K::ParseMarkdown, {text("<blink>x</blink>")}));
    ASSERT_FALSE(b.logged.empty());
    EXPECT_EQ(b.logged[0].text, "@markdown: HTML tag <blink> is not supported");
  });
}

TEST(Builtins, DebugGivesItsLocationCountedFromOne) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    auto file = std::make_shared<const i_tarno_compiler::SourceFileInner>(
        i_tarno_compiler::SourcePath::from_path("/doc/main.tarno"), std::string("a\nbc debug(\"x\")"));
    const X debug = X::BuiltinFunctionCall{K::Debug, {text("hello")}, i_tarno_compiler::SourceLocation{file, {5, 10}}};
    EXPECT_EQ(b.run(debug), Value());
    // Without a location the message is still logged, only with no file.
    b.run(builtin_call(K::Debug, {number(1)}));
    ASSERT_EQ(b.logged.size(), 2u);
    EXPECT_EQ(b.logged[0].text, "hello");
    EXPECT_EQ(b.logged[0].file, "/doc/main.tarno");
    EXPECT_EQ(b.logged[0].line, 2u);
    EXPECT_EQ(b.logged[0].column, 4u);
    EXPECT_EQ(b.logged[0].kind, 0);
    EXPECT_EQ(b.logged[1].text, "");
    EXPECT_EQ(b.logged[1].file, std::nullopt);
  });
}

TEST(Builtins, DatesAndTheGenericPath) {
  on_builtins_platform([](Builtins& b) {
    b.start();
    const Value parsed = b.run(builtin_call(K::ParseDate, {text("2024-02-29"), text("%Y-%m-%d")}));
    const ModelValue* date = parsed.get_if<ModelValue>();
    ASSERT_NE(date, nullptr);
    // A date is a model of three rows, the day first and the year last: 29 in row 0, 2024 in row
    // 2.
    ASSERT_EQ(date->row_count(), 3u);
    EXPECT_EQ(date->row_data(0), Value::number(29));
    EXPECT_EQ(date->row_data(2), Value::number(2024));
    // Text that does not match the format gives a model without rows, not an evaluation error.
    EXPECT_EQ(b.run(builtin_call(K::ParseDate, {text("nonsense"), text("%Y-%m-%d")})).get_if<ModelValue>()->row_count(),
              0u);
    // A half is not rounded to the even neighbour, which would be 2.
    EXPECT_EQ(b.run(builtin_call(K::Round, {number(2.5)})), Value::number(3));
    EXPECT_EQ(b.run(builtin_call(K::GetWindowScaleFactor, {})), Value::number(1));
  });
}

}  // namespace
}  // namespace tarno_interpreter::eval
