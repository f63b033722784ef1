// The text of debug renderings: a record's name with its fields, on one line
// or (the alternate form) one field per line, indented by four blanks.
//
// Only for diagnostics and test output; nothing parses these texts back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace i_tarno_compiler {

struct DebugField {
  std::string_view name;
  std::string value;
};

// "Name(a, b)"; the bare name without values.
std::string debug_tuple(std::string_view name, const std::vector<std::string>& values, bool alternate);
// "Name { a: x, b: y }"; the bare name without fields.
std::string debug_record(std::string_view name, const std::vector<DebugField>& fields, bool alternate);
// "[a, b]".
std::string debug_list(const std::vector<std::string>& values, bool alternate);
// "None", or "Some(value)".
std::string debug_optional(const std::optional<std::string>& value, bool alternate);
// "None", or "Some(x)" with x the text `render` makes of the value: the one form of an
// optional on a debug line, whatever it holds.
template <class T, class Render>
std::string debug_optional_with(const std::optional<T>& value, Render&& render) {
  if (!value) return "None";
  return "Some(" + std::string(render(*value)) + ")";
}
// The text in double quotes, with quotes, backslashes and control bytes escaped.
std::string debug_quoted(std::string_view text);
// The shortest text that reads back to the same number.
std::string debug_number(double value);
// The shortest text that reads back to the same 32-bit number.
std::string debug_number(float value);

}  // namespace i_tarno_compiler
