#include "lsp/preview/panels/value_texts.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "interpreter/json.h"

namespace tarno_lsp::preview {

std::string float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back come in scientific form; they are then written
  // out in fixed form, so that 1e20 becomes a 1 and twenty zeros, not its exact binary
  // value.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decimal point goes after digit number exponent + 1.
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string convert_simple_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, text.size(), c);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\'': out += "\\'"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0 || !u_isprint(c)) {
      // A byte that is no character is shown by its value, like any unprintable one.
      const auto code = c < 0 ? static_cast<unsigned>(static_cast<unsigned char>(text[start])) : static_cast<unsigned>(c);
      out += fmt::format("\\u{{{:x}}}", code);
      continue;
    }
    out.append(text.substr(start, i - start));
  }
  return out + "\"";
}

namespace {

// Values nest as deep as their types, which the compiler bounds; past this depth the
// rest of a value is written on one line rather than by a deeper call.
constexpr int kMaxPrettyDepth = 256;

void write_pretty(const boost::json::value& value, int level, std::string& out) {
  const std::string inner((level + 1) * 2, ' ');
  if (level < kMaxPrettyDepth && value.is_object() && !value.get_object().empty()) {
    out += "{\n";
    bool first = true;
    for (const auto& member : value.get_object()) {
      if (!first) out += ",\n";
      first = false;
      out += inner + boost::json::serialize(boost::json::value(member.key())) + ": ";
      write_pretty(member.value(), level + 1, out);
    }
    out += "\n" + std::string(level * 2, ' ') + "}";
    return;
  }
  if (level < kMaxPrettyDepth && value.is_array() && !value.get_array().empty()) {
    out += "[\n";
    bool first = true;
    for (const auto& element : value.get_array()) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      write_pretty(element, level + 1, out);
    }
    out += "\n" + std::string(level * 2, ' ') + "]";
    return;
  }
  if (value.is_double() && std::isfinite(value.get_double())) {
    // The library's own form writes 12 as 1.2E1.
    out += fmt::format("{}", value.get_double());
    return;
  }
  out += boost::json::serialize(value);
}

}  // namespace

std::string get_code(const std::optional<tarno_interpreter::Value>& value) {
  return value ? get_code(*value) : std::string();
}

std::string get_code(const tarno_interpreter::Value& value) {
  auto json = tarno_interpreter::value_to_json(value);
  if (!json) return {};
  std::string out;
  write_pretty(*json, 0, out);
  return out;
}

}  // namespace tarno_lsp::preview
