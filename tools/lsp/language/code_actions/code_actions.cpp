#include "lsp/language/code_actions/code_actions.h"

#include <boost/json/object.hpp>

#include "compiler/syntax/names.h"
#include "editor-preview/editing.h"
#include "editor-preview/util.h"

namespace tarno_lsp::language::code_actions {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::parser::SyntaxNode;
using i_tarno_compiler::parser::SyntaxToken;

// The component whose preview the cursor on `parent`'s token asks for.
std::optional<SyntaxNode> previewed_component(const SyntaxNode& parent) {
  switch (parent.kind()) {
    case SyntaxKind::Component: return parent;
    case SyntaxKind::DeclaredIdentifier:
    case SyntaxKind::QualifiedName: {
      auto holder = parent.parent();
      if (!holder) return std::nullopt;
      if (parent.kind() == SyntaxKind::DeclaredIdentifier)
        return holder->kind() == SyntaxKind::Component ? holder : std::nullopt;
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
                      {"arguments", json::array{url, i_tarno_compiler::names::normalize_identifier(*name)}}};
}

json::object code_action(std::string_view title, std::optional<std::string_view> kind,
                         std::optional<proto::WorkspaceEdit> edit) {
  json::object action{{"title", title}};
  if (kind) action["kind"] = *kind;
  if (edit) action["edit"] = proto::to_json(*edit);
  return action;
}

}  // namespace

bool snippet_support(const json::value& capabilities) {
  const json::object* object = capabilities.if_object();
  const json::value* experimental = object ? object->if_contains("experimental") : nullptr;
  const json::object* members = experimental ? experimental->if_object() : nullptr;
  const json::value* flag = members ? members->if_contains("snippetTextEdit") : nullptr;
  return flag && flag->is_bool() && flag->get_bool();
}

std::optional<json::array> get_code_actions(const ep::DocumentCache& cache, const SyntaxToken& token,
                                            const json::value&) {
  const auto& file = token.source_file();
  if (!file) return std::nullopt;
  auto url = file->path().to_url();
  if (!url) return std::nullopt;
  const SyntaxNode parent = token.parent();
  json::array actions;
  if (auto command = show_preview(parent, url->text())) actions.push_back(std::move(*command));
  if (token.kind() == SyntaxKind::StringLiteral && parent.kind() == SyntaxKind::Expression) {
    const auto columns = cache.position_encoding() == i_tarno_common::PositionEncoding::Utf8
                             ? i_tarno_compiler::diagnostics::ColumnUnit::Utf8
                             : i_tarno_compiler::diagnostics::ColumnUnit::Utf16;
    const auto range = ep::token_to_lsp_range(token, columns);
    auto edit = ep::editing::create_workspace_edit_from_path(
        ep::editing::document_source(cache), file->path(),
        {proto::TextEdit{{range.start, range.start}, "@tr("}, proto::TextEdit{{range.end, range.end}, ")"}});
    actions.push_back(code_action("Wrap in `@tr()`", std::nullopt, std::move(edit)));
  }
  if (actions.empty()) return std::nullopt;
  return actions;
}

}  // namespace tarno_lsp::language::code_actions
