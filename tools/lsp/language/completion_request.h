// The completion request: the items that fit at the cursor.
#pragma once

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"

namespace tarno_lsp::language {

// A JSON array of items, or null when the document is not loaded, the
// position holds no token or nothing applies there.
RequestResult completion_request(const TextDocumentPositionParams& params, Context& context);

}  // namespace tarno_lsp::language
