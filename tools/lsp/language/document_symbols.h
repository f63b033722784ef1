// The outline of a document: components and globals with their element
// trees, and the structs and enumerations it declares.
#pragma once

#include <optional>
#include <string_view>

#include "editor-preview/document_cache.h"
#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// The outline as the JSON the editor gets, written straight to text: outlines
// of large documents hold tens of thousands of objects. None when the
// document is not loaded; top-level symbols sorted by where they start,
// children in the element tree's order.
std::optional<i_tarno_common::protocol::JsonText> get_document_symbols(
    const i_tarno_editor_preview::DocumentCache& cache, std::string_view uri);

RequestAnswer document_symbols(const TextDocumentParams& params, Context& context);

}  // namespace tarno_lsp::language
