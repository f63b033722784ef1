#include "lsp/language/document_symbols.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/json/monotonic_resource.hpp>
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

// An outline holds thousands of small objects: they share one arena, freed
// with the answer.
json::value position_json(const proto::Position& position, const json::storage_ptr& storage) {
  json::object object(storage);
  object.reserve(2);
  object.emplace("line", position.line);
  object.emplace("character", position.character);
  return object;
}

json::value range_json(const proto::Range& range, const json::storage_ptr& storage) {
  json::object object(storage);
  object.reserve(2);
  object.emplace("start", position_json(range.start, storage));
  object.emplace("end", position_json(range.end, storage));
  return object;
}

Symbol make_symbol(std::string_view name, std::optional<std::string_view> detail, SymbolKind kind,
                   const SyntaxNode& node, const SyntaxNode& selection, ColumnUnit columns,
                   const json::storage_ptr& storage) {
  Symbol symbol{ep::text_range_to_lsp_range(node.source_file(), node.text_range(), columns), json::object(storage)};
  symbol.value.reserve(6);
  symbol.value.emplace("name", name);
  if (detail) symbol.value.emplace("detail", *detail);
  symbol.value.emplace("kind", static_cast<int>(kind));
  symbol.value.emplace("range", range_json(symbol.range, storage));
  symbol.value.emplace(
      "selectionRange",
      range_json(ep::text_range_to_lsp_range(selection.source_file(), selection.text_range(), columns), storage));
  return symbol;
}

// The symbols of the element's children, walked with a stack of our own as
// element trees may nest deeply; none when no child has one.
std::optional<json::array> gen_children(const Element& root, ColumnUnit columns, const json::storage_ptr& storage) {
  struct Frame {
    const Element* element;
    json::object symbol;
    json::array children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({&root, json::object(storage), json::array(storage), 0});
  for (;;) {
    Frame& top = stack.back();
    if (top.next < top.element->children.size()) {
      const Element& child = *top.element->children[top.next++];
      if (child.debug.empty()) continue;
      const SyntaxNode& node = child.debug.front().node;
      auto name_node = node.child_node(SyntaxKind::QualifiedName);
      if (!name_node) continue;
      std::optional<std::string_view> detail;
      if (!child.id.empty()) detail = child.id;
      Symbol symbol = make_symbol(child.base_type.to_string(), detail, Variable, node, *name_node, columns, storage);
      stack.push_back({&child, std::move(symbol.value), json::array(storage), 0});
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
                                  ColumnUnit columns, const json::storage_ptr& storage) {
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
  return make_symbol(name, std::nullopt, kind, *node, *identifier, columns, storage);
}

}  // namespace

std::optional<json::array> get_document_symbols(const ep::DocumentCache& cache, std::string_view uri) {
  const auto* document = cache.get_document(uri);
  if (document == nullptr) return std::nullopt;
  const ColumnUnit columns =
      cache.position_encoding() == i_tarno_common::PositionEncoding::Utf8 ? ColumnUnit::Utf8 : ColumnUnit::Utf16;
  const json::storage_ptr storage = json::make_shared_resource<json::monotonic_resource>();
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
                                *identifier, columns, storage);
    if (auto children = gen_children(*root, columns, storage)) symbol.value["children"] = std::move(*children);
    symbols.push_back(std::move(symbol));
  }
  for (const auto& type : document->types) {
    if (auto symbol = type_symbol(cache.type_loader(), type, columns, storage)) symbols.push_back(std::move(*symbol));
  }
  std::stable_sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
    return std::tie(a.range.start.line, a.range.start.character) <
           std::tie(b.range.start.line, b.range.start.character);
  });
  json::array result(storage);
  result.reserve(symbols.size());
  for (Symbol& symbol : symbols) result.push_back(std::move(symbol.value));
  return result;
}

RequestResult document_symbols(const TextDocumentParams& params, Context& context) {
  auto symbols = get_document_symbols(context.editor_session.document_cache(), params.uri);
  if (!symbols) return nullptr;
  return std::move(*symbols);
}

}  // namespace tarno_lsp::language
