// Whether texts a design edit would produce still compile: the gesture handlers and the
// binding editor ask before an edit travels to the editor, so that a gesture never leaves
// the user's document broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor-preview/document_cache.h"
#include "editor-preview/editing/text_edit.h"

namespace tarno_lsp::preview::drop_location {

enum class EditedTextCompiles : std::uint8_t {
  Compiles,
  HasErrors,
  // The list of texts was empty.
  NothingToCheck,
};

// Compiles the texts over a snapshot of `cache`, which stays unchanged. A cache that
// cannot be copied (a load in flight) counts as errors: nothing unchecked passes. Costs
// a copy of the cache and one compilation per text.
EditedTextCompiles edited_text_compiles(const i_tarno_editor_preview::DocumentCache& cache,
                                        const std::vector<i_tarno_editor_preview::editing::EditedText>& texts);

// Applies `edit` to the texts of `cache` and checks the result as above; an edit that
// does not apply has errors. The cache stays unchanged.
EditedTextCompiles edit_compiles(const i_tarno_editor_preview::DocumentCache& cache,
                                 const i_tarno_common::protocol::WorkspaceEdit& edit);

// How many checks above compiled something on this thread: a drag must not pay one per
// pointer move, and the tests and benchmarks count it.
std::size_t edited_text_compile_count();

}  // namespace tarno_lsp::preview::drop_location
