// Protocol positions and ranges of byte offsets, tokens and nodes.
//
// Protocol columns count UTF-16 code units or bytes as the column unit says;
// offsets come from the syntax tree, so they lie on character boundaries.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_editor_preview {

// The zero-based position of a byte offset of `file`. The unit is spelt out in
// full: the session's `ColumnUnit` names the protocol encoding instead.
i_tarno_common::protocol::Position offset_to_lsp_position(const i_tarno_compiler::SourceFile& file,
                                                          std::uint32_t offset, i_tarno_compiler::ColumnUnit columns);
i_tarno_common::protocol::Range token_to_lsp_range(const i_tarno_compiler::SyntaxToken& token,
                                                   i_tarno_compiler::ColumnUnit columns);
i_tarno_common::protocol::Range text_range_to_lsp_range(const i_tarno_compiler::SourceFile& file,
                                                        i_tarno_compiler::syntax_tree::TextRange range,
                                                        i_tarno_compiler::ColumnUnit columns);
// The document URL and range of a node; none inside the embedded widget
// library and for paths without a URL form.
std::optional<std::pair<i_tarno_compiler::Url, i_tarno_common::protocol::Range>> node_to_url_and_lsp_range(
    const i_tarno_compiler::SyntaxNode& node, i_tarno_compiler::ColumnUnit columns);

}  // namespace i_tarno_editor_preview
