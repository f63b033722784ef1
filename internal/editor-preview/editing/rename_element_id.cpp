// The syntactic search for element ids.
#include "editor-preview/editing/rename_element_id.h"

#include <string>

#include "compiler/syntax/names.h"

namespace i_tarno_editor_preview::editing::rename_element_id {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::syntax_kind_from_raw;
namespace tree = i_tarno_compiler::syntax_tree;

namespace {

SyntaxKind kind_of(const tree::Node& node) { return syntax_kind_from_raw(node.kind()); }

bool is_declaration(const tree::Token& token) { return kind_of(token.parent()) == SyntaxKind::SubElement; }

// The id of `id := Element {}`, or the first part of `id.member` in an
// expression or a state's property change, the dot right after it.
bool is_element_id(const tree::Token& token) {
  if (syntax_kind_from_raw(token.kind()) != SyntaxKind::Identifier) return false;
  const tree::Node& parent = token.parent();
  if (kind_of(parent) == SyntaxKind::SubElement) return true;
  if (kind_of(parent) != SyntaxKind::QualifiedName || token.index() != 0) return false;
  std::optional<tree::Node> grandparent = parent.parent();
  if (!grandparent) return false;
  const SyntaxKind outer = kind_of(*grandparent);
  if (outer != SyntaxKind::Expression && outer != SyntaxKind::StatePropertyChange) return false;
  std::optional<tree::Element> next = token.next_sibling_or_token();
  return next && syntax_kind_from_raw(next->kind()) == SyntaxKind::Dot;
}

}  // namespace

std::optional<std::vector<TextRange>> find_element_ids(const SyntaxToken& token) {
  if (!is_element_id(token.cursor())) return std::nullopt;
  std::optional<tree::Node> component = token.cursor().parent().ancestor_or_self_of_kind(
      static_cast<i_tarno_compiler::syntax_tree::RawKind>(SyntaxKind::Component));
  if (!component) return std::nullopt;
  const std::string name = i_tarno_compiler::names::normalize_identifier(token.text());
  const TextRange scope = component->text_range();
  std::vector<TextRange> ranges;
  bool declared = false;
  for (std::optional<tree::Token> t = component->first_token(); t && t->text_range().start < scope.end;
       t = t->next_token()) {
    if (!is_element_id(*t) || i_tarno_compiler::names::normalize_identifier(t->text()) != name) continue;
    ranges.push_back(t->text_range());
    declared = declared || is_declaration(*t);
  }
  if (!declared) return std::nullopt;
  return ranges;
}

}  // namespace i_tarno_editor_preview::editing::rename_element_id
