/*
 * Turns a point on the canvas into elements of the source and acts on them. The clicks, the step
 * behind and the popup's stack start from the same front-to-back candidate list, pass each entry
 * through the same filter and hand the survivor to `select_element_instance`. The `on_...`
 * handlers at the end wrap these functions for the editing UI: they unpack lengths, wrap results
 * in models and, where the selection is about to change by the user's choice, leave the property
 * field first. Without a component instance the lookups return empty and the selecting functions
 * do nothing.
 */
#include "lsp/preview/design/picking.h"

#include <algorithm>
#include <limits>

#include "compiler/object_tree/element.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview::element_selection {

using i_tarno_compiler::SourcePath;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_editor_preview::ElementRcNode;
using tarno_interpreter::ComponentInstance;

namespace {

// Tests the rectangles of all instances of the element, not just the selected one: an element
// repeated three times counts as hit when the point lies in any of the three. No node means no
// hit.
bool hits_selection(const std::optional<ElementRcNode>& node, const ComponentInstance& instance, Point point) {
  if (!node) return false;
  for (const InstanceGeometry& geometry : geometries(*node, instance))
    if (geometry_contains(geometry, point)) return true;
  return false;
}

}  // namespace

// Works in two passes. The first keeps the candidates that resolve to a node worth offering; the
// second marks which of them belong to the previewed component, which needs the finished list
// because the reference is its last entry.
std::vector<SelectionCandidate> collect_all_element_nodes_covering(Point point, const ComponentInstance& instance) {
  std::vector<SelectionCandidate> kept;
  for (const auto& candidate :
       tarno_interpreter::element_candidates_at(instance.item_tree(), i_tarno_core::LogicalPosition{point.x, point.y})) {
    // An item without a source file has no place in the text that a selection could name.
    if (!candidate.source_file) continue;
    // Selections store 32-bit offsets. A larger one is skipped here, since the cast below would
    // wrap it round to some other element's position.
    if (candidate.offset > std::numeric_limits<std::uint32_t>::max()) continue;
    const SourcePath& path = candidate.source_file->path();
    if (path.kind() == SourcePath::Kind::Builtin) continue;
    ElementSelection selection{path, candidate.occurrence, static_cast<std::uint32_t>(candidate.offset)};
    // The selection is resolved back to a node at once, so every entry that is kept carries a node
    // and later code need not check for one.
    std::optional<ElementRcNode> node = as_element_node_in(selection, instance);
    if (!node || i_tarno_editor_preview::is_element_node_ignored(node->node())) continue;
    kept.push_back(SelectionCandidate{std::move(selection), candidate.rect, false, std::move(*node)});
  }
  // The outermost candidate is the previewed component's root: what lies inside its text
  // is written in the previewed component itself.
  if (kept.empty()) return kept;
  const SyntaxNode root = kept.back().node.node();
  const auto root_range = root.text_range();
  const SourcePath& root_path = root.source_file()->path();
  for (SelectionCandidate& candidate : kept) {
    const SyntaxNode node = candidate.node.node();
    // Same file and text range inside the root's, both ends included, so the root counts as inside
    // itself. With a root spanning 100 to 500, a node at 200 to 260 is inside; one at 600 to 640
    // of the same file belongs to another component.
    candidate.is_in_root_component = node.source_file()->path() == root_path &&
                                     node.text_range().start >= root_range.start &&
                                     node.text_range().end <= root_range.end;
  }
  return kept;
}

// Two independent tests. `enter_component` lifts only the first; an element directly below a
// `Component` node is refused either way.
std::optional<ElementRcNode> filter_nodes_for_selection(const SelectionCandidate& candidate, bool enter_component) {
  if (!enter_component && !candidate.is_in_root_component) return std::nullopt;
  std::optional<SyntaxNode> parent = candidate.node.node().parent();
  if (parent && parent->kind() == SyntaxKind::Component) return std::nullopt;
  return candidate.node;
}

void select_element_at(Point point, bool enter_component) {
  std::optional<ComponentInstance> instance = component_instance();
  if (!instance) return;
  // The list runs front to back, so the first candidate that passes the filter is the front-most
  // selectable one, and the return keeps those behind it from replacing it.
  for (const SelectionCandidate& candidate : collect_all_element_nodes_covering(point, *instance)) {
    if (auto node = filter_nodes_for_selection(candidate, enter_component)) {
      select_element_instance(*node, candidate.selection.instance_index);
      return;
    }
  }
}

// Finds the selected element in the candidate list and walks from there in one direction until an
// entry passes the filter. It does nothing when there is no selection, when it no longer resolves
// to a node, or when the element is not under the point.
void select_element_behind(Point point, bool enter_component, bool reverse) {
  std::optional<ComponentInstance> instance = component_instance();
  std::optional<ElementSelection> selection = borrow()->element_selection;
  if (!instance || !selection) return;
  std::optional<ElementRcNode> selected = as_element_node_in(*selection, *instance);
  if (!selected) return;
  const auto selected_place = selected->path_and_offset();
  const std::vector<SelectionCandidate> candidates = collect_all_element_nodes_covering(point, *instance);
  auto current = std::find_if(candidates.begin(), candidates.end(), [&](const SelectionCandidate& candidate) {
    // Compared by file and offset, not by instance, so the first instance of the selected element
    // under the point becomes the starting place.
    return candidate.node.path_and_offset() == selected_place;
  });
  if (current == candidates.end()) return;
  const auto index = static_cast<std::ptrdiff_t>(current - candidates.begin());
  const std::ptrdiff_t step = reverse ? -1 : 1;
  // The index is signed so that stepping in reverse from 0 gives -1 and ends the loop. With three
  // candidates and the middle one selected, forward tries index 2 and reverse index 0, and then
  // both stop.
  for (std::ptrdiff_t i = index + step; i >= 0 && i < static_cast<std::ptrdiff_t>(candidates.size()); i += step) {
    const SelectionCandidate& candidate = candidates[static_cast<std::size_t>(i)];
    if (auto node = filter_nodes_for_selection(candidate, enter_component)) {
      select_element_instance(*node, candidate.selection.instance_index);
      return;
    }
  }
}

// Builds one row per candidate that passes the filter. It is not a pure query: when the current
// selection is not under the point, the first row's element gets selected along the way.
std::vector<SelectionStackFrame> selection_stack_at(Point point) {
  std::optional<ComponentInstance> instance = component_instance();
  if (!instance) return {};
  const auto root = root_element(*instance);
  if (!root || root->debug.empty()) return {};
  const SyntaxNode& root_node = root->debug.front().node;
  // The root's own rectangle is the base for the percentages of every row; without one there is
  // nothing to measure against, and the stack stays empty.
  auto root_rects = instance->component_positions(root_node.source_file()->path(),
                                                  static_cast<std::uint32_t>(root_node.text_range().start));
  if (root_rects.empty()) return {};
  const InstanceGeometry root_geometry = geometry_of(root_rects.front());

  std::vector<i_tarno_editor_preview::ComponentInformation> known;
  std::optional<ElementSelection> selection;
  {
    // The two values are copied out and the borrow ends with this block, because the selection
    // calls further down must not run while the state is borrowed.
    auto state = borrow();
    known = state->known_components;
    selection = state->element_selection;
  }
  std::optional<ElementRcNode> current;
  if (selection) {
    std::optional<ElementRcNode> selected = as_element_node_in(*selection, *instance);
    // `current` is set only if the selection covers the point. Left empty, it tells the loop below
    // to select the first row.
    if (hits_selection(selected, *instance, point)) current = selected;
  }

  std::vector<SelectionStackFrame> frames;
  for (const SelectionCandidate& candidate : collect_all_element_nodes_covering(point, *instance)) {
    // Components are always entered here, so the filter drops component roots only;
    // `is_in_root_component` in the row still tells the two kinds apart.
    std::optional<ElementRcNode> node = filter_nodes_for_selection(candidate, true);
    if (!node) continue;
    const SyntaxNode syntax = node->node();
    SelectionStackFrame frame;
    frame.element_path = candidate.selection.path.display();
    // The id is written on the `SubElement` node around the element, not on the element itself. An
    // element without one gets an empty id.
    if (auto parent = syntax.parent(); parent && parent->kind() == SyntaxKind::SubElement)
      frame.id = std::string(parent->child_text(SyntaxKind::Identifier).value_or(""));
    frame.type_name = written_type_name(syntax);
    frame.element_offset = static_cast<std::int32_t>(syntax.text_range().start);
    place_frame(frame, geometry_of(candidate.geometry), root_geometry);
    frame.is_in_root_component = candidate.is_in_root_component;
    // Matched by the type name as written in the source; a name that is not among the known
    // components counts as not interactive.
    frame.is_interactive = std::any_of(known.begin(), known.end(), [&](const auto& info) {
      return info.name == frame.type_name && info.is_interactive;
    });
    frame.is_layout = layout_kind(*node) != LayoutKind::None;
    // Runs for the first row at most, as `current` is set from then on. It has to come before
    // `is_selected` is computed, which dereferences `current`.
    if (!current) {
      select_element_instance(*node, candidate.selection.instance_index);
      current = node;
    }
    frame.is_selected = *node == *current;
    frames.push_back(std::move(frame));
  }
  // Has to wait until all rows exist, since the part cut from each path depends on the others.
  shorten_file_names(frames);
  return frames;
}

std::vector<tarno_interpreter::HighlightedRect> highlight_positions(const std::string& url, std::int32_t offset) {
  std::optional<ComponentInstance> instance = component_instance();
  if (!instance) return {};
  std::optional<SourcePath> path = i_tarno_editor_preview::source_path_of_url(url);
  if (!path) return {};
  return instance->component_positions(*path, static_cast<std::uint32_t>(offset));
}

namespace {

// A property field being typed in is left, and commits, before the user's choice of
// another element (or of none) takes the panel.
void leave_field() {
  // The local pointer keeps the editing UI alive during the call; without an editing UI there is
  // no field to leave.
  if (std::shared_ptr<ui::Api> current = editing_ui()) leave_property_field(*current);
}

}  // namespace

void on_reselect() { reselect_element(); }

void on_unselect() {
  // The order matters here and in the handlers below: once the selection has changed, the typed
  // text could no longer commit to the element it was meant for.
  leave_field();
  unselect_element();
}

void on_select_at(ui::Length x, ui::Length y, bool enter_component) {
  leave_field();
  select_element_at({x.value, y.value}, enter_component);
}

void on_select_behind(ui::Length x, ui::Length y, bool enter_component, bool reverse) {
  leave_field();
  select_element_behind({x.value, y.value}, enter_component, reverse);
}

ui::Model on_selection_stack_at(float x, float y) {
  std::vector<tarno_interpreter::Value> rows;
  for (const SelectionStackFrame& frame : selection_stack_at({x, y})) rows.push_back(to_value(frame));
  return i_tarno_core::model::VecModel<tarno_interpreter::Value>::make(std::move(rows));
}

ui::Model on_filter_sort_selection_stack(ui::Model stack, std::string text, ui::SelectionStackFilter filter) {
  return filter_sort_selection_stack(std::move(stack), text, filter, frame_from_value);
}

ui::Model on_highlight_positions(std::string url, std::int32_t offset) {
  using tarno_interpreter::Value;
  std::vector<Value> rows;
  for (const auto& rect : highlight_positions(url, offset))
    rows.push_back(Value(tarno_interpreter::Struct{{"x", Value::number(rect.x)},
                                                   {"y", Value::number(rect.y)},
                                                   {"width", Value::number(rect.width)},
                                                   {"height", Value::number(rect.height)},
                                                   {"rotation", Value::number(rect.angle)}}));
  return i_tarno_core::model::VecModel<Value>::make(std::move(rows));
}

void on_select_element(std::string element_path, std::int32_t offset, float x, float y) {
  // The selection popup's rows name their document by its path, as the stack gives it,
  // other callers by its URL.
  if (element_path.empty() || offset < 0) return;
  leave_field();
  select_element_at_source_code_position(SourcePath::from_path(element_path), static_cast<std::uint32_t>(offset),
                                         Point{x, y}, SelectionNotification::Now);
}

}  // namespace tarno_lsp::preview::element_selection
