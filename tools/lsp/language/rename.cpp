/*
 * Turns a rename into a workspace edit along two paths: a token that belongs to an element id is
 * replaced at each range find_element_ids reports, and otherwise the declaration the token leads
 * to does the rename itself. Both paths check the new name before building edits and end in
 * tidy_rename_edit, which gives the editor one sorted list without overlaps per document.
 * prepare_rename asks the same two questions in the same order, so what it offers is what rename
 * will attempt, though rename can still refuse over the new name. The edits are returned to the
 * client, not applied here.
 */
#include "lsp/language/rename.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <variant>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/names.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/rename_component.h"
#include "editor-preview/editing/rename_element_id.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/language/host_language_search.h"
#include "lsp/language/token_descr.h"

namespace tarno_lsp::language {
namespace json = boost::json;
namespace {

namespace ep = i_tarno_editor_preview;
namespace proto = i_tarno_common::protocol;
using ep::editing::find_declaration_node;
using ep::editing::find_element_ids;

LspError failed(std::string message) { return LspError{LspErrorCode::RequestFailed, std::move(message)}; }

const char* const cannot_rename = "This symbol cannot be renamed.";

// The first token must be an identifier and span the whole text: `a b` lexes to `a` first, length
// 1 against 3, and is refused.
bool is_identifier(std::string_view name) {
  i_tarno_compiler::LexerState state;
  auto token = i_tarno_compiler::lex_next_token(name, state);
  return token && token->first == name.size() && token->second == i_tarno_compiler::SyntaxKind::Identifier;
}

// A declaration of the embedded widget library cannot change: the editor
// holds no such file to edit.
std::optional<ep::editing::DeclarationNode> renamable_declaration(const i_tarno_compiler::TypeLoader& loader,
                                                                  const i_tarno_compiler::SyntaxToken& token) {
  auto declaration = find_declaration_node(loader, token);
  if (!declaration) return std::nullopt;
  const auto& file = declaration->node.source_file();
  if (!file || file->path().as_builtin() != nullptr) return std::nullopt;
  return declaration;
}

// The refusal of a member rename to a name its element already has, its own or
// inherited (`width` of a `Rectangle`): the two would clash ("Cannot override
// property") and the text no longer compile. None for every other declaration.
std::optional<std::string> member_clash(const ep::DocumentCache& cache, const i_tarno_compiler::SyntaxNode& identifier,
                                        std::string_view new_name) {
  using i_tarno_compiler::SyntaxKind;
  const auto declaration = identifier.parent();
  if (!declaration ||
      (declaration->kind() != SyntaxKind::PropertyDeclaration &&
       declaration->kind() != SyntaxKind::CallbackDeclaration && declaration->kind() != SyntaxKind::Function))
    return std::nullopt;
  const auto url = identifier.source_file()->path().to_url();
  if (!url) return std::nullopt;
  // The declaration's start offset is used to find the element around it in the cache, whose
  // handle can then answer lookups by name.
  const auto element = cache.element_at_offset(url->text(), declaration->text_range().start);
  if (!element) return std::nullopt;
  const std::string normalized = i_tarno_compiler::normalize_identifier(new_name);
  // An Invalid type means the lookup found no such member, so the name is free.
  if (element->element_handle()
          ->lookup_property(normalized, i_tarno_compiler::PropertyLookupMode::Local)
          .property_type.is(i_tarno_compiler::TypeKind::Invalid))
    return std::nullopt;
  return "'" + std::string(new_name) + "' is already a member of this element";
}

// The line decides first, then the character: 2:9 comes before 3:0.
bool before(const proto::Position& a, const proto::Position& b) {
  return std::tie(a.line, a.character) < std::tie(b.line, b.character);
}

}  // namespace

tl::expected<proto::WorkspaceEdit, std::string> tidy_rename_edit(proto::WorkspaceEdit edit) {
  // An edit without document changes, or with another form of them, passes through unsorted and
  // unchecked.
  if (!edit.document_changes) return edit;
  auto* documents = std::get_if<std::vector<proto::TextDocumentEdit>>(&*edit.document_changes);
  if (documents == nullptr) return edit;
  std::vector<proto::TextDocumentEdit> merged;
  std::map<std::string, std::size_t> by_uri;
  for (proto::TextDocumentEdit& document : *documents) {
    // merged.size() is the slot a new document is about to take, so the map leads from a uri to
    // its index in `merged`. The key is copied before the document is moved from.
    auto [at, added] = by_uri.emplace(document.text_document.uri, merged.size());
    if (added) {
      merged.push_back(std::move(document));
      continue;
    }
    // Later entries of a document contribute their edits only; the text_document kept is that of
    // the first entry.
    auto& into = merged[at->second].edits;
    into.insert(into.end(), document.edits.begin(), document.edits.end());
  }
  for (proto::TextDocumentEdit& document : merged) {
    auto& edits = document.edits;
    // Sorting by start brings equal edits together, which unique relies on, and lets the overlap
    // test below look at neighbours alone.
    std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) {
      return before(proto::plain_edit(a).range.start, proto::plain_edit(b).range.start);
    });
    // The same replacement reached twice (through two import paths) is one.
    edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
    // Touching ranges pass: after 3:4-3:8, an edit starting at 3:8 is accepted and one starting at
    // 3:6 is an error. Two different texts for the same non-empty range also fail here.
    for (std::size_t i = 1; i < edits.size(); ++i) {
      if (before(proto::plain_edit(edits[i]).range.start, proto::plain_edit(edits[i - 1]).range.end))
        return tl::make_unexpected("the edits of " + document.text_document.uri + " overlap");
    }
  }
  *documents = std::move(merged);
  return edit;
}

RequestResult prepare_rename(const TextDocumentPositionParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return nullptr;
  const auto& loader = context.editor_session.document_cache().type_loader();
  if (find_element_ids(descr->token) || renamable_declaration(loader, descr->token))
    return proto::to_json(ep::token_to_lsp_range(descr->token, column_unit(context)));
  return nullptr;
}

RequestResult rename(const RenameParams& params, Context& context) {
  auto descr = token_descr(context, params.uri, params.position);
  if (!descr) return tl::make_unexpected(failed(cannot_rename));
  const ep::DocumentCache& cache = context.editor_session.document_cache();
  const auto columns = column_unit(context);
  const auto version = cache.document_version(params.uri);
  // Ids come first: once the token belongs to one, this branch answers with an edit or a refusal,
  // and the declaration path is not tried.
  if (auto ids = find_element_ids(descr->token)) {
    if (!is_identifier(params.new_name))
      return tl::make_unexpected(failed("'" + params.new_name + "' is not a valid identifier"));
    if (params.new_name == "self" || params.new_name == "root" || params.new_name == "parent")
      return tl::make_unexpected(failed("'" + params.new_name + "' is a reserved id"));
    // A second element of that id would not compile ("duplicated element id"): the rename is refused before.
    if (i_tarno_compiler::normalize_identifier(params.new_name) !=
            i_tarno_compiler::normalize_identifier(descr->token.text()) &&
        ep::editing::component_declares_element_id(descr->token, params.new_name))
      return tl::make_unexpected(failed("'" + params.new_name + "' is already the id of another element"));
    auto url = i_tarno_compiler::parse_url(params.uri);
    if (!url) return tl::make_unexpected(failed(cannot_rename));
    std::vector<proto::TextEdit> edits;
    const auto& file = descr->token.source_file();
    for (const auto& range : *ids)
      edits.push_back({ep::text_range_to_lsp_range(file, range, columns), params.new_name});
    auto tidy = tidy_rename_edit(ep::editing::create_workspace_edit(*url, version, std::move(edits)));
    if (!tidy) return tl::make_unexpected(failed(tidy.error()));
    return proto::to_json(*tidy);
  }
  auto declaration = renamable_declaration(cache.type_loader(), descr->token);
  if (!declaration) return tl::make_unexpected(failed(cannot_rename));
  if (!is_identifier(params.new_name))
    return tl::make_unexpected(failed("'" + params.new_name + "' is not a valid identifier"));
  // A new spelling that normalizes to the old name skips the clash test, since the lookup would
  // find the very declaration being renamed and refuse it.
  if (i_tarno_compiler::normalize_identifier(params.new_name) !=
      i_tarno_compiler::normalize_identifier(descr->token.text())) {
    if (auto clash = member_clash(cache, declaration->node, params.new_name))
      return tl::make_unexpected(failed(*clash));
  }
  auto renamed = declaration->rename(ep::editing::document_source(cache), params.new_name);
  if (!renamed) return tl::make_unexpected(failed(renamed.error()));
  auto tidy = tidy_rename_edit(std::move(*renamed));
  if (!tidy) return tl::make_unexpected(failed(tidy.error()));
  // Comes last so that a refused rename schedules nothing. There is no follow-up when the
  // declaration has no host language classification, when the flag is set, or when the new name
  // normalizes to the name already exposed.
  if (auto exposed = declaration->host_language_classification(cache.type_loader());
      exposed && !*context.host_language_rename_flag &&
      i_tarno_compiler::normalize_identifier(params.new_name) != exposed->first)
    schedule_host_language_rename_followup(context, {exposed->first, exposed->second}, params.new_name);
  return proto::to_json(*tidy);
}

}  // namespace tarno_lsp::language
