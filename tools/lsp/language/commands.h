// The server's own commands, run through `workspace/executeCommand`:
// showing a component in the preview and filling a document with code.
#pragma once

#include <optional>

#include <boost/json/array.hpp>
#include <tl/expected.hpp>

#include "common/protocol/records.h"
#include "common/protocol/text_position.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"
#include "lsp/session/lsp_error.h"

namespace tarno_lsp::language {

inline constexpr const char* show_preview_command_name = "tarno/showPreview";
inline constexpr const char* populate_command_name = "tarno/populate";

// Null for every command that ran (an unknown command included), else the
// command's error.
RequestResult execute_command(const ExecuteCommandParams& params, Context& context);

// `arguments`: the document's URL, then optionally a component name. Makes
// the session show that component in the preview. InvalidParameter when the
// URL is missing or invalid.
tl::expected<void, LspError> show_preview_command(const boost::json::array& arguments, Context& context);

// `arguments`: the document (URI and optional version), then the code. Starts
// the task that asks the editor to put the code in the document's populate
// range; the task's failure is only logged.
tl::expected<void, LspError> populate_command(const boost::json::array& arguments, Context& context);

// The range after the first U+0002 and before the first U+0003 of the
// document (its start and end where they are missing); none when the U+0003
// comes first.
std::optional<i_tarno_common::protocol::Range> populate_command_range(
    const i_tarno_compiler::SyntaxNode& root, i_tarno_common::protocol::PositionEncoding encoding);

}  // namespace tarno_lsp::language
