/*
 * Finds layout facts for text edits by walking a node's neighbouring tokens, backwards for the
 * indentation in front of it and forwards for its last token that is more than a blank.
 */
#include "compiler/object_tree/component.h"
#include "editor-preview/indentation.h"

#include <cstdint>
#include <string_view>

namespace i_tarno_editor_preview {

using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;

using i_tarno_compiler::SyntaxKind;

std::optional<std::string> find_indent(const SyntaxNode& node) {
  std::optional<SyntaxToken> token = node.first_token();
  if (!token) return std::nullopt;
  // Other tokens on the same line are stepped over, so a node written after other code gets that
  // line's indentation. A blank token of two line breaks and four spaces yields the four spaces.
  for (token = token->prev_token(); token; token = token->prev_token()) {
    if (token->kind() != SyntaxKind::Whitespace) continue;
    const std::string_view text = token->text();
    const std::size_t line_feed = text.rfind('\n');
    if (line_feed != std::string_view::npos) return std::string(text.substr(line_feed + 1));
  }
  return std::nullopt;
}

std::optional<std::string> find_element_indent(const ElementRcNode& element) {
  return element.element_syntax([](const SyntaxNode& node) { return find_indent(node); });
}

std::optional<SyntaxToken> last_non_ws_token(const SyntaxNode& node) {
  const std::uint32_t end = node.text_range().end;
  std::optional<SyntaxToken> last;
  // The walk can run on past the node, so the node's end offset bounds it.
  for (std::optional<SyntaxToken> token = node.first_token(); token && token->text_range().end <= end;
       token = token->next_token()) {
    if (token->kind() != SyntaxKind::Whitespace && token->kind() != SyntaxKind::Eof) last = token;
    if (token->text_range().end == end) break;
  }
  return last;
}

}  // namespace i_tarno_editor_preview
