// The outline of a document: components and globals with their element
// trees, and the structs and enumerations it declares.
#pragma once

#include <optional>
#include <string_view>

#include <boost/json/array.hpp>

#include "editor-preview/document_cache.h"
#include "lsp/context.h"
#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"

namespace tarno_lsp::language {

// None when the document is not loaded; top-level symbols sorted by where
// they start, children in the element tree's order.
std::optional<boost::json::array> get_document_symbols(const i_tarno_editor_preview::DocumentCache& cache,
                                                       std::string_view uri);

RequestResult document_symbols(const TextDocumentParams& params, Context& context);

}  // namespace tarno_lsp::language
