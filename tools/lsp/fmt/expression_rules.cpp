// The formatting rules of expressions and code.
#include "lsp/fmt/rules.h"

#include <algorithm>
#include <utility>

#include <spdlog/spdlog.h>

namespace tarno_lsp::formatter {

// The source picks the layout: a block whose text holds a line end gets one statement per line at
// a raised level, any other stays on one line. `{a;b}` thus becomes `{ a; b }`. An empty sequence
// writes nothing, and a missing `{` hands the remaining children to rest().
Result Formatter::codeblock(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  if (c.empty()) return {};
  if (node_text_holds_line_feed(node)) {
    TARNO_FMT_TRY_LET(opened, expect(c, i_tarno_compiler::SyntaxKind::LBrace, kNone));
    if (!opened) return rest(c);
    raise();
    line();
    while (auto e = c.next()) {
      decide();
      // Two line ends in one whitespace token are an empty line in the source. It adds one line()
      // however many there are, so a run of them shrinks to a single empty line.
      if (is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace) && line_feed_count(e->text()) >= 2) {
        line();
      } else if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
        // The closing brace belongs at the outer level, so the level goes down before the break is
        // asked for, and the break left over for another statement is dropped.
        lower();
        drop();
        line();
      }
      TARNO_FMT_TRY(fold(*e));
      if (is_token(*e, i_tarno_compiler::SyntaxKind::Semicolon)) {
        drop();
        line();
      }
    }
    decide();
    return {};
  }
  // Found before anything is written, because it settles the blank after `{` as well as the one
  // before `}`. A comment counts as content; blanks alone give `{}`.
  bool has_content = false;
  for (std::uint32_t i = 0; i < node.child_count(); ++i)
    if (const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
        !is_token(child, i_tarno_compiler::SyntaxKind::Whitespace) &&
        !is_token(child, i_tarno_compiler::SyntaxKind::LBrace) &&
        !is_token(child, i_tarno_compiler::SyntaxKind::RBrace))
      has_content = true;
  TARNO_FMT_TRY_LET(opened, expect(c, i_tarno_compiler::SyntaxKind::LBrace, kNone));
  if (!opened) return rest(c);
  // While this is set, a line asked for by a nested statement becomes a blank. The old value is
  // put back at the end, since the block may itself stand inside a one-line block.
  const bool saved_single_line = std::exchange(s_.single_line, true);
  if (has_content && !s_.verbatim_after_comment) space();
  while (auto e = c.next()) {
    decide();
    if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      drop();
      if (has_content) {
        decide();
        s_.verbatim_after_comment = false;
        // Blanks a statement holds after its comment were copied as they
        // stand and already part the brace from it; a space more would
        // grow by one at every formatting.
        if (!is_blank_text(s_.last_token)) set_pending_space();
      }
    }
    TARNO_FMT_TRY(fold(*e));
    // One blank parts the semicolon from the next statement. Before `}` it is dropped and set
    // anew, so `{ a; }` does not end in two blanks.
    if (is_token(*e, i_tarno_compiler::SyntaxKind::Semicolon)) {
      drop();
      if (!s_.verbatim_after_comment) {
        decide();
        set_pending_space();
      }
    }
    s_.verbatim_after_comment = false;
  }
  decide();
  s_.single_line = saved_single_line;
  return {};
}

Result Formatter::let_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace));
  // The node is asked first, because expect() on an absent colon would take the `=` in its place.
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Colon)) {
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Colon, kNone));
    if (has_child_node(node, i_tarno_compiler::SyntaxKind::Type))
      TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Type, kSpace));
  }
  // With OnMissing::Continue a missing part does not end the search for the parts after it.
  TARNO_FMT_TRY(sequence(c,
                         {{i_tarno_compiler::SyntaxKind::Equal, kSpace},
                          {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                          {i_tarno_compiler::SyntaxKind::Semicolon, kNone}},
                         OnMissing::Continue));
  line();
  return rest(c);
}

Result Formatter::return_statement(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier}, kNone));
  // Without an expression the semicolon follows the keyword directly; expecting one all the same
  // would take the semicolon instead.
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::Expression))
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Expression, kSpace));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Semicolon, kNone));
  line();
  return rest(c);
}

Result Formatter::expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  return expression_children(node, c, Written::Nothing);
}

// The children of an expression from `c` on, after `before`: an operand
// when a child that is not whitespace was written.
Result Formatter::expression_children(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c,
                                      Written before) {
  // With Written::Operand a break in front of the first remaining child already counts as lying
  // inside the expression.
  bool seen_operand = before == Written::Operand;
  const std::uint32_t count = node.child_count();
  // Index of the last child that is not trivia; `count` stands for none. A break behind that child
  // is not inside the expression and must not start a continuation line.
  std::uint32_t last_significant = count;
  for (std::uint32_t i = count; i-- > 0;)
    if (!is_trivia_token(node.child(i))) {
      last_significant = i;
      break;
    }
  while (auto e = c.next()) {
    const std::uint32_t i = e->index();
    const bool whitespace = is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace);
    // For an operand, a break and a token the last significant index is 2, so the break at index 1
    // is kept. For an operand and a break alone it is 0, and the break goes.
    if (whitespace && seen_operand && last_significant < count && last_significant > i && holds_line_feed(e->text()))
      deeper_line();
    decide();
    TARNO_FMT_TRY(fold(*e));
    if (!whitespace) seen_operand = true;
  }
  return {};
}

// Drops all whitespace between the children; a space after each `space_after`.
Result Formatter::qualified_name(ChildSequence& c) { return glued(c, std::nullopt); }

// Without `space_after` the parts run together, so `a . b` becomes `a.b`. With the colon as
// `space_after`, `x :int` becomes `x: int`.
Result Formatter::glued(ChildSequence& c, std::optional<i_tarno_compiler::SyntaxKind> space_after) {
  while (auto e = c.next()) {
    decide();
    TARNO_FMT_TRY(fold(*e));
    if (space_after && is_token(*e, *space_after)) space();
  }
  return {};
}

// The author broke the line at the operator.
bool Formatter::operator_line_broken(const i_tarno_compiler::syntax_tree::NodeView& node) {
  // The first child that is neither trivia nor an Expression is taken for the operator. Only the
  // tokens right beside it are looked at, so with a comment between the operator and the break the
  // answer is false.
  for (std::uint32_t i = 0; i < node.child_count(); ++i)
    if (const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
        !is_trivia_token(child) && !is_node(child, i_tarno_compiler::SyntaxKind::Expression))
      return child.is_token() && (has_newline_before(child) || has_newline_after(child));
  return false;
}

Result Formatter::binary_expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  // Asked before any child is consumed, because broken_operands() has to see the left operand as
  // well.
  if (operator_line_broken(node)) return broken_operands(c, {}, Written::Nothing);
  TARNO_FMT_TRY_LET(left, expect_one_of(c, {i_tarno_compiler::SyntaxKind::Expression}, kNone));
  if (!left) return {};
  return binary_after_left(c);
}

// Goes on behind a left operand that is already written. A token outside the list is still
// written, but ends the rule with the right operand left in `c`.
Result Formatter::binary_after_left(ChildSequence& c) {
  TARNO_FMT_TRY_LET(found,
                    expect_one_of(c,
                                  {i_tarno_compiler::SyntaxKind::Plus, i_tarno_compiler::SyntaxKind::Minus,
                                   i_tarno_compiler::SyntaxKind::Star, i_tarno_compiler::SyntaxKind::Div,
                                   i_tarno_compiler::SyntaxKind::AndAnd, i_tarno_compiler::SyntaxKind::OrOr,
                                   i_tarno_compiler::SyntaxKind::EqualEqual, i_tarno_compiler::SyntaxKind::NotEqual,
                                   i_tarno_compiler::SyntaxKind::LAngle, i_tarno_compiler::SyntaxKind::LessEqual,
                                   i_tarno_compiler::SyntaxKind::RAngle, i_tarno_compiler::SyntaxKind::GreaterEqual,
                                   i_tarno_compiler::SyntaxKind::Equal, i_tarno_compiler::SyntaxKind::PlusEqual,
                                   i_tarno_compiler::SyntaxKind::MinusEqual, i_tarno_compiler::SyntaxKind::StarEqual,
                                   i_tarno_compiler::SyntaxKind::DivEqual},
                                  kSpace));
  if (!found) return {};
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Expression, kSpace));
  return {};
}

// Operands and operators where the author broke the line: the breaks stay,
// as continuation lines; every other gap is one space. With `operators`
// empty, every token that is not trivia counts as an operator.
// `before`: whether an operand was written already.
Result Formatter::broken_operands(ChildSequence& c, std::initializer_list<i_tarno_compiler::SyntaxKind> operators,
                                  Written before) {
  bool expression_written = before == Written::Operand;
  while (auto e = c.next()) {
    // The whitespace itself goes, yet its break is not lost: has_newline_before() reads it from
    // the tree.
    if (is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace)) {
      decide();
      TARNO_FMT_TRY(fold(*e));
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::Expression)) {
      // Only a later operand can carry on a line: for `a +` with `b` below it, `b` starts a deeper
      // line. holds_token() rules out a node without tokens, which has no place in the text to
      // look in front of.
      if (expression_written && holds_token(*e) && has_newline_before(*e)) deeper_line();
      TARNO_FMT_TRY(fold(*e));
      expression_written = true;
    } else if (!is_trivia_token(*e) && (operators.size() == 0 || std::find(operators.begin(), operators.end(),
                                                                           kind_of(*e)) != operators.end())) {
      if (e->is_token() && has_newline_before(*e))
        deeper_line();
      else
        space();
      TARNO_FMT_TRY(fold(*e));
      space();
    } else {
      TARNO_FMT_TRY(fold(*e));
    }
  }
  return {};
}

Result Formatter::conditional_expression(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  // One node kind covers both the `if` form and `a ? b : c`; the text of the first Identifier
  // token tells them apart.
  if (child_text(node, i_tarno_compiler::SyntaxKind::Identifier) == std::optional<std::string_view>("if")) {
    TARNO_FMT_TRY_LET(opened, sequence(c, {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                                           {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                                           {i_tarno_compiler::SyntaxKind::Expression, kSpace}}));
    if (!opened) return rest(c);
    bool line_break_seen = false;
    while (auto e = c.next()) {
      decide();
      if (is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace)) {
        if (holds_line_feed(e->text())) line_break_seen = true;
        TARNO_FMT_TRY(fold(*e));
      } else if (is_token(*e, i_tarno_compiler::SyntaxKind::Identifier)) {
        // A keyword that began a line in the source begins one here; one that shared the line with
        // the branch before it gets a blank. The flag is cleared for the next keyword.
        if (line_break_seen)
          line();
        else
          space();
        TARNO_FMT_TRY(fold(*e));
        TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Expression, kSpace));
        line_break_seen = false;
      } else {
        TARNO_FMT_TRY(fold(*e));
      }
    }
    // The drop keeps a line already asked for inside a branch from turning this one into an empty
    // line.
    drop();
    line();
    return {};
  }
  bool broken = false;
  for (std::uint32_t i = 0; i < node.child_count(); ++i) {
    const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
    if (!is_token(child, i_tarno_compiler::SyntaxKind::Question) &&
        !is_token(child, i_tarno_compiler::SyntaxKind::Colon))
      continue;
    // One break beside either sign is enough to leave the one-line layout; broken_operands() then
    // looks at each gap by itself.
    if (has_newline_before(child) || has_newline_after(child)) broken = true;
  }
  if (broken)
    return broken_operands(c, {i_tarno_compiler::SyntaxKind::Question, i_tarno_compiler::SyntaxKind::Colon},
                           Written::Nothing);
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Expression, kNone},
                             {i_tarno_compiler::SyntaxKind::Question, kSpace},
                             {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                             {i_tarno_compiler::SyntaxKind::Colon, kSpace},
                             {i_tarno_compiler::SyntaxKind::Expression, kSpace}}));
  return rest(c);
}

Result Formatter::member_access(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY_LET(object, expect(c, i_tarno_compiler::SyntaxKind::Expression, kNone));
  if (!object) return rest(c);
  return member_after_object(node, c);
}

Result Formatter::member_after_object(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  // `1 .x`: without the space the dot would belong to the number.
  bool space_before_dot = false;
  if (auto object = child_of_kind(node, i_tarno_compiler::SyntaxKind::Expression, Element::Node)) {
    if (auto text = child_text(object->node(), i_tarno_compiler::SyntaxKind::NumberLiteral)) {
      // `1` has no dot and ends in a digit, so it gets the blank. `1.5` has its dot already and
      // `1px` ends in a letter, so the dot stays close to both.
      space_before_dot = text->find('.') == std::string_view::npos && ends_with_numeric_character(*text);
    }
  }
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Dot, space_before_dot ? kSpace : kNone},
                             {i_tarno_compiler::SyntaxKind::Identifier, kNone}}));
  return rest(c);
}

Result Formatter::array(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  const bool trailing_comma = has_trailing_comma(node);
  const std::size_t count = child_node_count(node);
  // The 2 makes room for the comma and blank of each element. Ten elements of 6 characters make 60
  // + 20 = 80 and are spread; nine make 54 + 18 = 72 and stay on the line.
  const bool long_content = content_length(node) + 2 * count >= 80;
  TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::LBracket}, kNone));
  if (count == 0) {
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBracket, kNone));
    return {};
  }
  const bool multi_line = trailing_comma || long_content;
  if (multi_line) {
    raise();
    line();
  }
  for (;;) {
    TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::Expression}, kNone));
    // An array spread only for its length has no comma before `]`, so the bracket is moved to its
    // own line here. After a trailing comma the branch below does it.
    if (long_content && closing_follows(c, i_tarno_compiler::SyntaxKind::RBracket)) {
      lower();
      line();
    }
    TARNO_FMT_TRY_LET(
        found, expect_one_of(c, {i_tarno_compiler::SyntaxKind::RBracket, i_tarno_compiler::SyntaxKind::Comma}, kNone));
    if (found == i_tarno_compiler::SyntaxKind::RBracket) return {};
    if (found == i_tarno_compiler::SyntaxKind::Comma) {
      if (closing_follows(c, i_tarno_compiler::SyntaxKind::RBracket)) {
        lower();
        line();
        TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBracket, kNone));
        return {};
      }
      if (multi_line)
        line();
      else
        space();
      continue;
    }
    spdlog::warn("Inconsistency: unexpected syntax in array.");
    return {};
  }
}

Result Formatter::object_literal(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80;
  TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::LBrace}, kNone));
  if (multi_line) {
    raise();
    line();
  } else {
    space();
  }
  for (;;) {
    // Only members and the closing brace are looked for. A comma has to be part of its member
    // node, or the loop ends with the warning below.
    TARNO_FMT_TRY_LET(
        found,
        expect_one_of(c, {i_tarno_compiler::SyntaxKind::ObjectMember, i_tarno_compiler::SyntaxKind::RBrace}, kNone));
    if (found == i_tarno_compiler::SyntaxKind::ObjectMember) {
      // A member that ends in a comment holds the source's line break after it,
      // written as it stands: a second one added an empty line at every run.
      const bool line_ended =
          s_.verbatim_after_comment && holds_line_feed(s_.last_token) && is_blank_text(s_.last_token);
      if (multi_line) {
        s_.verbatim_after_comment = false;
        if (!line_ended) line();
      } else {
        space();
      }
      // The line asked for above has the members' indentation. For the brace it is dropped and
      // laid anew one level further out.
      if (multi_line && !line_ended && c.peek() &&
          next_non_trivia_token_kind(*c.peek()) == i_tarno_compiler::SyntaxKind::RBrace) {
        lower();
        drop();
        line();
      }
      continue;
    }
    if (found == i_tarno_compiler::SyntaxKind::RBrace) return {};
    spdlog::warn("Inconsistency: unexpected syntax in object literal.");
    return {};
  }
}

Result Formatter::closure(ChildSequence& c) {
  while (auto e = c.next()) {
    decide();
    const bool arrow = is_token(*e, i_tarno_compiler::SyntaxKind::FatArrow);
    if (arrow) space();
    TARNO_FMT_TRY(fold(*e));
    if (arrow) space();
  }
  return {};
}

Result Formatter::at_gradient(ChildSequence& c) {
  bool first_expression = true;
  while (auto e = c.next()) {
    decide();
    if (is_node(*e, i_tarno_compiler::SyntaxKind::Expression)) {
      // The first expression stays close to what stands before it, and each later one gets a
      // blank: `(a,b)` becomes `(a, b)`.
      if (!first_expression) space();
      first_expression = false;
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

}  // namespace tarno_lsp::formatter
