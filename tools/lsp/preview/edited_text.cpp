/*
 * Tries out edited texts by loading them into a snapshot of the document cache, so the cache
 * passed in is never loaded into, and judges them by the errors the loads report.
 */
#include "lsp/preview/edited_text.h"

#include <optional>

namespace tarno_lsp::preview::drop_location {

namespace {
// Counts only the checks that reach the loading step, separately for each thread.
thread_local std::size_t compile_count = 0;
}  // namespace

std::size_t edited_text_compile_count() { return compile_count; }

EditedTextCompiles edited_text_compiles(const i_tarno_editor_preview::DocumentCache& cache,
                                        const std::vector<i_tarno_editor_preview::editing::EditedText>& texts) {
  if (texts.empty()) return EditedTextCompiles::NothingToCheck;
  std::optional<i_tarno_editor_preview::DocumentCache> snapshot = cache.snapshot();
  if (!snapshot) return EditedTextCompiles::HasErrors;
  ++compile_count;
  i_tarno_compiler::BuildDiagnostics diagnostics;
  // All texts share one diagnostics list, so a single error in any of them fails the whole set.
  for (const auto& text : texts) {
    snapshot->load_url(text.uri, cache.document_version(text.uri), text.contents, diagnostics);
  }
  return diagnostics.has_errors() ? EditedTextCompiles::HasErrors : EditedTextCompiles::Compiles;
}

}  // namespace tarno_lsp::preview::drop_location
