// Debug texts of records, tuples and lists.
#include "compiler/syntax/debug_text.h"

#include <fmt/format.h>

namespace i_tarno_compiler {

namespace {

// Nested renderings keep their own line breaks; each gets one more level.
std::string indented(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out += c;
    // The blanks follow each line break, so the first line gets none here; `joined` puts them
    // before it. A value "P {\n    x: 1,\n}" nested one level deeper has its field at eight blanks
    // and its closing brace at four.
    if (c == '\n') out += "    ";
  }
  return out;
}

// The alternate form ends every value with a comma, the last one too, and puts `close` on a line
// of its own. With no values it would still write the line break, so callers deal with an empty
// list first.
std::string joined(std::string_view open, std::string_view close, const std::vector<std::string>& values,
                   bool alternate) {
  std::string out(open);
  if (alternate) {
    out += '\n';
    for (const auto& value : values) out += "    " + indented(value) + ",\n";
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ", ";
      out += values[i];
    }
  }
  out += close;
  return out;
}

}  // namespace

std::string debug_tuple(std::string_view name, const std::vector<std::string>& values, bool alternate) {
  if (values.empty()) return std::string(name);
  return std::string(name) + joined("(", ")", values, alternate);
}

std::string debug_record(std::string_view name, const std::vector<DebugField>& fields, bool alternate) {
  if (fields.empty()) return std::string(name);
  std::vector<std::string> values;
  values.reserve(fields.size());
  for (const auto& field : fields) values.push_back(fmt::format("{}: {}", field.name, field.value));
  // No blank after this brace, since `joined` breaks the line right there; the one-line form needs
  // its inner blanks in the brackets themselves.
  if (alternate) return std::string(name) + joined(" {", "}", values, true);
  return std::string(name) + joined(" { ", " }", values, false);
}

std::string debug_list(const std::vector<std::string>& values, bool alternate) {
  if (values.empty()) return "[]";
  return joined("[", "]", values, alternate);
}

std::string debug_optional(const std::optional<std::string>& value, bool alternate) {
  if (!value) return "None";
  return debug_tuple("Some", {*value}, alternate);
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

std::string debug_number(double value) { return fmt::format("{}", value); }

// Widening to double first would print 0.1f as 0.10000000149011612 instead of 0.1.
std::string debug_number(float value) { return fmt::format("{}", value); }

}  // namespace i_tarno_compiler
