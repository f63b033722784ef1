// Qualified names and the type syntax of declarations.
#include "compiler/syntax/parser/grammar.h"

namespace i_tarno_compiler {

bool is_plain_string_literal(const LexedToken& token) {
  // The size check comes first because `front` and `back` need a non-empty text, and because a
  // lone `"` would otherwise match as both its own opening and closing quote.
  return token.kind == SyntaxKind::StringLiteral && token.text.size() >= 2 && token.text.front() == '"' &&
         token.text.back() == '"';
}

// The result tells only whether the first identifier was there: for `a.` the expect after the dot
// fails, yet the function returns true.
bool parse_qualified_name(Parser& p) {
  auto node = p.start_node(SyntaxKind::QualifiedName);
  bool result = p.expect(SyntaxKind::Identifier);
  if (!result) return false;
  while (p.peek_kind() == SyntaxKind::Dot) {
    p.consume();
    p.expect(SyntaxKind::Identifier);
  }
  return true;
}

bool parse_declared_identifier(Parser& p) {
  auto node = p.start_node(SyntaxKind::DeclaredIdentifier);
  return p.expect(SyntaxKind::Identifier);
}

void parse_type(Parser& p) {
  auto node = p.start_node(SyntaxKind::Type);
  switch (p.peek_kind()) {
    case SyntaxKind::LBrace: parse_type_object(p); break;
    case SyntaxKind::LBracket: {
      // The element type is parsed by recursion, so `[[Foo]]` nests one array type inside another.
      auto array = p.start_node(SyntaxKind::ArrayType);
      p.expect(SyntaxKind::LBracket);
      parse_type(p);
      p.expect(SyntaxKind::RBracket);
      break;
    }
    default: parse_qualified_name(p);
  }
}

void parse_type_object(Parser& p) {
  auto node = p.start_node(SyntaxKind::ObjectType);
  if (p.expect(SyntaxKind::LBrace)) {
    // Testing for the brace before each member accepts both `{}` and a trailing comma.
    while (p.peek_kind() != SyntaxKind::RBrace) {
      auto member = p.start_node(SyntaxKind::ObjectTypeMember);
      p.expect(SyntaxKind::Identifier);
      p.expect(SyntaxKind::Colon);
      parse_type(p);
      if (p.test(SyntaxKind::Equal)) parse_expression(p);
      if (p.peek_kind() == SyntaxKind::Semicolon) {
        p.error("Expected ','. Use ',' instead of ';' to separate fields in a struct");
        p.consume();
        // Skips the comma test, so `{a: int; b: int}` reports the semicolon and still parses `b`
        // as a member.
        continue;
      }
      // Also ends the loop when the input runs out inside the braces.
      if (!p.test(SyntaxKind::Comma)) break;
    }
    p.expect(SyntaxKind::RBrace);
  }
}

}  // namespace i_tarno_compiler
