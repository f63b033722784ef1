// Completion at a cursor: the syntactic place of the cursor token picks the
// one kind of items that fits there. The list goes back as built; the editor
// filters and orders it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/json/value.hpp>

#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// What completion reads of the client's completion capabilities.
struct CompletionCapabilities {
  bool snippet_support = false;
};
// `textDocument.completion` of the client's capabilities; none when absent.
std::optional<CompletionCapabilities> completion_capabilities(const boost::json::value& client_capabilities);

// None when nothing applies at the cursor (JSON null); an empty list is an
// empty answer.
std::optional<std::vector<CompletionItem>> completion_at(const i_tarno_editor_preview::DocumentCache& cache,
                                                         const i_tarno_compiler::SyntaxToken& token,
                                                         std::uint32_t offset,
                                                         const std::optional<CompletionCapabilities>& capabilities);

}  // namespace tarno_lsp::language::completion
