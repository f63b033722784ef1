// Items where a type is written, and in implement statements: the types and
// interfaces the document's register knows, the targets an implement
// statement may bind, and the ones other files export with their import.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "editor-preview/document_cache.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// The property types of the register, sorted by name, then the exported types
// of other files with their import. Always a list.
std::optional<std::vector<CompletionItem>> resolve_type_scope(const i_tarno_compiler::SyntaxToken& token,
                                                              const i_tarno_editor_preview::DocumentCache& cache);

// Whether `node` is the component of an `interface` declaration.
bool is_interface_root_element(const std::optional<i_tarno_compiler::SyntaxNode>& node);

// "self", then the ids below the element around `node`; none outside every
// element.
std::optional<std::vector<CompletionItem>> resolve_implement_target_scope(const i_tarno_compiler::SyntaxNode& node);

// What completes an implement statement after its interface name; none when
// it has its "<=>" already.
std::optional<std::string> implement_statement_completion_suffix(const i_tarno_compiler::SyntaxNode& statement);

// The interfaces of the register (not the one being declared around `node`),
// then, with snippets, the exported interfaces of other files with their
// import. `suffix` follows each inserted name. Always a list.
std::optional<std::vector<CompletionItem>> resolve_implement_interface_name_scope(
    const i_tarno_compiler::SyntaxNode& node, const i_tarno_compiler::SyntaxToken& token,
    const i_tarno_editor_preview::DocumentCache& cache, bool with_snippets, const std::optional<std::string>& suffix);

}  // namespace tarno_lsp::language::completion
