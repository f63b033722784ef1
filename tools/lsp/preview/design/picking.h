// Picking elements on the canvas: the selectable elements under a point, front-most
// first, a click's choice among them, stepping to the element behind the selected one,
// the selection stack the popup lists, and the rectangles of an element's instances.
//
// Every call walks the instance's items under the point afresh; nothing is cached. The
// selections made here go through `element_selection::select_element_node`. UI thread
// only; none may be called while the preview state is borrowed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor-preview/element.h"
#include "interpreter/api.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/selection_stack.h"
#include "lsp/preview/state/element_geometry.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview::element_selection {

// One element instance under a point.
struct SelectionCandidate {
  ElementSelection selection;
  tarno_interpreter::HighlightedRect geometry;
  // Written inside the previewed component, not inside one it instantiates.
  bool is_in_root_component = false;
  i_tarno_editor_preview::ElementRcNode node;
};

// The elements under `point` written in the design's own files (not the widget library)
// and not marked "@lsp:ignore-node", front-most and innermost first.
std::vector<SelectionCandidate> collect_all_element_nodes_covering(Point point,
                                                                   const tarno_interpreter::ComponentInstance& instance);

// The node the candidate stands for when it may be selected: inside the previewed
// component, or anywhere with `enter_component`; never the root of a component.
std::optional<i_tarno_editor_preview::ElementRcNode> filter_nodes_for_selection(const SelectionCandidate& candidate,
                                                                               bool enter_component);

// A click: selects the front-most selectable element under the point; nothing under it
// keeps the selection.
void select_element_at(Point point, bool enter_component);
// The selectable element behind (or, reversed, in front of) the selected one under the
// point; no wrapping at either end.
void select_element_behind(Point point, bool enter_component, bool reverse);
// The rows of the selection popup at the point. Selects the first row when nothing under
// the point is selected.
std::vector<SelectionStackFrame> selection_stack_at(Point point);
// The rectangles of every instance of the element at `offset` of the file `url`.
std::vector<tarno_interpreter::HighlightedRect> highlight_positions(const std::string& url, std::int32_t offset);

// The handlers of the editing UI's `reselect`, `unselect`, `select-at`, `select-behind`,
// `selection-stack-at`, `filter-sort-selection-stack`, `highlight-positions` and
// `select-element`. Each but the first and the stack's leaves a property field being
// typed in first, so that it commits to the element it was typed for.
void on_reselect();
void on_unselect();
void on_select_at(ui::Length x, ui::Length y, bool enter_component);
void on_select_behind(ui::Length x, ui::Length y, bool enter_component, bool reverse);
ui::Model on_selection_stack_at(float x, float y);
ui::Model on_filter_sort_selection_stack(ui::Model stack, std::string text, ui::SelectionStackFilter filter);
ui::Model on_highlight_positions(std::string url, std::int32_t offset);
void on_select_element(std::string element_path, std::int32_t offset, float x, float y);

}  // namespace tarno_lsp::preview::element_selection
