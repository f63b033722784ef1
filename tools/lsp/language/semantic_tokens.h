// The colouring classes of a document's tokens, read from the syntax alone:
// the token's kind and the kinds of the nodes around it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editor-preview/document_cache.h"

namespace tarno_lsp::language {

// The legend's token types and modifiers, by index and bit.
inline constexpr std::array<std::string_view, 13> token_types = {
    "type",    "parameter", "variable", "property", "function", "macro",      "keyword",
    "comment", "string",    "number",   "operator", "enum",     "enumMember",
};
inline constexpr std::array<std::string_view, 2> token_modifiers = {"definition", "declaration"};

// Five numbers per classified token, relative to the one before: line
// delta, start delta, length, type and modifier bits. None when the document
// is not loaded or has no token.
std::optional<std::vector<std::uint32_t>> get_semantic_tokens(const i_tarno_editor_preview::DocumentCache& cache,
                                                              std::string_view uri);

}  // namespace tarno_lsp::language
