// Random expressions of the lowered forms, over properties holding random values of
// any kind: evaluation always answers, with a value or an internal error, and never
// stops the process.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/testing/test_platform.h"
#include "interpreter/eval.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

using namespace tarno_interpreter::testing;
using K = i_tarno_compiler::BuiltinFunctionKind;
using i_tarno_compiler::TypeKind;

// Number of plainly typed properties, p0 to p5. The index equal to this count is the struct
// property "point", which the test adds after them.
constexpr std::size_t kProperties = 6;

// Draws values and expressions from one seeded engine. All choices go through pick, so one more
// draw anywhere, or one more entry in a table, changes everything generated after it for the same
// seed.
class Generator {
 public:
  // The record type is shared by the "point" property and the struct expressions. The values drawn
  // for it have the same two fields, but each field may hold any kind.
  explicit Generator(unsigned seed) : random_(seed) {
    record_ = std::make_shared<i_tarno_compiler::Struct>();
    record_->fields = {{"x", type_of(TypeKind::Float32)}, {"name", type_of(TypeKind::String)}};
  }

  const std::shared_ptr<i_tarno_compiler::Struct>& record() const { return record_; }

  Value value(int depth = 0) {
    // The two kinds that nest, struct and model, are the last of the eight and are left out from
    // depth 2 on. A struct may thus hold a model whose rows are simple values, but nothing deeper,
    // and the recursion ends.
    switch (pick(depth > 1 ? 6 : 8)) {
      case 0: return Value();
      case 1: return Value::number(numbers_[pick(std::size(numbers_))]);
      case 2: return Value::string(texts_[pick(std::size(texts_))]);
      case 3: return Value::boolean(pick(2) == 0);
      case 4: return Value::enumeration("TextWrap", "no-wrap");
      case 5: return Value(SharedVector<float>({1, 2}));
      case 6: return Value(Struct{{"x", value(depth + 1)}, {"name", value(depth + 1)}});
      default: {
        std::vector<Value> rows;
        // Zero to two rows, so empty models turn up too.
        for (std::size_t i = pick(3); i > 0; --i) rows.push_back(value(depth + 1));
        return Value(model_from_vec(std::move(rows)));
      }
    }
  }

  // A tree at most depth levels above its leaves. Operands are drawn without regard to the type
  // the form wants, so conditions that are no bool and indexes that are text come up all the time.
  // Numbers 0 to 17 have a case each and 18 falls to the default.
  X expression(int depth) {
    if (depth <= 0) return leaf();
    switch (pick(19)) {
      case 0: return binary(expression(depth - 1), operators_[pick(std::size(operators_))], expression(depth - 1));
      case 1: return X::UnaryOp{expression(depth - 1), U"!+-"[pick(3)]};
      case 2: return X::Condition{expression(depth - 1), expression(depth - 1), expression(depth - 1)};
      case 3: return X::Cast{expression(depth - 1), type_of(casts_[pick(std::size(casts_))])};
      // Reads a field of "point", which the test fills with any kind of value, so the access often
      // meets something that is no struct.
      case 4: return X::StructFieldAccess{X::PropertyReference{local_property(kProperties)}, pick(2) ? "x" : "name"};
      case 5: return X::ArrayIndex{expression(depth - 1), expression(depth - 1)};
      // Rows take literals: a model written into itself is a cycle no typed program makes.
      case 6: return X::ArrayIndexAssignment{read(pick(kProperties)), expression(depth - 1), literal()};
      // Writes whatever the expression gives, whatever type the property was declared with; later
      // parts of the same tree may read it back.
      case 7: return assign(pick(kProperties), expression(depth - 1));
      case 8: return block({expression(depth - 1), expression(depth - 1)});
      case 9: return X::StoreLocalVariable{"v", expression(depth - 1)};
      case 10:
        return X::MinMax{type_of(TypeKind::Float32), i_tarno_compiler::MinMaxOp::Min, expression(depth - 1),
                         expression(depth - 1)};
      // The fields are named in the reverse of their declared order.
      case 11: return X::Struct{record_, {{"name", expression(depth - 1)}, {"x", expression(depth - 1)}}};
      case 12:
        return X::Array{type_of(TypeKind::Float32),
                        {expression(depth - 1), expression(depth - 1)},
                        i_tarno_compiler::llr::ArrayOutput::Model};
      case 13: {
        const K kinds[] = {K::Round, K::Mod, K::StringToUppercase, K::Rgb, K::ArrayLength, K::ColorBrighter,
                           K::StringIsEmpty, K::ToFixed, K::Translate, K::Debug};
        std::vector<X> arguments;
        const K kind = kinds[pick(std::size(kinds))];
        // Translate gets exactly six arguments; the others get one to three, whatever number they
        // read, so calls with a count that does not fit are tried as well.
        const std::size_t count = kind == K::Translate ? 6 : 1 + pick(3);
        for (std::size_t i = 0; i < count; ++i) arguments.push_back(expression(depth - 1));
        return X::BuiltinFunctionCall{kind, std::move(arguments), std::nullopt};
      }
      case 14: return X::LinearGradient{expression(depth - 1), {{expression(depth - 1), expression(depth - 1)}}};
      case 15: {
        // The layout operations with as many arguments as they read, of any kind.
        const std::pair<const char*, std::size_t> operations[] = {
            {"box_layout_info", 4},         {"box_layout_info_ortho", 2},          {"solve_box_layout", 2},
            {"solve_box_layout_ortho", 2},  {"grid_layout_info", 7},               {"solve_grid_layout", 5},
            {"organize_grid_layout", 3},    {"organize_dialog_button_layout", 2}, {"solve_flexbox_layout", 2},
            {"flexbox_layout_info_main_axis", 4}, {"flexbox_layout_info_cross_axis", 11},
            {"flexbox_layout_unwrapped_main", 3}};
        const auto& [name, count] = operations[pick(std::size(operations))];
        std::vector<X> arguments;
        for (std::size_t i = 0; i < count; ++i) arguments.push_back(expression(depth - 1));
        return X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void), name, std::move(arguments)};
      }
      case 16:
        // The cache is any of the simple properties, so it is often no list of numbers at all, and
        // the repeater index is left out in about half of the cases.
        return X::LayoutCacheAccess{local_property(pick(kProperties)), pick(4),
                                    pick(2) ? std::optional<i_tarno_compiler::Box<X>>(expression(depth - 1)) : std::nullopt,
                                    pick(3)};
      case 17: return X::Cast{expression(depth - 1), type_of(TypeKind::PathData)};
      default: return X::SliceIndexAssignment{"v", pick(3), literal()};
    }
  }

 private:
  // Both bounds of the distribution are inclusive, hence count - 1. The count must be at least 1,
  // as 0 would wrap round to the largest size.
  std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

  // Only constants, with no property read, so the result can never be a model.
  X literal() {
    switch (pick(3)) {
      case 0: return number(numbers_[pick(std::size(numbers_))]);
      case 1: return text(texts_[pick(std::size(texts_))]);
      default: return boolean(pick(2) == 0);
    }
  }

  X leaf() {
    // Four and five both fall to the default, which makes a property read twice as likely as any
    // other leaf.
    switch (pick(6)) {
      case 0: return number(numbers_[pick(std::size(numbers_))]);
      case 1: return text(texts_[pick(std::size(texts_))]);
      case 2: return boolean(pick(2) == 0);
      // Nothing ensures that "v" was stored before, so reads of an unset local variable are part
      // of the test.
      case 3: return X::ReadLocalVariable{"v", type_of(TypeKind::Float32)};
      default: return read(pick(kProperties));
    }
  }

  std::mt19937 random_;
  std::shared_ptr<i_tarno_compiler::Struct> record_;
  // Values that go wrong when converted carelessly: NaN, infinity, 1e300 and 4294967296, which is
  // 2^32, one more than 32 unsigned bits hold. In C++ a cast of such a double to a type that
  // cannot hold it is undefined, so the evaluator has to guard its indexes and casts.
  const double numbers_[8] = {0, -1, 2.5, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 4294967296.0};
  // The last one is a single byte that is not valid UTF-8.
  const char* texts_[4] = {"", "a", "ab", "\xff"};
  const char32_t operators_[12] = {U'+', U'-', U'*', U'/', U'=', U'!', U'<', U'>', U'≤', U'≥', U'&', U'|'};
  const TypeKind casts_[5] = {TypeKind::Int32, TypeKind::String, TypeKind::Color, TypeKind::Float32, TypeKind::Bool};
};

TEST(EvalRandom, NeverStopsTheProcess) {
  i_tarno_core::testing::on_fresh_thread([] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    // Drops the messages, as Debug is among the functions drawn over 3000 rounds.
    i_tarno_core::context::current_context()->set_log_message_handler([](const auto&) {});
    Generator generate(20240607);
    UnitBuilder builder;
    const i_tarno_compiler::Type property_types[kProperties] = {
        type_of(TypeKind::Float32), type_of(TypeKind::String),
        type_of(TypeKind::Bool),    type_of(TypeKind::Int32),
        type_of(TypeKind::Color),   i_tarno_compiler::Type::array(type_of(TypeKind::Float32))};
    // The order fixes the indexes: p0 to p5 take 0 to 5 and "point" takes 6, which is kProperties.
    for (std::size_t i = 0; i < kProperties; ++i) builder.property("p" + std::to_string(i), property_types[i]);
    builder.property("point", i_tarno_compiler::Type::structure(generate.record()));
    auto instance = builder.instantiate();
    std::size_t answered = 0;
    for (int round = 0; round < 3000; ++round) {
      // Up to and including kProperties, to reach "point" too. Filling all of them again each
      // round also undoes what the last expression assigned.
      for (std::size_t i = 0; i <= kProperties; ++i) instance->property(i).set(generate.value());
      const X expression = generate.expression(4);
      EvalContext context(instance, {});
      auto result = evaluate(expression, context);
      answered += result.has_value() ? 1 : 0;
      if (!result) {
        // Searching backwards from position 0 matches only at the very start, so this asks whether
        // the message begins with the prefix.
        EXPECT_EQ(result.error().message.rfind("internal error: ", 0), 0u) << result.error().message;
      }
    }
    // Without this, a run in which every expression failed with an internal error would pass.
    EXPECT_GT(answered, 0u);
  });
}

}  // namespace
}  // namespace tarno_interpreter::eval
