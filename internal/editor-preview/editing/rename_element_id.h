// Every place in a component where an element id is declared or used, found
// on the syntax tree alone: the answer of id renames and highlights.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax_tree/cursor.h"

namespace i_tarno_editor_preview::editing {

// The ranges of the id's declaration and uses in the token's component, in
// document order; none when the token is no element id occurrence or its
// component declares no such id (`self`, `parent`, `root`, an id of another
// component). Linear in the size of the component; allocates only the result.
std::optional<std::vector<i_tarno_compiler::syntax_tree::TextRange>> find_element_ids(
    const i_tarno_compiler::SyntaxToken& token);

// Whether the component of `token` declares an element with the id `name`
// (`name := Element {}`), compared in normalised form; false outside a
// component. Linear in the size of the component.
bool component_declares_element_id(const i_tarno_compiler::SyntaxToken& token, std::string_view name);

}  // namespace i_tarno_editor_preview::editing
