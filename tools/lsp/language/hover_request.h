// The hover request: the hover contents of the token under the cursor, and
// the preview told which element the cursor is on.
#pragma once

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// Null, or the hover with the token's range; a hover also sends the preview
// the highlight message of the position.
RequestResult hover_request(const TextDocumentPositionParams& params, Context& context);

}  // namespace tarno_lsp::language
