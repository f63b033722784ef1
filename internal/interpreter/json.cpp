/*
 * Converts interpreter values to JSON and back, and brushes to and from their gradient or hex
 * color text. Writing is led by what the value holds, and reading by the JSON kind, with the
 * declared type deciding what a string, array or object becomes. Images travel as paths,
 * enumerations as "Name.variant" and brushes as text, so all of these come back through
 * string_from_json. Models and structs recurse, and the first failure inside them is returned as
 * the error of the whole conversion.
 */
#include "interpreter/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "common/color_parsing.h"
#include "compiler/syntax/names.h"
#include "interpreter/default_values.h"

namespace tarno_interpreter {

namespace graphics = i_tarno_core::graphics;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

namespace {

// Writes the shortest plain decimal that reads back as the same F, without an exponent. The type
// matters: a float 0.1 gives "0.1", while the same value widened to double would show its extra
// digits.
template <class F>
std::string short_float(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation can be long: the largest double has 309 digits, and the smallest has 323 zeros
  // after the point. Both fit with room to spare.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string hex_color(graphics::Color color) {
  // Alpha goes last and is left out when opaque: red 255 with alpha 128 is "#ff000080", with alpha
  // 255 "#ff0000".
  if (color.alpha == 255) return fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", color.red, color.green, color.blue, color.alpha);
}

}  // namespace

// Decodes each sequence and checks the result, not just the byte pattern. For the bytes c3 a9 the
// lead gives 3, then 3 << 6 | 0x29 is 0xe9, a valid two-byte code. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop below could read past
    // it.
    if (at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xc0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length, so its first two entries are never used. The bytes
    // c0 80 decode to 0, below the 0x80 a two-byte form must reach, and are refused.
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    at += length;
  }
  return true;
}

namespace {

tl::expected<boost::json::value, std::string> text_to_json(std::string_view text) {
  if (!is_valid_utf8(text)) return tl::unexpected(std::string("Cannot serialize text that is not valid UTF-8"));
  return boost::json::value(boost::json::string(text));
}

tl::expected<boost::json::value, std::string> number_to_json(double x) {
  auto failure = [&] { return tl::unexpected(fmt::format("Could not convert {} into a number", short_float(x))); };
  // NaN is caught here, but an infinity equals its own rounding, so it passes on and fails the
  // range checks below.
  if (std::isnan(x) || x != std::round(x)) {
    if (!std::isfinite(x)) return failure();
    return boost::json::value(x);
  }
  if (x >= 0) {
    // The bound is 2^64, which a double holds exactly. It is exclusive because casting a double
    // outside the target's range is undefined. The signed bound further down is -2^63, which does
    // fit and so is included.
    if (x < 18446744073709551616.0) return boost::json::value(static_cast<std::uint64_t>(x));
    return failure();
  }
  if (x >= -9223372036854775808.0) return boost::json::value(static_cast<std::int64_t>(x));
  return failure();
}

// Finishes a gradient whose opening and head the caller has already written. Each stop brings its
// own leading comma, and positions go from fractions to percent: red at 0.5 adds ", #ff0000 50%".
void append_stops(std::string& out, std::span<const graphics::GradientStop> stops) {
  for (const graphics::GradientStop& stop : stops)
    out += fmt::format(", {} {}%", hex_color(stop.color), short_float(stop.position * 100.0f));
  out += ")";
}

// The standard decimal conversion, the whole text: an optional sign, digits with fraction
// and exponent, or inf, infinity and nan in any case.
std::optional<float> float_text(std::string_view text) {
  std::string_view digits = text;
  // from_chars accepts a minus but no plus, so one plus is taken off first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == ' ') return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars leaves the value untouched in this case. strtod needs a terminated string, which a
  // view does not promise, hence the copy.
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a float: what the conversion would round to.
    const double wide = std::strtod(std::string(digits).c_str(), nullptr);
    return static_cast<float>(wide);
  }
  // Parsing stops at the first character that does not belong to the number, so "12x" ends early
  // and is refused.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Splits at runs of white space into views of the given text, which must outlive them. Blank text
// gives an empty list.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    // White space at the end of the text leaves start and at equal, which would otherwise add an
    // empty word.
    if (at > start) out.push_back(text.substr(start, at - start));
  }
  return out;
}

std::optional<graphics::Color> string_to_color(std::string_view text) {
  std::optional<std::uint32_t> packed = i_tarno_common::parse_color_literal(text);
  if (!packed) return std::nullopt;
  return graphics::Color::from_packed_argb(*packed);
}

std::optional<float> pixels(std::string_view word) {
  // The size check must come first, because size() - 2 would wrap around for a shorter word and
  // make substr throw.
  if (word.size() < 2 || word.substr(word.size() - 2) != "px") return std::nullopt;
  return float_text(word.substr(0, word.size() - 2));
}

// Reads what append_stops writes: "#ff0000 50%" becomes red at 0.5. A missing list gives no stops,
// and empty pieces between commas are skipped, so a trailing comma does no harm.
tl::expected<std::vector<graphics::GradientStop>, std::string> parse_stops(std::optional<std::string_view> list) {
  std::vector<graphics::GradientStop> stops;
  if (!list) return stops;
  std::string_view rest = *list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim(rest.substr(0, comma));
    if (!piece.empty()) {
      const std::vector<std::string_view> parts = words(piece);
      if (parts.size() != 2)
        return tl::unexpected(
            std::string("A gradient stop must consist of a color and a position in '%' separated by whitespace"));
      // The color is parsed here but its failure is reported last, so a stop wrong in both parts
      // gets the message about its position.
      const std::optional<graphics::Color> color = string_to_color(parts[0]);
      if (parts[1].empty() || parts[1].back() != '%')
        return tl::unexpected(fmt::format("The position '{}' does not end in '%'", parts[1]));
      const std::optional<float> position = float_text(parts[1].substr(0, parts[1].size() - 1));
      if (!position) return tl::unexpected(fmt::format("Could not parse position '{}' as number", parts[1]));
      if (!color) return tl::unexpected(fmt::format("'{}' is not a color", parts[0]));
      stops.push_back({*color, *position / 100.0f});
    }
    // Must leave before the next line: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last piece forever.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return stops;
}

tl::expected<Value, std::string> string_from_json(const Type& type, std::string_view text,
                                                  const std::optional<std::filesystem::path>& directory) {
  switch (type.kind()) {
    case TypeKind::String:
      return Value::string(text);
    case TypeKind::Color: {
      std::optional<graphics::Color> color = string_to_color(text);
      if (!color) return tl::unexpected(fmt::format("Failed to parse color: {}", text));
      // A color is held as a solid brush, as in the Brush case below, so both are written back the
      // same way.
      return Value(graphics::Brush(*color));
    }
    case TypeKind::Brush: {
      // A leading '#' marks a solid color. Other text has to be a gradient, so these two branches
      // cover both forms brush_to_string produces.
      if (!text.empty() && text.front() == '#') {
        std::optional<graphics::Color> color = string_to_color(text);
        if (!color) return tl::unexpected(fmt::format("Failed to parse color value {}", text));
        return Value(graphics::Brush(*color));
      }
      auto brush = string_to_brush(text);
      if (!brush) return tl::unexpected(std::move(brush.error()));
      return Value(std::move(*brush));
    }
    case TypeKind::Image: {
      // Relative to the document, as the image references written in it.
      std::filesystem::path path(text);
      if (directory && path.is_relative()) path = *directory / path;
      auto image = graphics::Image::load_from_path(path.string());
      if (!image) return tl::unexpected(fmt::format("Failed to load image from path: {}: {}", text, image.error().message()));
      return Value(std::move(*image));
    }
    case TypeKind::Enumeration: {
      const auto& enumeration = type.enumeration_record();
      const std::string prefix = fmt::format("{}.", enumeration.name);
      std::string_view name = text;
      // The prefix is optional: for an enumeration named E, both "E.a" and "a" select the value a.
      // value_to_json writes the long form.
      if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
      for (const std::string& value : enumeration.values)
        if (value == name) return Value::enumeration(enumeration.name, value);
      return tl::unexpected(fmt::format("Unexpected value for enum '{}': {}", enumeration.name, name));
    }
    default:
      return tl::unexpected(std::string("Value type not supported"));
  }
}

}  // namespace

// Gives null for a brush that is neither solid, linear nor radial, which value_to_json turns into
// an error. A full radial result looks like "@radial-gradient(circle 20px at 5px 10px, #ff0000
// 0%)".
std::optional<std::string> brush_to_string(const graphics::Brush& brush) {
  if (const graphics::Color* color = brush.as_solid_color()) return hex_color(*color);
  if (const graphics::LinearGradientBrush* linear = brush.as_linear_gradient()) {
    std::string out = "@linear-gradient(" + short_float(linear->angle()) + "deg";
    append_stops(out, linear->stops());
    return out;
  }
  if (const graphics::RadialGradientBrush* radial = brush.as_radial_gradient()) {
    // Shape 0 is the circle, matching the number string_to_brush passes to make().
    const bool circle = radial->shape() == 0;
    std::string out = std::string("@radial-gradient(") + (circle ? "circle" : "ellipse");
    // Radii and center are written only when set explicitly, so that reading the text back leaves
    // the others unset too. A circle needs just the first of the pair.
    if (const auto radii = radial->explicit_radii()) {
      if (circle)
        out += " " + short_float(radii->first) + "px";
      else
        out += fmt::format(" {}px {}px", short_float(radii->first), short_float(radii->second));
    }
    if (const auto center = radial->explicit_center())
      out += fmt::format(" at {}px {}px", short_float(center->first), short_float(center->second));
    append_stops(out, radial->stops());
    return out;
  }
  return std::nullopt;
}

tl::expected<graphics::Brush, std::string> string_to_brush(std::string_view text) {
  if (text.empty() || text.back() != ')') return tl::unexpected(fmt::format("No closing ')' in '{}'", text));
  const std::string_view body = text.substr(0, text.size() - 1);
  // Both openings are 17 characters long, so one offset serves to cut off either.
  const bool linear = body.substr(0, 17) == "@linear-gradient(";
  const bool radial = body.substr(0, 17) == "@radial-gradient(";
  if (text.size() < 18 || (!linear && !radial))
    return tl::unexpected(fmt::format("Could not parse gradient from '{}'", body));
  const std::string_view arguments = body.substr(17);
  // The head ends at the first comma and the rest are stops. Without a comma the whole argument is
  // the head and the brush has no stops.
  const std::size_t comma = arguments.find(',');
  const std::string_view head = trim(arguments.substr(0, comma));
  std::optional<std::string_view> stop_list;
  if (comma != std::string_view::npos) stop_list = arguments.substr(comma + 1);
  if (linear) {
    // "90deg" leaves "90" for the number. A bare "deg" passes this test but fails as an empty
    // number below.
    if (head.size() < 3 || head.substr(head.size() - 3) != "deg")
      return tl::unexpected(std::string("A linear brush needs to start with an angle in 'deg'"));
    const std::optional<float> angle = float_text(head.substr(0, head.size() - 3));
    if (!angle) return tl::unexpected(std::string("Failed to parse angle value"));
    auto stops = parse_stops(stop_list);
    if (!stops) return tl::unexpected(std::move(stops.error()));
    return graphics::Brush(graphics::LinearGradientBrush::make(*angle, *stops));
  }
  const std::vector<std::string_view> parts = words(head);
  auto bad_shape = [&] { return tl::unexpected(fmt::format("Could not parse radial gradient shape '{}'", head)); };
  if (parts.empty()) return bad_shape();
  std::vector<float> sizes;
  std::optional<std::pair<float, float>> center;
  // Word 0 is the shape, so sizes start at 1 and run up to "at" or the end. For "circle 20px at
  // 5px 10px" the loop stops at index 2 with one size, leaving exactly the three words the center
  // needs.
  std::size_t at = 1;
  for (; at < parts.size() && parts[at] != "at"; ++at) {
    const std::optional<float> size = pixels(parts[at]);
    if (!size) return bad_shape();
    sizes.push_back(*size);
  }
  if (at < parts.size()) {
    if (parts.size() - at != 3) return bad_shape();
    const std::optional<float> x = pixels(parts[at + 1]), y = pixels(parts[at + 2]);
    if (!x || !y) return bad_shape();
    center.emplace(*x, *y);
  }
  const bool circle = parts[0] == "circle";
  // A circle takes no size or one, an ellipse none or two. Any other shape word is also turned
  // away here, since it was not checked earlier.
  if (!(circle && sizes.size() <= 1) && !(parts[0] == "ellipse" && (sizes.empty() || sizes.size() == 2)))
    return bad_shape();
  auto stops = parse_stops(stop_list);
  if (!stops) return tl::unexpected(std::move(stops.error()));
  graphics::RadialGradientBrush brush = graphics::RadialGradientBrush::make(circle ? 0 : 1, *stops);
  if (circle && sizes.size() == 1) brush = brush.with_radius(sizes[0]);
  // Negative ellipse radii are raised to 0, so "-4px 10px" gives 0 and 10.
  if (!circle && sizes.size() == 2) brush = brush.with_radii(std::max(sizes[0], 0.0f), std::max(sizes[1], 0.0f));
  if (center) brush = brush.with_center(center->first, center->second);
  return graphics::Brush(std::move(brush));
}

tl::expected<boost::json::value, std::string> value_to_json(const Value& value) {
  if (value.get_if<VoidValue>() != nullptr) return boost::json::value(nullptr);
  if (const double* number = value.get_if<double>()) return number_to_json(*number);
  if (const i_tarno_core::string::SharedString* text = value.get_if<i_tarno_core::string::SharedString>())
    return text_to_json(text->as_str());
  if (const bool* flag = value.get_if<bool>()) return boost::json::value(*flag);
  if (const graphics::Image* image = value.get_if<graphics::Image>()) {
    // Only an image whose cache key is a path can be written, because the path is all that goes
    // into the JSON.
    std::optional<graphics::ImageCacheKey> key = graphics::ImageCacheKey::of(image->inner());
    const graphics::CachedPath* path = key ? key->as_path() : nullptr;
    if (path == nullptr) return tl::unexpected(std::string("Cannot serialize an image without a path"));
    return text_to_json(path->path.as_str());
  }
  if (const ModelValue* model = value.get_if<ModelValue>()) {
    boost::json::array rows;
    if (!model->is_empty()) {
      rows.reserve(model->row_count());
      for (std::size_t row = 0; row < model->row_count(); ++row) {
        std::optional<Value> data = model->row_data(row);
        // A row without data ends the array early, and the rows converted so far are kept.
        if (!data) break;
        auto converted = value_to_json(*data);
        if (!converted) return converted;
        rows.push_back(std::move(*converted));
      }
    }
    return boost::json::value(std::move(rows));
  }
  if (const Struct* fields = value.get_if<Struct>()) {
    // Sorted by name so that the output does not depend on the order in which the struct holds its
    // fields. The pointers refer into the struct, which is not changed meanwhile.
    std::vector<const std::pair<std::string, Value>*> ordered;
    for (const auto& field : fields->fields()) ordered.push_back(&field);
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    boost::json::object object;
    object.reserve(ordered.size());
    for (const auto* field : ordered) {
      auto converted = value_to_json(field->second);
      if (!converted) return converted;
      if (!is_valid_utf8(field->first)) return tl::unexpected(std::string("Cannot serialize text that is not valid UTF-8"));
      object.emplace(field->first, std::move(*converted));
    }
    return boost::json::value(std::move(object));
  }
  if (const graphics::Brush* brush = value.get_if<graphics::Brush>()) {
    std::optional<std::string> text = brush_to_string(*brush);
    if (!text) return tl::unexpected(std::string("Cannot serialize an unknown brush type"));
    return boost::json::value(boost::json::string(*text));
  }
  if (value.get_if<graphics::PathData>() != nullptr) return tl::unexpected(std::string("Cannot serialize path data"));
  if (value.get_if<i_tarno_core::animations::EasingCurve>() != nullptr)
    return tl::unexpected(std::string("Cannot serialize a easing curve"));
  if (const EnumerationValue* enumeration = value.get_if<EnumerationValue>())
    return text_to_json(fmt::format("{}.{}", enumeration->enumeration, enumeration->variant));
  return tl::unexpected(std::string("Cannot serialize an unknown value type"));
}

// Null, booleans and numbers are taken as they are, without a look at the type. Strings, arrays
// and objects must suit it, and nested values are checked against the element or field type.
tl::expected<Value, std::string> value_from_json(const Type& type, const boost::json::value& json,
                                                 const std::optional<std::filesystem::path>& document_directory) {
  switch (json.kind()) {
    case boost::json::kind::null:
      return Value();
    case boost::json::kind::bool_:
      return Value::boolean(json.get_bool());
    case boost::json::kind::int64:
      // All numbers become doubles, so integers beyond 2^53 may round: 9007199254740993 reads as
      // 9007199254740992.
      return Value(static_cast<double>(json.get_int64()));
    case boost::json::kind::uint64:
      return Value(static_cast<double>(json.get_uint64()));
    case boost::json::kind::double_:
      return Value(json.get_double());
    case boost::json::kind::string:
      return string_from_json(type, std::string_view(json.get_string()), document_directory);
    case boost::json::kind::array: {
      if (!type.is(TypeKind::Array)) return tl::unexpected(std::string("Got an array where none was expected"));
      const boost::json::array& array = json.get_array();
      std::vector<Value> rows;
      rows.reserve(array.size());
      for (const boost::json::value& element : array) {
        auto row = value_from_json(type.element_type(), element, document_directory);
        if (!row) return row;
        rows.push_back(std::move(*row));
      }
      return Value(eval::model_from_vec(std::move(rows)));
    }
    case boost::json::kind::object: {
      if (!type.is(TypeKind::Struct)) return tl::unexpected(std::string("Got a struct where none was expected"));
      const auto& declared = type.struct_record();
      const boost::json::object& object = json.get_object();
      // Visited in ascending key order, so that of two keys naming one field the later wins.
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(object.size());
      for (const auto& member : object) members.push_back(&member);
      std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
      Struct fields;
      for (const auto* member : members) {
        // The lookup, the error message and the stored field all use the normalized name, not the
        // key as spelled in the JSON.
        const std::string name = i_tarno_compiler::normalize_identifier(std::string_view(member->key()));
        auto field = declared.fields.find(name);
        if (field == declared.fields.end())
          return tl::unexpected(fmt::format("Found unknown field in struct: {}", name));
        auto read = value_from_json(field->second, member->value(), document_directory);
        if (!read) return read;
        fields.set_field(name, std::move(*read));
      }
      // Runs after the members are read, when it is known which declared fields the JSON left out.
      eval::fill_missing_struct_fields(fields, declared);
      return Value(std::move(fields));
    }
  }
  return Value();
}

}  // namespace tarno_interpreter
