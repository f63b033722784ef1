// The edits of the canvas gestures on the selected element: moving and resizing write
// position and size bindings, deleting removes the element's text, adding a component
// writes a new declaration into the previewed file; and the verdicts of "may it move or
// drop here", which cost a compile each, kept for the few places a drag hovers over.
//
// Lengths are written in whole logical pixels, rounded half away from zero, as "{}px".
// Nothing here sends an edit: the handlers hand what these build to the workspace-edit
// sender. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/protocol/records.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/editing.h"
#include "editor-preview/element.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/design/lru_cache.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/state/selection.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace ui {
struct DropMark;
class Api;
}  // namespace ui

// `value` rounded to a whole number, halves away from zero, with the unit: "121px",
// "-8px"; a rounded zero is "0px" whatever its sign.
std::string length_text(float value);

// What a resize writes: the bindings in the order x, y, width, height, each only when it
// changes and the new value is finite, and the undo label ("Moving element", or
// "Resizing element" as soon as the size changes).
struct ResizeChanges {
  std::string label;
  std::vector<i_tarno_editor_preview::editing::PropertyChange> changes;
};

// Where a child's x and y are counted from: the origin of the first instance of the
// parent (in the interpreter's order) that holds the new top-left point; (0, 0) when none
// does.
Point parent_origin(std::span<const InstanceGeometry> parent_instances, Point new_top_left);

// The changes from `old_geometry` to `new_geometry` (both in window coordinates) with x
// and y written relative to `origin`; none when nothing changes.
std::optional<ResizeChanges> resize_changes(const InstanceGeometry& old_geometry, Point origin,
                                            const InstanceGeometry& new_geometry);

// The edit that deletes `element` with what is written in front of it (its id, its
// repeater or condition, comments); the blanks and line breaks around it stay. The only
// child of a layout is replaced by an empty rectangle marked "@lsp:ignore-node", which
// keeps the layout valid and out of the tools' way.
i_tarno_common::protocol::TextEdit delete_element_text_edit(const i_tarno_editor_preview::ElementRcNode& element,
                                                            i_tarno_compiler::ColumnUnit columns);

// The name of a new component: "MyComponent", else "MyComponent1", "MyComponent2" ...,
// the first not among the catalogue's names; at most as many tries as the catalogue has
// entries, none when all are taken or the catalogue is empty.
std::optional<std::string> new_component_name(
    const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components);

// Where and how a new component declaration goes into a document: the bytes
// [start, start + replace_length) become `text`.
struct NewComponentInsertion {
  std::size_t start = 0;
  std::size_t replace_length = 0;
  std::string text;
  // Where the new component's name will start, to select it once the edit is back.
  std::size_t name_offset() const;
};

// Before the first component declared in the document (at top level or in an export
// statement), else at its end.
NewComponentInsertion new_component_insertion(const i_tarno_compiler::SyntaxNode& document, std::string_view name);

// The edit that binds `name` of the element to `value` (source text, written as given):
// the bound value replaced when the element binds it, else a new binding line right
// after the element's opening brace, one step deeper than the element.
std::optional<i_tarno_common::protocol::TextEdit> set_binding_edit(const i_tarno_editor_preview::ElementRcNode& element,
                                                                   std::string_view name, std::string_view value,
                                                                   i_tarno_compiler::ColumnUnit columns);

// The undo label and the edit that give the instance `instance_index` of `element` the
// rectangle `geometry` (window coordinates): its x, y, width and height bindings, x and y
// from the parent instance under the new top-left point. None when nothing changes or
// one binding cannot be written. Reads the preview state.
std::optional<std::pair<std::string, i_tarno_common::protocol::WorkspaceEdit>> rectangle_edit(
    const i_tarno_editor_preview::ElementRcNode& element, std::size_t instance_index, const InstanceGeometry& geometry);

// The handlers of the canvas gestures on the selected element and of the toolbar's new
// component; each sends its edit through the workspace-edit sender.
void resize_selected_element(const InstanceGeometry& geometry);
void delete_selected_element();
void add_new_component();

// The handler of `selected-element-resize`, with the rectangle in window coordinates.
void on_selected_element_resize(ui::Length x, ui::Length y, ui::Length width, ui::Length height);

// An element of a build, by the place of its syntax. The verdict caches key on places
// rather than on element handles, so that an answer never outlives the text it was
// computed for unnoticed: every installed build empties them as well.
struct ElementLocation {
  i_tarno_compiler::SourcePath path;
  std::uint32_t offset = 0;
  bool operator==(const ElementLocation&) const = default;
  static ElementLocation of(const i_tarno_editor_preview::ElementRcNode& element);
};

// May the moved element go into the target at the child index.
struct MoveVerdictKey {
  ElementLocation moved;
  ElementLocation target;
  std::size_t child_index = 0;
  bool operator==(const MoveVerdictKey&) const = default;
};

// May the dragged item be dropped on the outline row (its URL and offset), into it or
// beside it. Before and After share one verdict.
struct OutlineDropKey {
  DragItem item;
  std::string uri;
  std::int32_t offset = 0;
  bool onto = false;
  bool operator==(const OutlineDropKey&) const = default;
};

inline constexpr std::size_t kVerdictCacheCapacity = 10;

// The move a drag of the selected element last found: what it was asked for (the
// selection, the frame's corner, the pointer) and the place it goes to (none: refused
// there), with its edit when the ask built it to check it. The release at that place
// sends this move without looking for it again. Building the edit on every pointer
// move would cost more than finding the place, so a place whose verdict was known
// builds it at the release.
struct FoundMove {
  ElementSelection selection;
  Point position;
  Point pointer;
  std::optional<drop_location::DropInformation> place;
  std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, drop_location::DropData>> edit;
  bool asked_for(const ElementSelection& asked_selection, Point asked_position, Point asked_pointer) const {
    return selection == asked_selection && position == asked_position && pointer == asked_pointer;
  }
};

// The UI thread's verdict caches, and the move the drag last found.
LruCache<MoveVerdictKey, bool>& move_verdict_cache();
LruCache<OutlineDropKey, bool>& outline_drop_verdict_cache();
std::optional<FoundMove>& last_found_move();
// Called for every installed build: the verdicts and the found move were made for the
// previous texts.
void clear_verdict_caches();

}  // namespace tarno_lsp::preview
