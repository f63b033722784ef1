#include "lsp/language/document_symbols.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "common/protocol/json_writer.h"
#include "compiler/syntax_tree/green.h"
#include "editor-preview/protocol_ranges.h"
#include "editor-preview/token_info.h"
#include "lsp/language/position_cursor.h"

namespace tarno_lsp::language {
namespace protocol = i_tarno_common::protocol;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::Element;
using i_tarno_compiler::SourceFile;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::syntax_tree::TextRange;

enum SymbolKind { Class = 5, Enum = 10, Variable = 13, Object = 19, Struct = 23 };

// The written range of the first child node of `kind` (without the blanks and
// comments the node holds at its end), read off the green node: no cursor is
// made for the children passed over.
std::optional<TextRange> child_node_range(const SyntaxNode& node, SyntaxKind kind) {
  const auto& green = node.cursor().green();
  const auto raw = static_cast<i_tarno_compiler::syntax_tree::RawKind>(kind);
  const auto start = node.text_range().start;
  for (std::uint32_t i = 0; i < green.child_count; ++i) {
    const auto& child = green.child(i);
    if (child.element.is_node() && child.element.kind() == raw)
      return i_tarno_editor_preview::written_text_range(*child.element.node(), start + child.rel_offset);
  }
  return std::nullopt;
}

// The ranges of a walk over one document. Starts come in the walk's order,
// ends from further on, so each has a cursor of its own; a node of another
// file (a type declared elsewhere) takes the plain road.
class Ranges {
 public:
  // `file` is null for a document without a tree.
  Ranges(const SourceFile& file, ColumnUnit columns) : file_(file), columns_(columns) {
    if (file) cursors_.emplace(Cursors{PositionCursor(file, columns), PositionCursor(file, columns)});
  }

  proto::Range of(const SourceFile& file, TextRange range) {
    if (file != file_) return ep::text_range_to_lsp_range(file, range, columns_);
    return {cursors_->starts.position(range.start), cursors_->ends.position(range.end)};
  }
  // A range near the start of the last one given by `of`: the name of a declaration.
  proto::Range near_start(const SourceFile& file, TextRange range) {
    if (file != file_) return ep::text_range_to_lsp_range(file, range, columns_);
    return {cursors_->starts.position(range.start), cursors_->starts.position(range.end)};
  }

 private:
  struct Cursors {
    PositionCursor starts;
    PositionCursor ends;
  };
  const SourceFile& file_;
  ColumnUnit columns_;
  std::optional<Cursors> cursors_;
};

// What a symbol shows but its children.
struct SymbolHead {
  std::string name;
  std::optional<std::string_view> detail;
  SymbolKind kind;
  proto::Range range;
  proto::Range selection;
};

SymbolHead symbol_head(std::string name, std::optional<std::string_view> detail, SymbolKind kind,
                       const SyntaxNode& node, TextRange selection, Ranges& ranges) {
  const auto& file = node.source_file();
  return {std::move(name), detail, kind, ranges.of(file, node.text_range()), ranges.near_start(file, selection)};
}

// Opens the symbol's object and writes all but its children; the caller
// closes it.
void open_symbol(protocol::JsonWriter& out, const SymbolHead& head) {
  out.begin_object();
  out.key("name");
  out.value(head.name);
  if (head.detail) {
    out.key("detail");
    out.value(*head.detail);
  }
  out.key("kind");
  out.value(static_cast<int>(head.kind));
  out.key("range");
  out.value(head.range);
  out.key("selectionRange");
  out.value(head.selection);
}

// Writes the "children" member of the open symbol of `root`, when any child
// has a symbol. Walked with a stack of our own, as element trees may nest
// deeply; each frame's symbol is open in `out` while its children are
// written.
void write_children(protocol::JsonWriter& out, const Element& root, Ranges& ranges) {
  struct Frame {
    const Element* element;
    std::size_t next = 0;
    bool children_open = false;
  };
  std::vector<Frame> stack{{&root}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.element->children.size()) {
      if (top.children_open) out.end_array();
      stack.pop_back();
      // The root's symbol is its caller's to close.
      if (!stack.empty()) out.end_object();
      continue;
    }
    const Element& child = *top.element->children[top.next++];
    if (child.debug.empty()) continue;
    const SyntaxNode& node = child.debug.front().node;
    auto name_node = child_node_range(node, SyntaxKind::QualifiedName);
    if (!name_node) continue;
    if (!top.children_open) {
      out.key("children");
      out.begin_array();
      top.children_open = true;
    }
    std::optional<std::string_view> detail;
    if (!child.id.empty()) detail = child.id;
    open_symbol(out, symbol_head(child.base_type.to_string(), detail, Variable, node, *name_node, ranges));
    stack.push_back({&child});
  }
}

std::optional<SymbolHead> type_symbol(const i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::Type& type,
                                      Ranges& ranges) {
  using i_tarno_compiler::TypeKind;
  std::optional<SyntaxNode> node;
  std::string name;
  SymbolKind kind = Struct;
  if (type.is(TypeKind::Enumeration) && type.enumeration_record().node) {
    node = ep::node_for_decl(loader, *type.enumeration_record().node);
    if (node && node->kind() != SyntaxKind::EnumDeclaration) return std::nullopt;
    name = type.enumeration_record().name;
    kind = Enum;
  } else if (type.is(TypeKind::Struct)) {
    const auto* user = std::get_if<i_tarno_compiler::StructName::User>(&type.struct_record().name.value);
    if (user == nullptr) return std::nullopt;
    node = ep::node_for_decl(loader, user->node);
    name = user->name;
  }
  if (!node) return std::nullopt;
  auto identifier = child_node_range(*node, SyntaxKind::DeclaredIdentifier);
  if (!identifier) return std::nullopt;
  return symbol_head(std::move(name), std::nullopt, kind, *node, *identifier, ranges);
}

// A top-level symbol; components bring the element tree of their children.
struct TopLevel {
  SymbolHead head;
  const Element* root = nullptr;
};

}  // namespace

std::optional<protocol::JsonText> get_document_symbols(const ep::DocumentCache& cache, std::string_view uri) {
  const auto* document = cache.get_document(uri);
  if (document == nullptr) return std::nullopt;
  const ColumnUnit columns = cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
                                 ? ColumnUnit::Utf8
                                 : ColumnUnit::Utf16;
  const SourceFile no_file;
  Ranges ranges(document->node ? document->node->source_file() : no_file, columns);
  // The few top-level symbols are sorted before anything is written, so the
  // element trees below them are written once, in place.
  std::vector<TopLevel> symbols;
  for (const auto& component : document->components) {
    const auto& root = component->root_element;
    if (!root || root->debug.empty() || component->id.empty()) continue;
    const SyntaxNode& node = root->debug.front().node;
    // The root element's node is the component's body; its parent the declaration.
    auto declaration = node.kind() == SyntaxKind::Component ? std::optional<SyntaxNode>(node) : node.parent();
    if (!declaration || declaration->kind() != SyntaxKind::Component) continue;
    auto identifier = child_node_range(*declaration, SyntaxKind::DeclaredIdentifier);
    if (!identifier) continue;
    symbols.push_back({symbol_head(component->id, std::nullopt, component->is_global() ? Object : Class,
                                   *declaration, *identifier, ranges),
                       root.get()});
  }
  for (const auto& type : document->types) {
    if (auto head = type_symbol(cache.type_loader(), type, ranges)) symbols.push_back({std::move(*head)});
  }
  std::stable_sort(symbols.begin(), symbols.end(), [](const TopLevel& a, const TopLevel& b) {
    return std::tie(a.head.range.start.line, a.head.range.start.character) <
           std::tie(b.head.range.start.line, b.head.range.start.character);
  });
  // Written into a buffer the thread keeps between outlines, then copied
  // once at its size: a new buffer grown as it fills costs more, in copies
  // and in first touches of fresh memory, than the one copy.
  thread_local protocol::JsonWriter out;
  out.clear();
  out.begin_array();
  for (const TopLevel& symbol : symbols) {
    open_symbol(out, symbol.head);
    if (symbol.root) write_children(out, *symbol.root, ranges);
    out.end_object();
  }
  out.end_array();
  return out.copy();
}

RequestAnswer document_symbols(const TextDocumentParams& params, Context& context) {
  auto symbols = get_document_symbols(context.editor_session.document_cache(), params.uri);
  if (!symbols) return nullptr;
  return protocol::Result(std::move(*symbols));
}

}  // namespace tarno_lsp::language
