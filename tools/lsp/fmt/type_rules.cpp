// The formatting rules of types and imports.
#include "lsp/fmt/rules.h"

#include <spdlog/spdlog.h>

namespace tarno_lsp::formatter {

namespace {

// An import or exports list longer than 80 bytes goes one item per line. Its
// source text is measured, and its length on one line too: a list written
// tightly can fit in 80 bytes and grow past them once formatted, where the
// next run would lay it out anew. The line feed that ends an exports list
// without a module lies inside it and is not counted, for the same reason.
bool is_long_list(const i_tarno_compiler::syntax_tree::NodeView& node, std::size_t one_line) {
  const std::string_view text = node.text();
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  const std::size_t length = end == std::string_view::npos ? 0 : end + 1;
  return length > 80 || one_line > 80;
}

// An import on one line: the whitespace between the keyword and the list
// stays as it stands, every other gap is a space or nothing.
std::size_t import_one_line_length(const i_tarno_compiler::syntax_tree::NodeView& node) {
  std::size_t keyword_gap = 0;
  std::uint32_t i = 0;
  while (i < node.child_count() && !is_token(node.child(i), i_tarno_compiler::SyntaxKind::Identifier)) ++i;
  for (++i; i < node.child_count() && is_token(node.child(i), i_tarno_compiler::SyntaxKind::Whitespace); ++i)
    keyword_gap += node.child(i).text().size();
  return one_line_length(node) - 1 + keyword_gap;
}

// A braced exports list goes one specifier per line when long or when it
// ends in a comma.
bool is_multi_line_exports_list(const i_tarno_compiler::syntax_tree::NodeView& node) {
  const auto closing = child_of_kind(node, i_tarno_compiler::SyntaxKind::RBrace, Element::Token);
  const bool trailing_comma = closing && comma_before(i_tarno_compiler::syntax_tree::TokenWalker(*closing));
  return is_long_list(node, one_line_length(node)) || trailing_comma;
}

// The node's last children are blanks and comments, at least one comment.
bool ends_in_comment(const i_tarno_compiler::syntax_tree::NodeView& node) {
  for (std::uint32_t i = node.child_count(); i-- > 0;) {
    const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
    if (!is_trivia_token(child)) return false;
    if (kind_of(child) == i_tarno_compiler::SyntaxKind::Comment) return true;
  }
  return false;
}

// The last specifier of a list laid out one per line, with no comma after it,
// holds the comments that follow it: the comma the list adds goes in front of
// them. After them it would follow a line comment on a line of its own, and
// the closing brace would stay beside it until the next formatting.
bool takes_comma_before_its_comments(const i_tarno_compiler::syntax_tree::NodeView& specifier) {
  if (!specifier.parent || kind_of(*specifier.parent) != i_tarno_compiler::SyntaxKind::ExportsList ||
      !ends_in_comment(specifier))
    return false;
  const i_tarno_compiler::syntax_tree::NodeView& list = *specifier.parent;
  std::uint32_t next = specifier.index + 1;
  if (next < list.child_count() && is_token(list.child(next), i_tarno_compiler::SyntaxKind::Whitespace)) ++next;
  return next < list.child_count() && is_token(list.child(next), i_tarno_compiler::SyntaxKind::RBrace) &&
         is_multi_line_exports_list(list);
}

}  // namespace

Result Formatter::import_specifier(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  bool list_pending = has_child_node(node, i_tarno_compiler::SyntaxKind::ImportIdentifierList);
  const bool long_import = list_pending && is_long_list(node, import_one_line_length(node));
  while (auto e = c.next()) {
    if (is_token(*e, i_tarno_compiler::SyntaxKind::Identifier)) {
      TARNO_FMT_TRY(fold(*e));
      if (!list_pending) space();
    } else if (is_token(*e, i_tarno_compiler::SyntaxKind::StringLiteral)) {
      TARNO_FMT_TRY(fold(*e));
      if (!list_pending) decide();
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::ImportIdentifierList)) {
      TARNO_FMT_TRY(import_list(e->node(), long_import));
      space();
      list_pending = false;
    } else {
      TARNO_FMT_TRY(fold(*e));
    }
  }
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Semicolon)) line();
  return {};
}

Result Formatter::import_list(const i_tarno_compiler::syntax_tree::NodeView& list, bool long_import) {
  std::size_t commas = 0;
  std::size_t identifiers = 0;
  bool comment = false;
  for (std::uint32_t i = 0; i < list.child_count(); ++i) {
    const i_tarno_compiler::syntax_tree::ElementView child = list.child(i);
    if (is_token(child, i_tarno_compiler::SyntaxKind::Comma)) ++commas;
    if (is_node(child, i_tarno_compiler::SyntaxKind::ImportIdentifier)) ++identifiers;
    if (is_token(child, i_tarno_compiler::SyntaxKind::Comment)) comment = true;
  }
  const bool trailing_comma = commas == identifiers;
  const bool multi_line = trailing_comma || comment || long_import;
  const bool add_missing_comma = (comment || long_import) && !trailing_comma;
  std::size_t identifiers_left = identifiers;
  ChildSequence c(list);
  while (auto e = c.next()) {
    decide();
    if (is_token(*e, i_tarno_compiler::SyntaxKind::LBrace)) {
      if (multi_line) raise();
      TARNO_FMT_TRY(fold(*e));
    } else if (is_token(*e, i_tarno_compiler::SyntaxKind::RBrace)) {
      if (multi_line) {
        lower();
        line();
      } else {
        space();
      }
      TARNO_FMT_TRY(fold(*e));
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::ImportIdentifier)) {
      const bool last = --identifiers_left == 0;
      // Only a comma that the closing brace follows: anything else there is
      // a syntax error, and a comma in front of it would change the text.
      const i_tarno_compiler::syntax_tree::NodeView identifier = e->node();
      i_tarno_compiler::syntax_tree::TokenWalker after =
          i_tarno_compiler::syntax_tree::TokenWalker::last_token(identifier);
      const bool closes =
          after.current() && after.next() && next_non_trivia_kind(after) == i_tarno_compiler::SyntaxKind::RBrace;
      TARNO_FMT_TRY(import_identifier(identifier, multi_line, last && closes && add_missing_comma));
    } else {
      TARNO_FMT_TRY(fold(*e));
    }
  }
  return {};
}

Result Formatter::import_identifier(const i_tarno_compiler::syntax_tree::NodeView& identifier, bool multi_line,
                                    bool add_missing_comma) {
  const bool renamed = has_child_node(identifier, i_tarno_compiler::SyntaxKind::InternalName);
  ChildSequence c(identifier);
  while (auto e = c.next()) {
    decide();
    if (is_token(*e, i_tarno_compiler::SyntaxKind::Whitespace)) {
      TARNO_FMT_TRY(fold(*e));
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::ExternalName)) {
      if (multi_line)
        line();
      else
        space();
      TARNO_FMT_TRY(fold(*e));
      if (!renamed && add_missing_comma) TARNO_FMT_TRY(add_comma());
    } else if (is_node(*e, i_tarno_compiler::SyntaxKind::InternalName)) {
      space_unless_after_comment();
      TARNO_FMT_TRY(fold(*e));
      if (add_missing_comma) TARNO_FMT_TRY(add_comma());
    } else {
      space_unless_after_comment();
      TARNO_FMT_TRY(fold(*e));
    }
  }
  return {};
}

Result Formatter::exports_list(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  bool braced = false;
  for (std::uint32_t i = 0; i < node.child_count(); ++i)
    if (kind_of(node.child(i)) == i_tarno_compiler::SyntaxKind::LBrace) braced = true;
  const bool has_module = has_child_node(node, i_tarno_compiler::SyntaxKind::ExportModule);
  if (!braced) {
    if (!has_module) return rest(c);
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::ExportModule, kSpace));
    decide();
    return finish_then_line(c);
  }
  const bool multi_line = is_multi_line_exports_list(node);
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::LBrace, kSpace));
  if (multi_line) {
    raise();
    line();
  } else {
    space();
  }
  TARNO_FMT_TRY(braced_items(c, i_tarno_compiler::SyntaxKind::ExportSpecifier, multi_line, LastComma::Added));
  if (has_module) TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::ExportModule, kSpace));
  decide();
  return finish_then_line(c);
}

Result Formatter::export_specifier(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  bool alias = false;
  for (std::uint32_t i = 0; i < node.child_count(); ++i)
    if (const i_tarno_compiler::syntax_tree::ElementView child = node.child(i);
        is_token(child, i_tarno_compiler::SyntaxKind::Identifier) && child.text() == "as")
      alias = true;
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::ExportIdentifier, kNone));
  if (alias)
    TARNO_FMT_TRY(sequence(
        c, {{i_tarno_compiler::SyntaxKind::Identifier, kSpace}, {i_tarno_compiler::SyntaxKind::ExportName, kSpace}},
        OnMissing::Continue));
  decide();
  if (takes_comma_before_its_comments(node)) {
    TARNO_FMT_TRY(add_comma());
    // A comment glued to the name: the comma a later run finds before it
    // asks for a blank there.
    space();
  }
  return rest(c);
}

Result Formatter::export_module(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Star))
    TARNO_FMT_TRY(
        sequence(c, {{i_tarno_compiler::SyntaxKind::Star, kNone}, {i_tarno_compiler::SyntaxKind::Identifier, kSpace}},
                 OnMissing::Continue));
  else
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Identifier, kNone));
  TARNO_FMT_TRY(sequence(
      c, {{i_tarno_compiler::SyntaxKind::StringLiteral, kSpace}, {i_tarno_compiler::SyntaxKind::Semicolon, kNone}},
      OnMissing::Continue));
  decide();
  return rest(c);
}

Result Formatter::struct_declaration(ChildSequence& c) {
  TARNO_FMT_TRY_LET(keyword, expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier}, kNone));
  if (keyword)
    TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace},
                               {i_tarno_compiler::SyntaxKind::ObjectType, kSpace}}));
  return finish_then_line(c);
}

Result Formatter::enum_declaration(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80;
  TARNO_FMT_TRY(expect_one_of(c, {i_tarno_compiler::SyntaxKind::Identifier}, kNone));
  TARNO_FMT_TRY(sequence(
      c, {{i_tarno_compiler::SyntaxKind::DeclaredIdentifier, kSpace}, {i_tarno_compiler::SyntaxKind::LBrace, kSpace}},
      OnMissing::Continue));
  if (multi_line) {
    raise();
    line();
  } else {
    space();
  }
  TARNO_FMT_TRY(braced_items(c, i_tarno_compiler::SyntaxKind::EnumValue, multi_line, LastComma::AsWritten));
  decide();
  return finish_then_line(c);
}

// The items of a braced, comma-separated list up to and including its '}':
// one per line when `multi_line` (the caller has raised the indentation),
// else on one line. `LastComma::Added` adds the missing comma after the
// last item of a multi-line list.
Result Formatter::braced_items(ChildSequence& c, i_tarno_compiler::SyntaxKind item, bool multi_line,
                               LastComma last_comma) {
  for (;;) {
    TARNO_FMT_TRY_LET(found, expect_one_of(c, {item, i_tarno_compiler::SyntaxKind::RBrace}, kNone));
    if (found == i_tarno_compiler::SyntaxKind::RBrace && multi_line) lower();
    if (found != item) return {};
    if (closing_follows(c, i_tarno_compiler::SyntaxKind::RBrace)) {
      if (!multi_line) {
        TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBrace, kSpace));
        return {};
      }
      // An item that ends in a comment wrote its comma in front of it.
      if (last_comma == LastComma::Added && !s_.verbatim_after_comment) TARNO_FMT_TRY(add_comma());
      lower();
      line();
      TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBrace, kNone));
      return {};
    }
    TARNO_FMT_TRY_LET(
        separator,
        expect_one_of(c, {i_tarno_compiler::SyntaxKind::Comma, i_tarno_compiler::SyntaxKind::RBrace}, kNone));
    if (separator == i_tarno_compiler::SyntaxKind::RBrace && multi_line) lower();
    if (separator != i_tarno_compiler::SyntaxKind::Comma) return {};
    if (closing_follows(c, i_tarno_compiler::SyntaxKind::RBrace)) {
      if (multi_line) lower();
      line();
      TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::RBrace, kNone));
      return {};
    }
    if (multi_line)
      line();
    else
      space();
  }
}

Result Formatter::object_type(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  const std::size_t members = child_node_count(node, i_tarno_compiler::SyntaxKind::ObjectTypeMember);
  const bool multi_line = has_trailing_comma(node) || content_length(node) >= 80 || subtree_has_comment(node);
  TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::LBrace, kNone));
  if (multi_line) {
    raise();
    line();
  } else if (members >= 2) {
    space();
  }
  bool member_seen = false;
  for (;;) {
    TARNO_FMT_TRY_LET(
        found, expect_one_of(c, {i_tarno_compiler::SyntaxKind::ObjectTypeMember, i_tarno_compiler::SyntaxKind::RBrace},
                             kNone));
    if (found == i_tarno_compiler::SyntaxKind::RBrace) {
      if (!member_seen && multi_line) lower();
      return {};
    }
    if (!found) {
      spdlog::warn("Inconsistency: unexpected syntax in object type.");
      return {};
    }
    member_seen = true;
    const i_tarno_compiler::syntax_tree::ElementView* next = c.peek();
    if (!next) {
      if (multi_line)
        line();
      else
        space();
      continue;
    }
    const bool closing = next_non_trivia_token_kind(*next) == i_tarno_compiler::SyntaxKind::RBrace;
    if (multi_line) {
      line();
      if (closing) {
        lower();
        drop();
        line();
      }
    } else if (!closing || members >= 2) {
      space();
    }
  }
}

Result Formatter::object_type_member(const i_tarno_compiler::syntax_tree::NodeView& node, ChildSequence& c) {
  TARNO_FMT_TRY(sequence(c, {{i_tarno_compiler::SyntaxKind::Identifier, kNone},
                             {i_tarno_compiler::SyntaxKind::Colon, kNone},
                             {i_tarno_compiler::SyntaxKind::Type, kSpace}}));
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Equal))
    TARNO_FMT_TRY(sequence(
        c, {{i_tarno_compiler::SyntaxKind::Equal, kSpace}, {i_tarno_compiler::SyntaxKind::Expression, kSpace}}));
  if (has_child_token(node, i_tarno_compiler::SyntaxKind::Comma))
    TARNO_FMT_TRY(expect(c, i_tarno_compiler::SyntaxKind::Comma, kNone));
  if (!s_.verbatim_after_comment) decide();
  return rest(c);
}

}  // namespace tarno_lsp::formatter
