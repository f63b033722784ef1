// Fuzz target: simulation data as the preview's data editor takes it, a JSON
// text read as a value of a property's type. The input's first bytes choose
// the type (scalars, colours, brushes, images, enumerations, arrays and
// structures of them, a few levels deep), the rest is the JSON text. A value
// read is written as JSON, and that JSON reads back as a value written the
// same way, numbers but for their last bit (the JSON reader does not always
// round a long decimal to the nearest double). Crashes, hangs and memory
// blow-ups are found by the fuzzer itself.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "interpreter/json.h"
#include "property.h"

namespace {

using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

using tarno_fuzz::fail;

class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto first = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return first;
  }
  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

constexpr int kTypeDepth = 4;

Type enumeration() {
  auto record = std::make_shared<i_tarno_compiler::Enumeration>();
  record->name = "TextWrap";
  record->values = {"no-wrap", "word-wrap", "char-wrap"};
  return Type::enumeration(record);
}

Type read_type(Input& input, int depth) {
  static constexpr TypeKind kScalars[] = {
      TypeKind::Float32, TypeKind::Int32,    TypeKind::String,        TypeKind::Bool,          TypeKind::Color,
      TypeKind::Brush,   TypeKind::Image,    TypeKind::LogicalLength, TypeKind::PhysicalLength, TypeKind::Duration,
      TypeKind::Angle,   TypeKind::Percent,  TypeKind::Rem,           TypeKind::Easing,        TypeKind::PathData,
  };
  const std::uint8_t choice = input.byte();
  constexpr std::size_t scalars = std::size(kScalars);
  if (depth < kTypeDepth) {
    if (choice % 20 == scalars) return Type::array(read_type(input, depth + 1));
    if (choice % 20 == scalars + 1) {
      auto record = std::make_shared<i_tarno_compiler::Struct>();
      const int fields = input.byte() % 4;
      for (int i = 0; i < fields; ++i) record->fields.emplace("f" + std::to_string(i), read_type(input, depth + 1));
      return Type::structure(record);
    }
  }
  if (choice % 20 == scalars + 2) return enumeration();
  return Type::simple(kScalars[choice % scalars]);
}

std::optional<boost::json::value> written(const tarno_interpreter::Value& value) {
  auto json = tarno_interpreter::value_to_json(value);
  if (!json) return std::nullopt;
  return std::move(*json);
}

bool close(double a, double b) { return a == b || std::abs(a - b) <= 4e-16 * std::max(std::abs(a), std::abs(b)); }

// The walk is as deep as the values, which the reader's depth limit bounds.
bool same(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_number() && b.is_number()) return close(a.to_number<double>(), b.to_number<double>());
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto &left = a.get_array(), &right = b.get_array();
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (!same(left[i], right[i])) return false;
    return true;
  }
  if (a.is_object()) {
    const auto &left = a.get_object(), &right = b.get_object();
    if (left.size() != right.size()) return false;
    for (const auto& member : left) {
      const boost::json::value* other = right.if_contains(member.key());
      if (other == nullptr || !same(member.value(), *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(std::string_view(reinterpret_cast<const char*>(data), size));
  const Type type = read_type(input, 0);
  boost::system::error_code error;
  const boost::json::value json = boost::json::parse(input.rest(), error);
  if (error) return 0;
  auto value = tarno_interpreter::value_from_json(type, json);
  if (!value) {
    if (value.error().empty()) fail("a refusal without a message");
    return 0;
  }
  const std::optional<boost::json::value> json_form = written(*value);
  if (!json_form) return 0;  // what has no JSON form (path data, easing curves, non-finite numbers)
  auto again = tarno_interpreter::value_from_json(type, boost::json::parse(boost::json::serialize(*json_form)));
  if (!again) fail("written simulation data does not read back");
  const std::optional<boost::json::value> again_form = written(*again);
  if (!again_form || !same(*again_form, *json_form)) fail("simulation data changes on its way through JSON");
  return 0;
}
