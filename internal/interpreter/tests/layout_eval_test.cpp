/*
 * Checks how layout operations and layout expressions are evaluated when their inputs arrive as
 * interpreter values and their answers go back as values. Small builders make the inputs, Fixture
 * evaluates a call or expression in a context bound to one instance, and the results are compared
 * with sums small enough to do by hand. Tests with repeated elements first register a
 * FakeInstances, which answers for the instances and logs each question, so both the result and
 * the measuring order can be checked. That registration and the operating system override reach
 * beyond a single test and have to be undone when it ends.
 */
#include "interpreter/eval_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/context/operating_system.h"
#include "interpreter/live_instances.h"
#include "interpreter/operators.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

using namespace tarno_interpreter::testing;
using i_tarno_compiler::TypeKind;
using i_tarno_core::layout::LayoutInfo;
using i_tarno_core::layout::LayoutItemInfo;
using Orientation = i_tarno_core::items::Orientation;

// As the max of a layout information this stands for "may grow without bound".
constexpr float kLargest = std::numeric_limits<float>::max();

// A literal expression of a value: numbers, strings, bools, enumeration values, structs
// and models of them.
X literal(const Value& value) {
  // The kinds are tried one after the other. Structs and models recurse into their fields and
  // rows, so a kind that is missing here also fails when it is nested deep inside another value.
  if (const double* n = value.get_if<double>()) return number(*n);
  if (const auto* s = value.get_if<i_tarno_core::string::SharedString>()) return text(std::string(s->as_str()));
  if (const bool* b = value.get_if<bool>()) return boolean(*b);
  if (const auto* e = value.get_if<EnumerationValue>()) {
    // The enumeration is made up on the spot with the value's variant as its sole entry, so index
    // 0 names the right variant whatever its place in the real enumeration.
    auto enumeration = std::make_shared<i_tarno_compiler::Enumeration>();
    enumeration->name = e->enumeration;
    enumeration->values = {e->variant};
    return X::EnumerationValue{i_tarno_compiler::EnumerationValue{0, enumeration}};
  }
  if (const auto* fields = value.get_if<Struct>()) {
    // The struct type stays blank; the field names travel with the values.
    X::Struct s{std::make_shared<i_tarno_compiler::Struct>(), {}};
    for (const auto& [name, field] : fields->fields()) s.values.insert_or_assign(name, literal(field));
    return s;
  }
  if (const auto* model = value.get_if<ModelValue>()) {
    std::vector<X> rows;
    for (std::size_t row = 0; row < model->row_count(); ++row) rows.push_back(literal(*model->row_data(row)));
    return X::Array{type_of(TypeKind::Void), std::move(rows), llr::ArrayOutput::Model};
  }
  // ADD_FAILURE marks the test as failed but doesn't leave the function, so an expression still
  // has to be returned.
  ADD_FAILURE() << "no literal for " << debug_string(value);
  return X::BoolLiteral{};
}

// The arguments run min, preferred, max, while the initializer runs max, max percent, min, min
// percent, preferred, stretch. So info(10, 20, 30) becomes {30, 100, 10, 0, 20, 0}, the order in
// which the expected values of the tests are written too.
Value info(float min, float preferred, float max, float stretch = 0) {
  return layout_info_to_value({max, 100, min, 0, preferred, stretch});
}
// Alignment and layout order are left out, which reads back as automatic alignment and order 0.
Value cell(Value constraint) { return Value(Struct{{"constraint", std::move(constraint)}}); }
Value rows(std::vector<Value> values) { return Value(model_from_vec(std::move(values))); }
Value padding(float begin, float end) {
  return Value(Struct{{"begin", Value::number(begin)}, {"end", Value::number(end)}});
}
Value enumeration(std::string name, std::string variant) { return Value::enumeration(std::move(name), std::move(variant)); }
// The numbers are passed on unchecked, so a test can ask for a column such as -4 and see how it is
// converted.
Value grid_cell(float col, float row, float colspan = 1, float rowspan = 1) {
  return Value(Struct{{"new-row", Value::boolean(false)},
                      {"col", Value::number(col)},
                      {"row", Value::number(row)},
                      {"colspan", Value::number(colspan)},
                      {"rowspan", Value::number(rowspan)}});
}

struct Fixture {
  UnitBuilder builder;
  // Built from the builder as it is at this moment, so the builder must be declared first. A test
  // that adds a property afterwards has to instantiate again, as LayoutCacheReads does.
  std::shared_ptr<SubComponentInstance> instance = builder.instantiate();

  tl::expected<Value, InternalError> try_run(const X& expression) {
    // Each evaluation gets a new context without function arguments; local variables don't carry
    // over from one run to the next.
    EvalContext context(instance, {});
    return evaluate(expression, context);
  }
  // For expressions that should succeed: an internal error fails the test with its message, and an
  // empty value is returned so that the comparison after it can still run.
  Value run(const X& expression) {
    auto result = try_run(expression);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Value();
  }
  // The arguments reach the call as local variables, so that any value can be one.
  Value call(std::string name, std::vector<Value> arguments) {
    EvalContext context(instance, {});
    std::vector<X> expressions;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      // One name per position keeps the arguments apart, since emplace would leave an existing
      // variable as it is.
      const std::string variable = "argument " + std::to_string(i);
      context.local_variables.emplace(variable, arguments[i]);
      expressions.push_back(X::ReadLocalVariable{variable, type_of(TypeKind::Void)});
    }
    auto result =
        evaluate(X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void), std::move(name), std::move(expressions)}, context);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? *result : Value();
  }
};

// A value that can't be converted is reported with its printed form and then compared as the
// default information.
LayoutInfo as_info(const Value& value) {
  auto converted = layout_info_from_value(value);
  EXPECT_TRUE(converted) << debug_string(value);
  return converted.value_or(LayoutInfo{});
}

// Along the main axis the cells add up, with spacing between them and padding around them. Two
// cells of 10/20/30 at spacing 5 give min 10 + 10 + 5 = 25, preferred 45 and max 65. Without cells
// only the padding 3 + 4 = 7 is left and the spacing of 10 doesn't count. An alignment other than
// stretch lifts the max to the largest float, because the box may then be larger than its cells.
TEST(LayoutEval, BoxLayoutInformation) {
  Fixture f;
  const Value two = rows({cell(info(10, 20, 30)), cell(info(10, 20, 30))});
  const struct {
    Value cells;
    float spacing;
    Value padding;
    Value alignment;
    LayoutInfo expected;
  } cases[] = {
      {rows({}), 10, padding(3, 4), enumeration("LayoutAlignment", "center"), {kLargest, 100, 7, 0, 7, 0}},
      {rows({}), 10, padding(3, 4), enumeration("LayoutAlignment", "stretch"), {7, 100, 7, 0, 7, 0}},
      // Not an alignment, and an unknown one, count as stretch.
      {rows({}), 10, padding(3, 4), Value::number(1), {7, 100, 7, 0, 7, 0}},
      {two, 5, padding(0, 0), enumeration("LayoutAlignment", "stretch"), {65, 100, 25, 0, 45, 0}},
      {two, 5, padding(0, 0), enumeration("LayoutAlignment", "start"), {kLargest, 100, 25, 0, 45, 0}},
      // A preferred size below the min counts as the min, above the max as the max.
      {rows({cell(info(10, 5, 30)), cell(info(0, 50, 30))}), 0, Value(), enumeration("X", "end"),
       {kLargest, 100, 10, 0, 40, 0}},
  };
  for (const auto& c : cases) {
    // The trace names the cells and the alignment of the case that fails.
    SCOPED_TRACE(debug_string(c.cells) + " " + debug_string(c.alignment));
    EXPECT_EQ(as_info(f.call("box_layout_info", {c.cells, Value::number(c.spacing), c.padding, c.alignment})),
              c.expected);
  }
  // Across the axis the cells lie side by side, so they aren't added up: two equal cells give the
  // numbers of one, plus the padding 1 + 2 once.
  EXPECT_EQ(as_info(f.call("box_layout_info_ortho", {two, padding(1, 2)})), (LayoutInfo{33, 100, 13, 0, 23, 0}));
  // With no cell to limit it the max is the largest float, and so is the stretch. Adding 3 to a
  // float of that size rounds back to the same number, so the sum doesn't overflow to infinity.
  EXPECT_EQ(as_info(f.call("box_layout_info_ortho", {rows({}), padding(1, 2)})),
            (LayoutInfo{3 + kLargest, 100, 3, 0, 3, kLargest}));
}

// Five rows go in and three cells come out. Field names match with underscores as well as with
// dashes. An unknown alignment falls back to automatic, a layout order of 1e12 is clamped to the
// largest 32-bit integer, and one that is not a number becomes 0.
TEST(LayoutEval, CellsFromValues) {
  const Value cells = rows({
      Value::number(3),                                  // no struct: dropped
      Value(Struct{{"other", Value::number(1)}}),         // no constraint: dropped
      Value(Struct{{"constraint", Value(Struct{{"min", Value::number(1)}})}}),  // kept with the default
      Value(Struct{{"constraint", info(1, 2, 3)},
                   {"cross_axis_self_alignment", enumeration("CrossAxisAlignment", "end")},
                   {"layout_order", Value::number(1e12)}}),
      Value(Struct{{"constraint", info(1, 2, 3)},
                   {"cross-axis-self-alignment", enumeration("CrossAxisAlignment", "nowhere")},
                   {"layout-order", Value::number(std::numeric_limits<double>::quiet_NaN())}}),
  });
  // The first cell has the default constraint throughout: a struct with nothing but a min is not
  // taken over in part, so its min of 1 is gone.
  const std::vector<LayoutItemInfo> expected = {
      {LayoutInfo{}, i_tarno_core::layout::CrossAxisAlignment::auto_, 0},
      {{3, 100, 1, 0, 2, 0}, i_tarno_core::layout::CrossAxisAlignment::end, std::numeric_limits<std::int32_t>::max()},
      {{3, 100, 1, 0, 2, 0}, i_tarno_core::layout::CrossAxisAlignment::auto_, 0},
  };
  EXPECT_EQ(eval_layout::to_cells(cells), expected);
  EXPECT_TRUE(eval_layout::to_cells(Value::string("x")).empty());
  // Rows that are no numbers are dropped, even a string such as "2". The others are cut to whole
  // numbers and clamped to the range: -1 gives 0, 5e10 gives 4294967295 and 2.7 gives 2.
  EXPECT_EQ(eval_layout::to_u32_vec(rows({Value::number(-1), Value::string("2"), Value::number(5e10), Value::number(2.7)})),
            (std::vector<std::uint32_t>{0, 4294967295u, 2}));
}

// When wrapping, the preferred size aims at a square: four cells of 10 by 10 cover 400, whose side
// is 20, plus padding 3 gives 23. The min is the largest single min, 5 + 3 = 8, since each cell
// may have a line to itself. Without wrapping all cells share one line: min 5 + 3 gaps + 3 = 11
// and preferred 40 + 3 + 3 = 46.
TEST(LayoutEval, FlexboxMainAxis) {
  Fixture f;
  const Value four = rows({cell(info(0, 10, 100, 1)), cell(info(0, 10, 100, 1)), cell(info(5, 10, 100, 1)),
                           cell(info(0, 10, 100, 1))});
  const Value wrap = enumeration("FlexboxLayoutWrap", "wrap");
  const Value no_wrap = enumeration("FlexboxLayoutWrap", "no-wrap");
  // The side of the square is 20: two cells a line.
  EXPECT_EQ(as_info(f.call("flexbox_layout_info_main_axis", {four, Value::number(0), padding(1, 2), wrap})),
            (LayoutInfo{kLargest, 100, 8, 0, 23, 4}));
  EXPECT_EQ(as_info(f.call("flexbox_layout_info_main_axis", {four, Value::number(1), padding(1, 2), no_wrap})),
            (LayoutInfo{kLargest, 100, 11, 0, 46, 4}));
  // Without cells "no-wrap" is as wrapping: everything is the padding.
  EXPECT_EQ(as_info(f.call("flexbox_layout_info_main_axis", {rows({}), Value::number(1), padding(1, 2), no_wrap})),
            (LayoutInfo{3, 100, 3, 0, 3, 0}));
  // The unwrapped size is the preferred size of a single line, so it agrees with the 46 of the
  // "no-wrap" case above.
  EXPECT_EQ(f.call("flexbox_layout_unwrapped_main", {four, Value::number(1), padding(1, 2)}), Value::number(46));
  EXPECT_EQ(f.call("flexbox_layout_unwrapped_main", {rows({}), Value::number(1), padding(1, 2)}), Value::number(3));
}

TEST(LayoutEval, SolvingTakesItsDataFromAStruct) {
  Fixture f;
  const Value data(Struct{{"cells", rows({cell(info(0, 10, kLargest, 1)), cell(info(0, 10, kLargest, 1))})},
                          {"size", Value::number(100)},
                          {"spacing", Value::number(10)},
                          {"padding", padding(5, 5)},
                          {"alignment", enumeration("LayoutAlignment", "stretch")}});
  // Position and size alternate for each cell. Of 100, padding takes 10 and spacing 10, and the
  // equal stretches share the other 80 as 40 each. The second cell starts at 5 + 40 + 10 = 55.
  EXPECT_EQ(f.call("solve_box_layout", {data, rows({})}), Value(SharedVector<float>({5, 40, 55, 40})));
  // Data that is no struct gives an empty cache instead of an error, so cells that read from it
  // later get 0.
  for (const char* name : {"solve_box_layout", "solve_box_layout_ortho", "solve_flexbox_layout"}) {
    EXPECT_EQ(f.call(name, {Value::number(1), rows({})}), Value(SharedVector<float>())) << name;
  }
  EXPECT_EQ(f.call("solve_grid_layout", {Value::number(1), rows({}), Value(), rows({}), rows({})}),
            Value(SharedVector<float>()));
  // Each cell takes four entries, with the column first, the row third and the spans second and
  // fourth. The same value is then handed to the grid solver as its "organized_data", so the two
  // operations have to agree on this order.
  const Value organized = f.call("organize_grid_layout", {rows({grid_cell(0, 0), grid_cell(1, 0)}), rows({}), rows({})});
  EXPECT_EQ(organized, Value(SharedVector<std::uint16_t>({0, 1, 0, 1, 1, 1, 0, 1})));
  const Value grid(Struct{{"size", Value::number(100)},
                          {"spacing", Value::number(0)},
                          {"padding", padding(0, 0)},
                          {"organized_data", organized}});
  // Both columns stretch equally over 100 without spacing, so each is 50 wide and the second
  // starts at 50.
  EXPECT_EQ(f.call("solve_grid_layout", {grid, rows({cell(info(0, 0, kLargest, 1)), cell(info(0, 0, kLargest, 1))}),
                                         enumeration("Orientation", "horizontal"), rows({}), rows({})}),
            Value(SharedVector<float>({0, 50, 50, 50})));
}

TEST(LayoutEval, DialogButtonsInThePlatformsOrder) {
  Fixture f;
  // A reference to state outside this test. It decides the button order for code that runs later
  // as well, hence the reset at the end.
  auto& os = i_tarno_core::context::operating_system_override();
  os = i_tarno_core::context::OperatingSystemType::Linux;
  auto role = [](const char* name) { return enumeration("DialogButtonRole", name); };
  const struct {
    std::vector<Value> cells;
    std::vector<Value> roles;
    std::vector<std::uint16_t> columns;
  } cases[] = {
      {{grid_cell(9, 0), grid_cell(9, 0), grid_cell(9, 0)}, {role("accept"), role("reject"), role("help")}, {2, 3, 0}},
      // Two of one role keep their order; a button without role keeps its column, saturated.
      // (the gap of the role "none" comes first on linux).
      {{grid_cell(9, 0), grid_cell(9, 0), grid_cell(-4, 0)}, {role("apply"), role("apply")}, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    const Value result = f.call("organize_dialog_button_layout", {rows(c.cells), rows(c.roles)});
    const auto* entries = result.get_if<SharedVector<std::uint16_t>>();
    ASSERT_NE(entries, nullptr);
    // Checked before the loop below indexes the entries, four per cell with the column at the
    // front.
    ASSERT_EQ(entries->size(), c.cells.size() * 4);
    std::vector<std::uint16_t> columns;
    for (std::size_t j = 0; j < c.cells.size(); ++j) columns.push_back((*entries)[4 * j]);
    EXPECT_EQ(columns, c.columns);
  }
  os = i_tarno_core::context::OperatingSystemType::Windows;
  const Value windows = f.call("organize_dialog_button_layout",
                               {rows({grid_cell(0, 0), grid_cell(0, 0)}), rows({role("help"), role("accept")})});
  // Listed second, accept still gets column 1 and help goes behind it to column 2. The entries
  // stay in the order of the cells; only the columns in them change.
  EXPECT_EQ(windows, Value(SharedVector<std::uint16_t>({2, 1, 0, 1, 1, 1, 0, 1})));
  os.reset();
}

// These are errors of the lowered code rather than of its data. Bad data gives defaults in the
// other tests, while an unknown name or a missing argument stops the evaluation with a message
// that names the operation.
TEST(LayoutEval, UnknownOperationsAndMissingArgumentsAreInternalErrors) {
  Fixture f;
  auto unknown = f.try_run(X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void), "solve_circle_layout", {}});
  // Asserted rather than expected, because the error may be read only when there is no value.
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "internal error: not implemented: ExtraBuiltinFunctionCall `solve_circle_layout`");
  auto short_call = f.try_run(X::ExtraBuiltinFunctionCall{type_of(TypeKind::Void), "box_layout_info", {number(1)}});
  ASSERT_FALSE(short_call);
  EXPECT_EQ(short_call.error().message, "internal error: too few arguments to the layout operation `box_layout_info`");
}

// Without a repeater index the entry itself is read. With one, the entry holds the start of the
// repeated part: index 2 holds 4, and instance 1 at two entries each leads to 4 + 1 × 2 = 6, where
// 30 is stored. A read that ends outside the cache gives 0.
TEST(LayoutEval, LayoutCacheReads) {
  const Value cache(SharedVector<float>({0, 10, 4, 5, 10, 20, 30, 20}));
  const struct {
    std::size_t index;
    std::optional<double> repeater;
    double expected;
  } cases[] = {
      {1, std::nullopt, 10}, {2, 1, 30}, {3, 1, 20}, {2, 0, 10},
      {2, 5, 0},  // past the end
      {8, std::nullopt, 0}, {40, 1, 0},  // an index past the cache
      {2, -3, 10},  // a negative repeater index counts 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout_cache_access(cache, c.index, c.repeater, 2), Value::number(c.expected)) << c.index;
  }
  // A value that is no cache reads as 0. The cache may also hold 16-bit integers, as organized
  // grids do: entry 0 holds 2, and entry 2 holds 7.
  EXPECT_EQ(layout_cache_access(Value::string("x"), 0, std::nullopt, 2), Value::number(0));
  EXPECT_EQ(layout_cache_access(Value(SharedVector<std::uint16_t>({2, 0, 7})), 0, 0, 1), Value::number(7));
  // Grids: base at index, plus repeater × stride, child offset and the inner offset.
  EXPECT_EQ(grid_repeater_cache_access(cache, 0, 1, 2, 1, 2), Value::number(20));
  // An index past the cache counts as base 0 here, so the child offset of 1 still reads entry 1;
  // only a final position outside the cache gives 0.
  EXPECT_EQ(grid_repeater_cache_access(cache, 99, 0, 0, 1, 0), Value::number(10));
  EXPECT_EQ(grid_repeater_cache_access(cache, 0, 5, 2, 0, 0), Value::number(0));

  // Through the evaluator, the cache read from a property; a layout cut short reads 0.
  Fixture f;
  const std::size_t property = f.builder.property("cache", type_of(TypeKind::Void));
  // The fixture's first instance was made before the property existed, so it is replaced by one
  // that has it.
  f.instance = f.builder.instantiate();
  f.instance->property(property).set(cache);
  EXPECT_EQ(f.run(X::LayoutCacheAccess{local_property(property), 2, number(1), 2}), Value::number(30));
  EXPECT_EQ(f.run(X::LayoutCacheAccess{local_property(property), 100, std::nullopt, 2}), Value::number(0));
  EXPECT_EQ(f.run(X::GridRepeaterCacheAccess{local_property(property), 0, number(1), number(2), 1, number(1), 2}),
            Value::number(20));
}

// Repeated elements with instances whose layout answers are set by the test.
class FakeInstances final : public LiveInstances {
 public:
  // Registers itself for as long as it lives and puts the former one back at the end. Instances
  // should therefore be destroyed in the reverse order of their creation, as local variables are.
  FakeInstances() : earlier_(set_live_instances(this)) {}
  ~FakeInstances() override { set_live_instances(earlier_); }

  std::vector<std::shared_ptr<SubComponentInstance>> repeated_instances(SubComponentInstance& owner,
                                                                       std::size_t repeater) override {
    // The key is the owner together with the repeater, so nested repeaters can reuse index 0 under
    // another owner. A pair that was never added has no instances.
    auto found = repeaters.find({&owner, repeater});
    return found != repeaters.end() ? found->second : std::vector<std::shared_ptr<SubComponentInstance>>{};
  }
  LayoutItemInfo layout_item_info(SubComponentInstance& instance, Orientation orientation,
                                  std::optional<std::size_t> child) override {
    // Written down for each question, so a test can check how often, in which order and for which
    // orientation the instances were asked.
    asked.push_back("info " + std::string(orientation == Orientation::vertical ? "v" : "h") +
                    (child ? " " + std::to_string(*child) : ""));
    return answers.count(&instance) ? answers[&instance] : LayoutItemInfo{};
  }
  LayoutItemInfo layout_item_info_at_cross_width(SubComponentInstance& instance, float width) override {
    asked.push_back("at " + std::to_string(static_cast<int>(width)));
    LayoutItemInfo answer = answers.count(&instance) ? answers[&instance] : LayoutItemInfo{};
    // The width comes back as the preferred size, so the result of a layout shows which width
    // reached the instance.
    answer.constraint.preferred = width;
    return answer;
  }

  // The order of the calls is the order of the instances. The owner may be an instance that was
  // itself added, which gives nested repeaters.
  std::shared_ptr<SubComponentInstance> add(SubComponentInstance& owner, std::size_t repeater, LayoutItemInfo answer = {}) {
    auto instance = std::make_shared<SubComponentInstance>(0, 0);
    repeaters[{&owner, repeater}].push_back(instance);
    answers[instance.get()] = answer;
    return instance;
  }

  std::map<std::pair<SubComponentInstance*, std::size_t>, std::vector<std::shared_ptr<SubComponentInstance>>> repeaters;
  // Keyed by plain pointers, which stay valid because the lists in repeaters hold the instances.
  std::map<SubComponentInstance*, LayoutItemInfo> answers;
  std::vector<std::string> asked;

 private:
  LiveInstances* earlier_;
};

X read_local(const char* name) { return X::ReadLocalVariable{name, type_of(TypeKind::Void)}; }

llr::LayoutRepeatedElement repeated_element(std::size_t repeater) {
  return {llr::RepeatedElementIdx(repeater), std::nullopt, std::nullopt};
}

// One static cell and the two instances of repeater 0 make three cells. The indices hold a start
// and a count for each repeater: 1 and 2 for the first, 3 and 0 for the second, which has no
// instances. The static cell gets no entry of its own.
TEST(LayoutEval, RepeatedCellsJoinTheStaticOnes) {
  Fixture f;
  FakeInstances live;
  live.add(*f.instance, 0, {{5, 100, 1, 0, 2, 0}, i_tarno_core::layout::CrossAxisAlignment::center, 3});
  live.add(*f.instance, 0);
  std::vector<std::variant<X, llr::LayoutRepeatedElement>> elements;
  elements.emplace_back(literal(cell(info(1, 1, 1))));
  elements.emplace_back(repeated_element(0));
  elements.emplace_back(repeated_element(1));  // no instances
  // The three names are bound while the body at the end is evaluated. The body returns what they
  // hold as one model, so each can be checked as a row of the result.
  X::WithLayoutItemInfo e{std::string("cells"),
                          std::string("repeated_indices"),
                          std::string("repeater_steps"),
                          std::move(elements),
                          i_tarno_compiler::Orientation::Vertical,
                          std::nullopt,
                          X::Array{type_of(TypeKind::Void),
                                   {read_local("cells"), read_local("repeated_indices"), read_local("repeater_steps")},
                                   llr::ArrayOutput::Model}};
  EvalContext context(f.instance, {});
  // Already taken before the evaluation, to show that the binding hides an earlier variable and
  // doesn't destroy it.
  context.local_variables.emplace("cells", Value::string("earlier"));
  const Value result = eval_expression(X(e), context);
  const ModelValue& parts = *result.get_if<ModelValue>();
  EXPECT_EQ(debug_string(*parts.row_data(0)),
            debug_string(rows({cell(info(1, 1, 1)),
                  Value(Struct{{"constraint", layout_info_to_value({5, 100, 1, 0, 2, 0})},
                               {"cross-axis-self-alignment", enumeration("CrossAxisAlignment", "center")},
                               {"layout-order", Value::number(3)}}),
                  cell(layout_info_to_value({}))})));
  EXPECT_EQ(debug_string(*parts.row_data(1)), debug_string(rows({Value::number(1), Value::number(2), Value::number(3),
                                                                 Value::number(0)})));
  EXPECT_EQ(debug_string(*parts.row_data(2)), debug_string(rows({Value::number(1), Value::number(1)})));
  // The static cell is a literal, so only the two instances are asked.
  EXPECT_EQ(live.asked, (std::vector<std::string>{"info v", "info v"}));
  // The bound names have their earlier values, or none, again.
  EXPECT_EQ(context.local_variables.at("cells"), Value::string("earlier"));
  EXPECT_FALSE(context.local_variables.contains("repeated_indices"));

  // A cross size forwarded by the vertical pass measures every instance at it; a
  // horizontal pass forwards none.
  live.asked.clear();
  e.repeated_cross_size = number(40);
  eval_expression(X(e), context);
  EXPECT_EQ(live.asked, (std::vector<std::string>{"at 40", "at 40"}));
  // The cross size set above is still there, and that combination is the error.
  e.orientation = i_tarno_compiler::Orientation::Horizontal;
  auto horizontal = evaluate(X(e), context);
  ASSERT_FALSE(horizontal);
  EXPECT_EQ(horizontal.error().message,
            "internal error: entered unreachable code: a horizontal main pass forwards no cross size");
}

// All rows of a repeater take the same number of cells, so a position can be computed from the row
// index and one step. The longest row has three, which gives 2 × 3 = 6 cells and a step of 3; cell
// 2 is the padding of the shorter first row, and cell 3 opens the second row.
TEST(LayoutEval, RepeatedGridRowsArePaddedWithAutomaticCells) {
  Fixture f;
  FakeInstances live;
  auto first = live.add(*f.instance, 0);
  auto second = live.add(*f.instance, 0);
  // The first row has two nested instances, the second three: three cells a row.
  for (int i = 0; i < 2; ++i) live.add(*first, 0);
  for (int i = 0; i < 3; ++i) live.add(*second, 0);
  std::vector<std::variant<X, llr::GridLayoutRepeatedElement>> elements;
  elements.emplace_back(
      llr::GridLayoutRepeatedElement{true, llr::RepeatedElementIdx(0),
                                     std::vector<llr::RowChildTemplateInfo>{
                                         {llr::RowChildTemplateInfo::Repeated{llr::RepeatedElementIdx(0), false}}}});
  X::WithGridInputData e{
      std::string("cells"), std::string("repeated_indices"), std::string("repeater_steps"), std::move(elements),
      X::Array{type_of(TypeKind::Void), {read_local("cells"), read_local("repeater_steps")}, llr::ArrayOutput::Model}};
  const Value result = f.run(X(e));
  const ModelValue& parts = *result.get_if<ModelValue>();
  const ModelValue cells = *parts.row_data(0)->get_if<ModelValue>();
  ASSERT_EQ(cells.row_count(), 6u);
  Value first_cell = auto_grid_input_data();
  // The cell that opens a row differs from an automatic one in this field alone.
  first_cell.get_if<Struct>()->set_field("new-row", Value::boolean(true));
  // Nested instances without an input of their own are placed automatically; the cell
  // opening the row starts a new row.
  EXPECT_EQ(*cells.row_data(0), first_cell);
  EXPECT_EQ(*cells.row_data(1), auto_grid_input_data());
  EXPECT_EQ(*cells.row_data(2), auto_grid_input_data());
  EXPECT_EQ(*cells.row_data(3), first_cell);
  EXPECT_EQ(debug_string(*parts.row_data(1)), debug_string(rows({Value::number(3)})));
}

// Takes the preferred size first, unlike info, and gives a literal expression rather than a value.
X measure_info(double preferred, double min, double max) {
  return literal(Value(Struct{{"min", Value::number(min)},
                              {"max", Value::number(max)},
                              {"min_percent", Value::number(0)},
                              {"max_percent", Value::number(100)},
                              {"preferred", Value::number(preferred)},
                              {"stretch", Value::number(0)}}));
}

// The box is solved along its main axis first, and each child is then measured at the width it got
// there. A repeated element uses up one width per instance: the statics take widths 0 and 1, the
// three instances 2 to 4, and the last static finds none left.
TEST(LayoutEval, MeasuredBoxCrossAxis) {
  Fixture f;
  FakeInstances live;
  for (int i = 0; i < 3; ++i) live.add(*f.instance, 0);
  // Five cells of 10 at spacing 0: the widths are all 10 but the measured ones say which.
  std::vector<Value> main_cells;
  for (int i = 0; i < 5; ++i) main_cells.push_back(cell(info(10, 10, 10)));
  X::BoxLayoutInfoOrthoWithMeasure e{literal(Value(Struct{{"cells", rows(main_cells)},
                                                          {"size", Value::number(50)},
                                                          {"spacing", Value::number(0)},
                                                          {"alignment", enumeration("LayoutAlignment", "start")}})),
                                     literal(padding(1, 1)),
                                     {}};
  // The static children report the width they are measured at as their preferred height.
  const X at_width = X::Struct{std::make_shared<i_tarno_compiler::Struct>(),
                               {{"min", number(0)},
                                {"max", number(1000)},
                                {"min_percent", number(0)},
                                {"max_percent", number(100)},
                                {"preferred", read_local("measure_known_w")},
                                {"stretch", number(0)}}};
  e.measure_cells.push_back({llr::BoxMeasureCell::Static{at_width}});
  e.measure_cells.push_back({llr::BoxMeasureCell::Static{at_width}});
  e.measure_cells.push_back({repeated_element(0)});
  e.measure_cells.push_back({llr::BoxMeasureCell::Static{at_width}});  // past the cache: width 0
  EvalContext context(f.instance, {});
  context.local_variables.emplace("measure_known_w", Value::string("kept"));
  const Value result = eval_expression(X(e), context);
  EXPECT_EQ(live.asked, (std::vector<std::string>{"at 10", "at 10", "at 10"}));
  // The largest measured height, 10, plus the padding 1 + 1.
  EXPECT_EQ(as_info(result).preferred, 12);
  EXPECT_EQ(context.local_variables.at("measure_known_w"), Value::string("kept"));

  // Data that is no struct gives the default information.
  e.solve_data = number(1);
  // The padding isn't added either, although it is still set.
  EXPECT_EQ(as_info(f.run(X(e))), LayoutInfo{});
}

// The vertical cells are empty, so the heights come from the measuring expressions alone. The
// widths are 100 each and fill the 300 in one line, which puts the second cell at x = 100.
TEST(LayoutEval, MeasuredFlexboxCells) {
  Fixture f;
  const Value wide = cell(info(0, 100, 100));
  X::SolveFlexboxLayoutWithMeasure e{literal(Value(Struct{{"cells-h", rows({wide, wide, wide})},
                                                          {"cells-v", rows({})},
                                                          {"width", Value::number(300)},
                                                          {"direction", enumeration("FlexboxLayoutDirection", "row")},
                                                          {"alignment", enumeration("LayoutAlignment", "start")},
                                                          {"cross-axis-alignment", enumeration("CrossAxisAlignment", "start")},
                                                          {"flex-wrap", enumeration("FlexboxLayoutWrap", "no-wrap")}})),
                                     literal(rows({})),
                                     {}};
  // Bounded by its max, then by its min.
  e.measure_cells.push_back({llr::FlexboxMeasureCell::Static{measure_info(50, 10, 40)}});
  // The preferred height 50 of the cell before is cut to its max 40, and the 5 here is raised to
  // the min 10.
  e.measure_cells.push_back({llr::FlexboxMeasureCell::Static{measure_info(5, 10, 40)}});
  e.measure_cells.push_back({llr::FlexboxMeasureCell::Static{number(1)}});  // no information: 0
  const Value cache = f.run(X(e));
  const auto* entries = cache.get_if<SharedVector<float>>();
  ASSERT_NE(entries, nullptr);
  // Three cells with four entries each; the checks below index up to entry 11.
  ASSERT_EQ(entries->size(), 12u);
  // x, y, width, height per cell: in a row at their measured heights.
  EXPECT_EQ((*entries)[3], 40);
  EXPECT_EQ((*entries)[4], 100);
  EXPECT_EQ((*entries)[7], 10);
  EXPECT_EQ((*entries)[11], 0);

  // An internal error while measuring is raised once the solver has returned.
  e.measure_cells[0] = {llr::FlexboxMeasureCell::Static{X::FunctionParameterReference{4}}};
  auto failed = f.try_run(X(e));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "internal error: function argument index out of range");
}

}  // namespace
}  // namespace tarno_interpreter::eval
