// The JSON form of interpreter values: what is written for each kind, what is read back
// for each type, the text forms of colours and gradients, and every failure's message.
#include "interpreter/json.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "core/graphics/image.h"
#include "interpreter/eval.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter {
namespace {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// Folds both outcomes into one string so that a table column can hold either. They cannot be
// confused, as JSON text of a string value starts with a quote and never with a bare error prefix.
std::string written(const Value& value) {
  auto json = value_to_json(value);
  if (!json) return "error: " + json.error();
  return boost::json::serialize(*json);
}

// Opaque unless an alpha is given; the cases rely on this, because an alpha of 255 is left out of
// the written colour while 128 appears as the final 80.
graphics::Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) { return {r, g, b, a}; }

// Whole numbers are written as integers, so 3.0 gives 3 and negative zero gives 0. A whole number
// too large for a 64-bit integer, such as 1e20, is an error and not an approximation, as are NaN
// and the infinities. Struct fields come out in the order of their names, whatever order they were
// given in. An element that cannot be written fails the whole array with that element's message.
TEST(Json, ValuesAreWrittenByKind) {
  // Stop positions are fractions here and percentages in the text: 0 and 1 become 0% and 100%.
  const graphics::Brush linear = graphics::LinearGradientBrush::make(
      45, {{rgba(255, 0, 0), 0}, {rgba(0, 0, 255), 1}});
  const graphics::Brush circle = graphics::RadialGradientBrush::make(0, {{rgba(255, 255, 255), 0}, {rgba(0, 0, 0), 1}});
  // Radii and centre appear in the text only when they are set: this brush gives 40px 20px at 50px
  // 25px, while the one above gives just its shape.
  const graphics::Brush ellipse =
      graphics::RadialGradientBrush::make(1, {{rgba(255, 255, 255), 0}}).with_radii(40, 20).with_center(50, 25);
  const struct {
    Value value;
    const char* expected;
  } cases[] = {
      {Value(), "null"},
      {Value(3.0), "3"},
      // The writer's own text of a floating-point number.
      {Value(2.5), "2.5E0"},
      {Value(-0.0), "0"},
      {Value(-7.0), "-7"},
      {Value(1e20), "error: Could not convert 100000000000000000000 into a number"},
      {Value(std::nan("")), "error: Could not convert NaN into a number"},
      {Value(-std::numeric_limits<double>::infinity()), "error: Could not convert -inf into a number"},
      {Value::string("a\"b"), R"("a\"b")"},
      {Value::string("\xff\xfe"), "error: Cannot serialize text that is not valid UTF-8"},
      {Value::boolean(true), "true"},
      {Value(graphics::Brush(rgba(255, 0, 0))), R"("#ff0000")"},
      {Value(graphics::Brush(rgba(255, 0, 0, 128))), R"("#ff000080")"},
      {Value(linear), R"x("@linear-gradient(45deg, #ff0000 0%, #0000ff 100%)")x"},
      {Value(circle), R"x("@radial-gradient(circle, #ffffff 0%, #000000 100%)")x"},
      {Value(ellipse), R"x("@radial-gradient(ellipse 40px 20px at 50px 25px, #ffffff 0%)")x"},
      {Value(graphics::Brush(graphics::LinearGradientBrush::make(45, {}))), R"x("@linear-gradient(45deg)")x"},
      {Value(graphics::Brush(graphics::ConicGradientBrush::make(0, {}))), "error: Cannot serialize an unknown brush type"},
      {Value::enumeration("TextWrap", "word-wrap"), R"("TextWrap.word-wrap")"},
      {Value(Struct{{"b-field", Value(1.0)}, {"a", Value::string("x")}}), R"({"a":"x","b-field":1})"},
      {Value(Struct{}), "{}"},
      {Value(eval::model_from_vec({Value(1.0), Value::boolean(false)})), "[1,false]"},
      {Value(eval::model_from_vec({Value(1.0), Value(std::nan(""))})), "error: Could not convert NaN into a number"},
      {Value(ModelValue()), "[]"},
      {Value(graphics::Image()), "error: Cannot serialize an image without a path"},
      {Value(graphics::PathData()), "error: Cannot serialize path data"},
      {Value(i_tarno_core::animations::EasingCurve()), "error: Cannot serialize a easing curve"},
      {Value(i_tarno_core::input::Keys()), "error: Cannot serialize an unknown value type"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message; the expectation is not fatal, so the remaining rows
    // still run.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written(c.value), c.expected);
  }
}

// Builds a type with fields and nothing else set, which is enough to read a JSON object: the field
// types guide the values and supply the defaults for keys that are absent.
Type struct_type(std::map<std::string, Type> fields) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->fields = std::move(fields);
  return Type::structure(record);
}

// Reading checks a text against these values. It may carry the enumeration's name in front or not:
// TextWrap.word-wrap and plain char-wrap both read, while TextWrap.wrap fails because wrap is not
// in the list.
Type enumeration_type() {
  auto record = std::make_shared<i_tarno_compiler::Enumeration>();
  record->name = "TextWrap";
  record->values = {"no-wrap", "word-wrap", "char-wrap"};
  return Type::enumeration(record);
}

// The parser throws on malformed JSON, so the rows must hold valid JSON; the errors they expect
// come from matching the value to the type.
tl::expected<Value, std::string> read(const Type& type, std::string_view text) {
  return value_from_json(type, boost::json::parse(text));
}

// Null, booleans and numbers are taken by their JSON kind, whatever the type asks for: 12 read as
// a string type gives the number 12. For text, arrays and objects the type decides, and a mismatch
// is an error.
TEST(Json, ValuesAreReadByType) {
  // A colour type gives a solid brush value, not a bare colour. For the brush type, text that
  // starts with a hash is read as a colour and other text as a gradient, which is why red fails
  // there for its missing parenthesis and not as an unknown colour.
  const Type string = Type::simple(TypeKind::String), color = Type::simple(TypeKind::Color),
             brush = Type::simple(TypeKind::Brush), number = Type::simple(TypeKind::Float32);
  // One field has a dash in its name so that the row with x_pos can show the match. The same row
  // leaves out label, which then becomes an empty string.
  const Type point = struct_type({{"x-pos", number}, {"label", string}});
  const struct {
    Type type;
    const char* json;
    tl::expected<Value, std::string> expected;
  } cases[] = {
      {string, "null", Value()},
      {string, "true", Value::boolean(true)},
      {string, "12", Value(12.0)},
      {number, "-1.5", Value(-1.5)},
      {string, R"("text")", Value::string("text")},
      {color, R"("#ff8000")", Value(graphics::Brush(rgba(255, 128, 0)))},
      {color, R"("red")", tl::unexpected(std::string("Failed to parse color: red"))},
      {brush, R"("#12345678")", Value(graphics::Brush(rgba(0x12, 0x34, 0x56, 0x78)))},
      {brush, R"("#zz")", tl::unexpected(std::string("Failed to parse color value #zz"))},
      {brush, R"("red")", tl::unexpected(std::string("No closing ')' in 'red'"))},
      {enumeration_type(), R"("TextWrap.word-wrap")", Value::enumeration("TextWrap", "word-wrap")},
      {enumeration_type(), R"("char-wrap")", Value::enumeration("TextWrap", "char-wrap")},
      {enumeration_type(), R"("TextWrap.wrap")", tl::unexpected(std::string("Unexpected value for enum 'TextWrap': wrap"))},
      {number, R"("text")", tl::unexpected(std::string("Value type not supported"))},
      {string, "[1]", tl::unexpected(std::string("Got an array where none was expected"))},
      {string, "{}", tl::unexpected(std::string("Got a struct where none was expected"))},
      // Keys with underscores reach dashed fields; missing fields get their defaults.
      {point, R"({"x_pos": 3})", Value(Struct{{"x-pos", Value(3.0)}, {"label", Value::string("")}})},
      {point, R"({"y": 3})", tl::unexpected(std::string("Found unknown field in struct: y"))},
      {point, R"({"label": "#1", "x-pos": "bad"})", tl::unexpected(std::string("Value type not supported"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Compares value with value or message with message; a success never equals a failure.
    EXPECT_EQ(read(c.type, c.json), c.expected);
  }
  // Arrays read into models of their elements.
  auto rows = read(Type::array(string), R"(["a", "b"])");
  // Both this and the null check below must stop the test, because the lines after them
  // dereference the result.
  ASSERT_TRUE(rows);
  const ModelValue* model = rows->get_if<ModelValue>();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->row_count(), 2u);
  EXPECT_EQ(model->row_data(1), Value::string("b"));
  auto empty = read(Type::array(string), "[]");
  ASSERT_TRUE(empty);
  // An empty array gives a model with no rows, not a void value.
  EXPECT_EQ(empty->get_if<ModelValue>()->row_count(), 0u);
  // The first element reads, but one bad element fails the whole array, and the message is that
  // element's own.
  EXPECT_EQ(read(Type::array(color), R"(["#000", "nope"])"), tl::unexpected(std::string("Failed to parse color: nope")));
}

// A text that reads must also be written back letter for letter, so such rows have to use the
// writer's exact form: six-digit colours, percentages, and one space after each comma. The shape
// rows fix the grammar: a circle takes no radius or one, an ellipse with a single radius fails,
// and a centre needs both coordinates.
TEST(Json, GradientTextsReadBackOrFailWithTheirMessage) {
  const struct {
    const char* text;
    const char* error;  // null: reads, and writes back to the same text
  } cases[] = {
      {"@linear-gradient(45deg, #ff0000 0%, #0000ff 100%)", nullptr},
      {"@radial-gradient(circle, #ffffff 0%, #000000 100%)", nullptr},
      {"@radial-gradient(circle 10px, #ffffff 0%)", nullptr},
      {"@radial-gradient(ellipse 40px 20px at 50px 25px, #ffffff 0%)", nullptr},
      {"@radial-gradient(ellipse 10px, #ff0000 0%)", "Could not parse radial gradient shape 'ellipse 10px'"},
      {"@radial-gradient(circle 10px 20px)", "Could not parse radial gradient shape 'circle 10px 20px'"},
      {"@radial-gradient(circle at 5px)", "Could not parse radial gradient shape 'circle at 5px'"},
      {"@linear-gradient(45 deg, #ff0000 0%)", "Failed to parse angle value"},
      {"@linear-gradient(#ff0000 0%)", "A linear brush needs to start with an angle in 'deg'"},
      {"@linear-gradient(0deg, red 50%)", "'red' is not a color"},
      {"@linear-gradient(0deg, #ff0000 50)", "The position '50' does not end in '%'"},
      {"@linear-gradient(0deg, #ff0000 x%)", "Could not parse position 'x%' as number"},
      {"@linear-gradient(0deg, #ff0000)",
       "A gradient stop must consist of a color and a position in '%' separated by whitespace"},
      {"@conic-gradient(#ff0000 0%)", "Could not parse gradient from '@conic-gradient(#ff0000 0%'"},
      {"", "No closing ')' in ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto brush = string_to_brush(c.text);
    // A row with a message has no brush to write back, so it ends here. The conic row's message
    // quotes its text without the closing parenthesis, because the text is cut there before its
    // kind is looked at.
    if (c.error != nullptr) {
      EXPECT_EQ(brush, tl::unexpected(std::string(c.error)));
      continue;
    }
    // The error is printed on failure, and the test stops before an absent brush would be
    // dereferenced.
    ASSERT_TRUE(brush) << brush.error();
    EXPECT_EQ(brush_to_string(*brush), std::string(c.text));
  }
  // A trailing comma is harmless.
  auto one = string_to_brush("@linear-gradient(0deg, #ff0000 50%,)");
  ASSERT_TRUE(one);
  // The empty piece after the last comma adds no stop, so the count stays at 1.
  EXPECT_EQ(one->as_linear_gradient()->stops().size(), 1u);
}

// Covers the whole trip of an image: a relative path is resolved against a directory, the file is
// loaded, and the image is written out as a path again.
TEST(Json, ImagesTravelByPathRelativeToTheDocument) {
  const std::filesystem::path directory = std::filesystem::temp_directory_path() / "tarno-json-test";
  // Accepts a directory that is already there, and opening the file below replaces its old
  // content, so remains of an earlier run do no harm.
  std::filesystem::create_directories(directory);
  // A one-pixel image in the portable pixmap format.
  {
    // Binary mode keeps the pixel bytes from being translated on platforms that convert line ends.
    std::ofstream file(directory / "dot.ppm", std::ios::binary);
    // The pixel's three bytes, red 255 and then two zeros, are sent as single characters, because
    // a string literal would end at the first zero byte.
    file << "P6 1 1 255\n" << '\xff' << '\0' << '\0';
  }
  const Type image = Type::simple(TypeKind::Image);
  // The third argument is the directory that the relative name starts from.
  auto relative = value_from_json(image, boost::json::value("dot.ppm"), directory);
  ASSERT_TRUE(relative) << relative.error();
  const graphics::Image* loaded = relative->get_if<graphics::Image>();
  ASSERT_NE(loaded, nullptr);
  // A width of 1 shows that the file was really decoded and not just remembered by its path.
  EXPECT_EQ(loaded->size().width, 1u);
  // Written back as the path it was loaded from.
  auto json = value_to_json(*relative);
  ASSERT_TRUE(json) << json.error();
  // The result is the joined path, not the short name that was read. Comparing as paths and not as
  // strings ignores differences in how separators are spelled.
  EXPECT_EQ(std::filesystem::path(std::string(json->as_string())), directory / "dot.ppm");

  auto missing = value_from_json(image, boost::json::value("missing.png"), directory);
  ASSERT_FALSE(missing);
  // The message quotes the path as the document gave it, without the directory it was resolved
  // against.
  EXPECT_EQ(missing.error(), "Failed to load image from path: missing.png: The image cannot be loaded");
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace tarno_interpreter
