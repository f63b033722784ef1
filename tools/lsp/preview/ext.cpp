/*
 * Finds declarations by name among the document's direct children, in two passes: components
 * inside export lists, then bare ones. Both passes share one name check, and a final sort merges
 * their matches into file order.
 */
#include "lsp/preview/ext.h"

#include <algorithm>
#include <optional>
#include <string>

#include "compiler/syntax/names.h"

namespace tarno_lsp::preview {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::parser::SyntaxNode;

namespace {

// The component's declared name when it is `canonical`.
std::optional<SyntaxNode> declared_name_if(const SyntaxNode& component, const std::string& canonical) {
  auto declared = component.child_node(SyntaxKind::DeclaredIdentifier);
  if (!declared) return std::nullopt;
  auto identifier = declared->child_text(SyntaxKind::Identifier);
  // Only the declared spelling is normalized here, so `canonical` must already be in that form or
  // equal names would not match.
  if (!identifier || i_tarno_compiler::names::normalize_identifier(*identifier) != canonical) return std::nullopt;
  return declared;
}

}  // namespace

std::vector<SyntaxNode> find_component_identifiers(const SyntaxNode& document, std::string_view name) {
  const std::string canonical = i_tarno_compiler::names::normalize_identifier(name);
  std::vector<SyntaxNode> found;
  for (const SyntaxNode& child : document.children()) {
    if (child.kind() != SyntaxKind::ExportsList) continue;
    auto component = child.child_node(SyntaxKind::Component);
    if (!component) continue;
    if (auto declared = declared_name_if(*component, canonical)) found.push_back(std::move(*declared));
  }
  for (const SyntaxNode& child : document.children()) {
    if (child.kind() != SyntaxKind::Component) continue;
    if (auto declared = declared_name_if(child, canonical)) found.push_back(std::move(*declared));
  }
  // Exported matches were appended first: with a bare component at offset 10 and an exported one
  // at 50, `found` holds 50, 10 before this sort and 10, 50 after it.
  std::stable_sort(found.begin(), found.end(), [](const SyntaxNode& a, const SyntaxNode& b) {
    return a.text_range().start < b.text_range().start;
  });
  return found;
}

}  // namespace tarno_lsp::preview
