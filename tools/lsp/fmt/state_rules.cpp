// The formatting rules of states and transitions.
#include "lsp/fmt/rules.h"

#include <spdlog/spdlog.h>

namespace tarno_lsp::formatter {

// `states [ ... ]` and `transitions [ ... ]`.
Result Formatter::bracket_block(ChildSequence& c, Inconsistency missing) {
  TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier}, kNone));
  if (keyword) {
    TARNO_FMT_TRY_LET(bracket, expect(c, i_tarno_compiler::SyntaxKind::LBracket, kSpace));
    if (bracket) {
      raise();
      line();
      while (auto e = c.next()) {
        // The break asked for after the last item carries the inner indentation, so it is dropped
        // and asked for again one level down, which lines the bracket up with the keyword.
        if (is_token(*e, i_tarno_compiler::SyntaxKind::RBracket)) {
          drop();
          lower();
          line();
        }
        TARNO_FMT_TRY(fold(*e));
      }
      line();
      return {};
    }
  }
  // A missing keyword or bracket ends here with success: only a failed write comes back as an
  // error.
  if (missing == Inconsistency::Warn) spdlog::warn("Inconsistency: Expect states and ']'");
  return {};
}

// Two headers share this layout: `name: {` and `name when condition: {`. Without an Identifier
// child the comparison is against an empty optional, so the short form is chosen.
Result Formatter::state(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  const bool when_form =
      child_text(node, i_tarno_compiler::SyntaxKind::Identifier) == std::optional<std::string_view>("when");
  Found opened = when_form ? sequence(c, {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kNone},
                                          {i_tarno_compiler::SyntaxKind::Identifier, kSpace},
                                          {i_tarno_compiler::SyntaxKind::Expression, kSpace},
                                          {i_tarno_compiler::SyntaxKind::Colon, kNone},
                                          {i_tarno_compiler::SyntaxKind::LBrace, kSpace}})
                           : sequence(c, {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kNone},
                                          {i_tarno_compiler::SyntaxKind::Colon, kNone},
                                          {i_tarno_compiler::SyntaxKind::LBrace, kSpace}});
  // Two layers of result: the outer one holds a write error, which ends the run, while an inner
  // false means the header did not match and the other children go to `rest`.
  if (!opened) return tl::unexpected(std::move(opened).error());
  if (!*opened) return rest(c);
  line();
  // Taken once the opening brace is out, so an equal count at the closing brace means that nothing
  // was written between them.
  const std::uint64_t tokens_at_open = s_.tokens_written;
  bool first_member_pending = true;
  while (auto e = c.next()) {
    if (is_node(*e, i_tarno_compiler::SyntaxKind::StatePropertyChange) ||
        is_node(*e, i_tarno_compiler::SyntaxKind::Transition)) {
      // Indentation rises only when a first property or transition turns up. `lower` below tests
      // the same flag, so a body without members leaves the level as it was.
      if (first_member_pending) {
        raise();
        drop();
        line();
      }
      TARNO_FMT_TRY(fold(*e));
      first_member_pending = false;
      continue;
    }
    if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      if (!first_member_pending) lower();
      drop();
      if (s_.tokens_written != tokens_at_open)
        line();
      else if (!s_.verbatim_after_comment)
        decide();
      TARNO_FMT_TRY(fold(*e));
      line();
      continue;
    }
    TARNO_FMT_TRY(fold(*e));
  }
  return {};
}

// The loop also runs when the sequence did not match, so children left over are still folded;
// `decide` before each settles its whitespace first.
Result Formatter::state_prop_change(ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::QualifiedName, kNone},
                             {i_tarno_compiler::SyntaxKind::Colon, kNone},
                             {i_tarno_compiler::SyntaxKind::BindingExpression, kSpace}}));
  while (auto e = c.next()) {
    decide();
    TARNO_FMT_TRY(fold(*e));
  }
  line();
  return {};
}

// `in name: {` or `out name: {`; a transition without a state name is
// just the keyword and the brace.
Result Formatter::transition(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY_LET(keyword, expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  if (!keyword) return rest(c);
  // `expect` moves through the children, so the node is asked first: in `in {` the brace would
  // otherwise be taken while looking for a name.
  if (has_child_node(node, i_tarno_compiler::SyntaxKind::DeclaredIdentifier)) {
    TARNO_FMT_TRY_LET(named, expect(c, i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace));
    if (!named) return rest(c);
    if (has_child_token(node, i_tarno_compiler::SyntaxKind::Colon)) {
      TARNO_FMT_TRY_LET(colon, expect(c, i_tarno_compiler::SyntaxKind::Colon, kNone));
      if (!colon) return rest(c);
    }
  }
  TARNO_FMT_TRY_LET(opened, expect(c, i_tarno_compiler::SyntaxKind::LBrace, kSpace));
  if (!opened) return rest(c);
  return plain_block(c);
}

}  // namespace tarno_lsp::formatter
