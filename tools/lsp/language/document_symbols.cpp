#include "lsp/language/document_symbols.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "editor-preview/token_info.h"
#include "editor-preview/util.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::diagnostics::ColumnUnit;
using i_tarno_compiler::object_tree::Element;
using i_tarno_compiler::parser::SyntaxNode;

enum SymbolKind { Class = 5, Enum = 10, Variable = 13, Object = 19, Struct = 23 };

struct Symbol {
  proto::Range range;
  json::object value;
};

Symbol make_symbol(std::string name, std::optional<std::string> detail, SymbolKind kind, const SyntaxNode& node,
                   const SyntaxNode& selection, ColumnUnit columns) {
  Symbol symbol{ep::text_range_to_lsp_range(node.source_file(), node.text_range(), columns), {}};
  symbol.value["name"] = std::move(name);
  if (detail) symbol.value["detail"] = std::move(*detail);
  symbol.value["kind"] = static_cast<int>(kind);
  symbol.value["range"] = proto::to_json(symbol.range);
  symbol.value["selectionRange"] =
      proto::to_json(ep::text_range_to_lsp_range(selection.source_file(), selection.text_range(), columns));
  return symbol;
}

// The symbols of the element's children, walked with a stack of our own as
// element trees may nest deeply; none when no child has one.
std::optional<json::array> gen_children(const Element& root, ColumnUnit columns) {
  struct Frame {
    const Element* element;
    json::object symbol;
    json::array children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, {}, {}, 0});
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.element->children.size()) {
      const Element& child = *top.element->children[top.next++];
      if (child.debug.empty()) continue;
      const SyntaxNode& node = child.debug.front().node;
      auto name_node = node.child_node(SyntaxKind::QualifiedName);
      if (!name_node) continue;
      std::optional<std::string> detail;
      if (!child.id.empty()) detail = child.id;
      Symbol symbol = make_symbol(child.base_type.to_string(), detail, Variable, node, *name_node, columns);
      stack.push_back({&child, std::move(symbol.value), {}, 0});
      continue;
    }
    Frame done = std::move(stack.back());
    stack.pop_back();
    if (stack.empty()) {
      if (done.children.empty()) return std::nullopt;
      return std::move(done.children);
    }
    if (!done.children.empty()) done.symbol["children"] = std::move(done.children);
    stack.back().children.push_back(std::move(done.symbol));
  }
}

std::optional<Symbol> type_symbol(const ep::TypeLoader& loader, const i_tarno_compiler::langtype::Type& type,
                                  ColumnUnit columns) {
  using i_tarno_compiler::langtype::TypeKind;
  std::optional<SyntaxNode> node;
  std::string name;
  SymbolKind kind = Struct;
  if (type.is(TypeKind::Enumeration) && type.enumeration_record().node) {
    node = ep::node_for_decl(loader, *type.enumeration_record().node);
    if (node && node->kind() != SyntaxKind::EnumDeclaration) return std::nullopt;
    name = type.enumeration_record().name;
    kind = Enum;
  } else if (type.is(TypeKind::Struct)) {
    const auto* user = std::get_if<i_tarno_compiler::langtype::StructName::User>(&type.struct_record().name.value);
    if (user == nullptr) return std::nullopt;
    node = ep::node_for_decl(loader, user->node);
    name = user->name;
  }
  if (!node) return std::nullopt;
  auto identifier = node->child_node(SyntaxKind::DeclaredIdentifier);
  if (!identifier) return std::nullopt;
  return make_symbol(std::move(name), std::nullopt, kind, *node, *identifier, columns);
}

}  // namespace

std::optional<json::array> get_document_symbols(const ep::DocumentCache& cache, std::string_view uri) {
  const auto* document = cache.get_document(uri);
  if (document == nullptr) return std::nullopt;
  const ColumnUnit columns =
      cache.position_encoding() == i_tarno_common::PositionEncoding::Utf8 ? ColumnUnit::Utf8 : ColumnUnit::Utf16;
  std::vector<Symbol> symbols;
  for (const auto& component : document->components) {
    const auto& root = component->root_element;
    if (!root || root->debug.empty() || component->id.empty()) continue;
    const SyntaxNode& node = root->debug.front().node;
    // The root element's node is the component's body; its parent the declaration.
    auto declaration = node.kind() == SyntaxKind::Component ? std::optional<SyntaxNode>(node) : node.parent();
    if (!declaration || declaration->kind() != SyntaxKind::Component) continue;
    auto identifier = declaration->child_node(SyntaxKind::DeclaredIdentifier);
    if (!identifier) continue;
    Symbol symbol = make_symbol(component->id, std::nullopt, component->is_global() ? Object : Class, *declaration,
                                *identifier, columns);
    if (auto children = gen_children(*root, columns)) symbol.value["children"] = std::move(*children);
    symbols.push_back(std::move(symbol));
  }
  for (const auto& type : document->types) {
    if (auto symbol = type_symbol(cache.type_loader(), type, columns)) symbols.push_back(std::move(*symbol));
  }
  std::stable_sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    return std::tie(a.range.start.line, a.range.start.character) <
           std::tie(b.range.start.line, b.range.start.character);
  });
  json::array result;
  for (Symbol& symbol : symbols) result.push_back(std::move(symbol.value));
  return result;
}

RequestResult document_symbols(const TextDocumentParams& params, Context& context) {
  auto symbols = get_document_symbols(context.editor_session.document_cache(), params.uri);
  if (!symbols) return nullptr;
  return std::move(*symbols);
}

}  // namespace tarno_lsp::language
