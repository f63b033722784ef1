/*
 * Decides whether the literal starting at a given offset may be replaced by an edited call. The
 * token is found first, then its ancestors are climbed through plain expression nodes until a
 * binding or property declaration supplies a name, and that name with the kind of literal is
 * looked up in the included table. An ancestor of another kind ends the climb with a refusal, so a
 * new syntax kind is refused until it is listed.
 */
#include "compiler/passes/resolving/edited_literal.h"

#include <optional>


namespace i_tarno_compiler::passes {

namespace {

bool is_literal(SyntaxKind kind) {
  return kind == SyntaxKind::StringLiteral || kind == SyntaxKind::NumberLiteral || kind == SyntaxKind::ColorLiteral;
}

// A colour is a number to the passes.
LiteralReadKind read_kind(SyntaxKind kind) {
  return kind == SyntaxKind::StringLiteral ? LiteralReadKind::String : LiteralReadKind::Number;
}

}  // namespace

bool is_read_as_written(std::string_view property, LiteralReadKind kind) {
// Turns a table entry into one `if` that compares name and kind; the `pass` argument is not used
// here.
#define TARNO_LITERAL_READ_AS_WRITTEN(name, read, pass) \
  if (property == name && kind == LiteralReadKind::read) return true;
#include "compiler/passes/resolving/literals_read_as_written.def"
  return false;
}

bool may_compile_as_edited(const SyntaxNode& root, std::uint32_t offset) {
  // Inside the literal, which is never empty: one token there, or two at its start.
  const auto tokens = root.cursor().token_at_offset(offset + 1);
  if (tokens.empty()) return false;
  // For a one-character literal at offset 10 the lookup at 11 falls on its end: the right token
  // starts at 11, not 10, so the left one is taken.
  const SyntaxToken token(tokens.right && tokens.right->text_range().start == offset ? *tokens.right : *tokens.left);
  if (!is_literal(token.kind()) || token.span().offset != offset) return false;
  const LiteralReadKind kind = read_kind(token.kind());
  for (std::optional<SyntaxNode> node = token.parent(); node; node = node->parent()) {
    switch (node->kind()) {
      case SyntaxKind::Expression:
      case SyntaxKind::BinaryExpression:
      case SyntaxKind::UnaryOpExpression:
      case SyntaxKind::ConditionalExpression:
      // Continues the for loop, which moves on to the parent.
      case SyntaxKind::BindingExpression: continue;
      case SyntaxKind::Binding: {
        const std::optional<SyntaxNode> parent = node->parent();
        if (!parent || parent->kind() == SyntaxKind::PropertyAnimation) return false;
        const std::optional<std::string_view> name = node->child_text(SyntaxKind::Identifier);
        return name && !is_read_as_written(*name, kind);
      }
      case SyntaxKind::PropertyDeclaration: {
        const std::optional<SyntaxNode> name = node->child_node(SyntaxKind::DeclaredIdentifier);
        return name && !is_read_as_written(name->text(), kind);
      }
      default: return false;
    }
  }
  return false;
}

}  // namespace i_tarno_compiler::passes
