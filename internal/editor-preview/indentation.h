// Indentation and last tokens, for the builders of text edits.
#pragma once

#include <optional>
#include <string>

#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/element.h"

namespace i_tarno_editor_preview {

// The blanks after the last line break before the node's first token, on
// whatever line; none at the start of the file. Walks tokens backwards.
std::optional<std::string> find_indent(const i_tarno_compiler::SyntaxNode& node);
std::optional<std::string> find_element_indent(const ElementRcNode& element);
// The node's last token that is not a blank or the end of input; comments count.
std::optional<i_tarno_compiler::SyntaxToken> last_non_ws_token(const i_tarno_compiler::SyntaxNode& node);

}  // namespace i_tarno_editor_preview
