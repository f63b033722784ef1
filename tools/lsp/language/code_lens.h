// Code lenses: "Show Preview" above every component, and a starter lens in
// a document that holds nothing but blanks.
#pragma once

#include <string_view>

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// The starter design the empty-document lens puts in.
extern const std::string_view starter_code;

RequestResult code_lens(const TextDocumentParams& params, Context& context);

}  // namespace tarno_lsp::language
