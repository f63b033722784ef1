// The syntax token at a protocol position of a loaded document, with the
// byte offset the position stands for: where the position-oriented requests
// start.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"
#include "lsp/session/context.h"

namespace tarno_lsp::language {

struct TokenDescr {
  i_tarno_compiler::SyntaxToken token;
  // The position's own offset, which may lie at the token's end.
  std::uint32_t offset = 0;
};

// None when the document is not loaded, has no syntax tree or no token, or
// the position lies outside its text. Between two tokens an identifier wins,
// then a dot, then whatever is not a blank or a comment.
// What protocol columns count in the session's documents.
i_tarno_compiler::ColumnUnit column_unit(const Context& context);

std::optional<TokenDescr> token_descr(const i_tarno_editor_preview::DocumentCache& cache, std::string_view uri,
                                      i_tarno_common::protocol::Position position);
std::optional<TokenDescr> token_descr(const Context& context, std::string_view uri,
                                      i_tarno_common::protocol::Position position);

}  // namespace tarno_lsp::language
