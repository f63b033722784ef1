// The declarations that an implement statement's interface has and its
// element lacks, inserted after the statement at its indentation.
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/interfaces/interfaces.h"
#include "editor-preview/indentation.h"
#include "lsp/language/code_actions/offers.h"

namespace tarno_lsp::language::code_actions {
namespace {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;

// Accepts the token's direct parent only: the statement itself, or a name node sitting immediately
// under it. A name nested any deeper, or one belonging to another kind of node, gives nothing, so
// the action is not offered there.
std::optional<SyntaxNode> statement_at(const SyntaxNode& parent) {
  switch (parent.kind()) {
    case SyntaxKind::ImplementStatement: return parent;
    case SyntaxKind::QualifiedName:
    case SyntaxKind::DeclaredIdentifier: {
      auto holder = parent.parent();
      if (holder && holder->kind() == SyntaxKind::ImplementStatement) return holder;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

void add_implementations(Offers& offers) {
  if (offers.token.kind() != SyntaxKind::Identifier) return;
  auto statement = statement_at(offers.token.parent());
  if (!statement) return;
  const auto* document = offers.cache.get_document_for_source_file(offers.token.source_file());
  if (!document) return;
  // The element is looked up from the statement's start, not from the cursor, so every accepted
  // cursor place in one statement leads to the same element.
  auto element = i_tarno_editor_preview::DocumentCache::element_at_document_and_offset(
      document->components, statement->text_range().start);
  if (!element) return;
  namespace interfaces = i_tarno_compiler;
  const auto& implemented = element->element_handle()->implemented_interfaces;
  for (const auto& missing : interfaces::missing_interface_members(*element->element_handle(), implemented)) {
    // The missing members are computed for all interfaces of the element, so the text range picks
    // out the statement under the cursor. With two implement statements, only the one holding the
    // cursor yields an offer, and the return below keeps it to one action.
    if (missing.node.text_range() != statement->text_range()) continue;
    const std::string indent = i_tarno_editor_preview::find_indent(*statement).value_or("");
    std::string text;
    // Each declaration brings its own leading line break, because the insertion point is the
    // statement's end and not the start of a line. Two declarations at an indent of four spaces
    // add two lines, and whatever followed the statement now follows the second one.
    for (const std::string& declaration : missing.declarations) text += "\n" + indent + declaration;
    std::string interface_name;
    if (auto name = statement->child_node(SyntaxKind::QualifiedName))
      interface_name = i_tarno_compiler::QualifiedTypeName::from_node(*name).to_string();
    const auto end = offers.position(statement->text_range().end);
    offers.add("Add the missing declarations for '" + interface_name + "'", "quickfix", {{{end, end}, text}});
    return;
  }
}

}  // namespace tarno_lsp::language::code_actions
