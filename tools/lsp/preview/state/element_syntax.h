// Small questions about elements and documents that every wing of the preview asks:
// the type name an element is written with, its layout, the declarations of a
// component's name, and how the editor counts a document's columns and lines.
//
// Pure reads of the compiler's documents; UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"

namespace tarno_lsp::preview {

// The type name written for the element (its `QualifiedName` child) without the blanks
// around it; empty for a component root without a base.
std::string written_type_name(const i_tarno_compiler::SyntaxNode& element);

// The unit the editor counts columns in, as the cache agreed it.
i_tarno_compiler::ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache& cache);

// The number of line breaks (`\n`) in `text`.
std::size_t line_breaks(std::string_view text);

// The `DeclaredIdentifier` nodes of the document's components named `name` (compared in
// canonical form, so "a_b" finds "a-b"): those declared inside export statements and
// those at top level, sorted by position in the file. Renaming takes the first, showing
// and selecting the last. Linear in the document's top-level nodes.
std::vector<i_tarno_compiler::SyntaxNode> find_component_identifiers(const i_tarno_compiler::SyntaxNode& document,
                                                                     std::string_view name);

// The layout an element is, as the editing UI names the kinds.
enum class LayoutKind : std::uint8_t { None = 0, Horizontal = 1, Vertical = 2, Grid = 3, Flexbox = 4 };

// From the layout the compiler recorded for the element's syntax record.
LayoutKind layout_kind(const i_tarno_editor_preview::ElementRcNode& element);

}  // namespace tarno_lsp::preview
