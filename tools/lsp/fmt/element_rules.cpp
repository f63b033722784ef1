// The formatting rules of elements: their members, bindings, repetition, match and slots.
#include "lsp/fmt/rules.h"

#include <utility>

namespace tarno_lsp::formatter {

// Lays out an element with one member per line inside the braces. Blank lines typed between
// members collapse to one, and one is added around sub-elements. The flags before the loop carry
// what was seen in one round over to the next, so that a blank line is not asked for twice.
Result Formatter::element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  bool opened = false;
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::QualifiedName)) {
    TARNO_FMT_TRY_LET(found, sequence(c, {{i_tarno_compiler::SyntaxKind::QualifiedName, kNone},
                                          {i_tarno_compiler::SyntaxKind::LBrace, kSpace}}));
    opened = found;
  } else {
    TARNO_FMT_TRY_LET(found, expect(c, i_tarno_compiler::SyntaxKind::LBrace, kNone));
    opened = found;
  }
  // Without an opening brace there is no body to indent, so the children are written as they come.
  if (!opened) return rest(c);
  // Must precede `line`, which fixes the indentation when it is called: at level 1 the pending
  // text is a line feed and four spaces.
  raise();
  line();
  // Compared at the closing brace to recognise an empty body. Dropped whitespace does not raise
  // the counter, but a comment does.
  const std::uint64_t tokens_at_open = s_.tokens_written;
  std::optional<i_tarno_compiler::SyntaxKind> previous_member_kind;
  bool after_sub_element = false;
  bool blank_line_seen = false;
  bool keep_blank_line = false;
  while (auto e = c.next()) {
    // A blank line counts only for the child right after it. The rounds that consume whitespace
    // set `keep_blank_line` so that the flag survives until that child.
    if (!keep_blank_line) blank_line_seen = false;
    keep_blank_line = false;
    // Whitespace at the end of a member's node was dropped while that member was written, and a
    // blank line in it is restored here. A comment is left out because `fold_comment` uses the
    // replaced whitespace itself.
    if (!is_token(*e, i_tarno_compiler::SyntaxKind::Comment)) {
      auto taken = std::exchange(s_.replaced_whitespace, std::nullopt);
      if (taken && line_feed_count(*taken) >= 2) {
        blank_line_seen = true;
        if (!after_sub_element) line();
      }
    }
    const bool whitespace = is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace);
    // Whitespace after a comment is normally copied. In front of the closing brace it is dropped
    // instead, so that the brace gets its own line break and indentation.
    if (whitespace && s_.verbatim_after_comment) {
      const i_tarno_compiler::syntax_tree::ElementView* next = c.peek();
      if (next && next_non_trivia_token_kind(*next) == i_tarno_compiler::SyntaxKind::RBrace) {
        decide();
        s_.verbatim_after_comment = false;
        TARNO_FMT_TRY(fold(*e));
        keep_blank_line = true;
        continue;
      }
    } else if (whitespace && line_feed_count(e->text()) >= 2) {
      // The member before has usually left one line feed pending, so this makes a single blank
      // line however many were typed. After a sub-element two are pending already.
      if (!after_sub_element) line();
      // This whitespace bypasses `fold`, so the flag that guards against two tokens running
      // together has to be set by hand.
      s_.dropped_whitespace = true;
      blank_line_seen = true;
      keep_blank_line = true;
      continue;
    }
    if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      lower();
      // The pending whitespace still has the indentation of the body, and `new_line` would only
      // prepend a line feed to it. Clearing it first makes `line` start afresh at the lowered
      // level.
      drop();
      if (s_.tokens_written != tokens_at_open) {
        line();
      } else if (!s_.verbatim_after_comment) {
        // An empty body closes on the same line: `{`, line feeds, `}` becomes `{ }`.
        decide();
        set_pending_space();
      }
      TARNO_FMT_TRY(fold(*e));
      line();
      after_sub_element = false;
      continue;
    }
    const bool sub = is_node(*e, i_tarno_compiler::SyntaxKind::SubElement);
    // Sets a sub-element apart from a preceding member such as a binding. No blank line is added
    // after a comment, which stays next to the element it precedes, nor where one is already
    // pending.
    if (sub && !blank_line_seen && previous_member_kind &&
        *previous_member_kind != i_tarno_compiler::SyntaxKind::Comment &&
        *previous_member_kind != i_tarno_compiler::SyntaxKind::SubElement &&
        *previous_member_kind != i_tarno_compiler::SyntaxKind::RepeatedElement &&
        *previous_member_kind != i_tarno_compiler::SyntaxKind::ConditionalElement)
      line();
    if (!whitespace) previous_member_kind = kind_of(*e);
    TARNO_FMT_TRY(fold(*e));
    after_sub_element = false;
    if (sub) {
      // The sub-element's closing brace has already asked for one line break, so this second one
      // leaves a blank line. Before the parent's closing brace it is discarded again.
      line();
      after_sub_element = true;
    }
  }
  return {};
}

// An optional name comes first: `a:=B` becomes `a := B`. An element without one goes straight to
// `rest`.
Result Formatter::sub_element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  auto first = node.first_child_or_token();
  if (first && is_token(*first, i_tarno_compiler::SyntaxKind::Identifier)) {
    TARNO_FMT_TRY_LET(named, sequence(c, {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                                          {i_tarno_compiler::SyntaxKind::ColonEqual, kSpace}}));
    if (named) space();
  }
  return rest(c);
}

Result Formatter::repeated_element(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace));
  // Expecting an absent index would consume the identifier that follows and shift the expectations
  // after it by one child.
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::RepeatedIndex))
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RepeatedIndex, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kSpace));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Expression, kSpace));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Colon, kNone));
  space();
  decide();
  return rest(c);
}

// Closes up the brackets: `[ i ]` becomes `[i]`.
Result Formatter::repeated_index(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c,
                         {{i_tarno_compiler::SyntaxKind::LBracket, kNone},
                          {i_tarno_compiler::SyntaxKind::Identifier, kNone},
                          {i_tarno_compiler::SyntaxKind::RBracket, kNone}},
                         OnMissing::Continue));
  return {};
}

Result Formatter::match_element(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c,
                         {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                          {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                          {i_tarno_compiler::SyntaxKind::LBrace, kSpace}},
                         OnMissing::Continue));
  return plain_block(c);
}

// The body of a match element or a transition.
Result Formatter::plain_block(ChildSequence& c) {
  raise();
  line();
  // Has none of the blank line bookkeeping of `element`, and an empty block still gets its closing
  // brace on a line of its own.
  while (auto e = c.next()) {
    if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      lower();
      drop();
      line();
      TARNO_FMT_TRY(fold(*e));
      line();
      continue;
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

Result Formatter::match_case(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(
      expect_one_of(c, {i_tarno_compiler::SyntaxKind::Expression, i_tarno_compiler::SyntaxKind::Star}, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Colon, kNone));
  // A case holding a sub-element asks for no line break, as the element's closing brace does so.
  // The other shape is an empty pair of braces, written `{ }`, which needs the break below.
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::SubElement)) {
    space();
    decide();
    return rest(c);
  }
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::LBrace, kSpace));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBrace, kSpace));
  decide();
  line();
  return {};
}

// Writes either `slot <T> name;`, where the type is optional, or a name followed by `<<` and a
// sub-element.
Result Formatter::slot_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::QualifiedName))
    TARNO_FMT_TRY(sequence(c,
                           {{i_tarno_compiler::SyntaxKind::LAngle, kSpace},
                            {i_tarno_compiler::SyntaxKind::QualifiedName, kNone},
                            {i_tarno_compiler::SyntaxKind::RAngle, kNone}},
                           OnMissing::Continue));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace));
  const bool nested = has_child_node(node, i_tarno_compiler::SyntaxKind::SubElement);
  if (nested)
    TARNO_FMT_TRY(sequence(
        c, {{i_tarno_compiler::SyntaxKind::DoubleLess, kSpace}, {i_tarno_compiler::SyntaxKind::SubElement, kSpace}},
        OnMissing::Continue));
  else
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Semicolon, kNone));
  TARNO_FMT_TRY(rest(c));
  // A nested element has already asked for its line break; another would leave a blank line.
  if (!nested) line();
  return {};
}

// The right side of `<<` is a sub-element or an empty pair of braces. As in `slot_declaration`,
// only the shape without a sub-element asks for a line break.
Result Formatter::slot_assignment(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DoubleLess, kSpace));
  const bool nested = has_child_node(node, i_tarno_compiler::SyntaxKind::SubElement);
  if (nested)
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::SubElement, kSpace));
  else
    TARNO_FMT_TRY(
        sequence(c, {{i_tarno_compiler::SyntaxKind::LBrace, kSpace}, {i_tarno_compiler::SyntaxKind::RBrace, kSpace}},
                 OnMissing::Continue));
  TARNO_FMT_TRY(rest(c));
  if (!nested) line();
  return {};
}

Result Formatter::slot_forwarding(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c,
                         {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kNone},
                          {i_tarno_compiler::SyntaxKind::DoubleLess, kSpace},
                          {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                          {i_tarno_compiler::SyntaxKind::Semicolon, kNone}},
                         OnMissing::Continue));
  return finish_then_line(c);
}

Result Formatter::binding(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                             {i_tarno_compiler::SyntaxKind::Colon, kNone},
                             {i_tarno_compiler::SyntaxKind::BindingExpression, kSpace}}));
  return finish_then_line(c);
}

// The name is absent when the binding is part of a property declaration, which has written it
// already. The line break depends on the semicolon, and `property_declaration` relies on getting
// it from here.
Result Formatter::two_way_binding(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Identifier))
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(sequence(
      c, {{i_tarno_compiler::SyntaxKind::DoubleArrow, kSpace}, {i_tarno_compiler::SyntaxKind::Expression, kSpace}}));
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Semicolon)) {
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Semicolon, kNone));
    line();
  }
  return rest(c);
}

// Blanks go on both sides of the arrow and after commas, nowhere else: `f ( a ,b )=>` becomes
// `f(a, b) =>`.
Result Formatter::callback_connection(ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  while (auto e = c.next()) {
    decide();
    const bool arrow = is_token(*e, i_tarno_compiler::SyntaxKind::FatArrow);
    if (arrow) space();
    TARNO_FMT_TRY(fold(*e));
    if (arrow || is_token(*e, i_tarno_compiler::SyntaxKind::Comma)) space();
  }
  line();
  return {};
}

Result Formatter::property_animation(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier}, kNone));
  if (keyword) TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::QualifiedName, kSpace));
  // Peeks before taking, so that a child which does not belong to the header is left for the body
  // loop. Each round consumes a child or ends the loop.
  for (bool header = true; header;) {
    const i_tarno_compiler::syntax_tree::ElementView* next = c.peek();
    if (!next) break;
    switch (kind_of(*next)) {
      case i_tarno_compiler::SyntaxKind::Comma:
        TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::Comma}, kNone));
        break;
      case i_tarno_compiler::SyntaxKind::QualifiedName:
        TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::QualifiedName}, kSpace));
        break;
      case i_tarno_compiler::SyntaxKind::LBrace:
        TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::LBrace, kSpace));
        header = false;
        break;
      default:
        if (!is_trivia_token(*next)) {
          header = false;
          break;
        }
        auto trivia = c.next();
        decide();
        TARNO_FMT_TRY(fold(*trivia));
    }
  }
  // Two or more bindings get a line each; a single one stays on the line of the braces, as in `{
  // a: 1; }`.
  const std::size_t bindings = child_node_count(node, i_tarno_compiler::SyntaxKind::Binding);
  if (bindings >= 2) {
    raise();
    line();
  } else {
    space();
  }
  while (auto e = c.next()) {
    if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      // Discards the line break that the last binding asked for. Otherwise a one-line body would
      // break before its brace, and a longer one would keep the deeper indentation.
      drop();
      if (bindings >= 2) {
        lower();
        line();
      } else {
        space();
      }
      TARNO_FMT_TRY(fold(*e));
      line();
      continue;
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

}  // namespace tarno_lsp::formatter
