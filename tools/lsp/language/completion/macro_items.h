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
// Inside a string not closed yet (its quote is an error token on the cursor's
// line): for an import or an image path, what `string_completion` gives for
// the text typed after the quote; for any other string, nothing (the inner
// optional empty). None when the cursor is in no such string.
std::optional<std::optional<std::vector<CompletionItem>>> unclosed_string_completion(
    const i_tarno_compiler::SyntaxToken& token, std::uint32_t offset, bool interfaces);

}  // namespace tarno_lsp::language::completion
