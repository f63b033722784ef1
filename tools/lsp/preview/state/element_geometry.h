// Small questions of the preview engine about elements and documents, shared by the
// selection, the gestures and the outline: where the instances of an element are on
// screen, which declarations of a document carry a component's name, and which layout an
// element is.
//
// Pure reads of the compiler's documents and of a running instance; UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"
#include "interpreter/highlight.h"
#include "interpreter/value.h"

namespace tarno_interpreter {
class ComponentInstance;
}

namespace tarno_lsp::preview {

// Where one instance of an element is on screen: its rectangle in logical pixels of the
// preview window, drawn rotated by `angle` degrees about its centre.
struct InstanceGeometry {
  float x = 0, y = 0, width = 0, height = 0;
  float angle = 0;
  bool operator==(const InstanceGeometry&) const = default;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

InstanceGeometry geometry_of(const tarno_interpreter::HighlightedRect& rect);

// Where every on-screen instance of the element is, in the interpreter's order.
std::vector<InstanceGeometry> geometries(const i_tarno_editor_preview::ElementRcNode& element,
                                         const tarno_interpreter::ComponentInstance& instance);

// Whether `point`, turned back about the rectangle's centre by its rotation, lies in the
// half-open rectangle [x, x + width) x [y, y + height). In 32-bit floats throughout, so
// that a point on an edge is decided the same way everywhere the preview asks.
bool geometry_contains(const InstanceGeometry& geometry, Point point);

// The index of the first geometry that contains `point`; 0 without a point or when none
// does.
std::size_t instance_index_at(std::span<const InstanceGeometry> geometries, std::optional<Point> point);

// The type name written for the element (its `QualifiedName` child) without the blanks
// around it; empty for a component root without a base.
std::string written_type_name(const i_tarno_compiler::SyntaxNode& element);

// The unit the editor counts columns in, as the cache agreed it.
i_tarno_compiler::ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache& cache);

// The number of line breaks (`\n`) in `text`.
std::size_t line_breaks(std::string_view text);

// A field of one of the editing UI's records, or `fallback` when the record has none of
// that type.
template <class T>
T field_or(const tarno_interpreter::Struct& record, std::string_view name, T fallback) {
  const tarno_interpreter::Value* value = record.get_field(name);
  if (value == nullptr) return fallback;
  return tarno_interpreter::ValueConversion<T>::from_value(tarno_interpreter::Value(*value)).value_or(fallback);
}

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
