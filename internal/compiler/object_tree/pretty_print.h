// An element and its whole subtree as indented, source-like text, for
// debugging at any stage of compilation; nothing reads it back.
#pragma once

#include <cstddef>
#include <string>

#include "compiler/expression_tree/pretty_print.h"
#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler {

// Writes `element` into `write`: its header, declarations, bindings,
// callbacks, states, transitions, children and geometry, members indented
// by `indentation` + 1 units of three blanks and the closing brace by
// `indentation`. The first line is not indented: the caller has placed the
// cursor. Stops at the first failed write and returns its error. The tree is
// walked with a stack of its own.
WriteResult pretty_print(TextWriter write, const Element& element, std::size_t indentation);

// The same text collected into a string, at indentation 0.
std::string pretty_print_to_string(const Element& element);

}  // namespace i_tarno_compiler
