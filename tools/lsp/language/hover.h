// The contents of a hover: a one-line code snippet of what the token under
// the cursor refers to, with the comments above its declaration or the
// builtin catalogue's description, as Markdown with a code fence.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "editor-preview/token_info.h"

namespace tarno_lsp::language {

struct MarkupContent {
  std::string kind;  // "markdown" or "plaintext"
  std::string value;
  bool operator==(const MarkupContent&) const = default;
};

// The hover of a classified token; none for what has nothing to show.
std::optional<MarkupContent> hover_contents(const i_tarno_compiler::TypeLoader& loader,
                                            const i_tarno_editor_preview::TokenInfo& info);

// The comments right above the declaration whose first token is `first`,
// re-indented and with their markers; none across a blank line.
std::optional<std::string> source_documentation(const i_tarno_compiler::SyntaxToken& first);

MarkupContent from_tarno_code(std::string_view code, const std::optional<std::string>& documentation);
std::optional<MarkupContent> property_tooltip(const i_tarno_compiler::Type& type, std::string_view name, bool pure,
                                              const std::optional<std::string>& documentation);
std::string function_signature_text(const i_tarno_compiler::Function& function);
std::optional<MarkupContent> from_named_reference(const i_tarno_compiler::ElementRc& element, std::string_view name,
                                                  const std::optional<std::string>& documentation);
std::optional<MarkupContent> from_property_in_type(const i_tarno_compiler::ElementType& type, std::string_view name,
                                                   const std::optional<std::string>& documentation);
// The catalogue's text without examples, edition sections, anchors and
// directives.
std::string clean_builtin_doc(std::string_view text);

}  // namespace tarno_lsp::language
