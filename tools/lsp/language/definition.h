// Go to definition: from a name to the node that declares it, and from an
// import or image path to its file.
#pragma once

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// Null, or a list of one location link whose target ranges are the empty
// range at the start of the declaration (or of the file).
RequestResult goto_definition(const TextDocumentPositionParams& params, Context& context);

}  // namespace tarno_lsp::language
