// The property panel of the selected element: the header naming the element, where each
// listed property is bound and declared, and the rows grouped as the panel shows them
// (the element's own declarations first, then its bases, the builtin, geometry, layout
// and accessibility), each with the value in effect and the editor it gets. A binding
// the panel can edit in place (a number with a unit, a translatable string, a named
// constant) is recognised from its syntax; any other expression is shown as code.
//
// Reads the document cache and evaluates bindings without a live instance; changes
// nothing. UI thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/units.h"
#include "compiler/types/langtype.h"
#include "core/window/window_adapter.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"
#include "interpreter/value.h"
#include "lsp/preview/panels/properties.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

namespace ui {

class Api;

struct DefinitionRange {
  std::int32_t start = 0;
  std::int32_t end = 0;
  friend bool operator==(const DefinitionRange&, const DefinitionRange&) = default;
};

// Where a listed property is bound in the element's text and where it is declared.
struct PropertyDeclaration {
  DefinitionRange property_definition_range;
  DefinitionRange selection_range;
  DefinitionRange expression_range;
  std::string expression_value;
  std::string uri;
  std::int32_t uri_version = -1;
  DefinitionRange range;
  friend bool operator==(const PropertyDeclaration&, const PropertyDeclaration&) = default;
};

}  // namespace ui

struct ElementSummary {
  std::string id;
  std::string component_name;
  std::string type_name;
  std::uint32_t offset = 0;
};

// The property list of the selected element and what the panel needs beside it.
struct QueryPropertyResponse {
  std::vector<PropertyInformation> properties;
  std::string source_uri;
  // The smallest 32-bit value when the document has no version.
  std::int32_t source_version = std::numeric_limits<std::int32_t>::min();
  std::optional<i_tarno_editor_preview::ElementRcNode> element;
  std::optional<ElementSummary> element_summary;
};

struct PropertyPanel {
  ui::ElementInformation element;
  std::unordered_map<std::string, ui::PropertyDeclaration> declarations;
  // The UI's `[PropertyGroup]`: a search model of groups, each holding a search model
  // of its rows.
  tarno_interpreter::Value groups;
};

// The query for the element at `offset` of the document `url`; none when the cache has
// no element there. The list follows how the element's parent layout places it:
// `parent_layout` when given (the running design knows its layouts, the cache's elements
// do not), else as the cache's element says.
std::optional<QueryPropertyResponse> query_properties(const i_tarno_editor_preview::DocumentCache& cache,
                                                      const std::string& url, std::uint32_t offset,
                                                      std::optional<ParentLayoutKind> parent_layout = std::nullopt);

// None without a response, an element summary or a URI that parses.
std::optional<PropertyPanel> map_properties_to_ui(const i_tarno_editor_preview::DocumentCache& cache,
                                                  const std::optional<QueryPropertyResponse>& response,
                                                  const i_tarno_core::window::WindowAdapterRc& window_adapter);

// Shows the panel of the element at `offset` of `path` in the editing UI (an empty one
// when there is none) and keeps its declarations for `property-declaration-ranges`. For
// the `same_element` the panel already shows, after a build, the lines it has take the
// new values and keep what is typed in them; another element gets lines of its own.
// Borrows the preview state; must be called without a borrow.
void show_property_panel(const ui::Api& api, const i_tarno_editor_preview::DocumentCache& cache,
                         const i_tarno_compiler::SourcePath& path, std::uint32_t offset,
                         const i_tarno_core::window::WindowAdapterRc& window_adapter, bool same_element,
                         std::optional<ParentLayoutKind> parent_layout = std::nullopt);

// Takes the keyboard from a text field of the editing UI outside the design, so that a
// field left with a changed, valid text commits it to the element it was typed for, as
// leaving it by hand does; called before another element is chosen. True when a field
// had the keyboard. Must be called without a borrow of the preview state.
bool leave_property_field(const ui::Api& api);
// Whether such a field has the keyboard.
bool property_field_has_focus(const ui::Api& api);

// The handlers of `property-declaration-ranges` (where the property of that name is
// declared, from the cache of the last selection) and `properties-search`.
tarno_interpreter::Struct on_property_declaration_ranges(std::string name);
void on_properties_search(std::string text);

// The number of a literal, with a sign in front or not, and its written unit.
std::optional<std::pair<double, i_tarno_compiler::WrittenUnit>> convert_number_literal(
    const i_tarno_compiler::SyntaxNode& expression);

// Shows a literal number written in one of `units` (or unitless when there are none) as
// a number with a unit chooser; leaves `value` alone for anything else.
void extract_value_with_unit(const i_tarno_compiler::SyntaxNode& expression,
                             std::span<const i_tarno_compiler::WrittenUnit> units, ui::PropertyValue& value);

// Whether the expression is more than the panel edits in place: anything but names,
// literals, gradients, translatable strings and (except for booleans) signs. Walks the
// tree with its own stack.
bool is_complex_node(const i_tarno_compiler::SyntaxNode& node, const i_tarno_compiler::Type& type);

}  // namespace tarno_lsp::preview

namespace tarno_interpreter {

template <>
struct ValueConversion<tarno_lsp::preview::ui::PropertyDeclaration> {
  static Value to_value(const tarno_lsp::preview::ui::PropertyDeclaration& declaration);
  static std::optional<tarno_lsp::preview::ui::PropertyDeclaration> from_value(Value&& value);
};

}  // namespace tarno_interpreter
