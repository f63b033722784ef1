/*
 * Turns a protocol position into a syntax token and a byte offset. The document cache converts the
 * position, the syntax tree gives the tokens touching that offset, and a fixed ranking settles a
 * tie between two.
 */
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxToken;

// The order of the tests is the ranking, so an identifier on the right beats a dot on the left, as
// in b.^c. Between two blanks or comments the right one is returned. The result refers to one of
// the arguments and must not outlive them.
const SyntaxToken& choose(const SyntaxToken& left, const SyntaxToken& right) {
  if (left.kind() == SyntaxKind::Identifier) return left;
  if (right.kind() == SyntaxKind::Identifier) return right;
  if (left.kind() == SyntaxKind::Dot) return left;
  if (left.kind() == SyntaxKind::Whitespace || left.kind() == SyntaxKind::Comment) return right;
  if (right.kind() == SyntaxKind::Dot) return right;
  return left;
}

}  // namespace

std::optional<TokenDescr> token_descr(const i_tarno_editor_preview::DocumentCache& cache, std::string_view uri,
                                      i_tarno_common::protocol::Position position) {
  auto found = cache.get_document_and_offset(uri, position);
  if (!found) return std::nullopt;
  const i_tarno_compiler::SyntaxNode& root = *found->first->node;
  const auto offset = static_cast<std::uint32_t>(found->second);
  auto at = root.cursor().token_at_offset(offset);
  // With no token at the offset, the tree's last token stands in and the offset is kept; a tree
  // without tokens gives none.
  if (at.empty()) {
    auto last = root.last_token();
    if (!last) return std::nullopt;
    return TokenDescr{std::move(*last), offset};
  }
  SyntaxToken left(std::move(*at.left));
  // No right neighbour means there is no tie to settle, as when the offset lies inside a token.
  if (!at.right) return TokenDescr{std::move(left), offset};
  SyntaxToken right(std::move(*at.right));
  return TokenDescr{choose(left, right), offset};
}

i_tarno_compiler::ColumnUnit column_unit(const Context& context) {
  return context.editor_session.document_cache().position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
             ? i_tarno_compiler::ColumnUnit::Utf8
             : i_tarno_compiler::ColumnUnit::Utf16;
}

std::optional<TokenDescr> token_descr(const Context& context, std::string_view uri,
                                      i_tarno_common::protocol::Position position) {
  return token_descr(context.editor_session.document_cache(), uri, position);
}

}  // namespace tarno_lsp::language
