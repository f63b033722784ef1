// Whole-document formatting, answered as the few edits that turn the
// current text into the formatted one.
#pragma once

#include <string_view>

#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// Null for a document that is not loaded, not a `.tarno` file or has syntax
// errors, and whenever the formatter's text would hold other tokens than the
// document; [] when it is formatted already. The client's options are
// ignored: the formatter has one fixed style.
RequestResult format_document(const DocumentFormattingParams& params, Context& context);

}  // namespace tarno_lsp::language
