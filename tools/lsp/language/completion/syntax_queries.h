// Small questions about the syntax around the cursor that several kinds of
// completion ask.
#pragma once

#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// Whether a direct child token of `node` reads "inherits".
bool has_inherits_keyword(const i_tarno_compiler::SyntaxNode& node);
// Whether the token is `@` or a name written right after one.
bool is_after_at(const i_tarno_compiler::SyntaxToken& token);
// Whether the first token after `token` that is not a blank is a `{`.
bool is_followed_by_brace(const i_tarno_compiler::SyntaxToken& token);
// Appends an "element" item for the id of every sub-element below `element`,
// depth first; repeated and conditional elements are not entered.
void collect_child_ids(const i_tarno_compiler::SyntaxNode& element, std::vector<CompletionItem>& items);

}  // namespace tarno_lsp::language::completion
