// The formatting rules of document and components.
#include "lsp/fmt/rules.h"

namespace tarno_lsp::formatter {

// Writes the top level of a document. A node goes through its own rule by way of `fold`.
// Whitespace with two or more line feeds is kept as typed, provided something other than the end
// of the text follows it. The remaining tokens take the ordinary path.
Result Formatter::document(ChildSequence& c) {
  while (auto e = c.next()) {
    if (e->is_node()) {
      // `advance_to` makes no whitespace decision while this flag is set, so a comment in front of
      // the node would otherwise switch off the first decision inside it.
      s_.verbatim_after_comment = false;
      TARNO_FMT_TRY(fold(*e));
      continue;
    }
    const i_tarno_compiler::syntax_tree::ElementView& token = *e;
    if (kind_of(token) == i_tarno_compiler::SyntaxKind::Whitespace && line_feed_count(token.text()) >= 2) {
      auto next = next_non_trivia_token_kind(*e);
      // Blank lines with only trivia between them and the end go to `fold` instead: once
      // whitespace is decided they are dropped, and `write_end` puts one line feed in their place.
      if (next && *next != i_tarno_compiler::SyntaxKind::Eof) {
        // The source whitespace takes the place of the line break the previous rule left pending.
        // Were that kept, it would be added on top: three line feeds in the source and one pending
        // would come out as four.
        s_.whitespace_decided = false;
        s_.pending_whitespace.reset();
        s_.replaced_whitespace.reset();
        s_.verbatim_after_comment = false;
        s_.dropped_whitespace = false;
        // The whitespace written below ends the line, so the next token needs no guarding line
        // feed after a `//` comment.
        s_.line_comment_open = false;
        ++s_.tokens_written;
        TARNO_FMT_TRY(write_source_whitespace(token, w_));
        continue;
      }
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

// The `:=` token tells two shapes apart: name, `:=`, element; or keyword, name, an optional
// further identifier, element. When a child is not of the expected kind, `advance_to` has already
// written it before it reports the mismatch, so a malformed component loses no text.
Result Formatter::component(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::ColonEqual)) {
    TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kNone},
                               {i_tarno_compiler::SyntaxKind::ColonEqual, kSpace},
                               {i_tarno_compiler::SyntaxKind::Element, kSpace}}));
    return finish_then_line(c);
  }
  TARNO_FMT_TRY_LET(keyword, expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  if (keyword) TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace));
  TARNO_FMT_TRY_LET(
      next,
      expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier, i_tarno_compiler::SyntaxKind::Element}, kSpace));
  if (next == i_tarno_compiler::SyntaxKind::Identifier)
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Element, kSpace));
  return finish_then_line(c);
}

Result Formatter::implement_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::QualifiedName, kSpace},
                             {i_tarno_compiler::SyntaxKind::DoubleArrow, kSpace},
                             {i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace}}));
  // Asked first because expecting an absent semicolon would log a warning and could consume some
  // other child in its place.
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Semicolon)) {
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Semicolon, kNone));
    line();
  }
  return rest(c);
}

// The leading keywords of a declaration ("pure", "public", "callback", ...)
// one blank apart, up to and including the declared name.
Result Formatter::keywords_then_name(ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  // Ends on the declared name, on a child of another kind, or when the children run out, since an
  // empty result also differs from `Identifier`. For `pure callback f` the call above takes
  // `pure`, and the loop takes `callback`, then `f`, and returns.
  for (;;) {
    TARNO_FMT_TRY_LET(
        found,
        expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier, i_tarno_compiler::SyntaxKind::DeclaredIdentifier},
                      kSpace));
    if (found != i_tarno_compiler::SyntaxKind::Identifier) return {};
  }
}

// The type in angle brackets is optional. With it, `in property<int>  x :` becomes `in property
// <int> x:`, since a blank is asked for before `<` and before the name, but none around the type
// or before the colon.
Result Formatter::property_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  for (;;) {
    TARNO_FMT_TRY_LET(found,
                      expect_one_of(c,
                                    {i_tarno_compiler::SyntaxKind::Identifier, i_tarno_compiler::SyntaxKind::LAngle,
                                     i_tarno_compiler::SyntaxKind::DeclaredIdentifier},
                                    kSpace));
    if (found == i_tarno_compiler::SyntaxKind::Identifier) continue;
    if (found == i_tarno_compiler::SyntaxKind::LAngle) {
      TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Type, kNone},
                                 {i_tarno_compiler::SyntaxKind::RAngle, kNone},
                                 {i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace}}));
    }
    break;
  }
  const bool two_way = has_child_node(node, i_tarno_compiler::SyntaxKind::TwoWayBinding);
  // A binding in the declaration is spaced as a binding of its own is.
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Colon))
    TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Colon, kNone},
                               {i_tarno_compiler::SyntaxKind::BindingExpression, kSpace}}));
  decide();
  TARNO_FMT_TRY(rest(c));
  // The rule of a two-way binding, run by `rest` above, asks for a line break after its semicolon.
  // Asking again would make `new_line` prepend a second line feed and leave a blank line.
  if (!two_way) line();
  return {};
}

Result Formatter::property_deprecation(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c,
                         {{i_tarno_compiler::SyntaxKind::At, kNone}, {i_tarno_compiler::SyntaxKind::Identifier, kNone}},
                         OnMissing::Continue));
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::LParent))
    TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::LParent, kNone},
                               {i_tarno_compiler::SyntaxKind::StringLiteral, kNone},
                               {i_tarno_compiler::SyntaxKind::RParent, kNone}}));
  // Asks for no line break: source whitespace after the annotation is marked for replacement, and
  // the spacing is left to what follows.
  decide();
  return {};
}

Result Formatter::property_changed_callback(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                             {i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace},
                             {i_tarno_compiler::SyntaxKind::FatArrow, kSpace},
                             {i_tarno_compiler::SyntaxKind::CodeBlock, kSpace}}));
  return finish_then_line(c);
}

Result Formatter::callback_declaration(ChildSequence& c) {
  TARNO_FMT_TRY(keywords_then_name(c));
  while (auto e = c.next()) {
    // Needed on every round, because `fold_token` clears the decision with each ordinary token it
    // writes. Without it, the author's blanks before parentheses, commas and the semicolon would
    // be copied.
    decide();
    if (is_token(*e, i_tarno_compiler::SyntaxKind::Arrow)) {
      space();
      TARNO_FMT_TRY(fold(*e));
      TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::ReturnType, kSpace));
    } else if (is_token(*e, i_tarno_compiler::SyntaxKind::Comma)) {
      TARNO_FMT_TRY(fold(*e));
      space();
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::CallbackDeclarationParameter)) {
      // Kept in a local because the views that the child sequence hands out point at their
      // parent's view.
      const i_tarno_compiler::syntax_tree::NodeView parameter_node = e->node();
      ChildSequence parameter(parameter_node);
      TARNO_FMT_TRY(glued(parameter, i_tarno_compiler::SyntaxKind::Colon));
    } else {
      TARNO_FMT_TRY(fold(*e));
    }
  }
  line();
  return {};
}

// Spaced like a callback declaration, with a blank before the code block as well. Parameters have
// no case here and reach their own rule, if there is one, through the default branch.
Result Formatter::function(ChildSequence& c) {
  TARNO_FMT_TRY(keywords_then_name(c));
  while (auto e = c.next()) {
    decide();
    switch (kind_of(*e)) {
      case i_tarno_compiler::SyntaxKind::Arrow:
        space();
        TARNO_FMT_TRY(fold(*e));
        TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::ReturnType}, kSpace));
        break;
      case i_tarno_compiler::SyntaxKind::Comma:
        TARNO_FMT_TRY(fold(*e));
        space();
        break;
      case i_tarno_compiler::SyntaxKind::CodeBlock:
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
