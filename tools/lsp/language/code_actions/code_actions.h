// The code actions at a token: the preview command for a component, the
// translation wrapper of a string literal, then the import fixes, element
// refactorings (for clients taking snippets), qualified names, missing
// interface declarations and missing match cases, in that order.
#pragma once

#include <optional>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"

namespace tarno_lsp::language::code_actions {

// Whether the client takes snippets in workspace edits: the initialize
// capabilities' `experimental.snippetTextEdit` is true.
bool snippet_support(const boost::json::value& capabilities);

// The offers at `token`, CodeAction and Command records in their order;
// none when there is none or the token's file has no URL.
std::optional<boost::json::array> get_code_actions(const i_tarno_editor_preview::DocumentCache& cache,
                                                   const i_tarno_compiler::SyntaxToken& token,
                                                   const boost::json::value& capabilities);

}  // namespace tarno_lsp::language::code_actions
