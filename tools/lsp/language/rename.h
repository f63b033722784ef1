// Rename and prepare rename of element ids (in their component) and of
// declarations with their uses, imports and exports across the loaded
// documents.
#pragma once

#include <string_view>

#include "common/protocol/records.h"
#include "lsp/language/request_params.h"
#include "lsp/language/request_table.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

// Null, or the range of the token under the cursor when it can be renamed.
RequestResult prepare_rename(const TextDocumentPositionParams& params, Context& context);

// The workspace edit, or RequestFailed: "This symbol cannot be renamed.", a
// new name that is no identifier or a reserved id, or the refusal of the
// rename machinery.
RequestResult rename(const RenameParams& params, Context& context);

// Merges the edits of each document into one text document edit, sorted by
// position; an error when two edits of one document overlap.
tl::expected<i_tarno_common::protocol::WorkspaceEdit, std::string> tidy_rename_edit(
    i_tarno_common::protocol::WorkspaceEdit edit);

}  // namespace tarno_lsp::language
