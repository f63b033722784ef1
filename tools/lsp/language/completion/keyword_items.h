// The items completion builds from its own tables: keywords and declaration
// snippets at document level, in an element body and in a state; "inherits"
// after a component name; the missing cases of a match element; the
// properties of an animation; the names an imported file exports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

struct KeywordFlags {
  bool snippets = false;
  bool match = false;
  bool interfaces = false;
};

CompletionItem inherits_item();

// Document level: the declaration keywords, then "inherits" when the cursor
// follows a component whose name is written and whose body is not.
std::vector<CompletionItem> top_level_keyword_items(const i_tarno_compiler::SyntaxToken& token, KeywordFlags flags);
// "inherits" between a component's name and its body; none before the name
// or when the header has it already.
std::optional<std::vector<CompletionItem>> component_header_items(const i_tarno_compiler::SyntaxNode& component,
                                                                  std::uint32_t offset);
std::vector<CompletionItem> state_items(bool snippets);

// Whether the element body belongs to a global: its declaring node (the
// element's parent) starts with the word "global".
bool is_in_global(const i_tarno_compiler::SyntaxNode& element);
// Appends the declaration keywords, each with an edit over what is typed of
// it (never before the cursor's line), then the statement keywords that fit
// the element.
void append_element_body_keyword_items(const i_tarno_compiler::SyntaxNode& element,
                                       const i_tarno_compiler::SyntaxToken& token, std::uint32_t offset,
                                       const i_tarno_editor_preview::DocumentCache& cache, KeywordFlags flags,
                                       std::vector<CompletionItem>& items);

// The values no case of the match element covers yet (the case being typed
// at `offset` does not count), or "*" for a subject of unbounded values
// without one. None when the subject cannot be analysed.
std::optional<std::vector<CompletionItem>> match_completion(const i_tarno_editor_preview::DocumentCache& cache,
                                                            const i_tarno_compiler::SyntaxNode& match,
                                                            std::uint32_t offset);

// The properties of a property animation; "angle-interpolation" only where
// it may matter.
std::vector<CompletionItem> animation_property_items(const i_tarno_compiler::SyntaxNode& animation,
                                                     const i_tarno_compiler::SyntaxToken& token,
                                                     const i_tarno_editor_preview::DocumentCache& cache, bool snippets);

// The names the file of the import list `list` exports, in its export
// order; none when the file is not resolved or not loaded.
std::optional<std::vector<CompletionItem>> imported_names(const i_tarno_compiler::SyntaxNode& list,
                                                          const i_tarno_compiler::SyntaxToken& token,
                                                          const i_tarno_editor_preview::DocumentCache& cache);

}  // namespace tarno_lsp::language::completion
