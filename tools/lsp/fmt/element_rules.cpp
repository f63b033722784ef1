// The formatting rules of elements: their members, bindings, repetition, match and slots.
#include "lsp/fmt/rules.h"

#include <utility>

namespace tarno_lsp::formatter {

Result Formatter::element(const NodeView& node, ChildSequence& c) {
  bool opened = false;
  if (has_child_node(node, SyntaxKind::QualifiedName)) {
    TARNO_FMT_TRY_LET(found, sequence(c, {{SyntaxKind::QualifiedName, kNone}, {SyntaxKind::LBrace, kSpace}}));
    opened = found;
  } else {
    TARNO_FMT_TRY_LET(found, expect(c, SyntaxKind::LBrace, kNone));
    opened = found;
  }
  if (!opened) return rest(c);
  raise();
  line();
  const std::uint64_t tokens_at_open = s_.tokens_written;
  std::optional<SyntaxKind> previous_member_kind;
  bool after_sub_element = false;
  bool blank_line_seen = false;
  bool keep_blank_line = false;
  while (auto e = c.next()) {
    if (!keep_blank_line) blank_line_seen = false;
    keep_blank_line = false;
    if (!is_token(*e, SyntaxKind::Comment)) {
      auto taken = std::exchange(s_.replaced_whitespace, std::nullopt);
      if (taken && line_feed_count(*taken) >= 2) {
        blank_line_seen = true;
        if (!after_sub_element) line();
      }
    }
    const bool whitespace = is_token(*e, SyntaxKind::Whitespace);
    if (whitespace && s_.verbatim_after_comment) {
      const ElementView* next = c.peek();
      if (next && next_non_trivia_token_kind(*next) == SyntaxKind::RBrace) {
        decide();
        s_.verbatim_after_comment = false;
        TARNO_FMT_TRY(fold(*e));
        keep_blank_line = true;
        continue;
      }
    } else if (whitespace && line_feed_count(e->text()) >= 2) {
      if (!after_sub_element) line();
      s_.dropped_whitespace = true;
      blank_line_seen = true;
      keep_blank_line = true;
      continue;
    }
    if (is_token(*e, SyntaxKind::RBrace)) {
      lower();
      drop();
      if (s_.tokens_written != tokens_at_open) {
        line();
      } else if (!s_.verbatim_after_comment) {
        decide();
        set_pending_space();
      }
      TARNO_FMT_TRY(fold(*e));
      line();
      after_sub_element = false;
      continue;
    }
    const bool sub = is_node(*e, SyntaxKind::SubElement);
    if (sub && !blank_line_seen && previous_member_kind && *previous_member_kind != SyntaxKind::Comment &&
        *previous_member_kind != SyntaxKind::SubElement && *previous_member_kind != SyntaxKind::RepeatedElement &&
        *previous_member_kind != SyntaxKind::ConditionalElement)
      line();
    if (!whitespace) previous_member_kind = kind_of(*e);
    TARNO_FMT_TRY(fold(*e));
    after_sub_element = false;
    if (sub) {
      line();
      after_sub_element = true;
    }
  }
  return {};
}

Result Formatter::sub_element(const NodeView& node, ChildSequence& c) {
  auto first = node.first_child_or_token();
  if (first && is_token(*first, SyntaxKind::Identifier)) {
    TARNO_FMT_TRY_LET(named, sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::ColonEqual, kSpace}}));
    if (named) space();
  }
  return rest(c);
}

Result Formatter::repeated_element(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
  if (has_child_node(node, SyntaxKind::RepeatedIndex)) TARNO_FMT_TRY(expect(c, SyntaxKind::RepeatedIndex, kNone));
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kSpace));
  TARNO_FMT_TRY(expect(c, SyntaxKind::Expression, kSpace));
  TARNO_FMT_TRY(expect(c, SyntaxKind::Colon, kNone));
  space();
  decide();
  return rest(c);
}

Result Formatter::repeated_index(ChildSequence& c) {
  TARNO_FMT_TRY(
      sequence(c, {{SyntaxKind::LBracket, kNone}, {SyntaxKind::Identifier, kNone}, {SyntaxKind::RBracket, kNone}},
               OnMissing::Continue));
  return {};
}

Result Formatter::match_element(ChildSequence& c) {
  TARNO_FMT_TRY(
      sequence(c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Expression, kSpace}, {SyntaxKind::LBrace, kSpace}},
               OnMissing::Continue));
  return plain_block(c);
}

// The body of a match element or a transition.
Result Formatter::plain_block(ChildSequence& c) {
  raise();
  line();
  while (auto e = c.next()) {
    if (is_token(*e, SyntaxKind::RBrace)) {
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

Result Formatter::match_case(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Expression, SyntaxKind::Star}, kNone));
  TARNO_FMT_TRY(expect(c, SyntaxKind::Colon, kNone));
  if (has_child_node(node, SyntaxKind::SubElement)) {
    space();
    decide();
    return rest(c);
  }
  TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kSpace));
  TARNO_FMT_TRY(expect(c, SyntaxKind::RBrace, kSpace));
  decide();
  line();
  return {};
}

Result Formatter::slot_declaration(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  if (has_child_node(node, SyntaxKind::QualifiedName))
    TARNO_FMT_TRY(
        sequence(c, {{SyntaxKind::LAngle, kSpace}, {SyntaxKind::QualifiedName, kNone}, {SyntaxKind::RAngle, kNone}},
                 OnMissing::Continue));
  TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kSpace));
  const bool nested = has_child_node(node, SyntaxKind::SubElement);
  if (nested)
    TARNO_FMT_TRY(
        sequence(c, {{SyntaxKind::DoubleLess, kSpace}, {SyntaxKind::SubElement, kSpace}}, OnMissing::Continue));
  else
    TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
  TARNO_FMT_TRY(rest(c));
  if (!nested) line();
  return {};
}

Result Formatter::slot_assignment(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::DeclaredIdentifier, kNone));
  TARNO_FMT_TRY(expect(c, SyntaxKind::DoubleLess, kSpace));
  const bool nested = has_child_node(node, SyntaxKind::SubElement);
  if (nested)
    TARNO_FMT_TRY(expect(c, SyntaxKind::SubElement, kSpace));
  else
    TARNO_FMT_TRY(sequence(c, {{SyntaxKind::LBrace, kSpace}, {SyntaxKind::RBrace, kSpace}}, OnMissing::Continue));
  TARNO_FMT_TRY(rest(c));
  if (!nested) line();
  return {};
}

Result Formatter::slot_forwarding(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c,
                         {{SyntaxKind::DeclaredIdentifier, kNone},
                          {SyntaxKind::DoubleLess, kSpace},
                          {SyntaxKind::Expression, kSpace},
                          {SyntaxKind::Semicolon, kNone}},
                         OnMissing::Continue));
  return finish_then_line(c);
}

Result Formatter::binding(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(
      c, {{SyntaxKind::Identifier, kNone}, {SyntaxKind::Colon, kNone}, {SyntaxKind::BindingExpression, kSpace}}));
  return finish_then_line(c);
}

Result Formatter::two_way_binding(const NodeView& node, ChildSequence& c) {
  if (has_child_token(node, SyntaxKind::Identifier)) TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(sequence(c, {{SyntaxKind::DoubleArrow, kSpace}, {SyntaxKind::Expression, kSpace}}));
  if (has_child_token(node, SyntaxKind::Semicolon)) {
    TARNO_FMT_TRY(expect(c, SyntaxKind::Semicolon, kNone));
    line();
  }
  return rest(c);
}

Result Formatter::callback_connection(ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, SyntaxKind::Identifier, kNone));
  while (auto e = c.next()) {
    decide();
    const bool arrow = is_token(*e, SyntaxKind::FatArrow);
    if (arrow) space();
    TARNO_FMT_TRY(fold(*e));
    if (arrow || is_token(*e, SyntaxKind::Comma)) space();
  }
  line();
  return {};
}

Result Formatter::property_animation(const NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {SyntaxKind::Identifier}, kNone));
  if (keyword) TARNO_FMT_TRY(expect(c, SyntaxKind::QualifiedName, kSpace));
  for (bool header = true; header;) {
    const ElementView* next = c.peek();
    if (!next) break;
    switch (kind_of(*next)) {
      case SyntaxKind::Comma: TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::Comma}, kNone)); break;
      case SyntaxKind::QualifiedName: TARNO_FMT_TRY(expect_one_of(c, {SyntaxKind::QualifiedName}, kSpace)); break;
      case SyntaxKind::LBrace:
        TARNO_FMT_TRY(expect(c, SyntaxKind::LBrace, kSpace));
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
  const std::size_t bindings = child_node_count(node, SyntaxKind::Binding);
  if (bindings >= 2) {
    raise();
    line();
  } else {
    space();
  }
  while (auto e = c.next()) {
    if (is_token(*e, SyntaxKind::RBrace)) {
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
