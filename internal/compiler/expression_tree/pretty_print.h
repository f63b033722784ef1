// One line of source-like text for an expression, for element-tree dumps and
// other debug output. For people only: it is not parsed back, layout and
// other compiler-internal nodes print placeholders, and no newline or
// indentation is ever written.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common/function_ref.h"
#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

// Why a writer refused a piece of text.
struct WriteError {
  std::string message;
};
using WriteResult = tl::expected<void, WriteError>;

// The caller's sink: appends one piece of text, or fails.
using TextWriter = i_tarno_common::FunctionRef<WriteResult(std::string_view)>;

// Writes `expression` piece by piece into `write`; no text is built for an
// expression as a whole. Stops at the first failed write and returns its
// error; what was written before stays written. A repeater reference to an
// element that is gone prints "<null>". Parts nested more than 512 levels
// deep print as "...".
WriteResult pretty_print(TextWriter write, const Expression& expression);

// The same text collected into a string.
std::string pretty_print_to_string(const Expression& expression);

}  // namespace i_tarno_compiler
