/*
 * Converts syntax tree offsets into the zero-based positions an editor expects. The range
 * functions all go through offset_to_lsp_position, so the column unit passed in decides how
 * columns are counted everywhere.
 */
#include "editor-preview/protocol_ranges.h"

#include "compiler/syntax/lexer.h"

namespace i_tarno_editor_preview {

using i_tarno_common::protocol::Position;
using i_tarno_common::protocol::Range;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::SourceFile;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Url;
using i_tarno_compiler::syntax_tree::TextRange;

Position offset_to_lsp_position(const SourceFile& file, std::uint32_t offset, ColumnUnit columns) {
  auto [line, column] = file->line_column(offset, columns);
  return {static_cast<std::uint32_t>(line > 0 ? line - 1 : 0), static_cast<std::uint32_t>(column > 0 ? column - 1 : 0)};
}

Range text_range_to_lsp_range(const SourceFile& file, TextRange range, ColumnUnit columns) {
  return {offset_to_lsp_position(file, range.start, columns), offset_to_lsp_position(file, range.end, columns)};
}

Range token_to_lsp_range(const SyntaxToken& token, ColumnUnit columns) {
  return text_range_to_lsp_range(token.source_file(), token.text_range(), columns);
}

TextRange written_text_range(const i_tarno_compiler::syntax_tree::GreenNode& node,
                             i_tarno_compiler::syntax_tree::TextSize start) {
  // Walks back from the last child and stops at the first that is not trivia. With start 10 and
  // children `Text`, blank, comment, blank, the result is 10 to 14. Without such a child the range
  // is empty at start.
  for (std::uint32_t i = node.child_count; i-- > 0;) {
    const auto& child = node.child(i);
    if (child.element.is_token() &&
        i_tarno_compiler::is_trivia(i_tarno_compiler::syntax_kind_from_raw(child.element.token_kind())))
      continue;
    return {start, start + child.rel_offset + child.element.text_len()};
  }
  return {start, start};
}

TextRange written_text_range(const SyntaxNode& node) {
  return written_text_range(node.cursor().green(), node.text_range().start);
}

std::optional<std::pair<Url, Range>> node_to_url_and_lsp_range(const SyntaxNode& node, ColumnUnit columns) {
  const i_tarno_compiler::SourcePath& path = node.source_file()->path();
  if (path.as_builtin()) return std::nullopt;
  std::optional<Url> url = path.to_url();
  if (!url) return std::nullopt;
  return std::pair{std::move(*url), text_range_to_lsp_range(node.source_file(), node.text_range(), columns)};
}

}  // namespace i_tarno_editor_preview
