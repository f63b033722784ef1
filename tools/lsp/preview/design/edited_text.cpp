#include "lsp/preview/design/edited_text.h"

#include <optional>
#include <unordered_set>

#include "compiler/loader/typeloader.h"

namespace tarno_lsp::preview::drop_location {

namespace {
thread_local std::size_t compile_count = 0;

// Whether the document of `url` comes back to itself through the imports of the
// documents the loader holds. The edited text is compiled over the others as they were
// built, which never import it back through a new import of it: a component dropped into
// a file its own file imports would compile here and break the next build.
bool imports_itself(const i_tarno_compiler::TypeLoader& loader, const std::string& url) {
  std::optional<i_tarno_compiler::Url> parsed = i_tarno_compiler::parse_url(url);
  if (!parsed) return false;
  const i_tarno_compiler::SourcePath start = i_tarno_compiler::SourcePath::from_url(*parsed);
  std::vector<i_tarno_compiler::SourcePath> stack{start};
  std::unordered_set<i_tarno_compiler::SourcePath> seen;
  while (!stack.empty()) {
    const i_tarno_compiler::SourcePath path = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(path).second) continue;
    const i_tarno_compiler::Document* document = loader.get_document(path);
    if (document == nullptr) continue;
    for (const auto& import : document->imports) {
      if (!import.resolved_path) continue;
      if (*import.resolved_path == start) return true;
      stack.push_back(*import.resolved_path);
    }
  }
  return false;
}

}  // namespace

std::size_t edited_text_compile_count() { return compile_count; }

EditedTextCompiles edited_text_compiles(const i_tarno_editor_preview::DocumentCache& cache,
                                        const std::vector<i_tarno_editor_preview::editing::EditedText>& texts) {
  if (texts.empty()) return EditedTextCompiles::NothingToCheck;
  std::optional<i_tarno_editor_preview::DocumentCache> snapshot = cache.snapshot();
  if (!snapshot) return EditedTextCompiles::HasErrors;
  ++compile_count;
  i_tarno_compiler::BuildDiagnostics diagnostics;
  for (const auto& text : texts) {
    snapshot->load_url(text.uri, cache.document_version(text.uri), text.contents, diagnostics);
  }
  if (diagnostics.has_errors()) return EditedTextCompiles::HasErrors;
  for (const auto& text : texts)
    if (imports_itself(snapshot->type_loader(), text.uri)) return EditedTextCompiles::HasErrors;
  return EditedTextCompiles::Compiles;
}

EditedTextCompiles edit_compiles(const i_tarno_editor_preview::DocumentCache& cache,
                                 const i_tarno_common::protocol::WorkspaceEdit& edit) {
  auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
      i_tarno_editor_preview::editing::document_source(cache), edit);
  if (!applied) return EditedTextCompiles::HasErrors;
  return edited_text_compiles(cache, applied->texts);
}

}  // namespace tarno_lsp::preview::drop_location
