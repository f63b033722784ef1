/*
 * Checks how an interpreter value and its compiler type become the cells of a property editor,
 * either as one cell from map_value_and_type_to_property_value or as a table of rows and columns
 * from map_value_and_type. ValueMapping carries both directions: path_prefix and cell_budget are
 * set before the call, and titles, rows, flags and code are read after it. Small builders make the
 * types and values that the tests feed in. The tests go from numbers, colours and enumerations to
 * structures and arrays, and then to the limits, where a value is cut, shown as code or called too
 * complex.
 */
#include "lsp/preview/panels/value_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/model/model.h"
#include "lsp/preview/panels/value_texts.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
using i_tarno_core::graphics::GradientStop;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

Type simple(TypeKind kind) { return Type::simple(kind); }

// The order of the fields written here does not reach the columns: the flattening test lists b
// before a and still expects a.x, a.y, b.
Type struct_type(std::initializer_list<std::pair<const std::string, Type>> fields) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->fields = fields;
  return Type::structure(record);
}

// The default is an index into values, so 1 means "center". It is neither the first nor the last
// entry, so a fallback that simply took index 0 would fail the test.
Type enum_type() {
  auto record = std::make_shared<i_tarno_compiler::Enumeration>();
  record->name = "TextHorizontalAlignment";
  record->values = {"left", "center", "right"};
  record->default_value = 1;
  return Type::enumeration(record);
}

Value list(std::vector<Value> rows) {
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(rows))));
}

// Maps with an empty path; tests that look at value_path pass a path of their own instead.
ui::PropertyValue cell_of(const Type& type, std::optional<Value> value) {
  return map_value_and_type_to_property_value(type, value, "");
}

TEST(ValueMappingTest, NumbersMapToTheirEditors) {
  // 2.5 is exact in both double and float, so the narrowed number can be compared with plain
  // equality.
  const ui::PropertyValue f = cell_of(simple(TypeKind::Float32), Value(2.5));
  EXPECT_EQ(f.kind, PropertyValueKind::Float);
  EXPECT_EQ(f.data_kind, PropertyValueKind::Float);
  EXPECT_EQ(f.value_float, 2.5f);
  EXPECT_EQ(f.display_text, "2.5");
  EXPECT_EQ(f.code, "2.5");

  struct Case {
    double number;
    std::int32_t expected;
  };
  // Fractions are cut toward zero (3.9 gives 3, -3.9 gives -3), numbers out of range stop at the
  // nearest limit, and NaN gives 0. A bare cast would be undefined behaviour for the last three
  // cases, so the mapping has to handle them before it converts.
  for (const Case& c : {Case{3.9, 3}, Case{-3.9, -3}, Case{-1e12, std::numeric_limits<std::int32_t>::min()},
                        Case{1e12, std::numeric_limits<std::int32_t>::max()},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    const ui::PropertyValue i = cell_of(simple(TypeKind::Int32), Value(c.number));
    EXPECT_EQ(i.kind, PropertyValueKind::Integer);
    EXPECT_EQ(i.value_int, c.expected) << c.number;
    EXPECT_EQ(i.display_text, std::to_string(c.expected));
  }
  // A value of another kind reads as the neutral value.
  EXPECT_EQ(cell_of(simple(TypeKind::Int32), Value::string("x")).value_int, 0);
}

TEST(ValueMappingTest, NumbersWithUnitsOfferTheirUnits) {
  // The order matters, because the cell stores its unit as a position in this list: "phx" is 5 and
  // "rem" is 6.
  const std::vector<std::string> lengths = {"px", "cm", "mm", "in", "pt", "phx", "rem"};
  struct Case {
    TypeKind type;
    double number;
    const char* text;
    std::vector<std::string> choices;
    std::int32_t index;
  };
  const Case cases[] = {{TypeKind::LogicalLength, 12, "12px", lengths, 0},
                        {TypeKind::PhysicalLength, 3, "3phx", lengths, 5},
                        {TypeKind::Rem, 1.5, "1.5rem", lengths, 6},
                        {TypeKind::Duration, 250, "250ms", {"s", "ms"}, 1},
                        {TypeKind::Angle, 90, "90deg", {"deg", "grad", "turn", "rad"}, 0},
                        {TypeKind::Percent, 50, "50%", {"%"}, 0}};
  // For these types value_int holds the unit's position and not the number: 250ms has the choices
  // s and ms, so both selected_index and value_int are 1.
  for (const Case& c : cases) {
    const ui::PropertyValue cell = cell_of(simple(c.type), Value(c.number));
    EXPECT_EQ(cell.kind, PropertyValueKind::Float);
    EXPECT_EQ(cell.display_text, c.text);
    EXPECT_EQ(cell.choices, c.choices);
    EXPECT_EQ(cell.selected_index, c.index) << c.text;
    EXPECT_EQ(cell.value_int, c.index);
  }
}

TEST(ValueMappingTest, ColoursShowAlphaOnlyWhenNotOpaque) {
  // A colour travels inside a Value as a solid Brush, which is why a Color type is given one here.
  // Its channels print as two hex digits each: 255, 128, 0 gives ff, 80, 00.
  const ui::PropertyValue opaque = cell_of(simple(TypeKind::Color), Value(Brush(Color{255, 128, 0, 255})));
  EXPECT_EQ(opaque.kind, PropertyValueKind::Color);
  EXPECT_EQ(opaque.display_text, "#ff8000");
  // A single colour still gets one gradient stop, placed in the middle at 0.5.
  ASSERT_EQ(opaque.gradient_stops.size(), 1u);
  EXPECT_EQ(opaque.gradient_stops[0].position, 0.5f);
  EXPECT_EQ(opaque.value_brush, Brush(Color{255, 128, 0, 255}));
  // The alpha comes last in the text: 128 is hex 80, so the colour ends in 0080, blue and then
  // alpha.
  EXPECT_EQ(cell_of(simple(TypeKind::Color), Value(Brush(Color{255, 128, 0, 128}))).display_text, "#ff800080");
  // A gradient or nothing is transparent black.
  EXPECT_EQ(cell_of(simple(TypeKind::Color), std::nullopt).display_text, "#00000000");
  // A solid brush prints like a colour but keeps the kind Brush.
  const ui::PropertyValue solid_brush = cell_of(simple(TypeKind::Brush), Value(Brush(Color{0, 255, 0, 255})));
  EXPECT_EQ(solid_brush.kind, PropertyValueKind::Brush);
  EXPECT_EQ(solid_brush.display_text, "#00ff00");
}

TEST(ValueMappingTest, GradientsKeepTheirStopsAndOddRadialsAreCode) {
  const std::vector<GradientStop> stops = {{Color{255, 0, 0, 255}, 0}, {Color{0, 0, 255, 255}, 1}};
  const ui::PropertyValue linear = cell_of(
      simple(TypeKind::Brush), Value(Brush(i_tarno_core::graphics::LinearGradientBrush::make(45, stops))));
  EXPECT_EQ(linear.kind, PropertyValueKind::Brush);
  EXPECT_EQ(linear.brush_kind, ui::BrushKind::linear);
  EXPECT_EQ(linear.display_text, "Linear Gradient");
  // For a linear gradient value_float carries the angle.
  EXPECT_EQ(linear.value_float, 45);
  EXPECT_EQ(linear.gradient_stops, stops);

  const ui::PropertyValue radial = cell_of(
      simple(TypeKind::Brush), Value(Brush(i_tarno_core::graphics::RadialGradientBrush::make(0, stops))));
  EXPECT_EQ(radial.brush_kind, ui::BrushKind::radial);
  EXPECT_EQ(radial.display_text, "Radial Gradient");
  EXPECT_EQ(radial.gradient_stops, stops);

  // Moving the centre turns a radial gradient into a code cell, although its stops are the same as
  // above. The display text still names the gradient, while value_string holds only a placeholder.
  const ui::PropertyValue centred =
      cell_of(simple(TypeKind::Brush),
              Value(Brush(i_tarno_core::graphics::RadialGradientBrush::make(0, stops).with_center(1, 2))));
  EXPECT_EQ(centred.kind, PropertyValueKind::Code);
  EXPECT_EQ(centred.display_text, "Radial Gradient");
  EXPECT_EQ(centred.value_string, "???");
}

TEST(ValueMappingTest, EnumerationsFallBackToTheirDefault) {
  const ui::PropertyValue right = cell_of(enum_type(), Value::enumeration("TextHorizontalAlignment", "right"));
  EXPECT_EQ(right.kind, PropertyValueKind::Enum);
  EXPECT_EQ(right.display_text, "TextHorizontalAlignment.right");
  EXPECT_EQ(right.value_string, "TextHorizontalAlignment");
  EXPECT_EQ(right.choices, (std::vector<std::string>{"left", "center", "right"}));
  EXPECT_EQ(right.selected_index, 2);
  EXPECT_EQ(right.value_int, 2);
  // A name the enumeration does not have, a value of another kind and no value at all each end at
  // the default, index 1.
  for (const std::optional<Value>& other :
       {std::optional<Value>(Value::enumeration("TextHorizontalAlignment", "justify")),
        std::optional<Value>(Value(1.0)), std::optional<Value>()})
    EXPECT_EQ(cell_of(enum_type(), other).display_text, "TextHorizontalAlignment.center");
}

TEST(ValueMappingTest, StructsFlattenByNameWithDottedPaths) {
  // Both levels are declared out of alphabetical order, so the sorted titles below show that
  // sorting happens inside the nested structure as well.
  const Type type = struct_type({{"b", simple(TypeKind::Int32)},
                                 {"a", struct_type({{"y", simple(TypeKind::String)}, {"x", simple(TypeKind::Float32)}})}});
  const Value value(tarno_interpreter::Struct{
      {"b", Value(7.0)},
      {"a", Value(tarno_interpreter::Struct{{"y", Value::string("why")}, {"x", Value(0.5)}})}});
  ValueMapping mapping;
  map_value_and_type(type, value, mapping);
  EXPECT_TRUE(mapping.is_struct_value);
  EXPECT_FALSE(mapping.too_complex);
  EXPECT_EQ(mapping.column_titles, (std::vector<std::string>{"a.x", "a.y", "b"}));
  ASSERT_EQ(mapping.rows.size(), 1u);
  ASSERT_EQ(mapping.rows[0].size(), 3u);
  // Cells stand in the order of the titles: rows[0][i] belongs to column_titles[i].
  EXPECT_EQ(mapping.rows[0][0].value_path, "a.x");
  // The display text of a string is its literal, quotes included.
  EXPECT_EQ(mapping.rows[0][1].display_text, "\"why\"");
  EXPECT_EQ(mapping.rows[0][2].value_int, 7);
  // The code of the whole structure is kept beside its separate cells.
  EXPECT_EQ(mapping.code_value.kind, PropertyValueKind::Code);
  // Three members do not fit into one cell, so the single-cell form falls back to code.
  EXPECT_EQ(map_value_and_type_to_property_value(type, value, "p").kind, PropertyValueKind::Code);

  // One simple member is one cell.
  const ui::PropertyValue single =
      map_value_and_type_to_property_value(struct_type({{"n", simple(TypeKind::Int32)}}),
                                           Value(tarno_interpreter::Struct{{"n", Value(4.0)}}), "p");
  EXPECT_EQ(single.kind, PropertyValueKind::Integer);
  // The member's name is joined to the path passed in, so "p" and "n" give "p.n".
  EXPECT_EQ(single.value_path, "p.n");
}

TEST(ValueMappingTest, ImagesMakeAValueTooComplex) {
  const Type type = struct_type({{"icon", simple(TypeKind::Image)}, {"n", simple(TypeKind::Int32)}});
  ValueMapping mapping;
  // The value has no "icon" member. The type alone is enough to give the column and to set
  // too_complex.
  map_value_and_type(type, Value(tarno_interpreter::Struct{{"n", Value(1.0)}}), mapping);
  EXPECT_TRUE(mapping.too_complex);
  EXPECT_EQ(mapping.column_titles, (std::vector<std::string>{"icon", "n"}));
  // A structure with one int member became that member's cell in the test above; with an image as
  // its only member it becomes code instead.
  const ui::PropertyValue shown =
      map_value_and_type_to_property_value(struct_type({{"icon", simple(TypeKind::Image)}}), std::nullopt, "");
  EXPECT_EQ(shown.kind, PropertyValueKind::Code);
  // Types without an editor say so.
  EXPECT_EQ(cell_of(simple(TypeKind::Keys), std::nullopt).display_text, "Unsupported type");
}

TEST(ValueMappingTest, ArraysGiveOneRowPerElement) {
  const Type ints = Type::array(simple(TypeKind::Int32));
  ValueMapping empty;
  map_value_and_type(ints, list({}), empty);
  EXPECT_TRUE(empty.is_array_value);
  EXPECT_TRUE(empty.column_titles.empty());
  // An empty array gives one row without cells, not zero rows, so code that reads rows[0] still
  // finds one.
  ASSERT_EQ(empty.rows.size(), 1u);
  EXPECT_TRUE(empty.rows[0].empty());

  ValueMapping three;
  // Plain elements have no member name to use as a title, so the prefix itself becomes the only
  // column title.
  three.path_prefix = "numbers";
  map_value_and_type(ints, list({Value(1.0), Value(2.0), Value(3.0)}), three);
  EXPECT_EQ(three.column_titles, (std::vector<std::string>{"numbers"}));
  ASSERT_EQ(three.rows.size(), 3u);
  EXPECT_EQ(three.rows[2].at(0).value_int, 3);
  EXPECT_EQ(three.code_value.code, "[\n  1,\n  2,\n  3\n]");

  // Two elements need two rows and so end as code, while a single element can be shown as its own
  // cell.
  EXPECT_EQ(cell_of(ints, list({Value(1.0), Value(2.0)})).kind, PropertyValueKind::Code);
  EXPECT_EQ(cell_of(ints, list({Value(5.0)})).value_int, 5);
}

// A structure of 2^depth int fields, each level two members of the one below, with its
// value (every field 1).
std::pair<Type, Value> doubling_struct(int depth) {
  Type type = struct_type({{"a", simple(TypeKind::Int32)}});
  Value value(tarno_interpreter::Struct{{"a", Value(1.0)}});
  // Each turn doubles the number of leaves: depth 0 has the one field a, and depth 3 has 8, with
  // paths such as l.l.l.a.
  for (int level = 0; level < depth; ++level) {
    type = struct_type({{"l", type}, {"r", type}});
    value = Value(tarno_interpreter::Struct{{"l", value}, {"r", value}});
  }
  return {type, value};
}

TEST(ValueMappingTest, ACellBudgetStopsTheMappingAtIt) {
  // Depth 10 gives 2^10 = 1024 leaves in a single row, which the mapping takes whole when the test
  // sets no budget.
  const auto [type, value] = doubling_struct(10);
  ValueMapping whole;
  map_value_and_type(type, value, whole);
  EXPECT_FALSE(whole.cut);
  EXPECT_EQ(whole.cell_count, 1024u);
  ASSERT_EQ(whole.rows.size(), 1u);
  EXPECT_EQ(whole.rows[0].size(), 1024u);

  ValueMapping cut;
  cut.cell_budget = 5;
  map_value_and_type(type, value, cut);
  EXPECT_TRUE(cut.cut);
  // Only an upper bound is checked, so the mapping may stop before it has used up the budget.
  EXPECT_LE(cut.cell_count, 5u);
  EXPECT_LE(cut.rows.at(0).size(), 5u);
  // The budget limits the cells only; the code still covers the whole value.
  EXPECT_EQ(cut.code_value, whole.code_value);

  // An array stops between rows as well.
  const Type ints = Type::array(simple(TypeKind::Int32));
  ValueMapping rows;
  // Each element costs one cell, so a budget of 2 leaves the third row out and sets cut.
  rows.cell_budget = 2;
  map_value_and_type(ints, list({Value(1.0), Value(2.0), Value(3.0)}), rows);
  EXPECT_TRUE(rows.cut);
  EXPECT_EQ(rows.rows.size(), 2u);

  // A budget the value fits in is no cut.
  ValueMapping fits;
  // Three cells against a budget of 3 is the boundary: cut means that something was left out, not
  // that the budget is used up.
  fits.cell_budget = 3;
  map_value_and_type(ints, list({Value(1.0), Value(2.0), Value(3.0)}), fits);
  EXPECT_FALSE(fits.cut);
  EXPECT_EQ(fits.rows.size(), 3u);
}

TEST(ValueMappingTest, AWideStructureShowsAsItsCodeWhole) {
  // Depth 12 gives 4096 fields. The code must equal get_code of the full value, so a limit on
  // cells must not shorten it.
  const auto [type, value] = doubling_struct(12);
  const ui::PropertyValue shown = map_value_and_type_to_property_value(type, value, "p");
  EXPECT_EQ(shown.kind, PropertyValueKind::Code);
  EXPECT_EQ(shown.code, get_code(value));
}

TEST(ValueMappingTest, TooComplexIsKnownWithoutTheCells) {
  const Type image = simple(TypeKind::Image);
  const Type with_icon = struct_type({{"icon", image}, {"n", simple(TypeKind::Int32)}});
  const Value icon_row(tarno_interpreter::Struct{{"n", Value(1.0)}});
  // No case states the expected answer. The full mapping serves as the reference, and
  // is_too_complex has to give the same result. Empty arrays stand beside filled ones because the
  // answer may depend on the elements as well as on the type.
  const struct {
    const char* what;
    Type type;
    std::optional<Value> value;
  } cases[] = {
      {"an int", simple(TypeKind::Int32), Value(1.0)},
      {"an image", image, std::nullopt},
      {"a struct with an image", with_icon, icon_row},
      {"a struct with an image, no value", with_icon, std::nullopt},
      {"an empty array of images", Type::array(image), list({})},
      {"an array of images", Type::array(image), list({Value()})},
      {"an empty array of structs with images", Type::array(with_icon), list({})},
      {"an array of structs with images", Type::array(with_icon), list({icon_row})},
      {"a struct of an empty array of images", struct_type({{"icons", Type::array(image)}}),
       Value(tarno_interpreter::Struct{{"icons", list({})}})},
      {"a struct of an array of images", struct_type({{"icons", Type::array(image)}}),
       Value(tarno_interpreter::Struct{{"icons", list({Value()})}})},
      {"an array of ints", Type::array(simple(TypeKind::Int32)), list({Value(1.0)})},
      {"an easing", simple(TypeKind::Easing), std::nullopt},
      {"a wide struct", doubling_struct(8).first, doubling_struct(8).second},
  };
  for (const auto& c : cases) {
    ValueMapping mapping;
    map_value_and_type(c.type, c.value, mapping);
    EXPECT_EQ(is_too_complex(c.type, c.value), mapping.too_complex) << c.what;
  }
}

TEST(ValueMappingTest, CellsRoundTripThroughTheUiRecord) {
  ui::PropertyValue cell = cell_of(enum_type(), Value::enumeration("TextHorizontalAlignment", "left"));
  // Each channel has a different number, so two swapped channels would break the equality. These
  // fields are set by hand to carry more than the enumeration's mapping through the conversion.
  cell.gradient_stops = {{Color{1, 2, 3, 4}, 0.25f}};
  cell.value_brush = Brush(Color{9, 8, 7, 6});
  cell.tr_context = "ctx";
  cell.is_translatable = true;
  EXPECT_EQ(Value::from(cell).try_into<ui::PropertyValue>(), cell);
}

}  // namespace
}  // namespace tarno_lsp::preview
