/*
 * Answers syntax questions by walking the direct children of a node, and layout questions from the
 * debug record the compiler attached to an element. The component search runs declared_name_if()
 * on exported and top-level components in two passes, then merges the results by position. No
 * function here keeps state or changes the tree.
 */
#include "lsp/preview/state/element_syntax.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "compiler/object_tree/element.h"
#include "compiler/syntax/names.h"

namespace tarno_lsp::preview {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;

namespace {

// The component's declared name when it is `canonical`.
std::optional<SyntaxNode> declared_name_if(const SyntaxNode& component, const std::string& canonical) {
  auto declared = component.child_node(SyntaxKind::DeclaredIdentifier);
  if (!declared) return std::nullopt;
  auto identifier = declared->child_text(SyntaxKind::Identifier);
  // Only the declared name is normalized here; `canonical` must already be in that form or nothing
  // matches.
  if (!identifier || i_tarno_compiler::normalize_identifier(*identifier) != canonical) return std::nullopt;
  return declared;
}

}  // namespace

std::string written_type_name(const SyntaxNode& element) {
  auto name = element.child_node(SyntaxKind::QualifiedName);
  if (!name) return {};
  const std::string text = name->text();
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // A non-blank character exists at this point, so the second search cannot fail: " Foo " gives
  // first 1, last 3 and length 3.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

i_tarno_compiler::ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache& cache) {
  return cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
             ? i_tarno_compiler::ColumnUnit::Utf8
             : i_tarno_compiler::ColumnUnit::Utf16;
}

std::size_t line_breaks(std::string_view text) {
  // "a\r\nb" counts as one break, and a lone "\r" as none.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<SyntaxNode> find_component_identifiers(const SyntaxNode& document, std::string_view name) {
  const std::string canonical = i_tarno_compiler::normalize_identifier(name);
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
  // Exported names were appended first, whatever their position: a top-level match at 10 and an
  // exported one at 50 arrive as 50, 10 and leave as 10, 50. Callers that take the first or last
  // entry depend on this.
  std::stable_sort(found.begin(), found.end(), [](const SyntaxNode& a, const SyntaxNode& b) {
    return a.text_range().start < b.text_range().start;
  });
  return found;
}

LayoutKind layout_kind(const i_tarno_editor_preview::ElementRcNode& element) {
  // One element can carry several debug records, so the node's own index picks the layout.
  const auto& layout = element.element_handle()->debug[element.node_index()].layout;
  if (!layout) return LayoutKind::None;
  struct Kind {
    LayoutKind operator()(const i_tarno_compiler::GridLayout&) const { return LayoutKind::Grid; }
    LayoutKind operator()(const i_tarno_compiler::BoxLayout& box) const {
      return box.orientation == i_tarno_compiler::Orientation::Horizontal ? LayoutKind::Horizontal
                                                                          : LayoutKind::Vertical;
    }
    LayoutKind operator()(const i_tarno_compiler::FlexboxLayout&) const { return LayoutKind::Flexbox; }
  };
  // std::visit must be able to call Kind for each alternative, so a layout type added to the
  // variant needs an overload above.
  return std::visit(Kind{}, layout->value);
}

}  // namespace tarno_lsp::preview
