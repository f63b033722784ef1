// The commands of the server that the core needs before the command handler
// exists: showing a component in the preview.
#pragma once

#include <boost/json/array.hpp>
#include <tl/expected.hpp>

#include "lsp/context.h"
#include "lsp/lsp_error.h"

namespace tarno_lsp::language {

// `arguments`: the document's URL, then optionally a component name. Makes
// the session show that component in the preview. InvalidParameter when the
// URL is missing or invalid.
tl::expected<void, LspError> show_preview_command(const boost::json::array& arguments, Context& context);

}  // namespace tarno_lsp::language
