#include "lsp/language/completion/completion.h"

#include <boost/json/object.hpp>

#include "compiler/experimental_features.h"
#include "compiler/object_tree.h"
#include "editor-preview/util.h"
#include "lsp/language/completion/macro_items.h"
#include "lsp/language/completion/syntax_queries.h"

namespace tarno_lsp::language::completion {
namespace json = boost::json;
using i_tarno_compiler::experimental_features::ExperimentalFeature;
using i_tarno_compiler::SyntaxKind;
using i_tarno_editor_preview::DocumentCache;

std::optional<CompletionCapabilities> completion_capabilities(const json::value& client_capabilities) {
  const auto* capabilities = client_capabilities.if_object();
  const auto* text_document = capabilities ? capabilities->if_contains("textDocument") : nullptr;
  const auto* text_document_object = text_document ? text_document->if_object() : nullptr;
  const auto* completion = text_document_object ? text_document_object->if_contains("completion") : nullptr;
  if (!completion || !completion->is_object()) return std::nullopt;
  CompletionCapabilities result;
  if (const auto* item = completion->as_object().if_contains("completionItem"); item && item->is_object())
    if (const auto* snippets = item->as_object().if_contains("snippetSupport"); snippets && snippets->is_bool())
      result.snippet_support = snippets->as_bool();
  return result;
}

namespace {

using Items = std::optional<std::vector<CompletionItem>>;

struct Request {
  const DocumentCache& cache;
  const SyntaxToken& token;
  std::uint32_t offset;
  SyntaxNode parent;
  bool snippets;
  bool match;
  bool interfaces;
};

bool feature_enabled(const DocumentCache& cache, ExperimentalFeature feature) {
  return (cache.type_loader().config.experimental_features &
          i_tarno_compiler::experimental_features::feature_bit(feature)) != 0;
}

CompletionItem keyword_like(std::string label, std::optional<ItemKind> kind) {
  return CompletionItem{.label = std::move(label), .kind = kind, .detail = ""};
}

// The names the file of an import list exports, in its export order.
Items imported_names(const Request& request) {
  auto import = request.parent.parent();
  if (!import || import->kind() != SyntaxKind::ImportSpecifier) return std::nullopt;
  auto literal = import->child_token(SyntaxKind::StringLiteral);
  if (!literal) return std::nullopt;
  std::string_view file = literal->text();
  while (!file.empty() && file.front() == '"') file.remove_prefix(1);
  while (!file.empty() && file.back() == '"') file.remove_suffix(1);
  auto path = request.cache.type_loader().resolve_import_path(request.token, file);
  if (!path) return std::nullopt;
  const auto* document = request.cache.get_document_by_path(*path);
  if (!document) return std::nullopt;
  std::vector<CompletionItem> items;
  items.reserve(document->exports.entries.size());
  for (const auto& [exported, value] : document->exports.entries)
    items.push_back(CompletionItem{.label = exported.original_name()});
  return items;
}

bool is_expression_parent(SyntaxKind kind) {
  switch (kind) {
    case SyntaxKind::BindingExpression:
    case SyntaxKind::CodeBlock:
    case SyntaxKind::ReturnStatement:
    case SyntaxKind::Expression:
    case SyntaxKind::StringTemplate:
    case SyntaxKind::AtGradient:
    case SyntaxKind::FunctionCallExpression:
    case SyntaxKind::IndexExpression:
    case SyntaxKind::SelfAssignment:
    case SyntaxKind::ConditionalExpression:
    case SyntaxKind::BinaryExpression:
    case SyntaxKind::UnaryOpExpression:
    case SyntaxKind::Array:
      return true;
    default:
      return false;
  }
}

Items dispatch(const Request& request) {
  const SyntaxToken& token = request.token;
  SyntaxKind parent_kind = request.parent.kind();

  if (token.kind() == SyntaxKind::StringLiteral) {
    if (parent_kind == SyntaxKind::AtImageUrl || parent_kind == SyntaxKind::ImportSpecifier)
      return string_completion(token, request.offset, request.interfaces);
    return std::nullopt;
  }

  switch (parent_kind) {
    case SyntaxKind::Element:
      if (is_after_at(token)) return std::vector<CompletionItem>{keyword_like("children", std::nullopt)};
      return std::nullopt;
    case SyntaxKind::AtKeys:
      return i_tarno_editor_preview::with_lookup_ctx(
          request.cache.type_loader(), request.parent, request.offset,
          [](const i_tarno_compiler::lookup::LookupCtx& ctx) { return at_keys_completions(ctx); });
    case SyntaxKind::ImportIdentifierList:
      return imported_names(request);
    default:
      break;
  }
  if (is_expression_parent(parent_kind)) return macro_completions(token, request.snippets);
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<CompletionItem>> completion_at(const DocumentCache& cache, const SyntaxToken& token,
                                                         std::uint32_t offset,
                                                         const std::optional<CompletionCapabilities>& capabilities) {
  Request request{cache,
                  token,
                  offset,
                  token.parent(),
                  capabilities && capabilities->snippet_support,
                  feature_enabled(cache, ExperimentalFeature::Match),
                  feature_enabled(cache, ExperimentalFeature::Interfaces)};
  return dispatch(request);
}

}  // namespace tarno_lsp::language::completion
