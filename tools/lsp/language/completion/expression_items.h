// Items for the names an expression can use: what a lookup offers at the
// cursor, each turned into an item by what the name stands for, with an
// argument snippet for what can be called.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/lookup/lookup_ctx.h"
#include "compiler/lookup/lookup_object.h"
#include "compiler/lookup/lookup_result.h"
#include "compiler/types/langtype.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// The texts of the arguments after the first `skip`: each name where one is
// given, else the type's display text.
std::vector<std::string> argument_list_for_callable(const i_tarno_compiler::Function& signature, std::size_t skip);

CompletionItem completion_item_from_expression(std::string_view name, i_tarno_compiler::LookupResult result,
                                               bool snippets);

// Appends an item for every entry `lookup` offers, in its order.
void completion_items_from_lookup(const i_tarno_compiler::LookupObject& lookup, const i_tarno_compiler::LookupCtx& ctx,
                                  std::vector<CompletionItem>& items, bool snippets);

// Every name in scope at `ctx`; with snippets, also the exported globals of
// other files with their import.
std::optional<std::vector<CompletionItem>> resolve_expression_scope(const i_tarno_compiler::LookupCtx& ctx,
                                                                    const i_tarno_editor_preview::DocumentCache& cache,
                                                                    bool snippets);

}  // namespace tarno_lsp::language::completion
