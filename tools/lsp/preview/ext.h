// Small questions of the preview engine about elements and documents, shared by the
// selection, the gestures and the outline: where the instances of an element are on
// screen, and which declarations of a document carry a component's name.
//
// Pure reads of the compiler's documents and of a running instance; UI thread only.
#pragma once

#include <string_view>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"

namespace tarno_lsp::preview {

// The `DeclaredIdentifier` nodes of the document's components named `name` (compared in
// canonical form, so "a_b" finds "a-b"): those declared inside export statements and
// those at top level, sorted by position in the file. Renaming takes the first, showing
// and selecting the last. Linear in the document's top-level nodes.
std::vector<i_tarno_compiler::parser::SyntaxNode> find_component_identifiers(
    const i_tarno_compiler::parser::SyntaxNode& document, std::string_view name);

}  // namespace tarno_lsp::preview
