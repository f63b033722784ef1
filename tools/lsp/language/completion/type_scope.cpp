/*
 * Builds the completion lists for places where a type is written and for the parts of an implement
 * statement. The two lists of names follow one path: collect what the document's register knows,
 * sort it, note the names already offered, then let an import builder append what other files
 * export through callbacks that filter and add items. The implement helpers supply the binding
 * targets and the snippet text that follows an interface name. Labels come from the register,
 * while import items carry a text edit as well.
 */
#include "lsp/language/completion/type_scope.h"

#include <algorithm>
#include <utility>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "lsp/language/completion/auto_import.h"
#include "lsp/language/completion/element_scope.h"
#include "lsp/language/completion/syntax_queries.h"

namespace tarno_lsp::language::completion {
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_editor_preview::DocumentCache;

namespace {

// Types that are neither struct nor enumeration, such as int, fall through to TypeParameter.
ItemKind type_item_kind(const Type& type) {
  if (type.is(TypeKind::Struct)) return ItemKind::Struct;
  if (type.is(TypeKind::Enumeration)) return ItemKind::Enum;
  return ItemKind::TypeParameter;
}

// The normalised name of the component declared around `node`.
std::optional<std::string> enclosing_component_name(const i_tarno_compiler::SyntaxNode& node) {
  // The walk starts at the node itself and ends at the nearest component. If that one has no name
  // yet, the result is empty and no outer component is tried. The name is normalised because it is
  // compared with the register's names later.
  for (std::optional<i_tarno_compiler::SyntaxNode> current = node; current; current = current->parent()) {
    if (current->kind() != SyntaxKind::Component) continue;
    auto declared = current->child_node(SyntaxKind::DeclaredIdentifier);
    auto name = declared ? declared->child_text(SyntaxKind::Identifier) : std::nullopt;
    if (!name) return std::nullopt;
    return i_tarno_compiler::normalize_identifier(*name);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<CompletionItem>> resolve_type_scope(const i_tarno_compiler::SyntaxToken& token,
                                                              const i_tarno_editor_preview::DocumentCache& cache) {
  std::vector<std::pair<std::string, ItemKind>> types;
  for (auto& [name, type] : register_of(cache, token.source_file()).all_types())
    if (type.is_property_type()) types.emplace_back(name, type_item_kind(type));
  // The register's map has no stable order.
  std::sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CompletionItem> items;
  items.reserve(types.size());
  for (auto& [name, kind] : types) items.push_back(CompletionItem{.label = std::move(name), .kind = kind, .detail = ""});

  // Taken once the register's types are in the list and before imports are added, so a type
  // already in scope is not offered again with an import.
  OfferedNames offered = offered_names(items);
  build_type_import_statements_edits(
      token.source_file(), cache,
      [&](const TypeImportCandidate& candidate) { return !is_offered(offered, candidate.name); },
      [&](const TypeImportCandidate& candidate, const std::string& name, const std::string& file,
          i_tarno_common::protocol::TextEdit edit) {
        CompletionItem item = import_item(name, file, candidate.kind, std::move(edit));
        // Accepting the item writes the bare name; the import statement is the work of the edit
        // handed to import_item.
        item.insert_text = name;
        items.push_back(std::move(item));
      });
  return items;
}

// The declared name sits in a DeclaredIdentifier child, so the component's own Identifier child is
// the introducing word. If there is none, the empty optional compares unequal and the result is
// false.
bool is_interface_root_element(const std::optional<i_tarno_compiler::SyntaxNode>& node) {
  return node && node->kind() == SyntaxKind::Component && node->child_text(SyntaxKind::Identifier) == "interface";
}

std::optional<std::vector<CompletionItem>> resolve_implement_target_scope(const i_tarno_compiler::SyntaxNode& node) {
  // The search includes the node itself and stops at the nearest element, so ids are collected
  // below that one and not below an outer element.
  std::optional<i_tarno_compiler::SyntaxNode> element = node;
  while (element && element->kind() != SyntaxKind::Element) element = element->parent();
  if (!element) return std::nullopt;
  std::vector<CompletionItem> items{CompletionItem{.label = "self", .kind = ItemKind::Keyword, .detail = ""}};
  collect_child_ids(*element, items);
  return items;
}

// The suffix is snippet text with "self" as a placeholder to type over, so it must be inserted in
// snippet format. Completing Foo in a statement without a semicolon gives "Foo <=> self;"; if a
// semicolon is there already, none is added.
std::optional<std::string> implement_statement_completion_suffix(const i_tarno_compiler::SyntaxNode& statement) {
  if (statement.child_token(SyntaxKind::DoubleArrow)) return std::nullopt;
  std::string suffix = " <=> ${1:self}";
  if (!statement.child_token(SyntaxKind::Semicolon)) suffix += ";";
  return suffix;
}

std::optional<std::vector<CompletionItem>> resolve_implement_interface_name_scope(
    const i_tarno_compiler::SyntaxNode& node, const i_tarno_compiler::SyntaxToken& token,
    const i_tarno_editor_preview::DocumentCache& cache, bool with_snippets, const std::optional<std::string>& suffix) {
  std::optional<std::string> current = enclosing_component_name(node);
  std::vector<std::string> names;
  for (const auto& [name, type] : register_of(cache, token.source_file()).all_elements()) {
    // An interface is a component whose root element has an Interface base type. The kind and both
    // pointers are checked before the base type is read through them.
    if (!type.is(ElementTypeKind::Component) || !type.as_component() || !type.as_component()->root_element) continue;
    if (!type.as_component()->root_element->base_type.is(ElementTypeKind::Interface)) continue;
    // An interface under declaration is not offered as something it could implement itself.
    if (current && name == *current) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<CompletionItem> items;
  for (auto& name : names) {
    CompletionItem item{.label = std::move(name), .kind = ItemKind::Interface, .detail = "interface"};
    if (suffix && with_snippets) {
      // Reads the label because name has been moved from by now. Without a suffix or snippet
      // support the insert text stays unset.
      item.insert_text = item.label + *suffix;
      item.insert_text_format = kSnippetFormat;
    }
    items.push_back(std::move(item));
  }
  // The import items below are marked as snippets in every case, so a client without snippet
  // support gets the register's interfaces only.
  if (!with_snippets) return items;

  OfferedNames offered = offered_names(items);
  build_component_import_statements_edits(
      token.source_file(), cache,
      [&](const i_tarno_editor_preview::ComponentInformation& entry) {
        return entry.is_interface && entry.is_exported && !is_offered(offered, entry.name);
      },
      [&](const std::string& name, const std::string& file, i_tarno_common::protocol::TextEdit edit) {
        CompletionItem item = import_item(name, file, ItemKind::Interface, std::move(edit));
        // Without a suffix, as when the statement has its "<=>" already, just the name is
        // inserted.
        item.insert_text = name + suffix.value_or("");
        item.insert_text_format = kSnippetFormat;
        items.push_back(std::move(item));
      });
  return items;
}

}  // namespace tarno_lsp::language::completion
