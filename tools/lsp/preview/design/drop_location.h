// Where an element dropped or moved in the preview goes in the source, and the edits
// that put it there: insertion points after the last child or before a given child of
// an element, the removal range of a node with its line, the edits that insert a library
// component or move an element's text, the check that the edited texts still compile,
// and the drop mark the canvas shows meanwhile.
//
// The edited source keeps one element per line with four-space indentation. Every
// builder reads the syntax tree and never changes a document; a missing piece gives no
// edit. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/editing/text_edit.h"
#include "editor-preview/element.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview::drop_location {

// Where inserted element text starts, and the blanks it must carry.
struct InsertionPoint {
  std::string url;
  std::optional<std::int32_t> version;
  std::uint32_t offset = 0;
  // Bytes from `offset` on that the inserted text replaces.
  std::uint32_t replacement_length = 0;
  // Before the element text, on its first line.
  std::string pre_indent;
  // The base of the element's inner lines.
  std::string indent;
  // After the element text's final line break: the indentation of what follows.
  std::string post_indent;
};

// The editor's version of a document, by URL; none when the preview holds no text of it
// (an insertion point then cannot be made).
using VersionLookup = std::function<std::optional<std::optional<std::int32_t>>(const std::string& url)>;

// After the element's last child, before its closing brace.
std::optional<InsertionPoint> insert_position_at_end(const i_tarno_editor_preview::ElementRcNode& target,
                                                     const VersionLookup& versions);
// Before the child element numbered `child_index` (repeated and conditional children
// count).
std::optional<InsertionPoint> insert_position_before_child(const i_tarno_editor_preview::ElementRcNode& target,
                                                           std::size_t child_index, const VersionLookup& versions);

// The node with its indentation and the line break that ends its line, or with the
// blanks before it when it shares its line.
std::optional<i_tarno_compiler::syntax_tree::TextRange> pretty_node_removal_range(
    const i_tarno_compiler::SyntaxNode& node);

// Edits that remove the element's children marked "@lsp:ignore-node" (the placeholders
// of empty layouts), in source order.
std::vector<i_tarno_common::protocol::TextEdit> drop_ignored_elements_from_node(
    const i_tarno_editor_preview::ElementRcNode& element, i_tarno_compiler::ColumnUnit columns);

// What receives a dropped or moved element.
struct DropInformation {
  InsertionPoint insert_info;
  i_tarno_editor_preview::ElementRcNode target_element_node;
  std::size_t child_index = 0;
  // Only for a box layout target: where the canvas marks the place.
  std::optional<ui::DropMark> drop_mark;
};

// Where the dropped or moved element stands once the edit is applied.
struct DropData {
  i_tarno_compiler::SourcePath path;
  std::uint32_t selection_offset = 0;
};

// The text of a layout that would have no child left: visible, droppable, ignored by
// the tools.
inline constexpr std::string_view kEmptyLayoutPlaceholder =
    " Rectangle { min-width: 16px; min-height: 16px; /* @lsp:ignore-node */ }";

// Inserts a new element of the library component at the drop place, with its import and
// without the target's placeholders.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>> create_drop_element_workspace_edit(
    const i_tarno_editor_preview::DocumentCache& cache, const i_tarno_editor_preview::ComponentInformation& component,
    const DropInformation& drop_info);

// Cuts the element's text (with its id or repeater, without its x and y bindings) out of
// its place, leaving `replacement_text`, and inserts it re-indented at the drop place.
// `known_components` gives the import the target file may need.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>> create_swap_element_workspace_edit(
    const i_tarno_editor_preview::DocumentCache& cache, const DropInformation& drop_info,
    const i_tarno_editor_preview::ElementRcNode& element, std::string_view replacement_text,
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components);

}  // namespace tarno_lsp::preview::drop_location

namespace tarno_lsp::preview {

// Shows the drop mark (a line between two points) on the canvas, or hides it; nothing
// when the editing UI is gone.
void set_drop_mark(const std::optional<ui::DropMark>& mark);

}  // namespace tarno_lsp::preview
