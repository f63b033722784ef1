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
#include "compiler/syntax_tree/green.h"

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
// The range of a node as it is written, from its start to the end of its last
// token that is not a blank or a comment. A name node keeps the trivia the
// parser skipped before closing it (`Text /* c */ {` puts both in the type
// name), which an editor should not mark with the name. Reads the node's own
// tokens only: meant for name nodes, which hold no nodes.
i_tarno_compiler::syntax_tree::TextRange written_text_range(const i_tarno_compiler::syntax_tree::GreenNode& node,
                                                            i_tarno_compiler::syntax_tree::TextSize start);
i_tarno_compiler::syntax_tree::TextRange written_text_range(const i_tarno_compiler::SyntaxNode& node);
// The document URL and range of a node; none inside the embedded widget
// library and for paths without a URL form.
std::optional<std::pair<i_tarno_compiler::Url, i_tarno_common::protocol::Range>> node_to_url_and_lsp_range(
    const i_tarno_compiler::SyntaxNode& node, i_tarno_compiler::ColumnUnit columns);

}  // namespace i_tarno_editor_preview
