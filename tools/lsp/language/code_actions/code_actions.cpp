/*
 * Answers a code action request for one token with a JSON array of commands and edits, or nothing
 * when no action applies. `get_code_actions` works out the file's URL, the client's snippet
 * support and its column unit, then bundles the cache, token and array in an `Offers`. The preview
 * command is tried first, then the translation wrapper, then the `add_*` helpers and
 * `case_insertion`. Edits made through `Offers::add` become a workspace edit for the token's own
 * file.
 */
#include "lsp/language/code_actions/code_actions.h"

#include <boost/json/object.hpp>

#include "compiler/loader/experimental_features.h"
#include "compiler/syntax/names.h"
#include "editor-preview/editing.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/code_actions/offers.h"

namespace tarno_lsp::language::code_actions {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::SyntaxToken;

// The component whose preview the cursor on `parent`'s token asks for.
std::optional<SyntaxNode> previewed_component(const SyntaxNode& parent) {
  switch (parent.kind()) {
    case SyntaxKind::Component: return parent;
    case SyntaxKind::DeclaredIdentifier:
    case SyntaxKind::QualifiedName: {
      auto holder = parent.parent();
      if (!holder) return std::nullopt;
      // A declared name counts only directly under a component; the same node kind under another
      // parent gives no preview.
      if (parent.kind() == SyntaxKind::DeclaredIdentifier)
        return holder->kind() == SyntaxKind::Component ? holder : std::nullopt;
      // A qualified name must sit in an element that is itself the direct child of a component, so
      // the type names of elements nested deeper give nothing.
      if (holder->kind() != SyntaxKind::Element) return std::nullopt;
      auto component = holder->parent();
      return component && component->kind() == SyntaxKind::Component ? component : std::nullopt;
    }
    case SyntaxKind::ExportsList: return parent.child_node(SyntaxKind::Component);
    default: return std::nullopt;
  }
}

std::optional<json::value> show_preview(const SyntaxNode& parent, std::string_view url) {
  auto component = previewed_component(parent);
  if (!component) return std::nullopt;
  // The component's first direct identifier token decides, hence the `break`: `global` there means
  // no preview, and later identifiers are not looked at.
  for (const auto& child : component->children_with_tokens()) {
    const SyntaxToken* token = child.as_token();
    if (token == nullptr || token->kind() != SyntaxKind::Identifier) continue;
    if (token->text() == "global") return std::nullopt;
    break;
  }
  auto identifier = component->child_node(SyntaxKind::DeclaredIdentifier);
  if (!identifier) return std::nullopt;
  auto name = identifier->child_text(SyntaxKind::Identifier);
  if (!name) return std::nullopt;
  return json::object{{"title", "Show Preview"},
                      {"command", "tarno/showPreview"},
                      {"arguments", json::array{url, i_tarno_compiler::normalize_identifier(*name)}}};
}

bool match_enabled(const ep::DocumentCache& cache) {
  namespace features = i_tarno_compiler;
  return (cache.type_loader().config.experimental_features & features::feature_bit(features::ExperimentalFeature::Match)) !=
         0;
}

}  // namespace

// Reads `experimental.snippetTextEdit`. A missing member or a value of the wrong type at any step
// counts as no support, so malformed capabilities do not throw.
bool snippet_support(const json::value& capabilities) {
  const json::object* object = capabilities.if_object();
  const json::value* experimental = object ? object->if_contains("experimental") : nullptr;
  const json::object* members = experimental ? experimental->if_object() : nullptr;
  const json::value* flag = members ? members->if_contains("snippetTextEdit") : nullptr;
  return flag && flag->is_bool() && flag->get_bool();
}

proto::Position Offers::position(std::uint32_t offset) const {
  return ep::offset_to_lsp_position(token.source_file(), offset, columns);
}

proto::Range Offers::range(i_tarno_compiler::syntax_tree::TextRange range) const {
  return ep::text_range_to_lsp_range(token.source_file(), range, columns);
}

void Offers::add(std::string_view title, std::optional<std::string_view> kind, std::vector<proto::TextEdit> edits) {
  json::object action{{"title", title}};
  if (kind) action["kind"] = *kind;
  if (auto edit = ep::editing::create_workspace_edit_from_path(ep::editing::document_source(cache),
                                                               token.source_file()->path(), std::move(edits)))
    action["edit"] = proto::to_json(*edit);
  actions.push_back(std::move(action));
}

std::optional<json::array> get_code_actions(const ep::DocumentCache& cache, const SyntaxToken& token,
                                            const json::value& capabilities) {
  const auto& file = token.source_file();
  if (!file) return std::nullopt;
  auto url = file->path().to_url();
  if (!url) return std::nullopt;
  const bool snippets = snippet_support(capabilities);
  const SyntaxNode parent = token.parent();
  json::array actions;
  // Columns must be counted as the client counts them: after an `é` the column has grown by 2 in
  // UTF-8 but by 1 in UTF-16. Encodings other than UTF-8 are treated as UTF-16.
  const auto columns = cache.position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
                           ? i_tarno_compiler::ColumnUnit::Utf8
                           : i_tarno_compiler::ColumnUnit::Utf16;
  Offers offers{cache, token, columns, actions};
  if (auto command = show_preview(parent, url->text())) actions.push_back(std::move(*command));
  if (token.kind() == SyntaxKind::StringLiteral && parent.kind() == SyntaxKind::Expression) {
    const auto range = ep::token_to_lsp_range(token, columns);
    // Two insertions at empty ranges leave the literal itself untouched: `"Hi"` becomes
    // `@tr("Hi")`. Both positions refer to the text before the edit, so the first insertion does
    // not shift the second.
    offers.add("Wrap in `@tr()`", std::nullopt,
               {proto::TextEdit{{range.start, range.start}, "@tr("}, proto::TextEdit{{range.end, range.end}, ")"}});
  }
  add_imports(offers);
  if (snippets) add_remove(offers);
  add_qualifications(offers);
  add_implementations(offers);
  // Offered only while the `Match` bit is set in the type loader's experimental features.
  if (match_enabled(cache)) case_insertion(offers);
  // An empty array is never returned: callers see either at least one action or no value.
  if (actions.empty()) return std::nullopt;
  return actions;
}

}  // namespace tarno_lsp::language::code_actions
