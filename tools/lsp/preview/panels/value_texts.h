// The texts the value mapping between the engine and the editing UI writes: numbers in
// their shortest form, string literals of the language, and values as pretty-printed
// JSON code. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interpreter/value.h"

namespace tarno_lsp::preview {

// The shortest decimal text that reads back as the same 32-bit float, never with an
// exponent and without a fractional part for whole numbers ("2", "0.5", "-0"); "NaN",
// "inf" and "-inf".
std::string float_text(float value);

// `text` as a string literal: quoted, with backslash, quotes, tab, carriage return, line
// feed and NUL escaped, and other characters that do not print as "\u{hex}".
std::string convert_simple_string(std::string_view text);

// The value as JSON text, every member and element on its own line indented by two
// spaces per level; empty for no value or one without a JSON form.
std::string get_code(const std::optional<tarno_interpreter::Value>& value);
std::string get_code(const tarno_interpreter::Value& value);

}  // namespace tarno_lsp::preview
