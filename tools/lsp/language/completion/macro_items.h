// Items from fixed tables and from the file system: the builtin macros after
// `@`, the key names inside `@keys(...)`, and the entries of the directory an
// import or image path names so far.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "compiler/lookup/lookup_ctx.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "lsp/language/completion/completion_item.h"

namespace tarno_lsp::language::completion {

// The seven macros when `token` is `@` or a name written right after one.
std::optional<std::vector<CompletionItem>> macro_completions(const i_tarno_compiler::SyntaxToken& token, bool snippets);
// The key names, then the "Shift?" and "Alt?" markers.
std::vector<CompletionItem> at_keys_completions(const i_tarno_compiler::LookupCtx& ctx);
// The entries of the directory the string names up to `offset` (unsorted file
// system order would change between runs: sorted by name), then, in an
// import, the widget library files. None when neither applies.
std::optional<std::vector<CompletionItem>> string_completion(const i_tarno_compiler::SyntaxToken& token,
                                                             std::uint32_t offset, bool interfaces);

}  // namespace tarno_lsp::language::completion
