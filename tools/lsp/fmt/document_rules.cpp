// The formatting rules of document and components.
#include "lsp/fmt/rules.h"

namespace tarno_lsp::formatter {

Result Formatter::document(ChildSequence& c) {
  while (auto e = c.next()) {
    if (e->is_node()) {
      s_.verbatim_after_comment = false;
      TARNO_FMT_TRY(fold(*e));
      continue;
    }
    const ElementView& token = *e;
    if (kind_of(token) == SyntaxKind::Whitespace && line_feed_count(token.text()) >= 2) {
      auto next = next_non_trivia_token_kind(*e);
      if (next && *next != SyntaxKind::Eof) {
        s_.whitespace_decided = false;
        s_.pending_whitespace.reset();
        s_.replaced_whitespace.reset();
        s_.verbatim_after_comment = false;
        s_.dropped_whitespace = false;
        s_.line_comment_open = false;
        ++s_.tokens_written;
        TARNO_FMT_TRY(w_.write_unchanged(token));
        continue;
      }
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

Result Formatter::component(const NodeView& node, ChildSequence& c) {
  if (has_child_token(node, SyntaxKind::ColonEqual)) {
    TARNO_FMT_TRY(sequence(
        c, {{SyntaxKind::DeclaredIdentifier, kNone}, {SyntaxKind::ColonEqual, kSpace}, {SyntaxKind::Element, kSpace}}));
    return finish_then_line(c);
  }
  TARNO_FMT_TRY_LET(keyword, expect(c, SyntaxKind::Identifier, kNone));
  if (keyword) TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
  TARNO_FMT_TRY_LET(next, expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::Element}, kSpace));
  if (next == SyntaxKind::Identifier) TARNO_FMT_TRY(expect(c, SyntaxKind::Element, kSpace));
  return finish_then_line(c);
}

Result Formatter::implement_statement(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(sequence(c, {{SyntaxKind::QualifiedName, kSpace},
                             {SyntaxKind::DoubleArrow, kSpace},
                             {SyntaxKind::DeclaredIdentifier, kSpace}}));
  if (has_child_token(node, SyntaxKind::Semicolon)) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
    line();
  }
  return rest(c);
}

// The leading keywords of a declaration ("pure", "public", "callback", ...)
// one blank apart, up to and including the declared name.
Result Formatter::keywords_then_name(ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  for (;;) {
    TARNO_FMT_TRY_LET(found, expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::DeclaredIdentifier}, kSpace));
    if (found != SyntaxKind::Identifier) return {};
  }
}

Result Formatter::property_declaration(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  for (;;) {
    TARNO_FMT_TRY_LET(
        found, expect_one_of(c, {SyntaxKind::Identifier, SyntaxKind::LAngle, SyntaxKind::DeclaredIdentifier}, kSpace));
    if (found == SyntaxKind::Identifier) continue;
    if (found == SyntaxKind::LAngle) {
      TARNO_FMT_TRY(sequence(
          c, {{SyntaxKind::Type, kNone}, {SyntaxKind::RAngle, kNone}, {SyntaxKind::DeclaredIdentifier, kSpace}}));
    }
    break;
  }
  const bool two_way = has_child_node(node, SyntaxKind::TwoWayBinding);
  decide();
  TARNO_FMT_TRY(rest(c));
  if (!two_way) line();
  return {};
}

Result Formatter::property_deprecation(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{SyntaxKind::At, kNone}, {SyntaxKind::Identifier, kNone}}, OnMissing::Continue));
  if (has_child_token(node, SyntaxKind::LParent))
    TARNO_FMT_TRY(
        sequence(c, {{SyntaxKind::LParent, kNone}, {SyntaxKind::StringLiteral, kNone}, {SyntaxKind::RParent, kNone}}));
  decide();
  return {};
}

Result Formatter::property_changed_callback(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{SyntaxKind::Identifier, kNone},
                             {SyntaxKind::DeclaredIdentifier, kSpace},
                             {SyntaxKind::FatArrow, kSpace},
                             {SyntaxKind::CodeBlock, kSpace}}));
  return finish_then_line(c);
}

Result Formatter::callback_declaration(ChildSequence& c) {
  TARNO_FMT_TRY(keywords_then_name(c));
  while (auto e = c.next()) {
    decide();
    if (is_token(*e, SyntaxKind::Arrow)) {
      space();
      TARNO_FMT_TRY(fold(*e));
      TARNO_FMT_TRY(expect(c, SyntaxKind::ReturnType, kSpace));
    } else if (is_token(*e, SyntaxKind::Comma)) {
      TARNO_FMT_TRY(fold(*e));
      space();
    } else if (is_node(*e, SyntaxKind::CallbackDeclarationParameter)) {
      const NodeView parameter_node = e->node();
      ChildSequence parameter(parameter_node);
      TARNO_FMT_TRY(glued(parameter, SyntaxKind::Colon));
    } else {
      TARNO_FMT_TRY(fold(*e));
    }
  }
  line();
  return {};
}

Result Formatter::function(ChildSequence& c) {
  TARNO_FMT_TRY(keywords_then_name(c));
  while (auto e = c.next()) {
    decide();
    switch (kind_of(*e)) {
      case SyntaxKind::Arrow:
        space();
        TARNO_FMT_TRY(fold(*e));
        TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::ReturnType}, kSpace));
        break;
      case SyntaxKind::Comma:
        TARNO_FMT_TRY(fold(*e));
        space();
        break;
      case SyntaxKind::CodeBlock:
        space();
        TARNO_FMT_TRY(fold(*e));
        break;
      default: TARNO_FMT_TRY(fold(*e));
    }
  }
  line();
  return {};
}

}  // namespace tarno_lsp::formatter
