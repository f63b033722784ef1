/*
 * Turns canvas and property-panel gestures into workspace edits. The drop and move handlers first
 * copy the state with design_state, so no borrow is held while they search a place and compile an
 * edit. Drops go through drop_of, for the hover and again for the release; moves go through
 * find_move, whose last result is kept in last_found_move for the release to take. Property edits
 * are built by binding_edit, for sending as well as for testing. A drop or move that is sent also
 * arranges the selection of the element, unless another edit was already in flight.
 */
#include "lsp/preview/design/design_mode.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "editor-preview/document_cache.h"
#include "editor-preview/editing.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/panels/properties.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

namespace lsp = i_tarno_common::protocol;
using i_tarno_editor_preview::DocumentCache;
using i_tarno_editor_preview::ElementRcNode;

// What the handlers read of the preview state, copied under one short borrow.
struct DesignState {
  std::shared_ptr<DocumentCache> cache;
  std::optional<tarno_interpreter::ComponentInstance> instance;
  std::vector<i_tarno_editor_preview::ComponentInformation> known_components;
  // Keyed by URL; a value of none is a cached source without an editor version.
  std::unordered_map<std::string, std::optional<std::int32_t>> versions;
  std::optional<ElementSelection> selection;
};

// The copy owns its handles, so the borrow ends with this function and the calls that follow may
// borrow again.
DesignState design_state() {
  auto state = borrow();
  // The initialisers are positional and follow the field order of DesignState; versions starts
  // empty and is filled by the loop below.
  DesignState copy{*state->document_cache, *state->component_instance, state->known_components, {},
                   state->element_selection};
  for (const auto& [url, entry] : state->source_code) copy.versions.emplace(url, entry.version);
  return copy;
}

// The outer optional says whether the source cache holds the URL, the inner one whether that text
// has an editor version: a URL cached without a version gives an engaged optional that holds none.
// The lookup refers to the state it was made from, which must outlive it.
drop_location::VersionLookup versions_of(const DesignState& state) {
  return [&state](const std::string& url) -> std::optional<std::optional<std::int32_t>> {
    auto found = state.versions.find(url);
    if (found == state.versions.end()) return std::nullopt;
    return found->second;
  };
}

// Stricter than test_code_binding: only the verdict Compiles passes here, while that one refuses
// only HasErrors.
bool compiles(const DocumentCache& cache, const lsp::WorkspaceEdit& edit) {
  return drop_location::edit_compiles(cache, edit) == drop_location::EditedTextCompiles::Compiles;
}

// A drop of the library component at `position`, with its checked edit.
struct Drop {
  lsp::WorkspaceEdit edit;
  drop_location::DropData data;
  drop_location::DropInformation info;
};

// The sign of the index is tested before the cast, which would turn -1 into a huge number. An
// index outside the list, no place under the position and an edit that fails its check all give
// none, so callers cannot tell them apart.
std::optional<Drop> drop_of(const DesignState& state, std::int32_t component_index, Point position) {
  if (!state.cache || !state.instance || component_index < 0 ||
      static_cast<std::size_t>(component_index) >= state.known_components.size())
    return std::nullopt;
  const auto& component = state.known_components[static_cast<std::size_t>(component_index)];
  auto info = drop_location::find_drop_location(drop_location::instance_input(*state.instance, versions_of(state)),
                                                element_selection::root_element(*state.instance), position,
                                                component.name);
  if (!info) return std::nullopt;
  auto edit = drop_location::checked_drop_edit(*state.cache, component, *info);
  if (!edit) return std::nullopt;
  return Drop{std::move(edit->first), std::move(edit->second), std::move(*info)};
}

// The edit that moves the selected element to `position`, into `place`: under its own
// parent without a layout only its x and y change, whatever the frame's size.
std::optional<std::pair<lsp::WorkspaceEdit, drop_location::DropData>> move_edit(
    const DesignState& state, const ElementRcNode& moved, const drop_location::DropInformation& place, Point position) {
  // Cache, instance and selection are dereferenced here without a test; the callers have checked
  // all three.
  const std::size_t index = state.selection->instance_index;
  // Passed as a callback, so the geometry is read only if create_move_element_workspace_edit asks
  // for it.
  auto reposition = [&]() -> std::optional<lsp::WorkspaceEdit> {
    std::vector<InstanceGeometry> rects = geometries(moved, *state.instance);
    if (index >= rects.size()) return std::nullopt;
    // The present width and height go back in unchanged: an 80 by 20 frame at 10, 10 dragged to
    // 30, 40 is written as 30, 40, 80, 20.
    auto resized = rectangle_edit(moved, index, {position.x, position.y, rects[index].width, rects[index].height, 0});
    if (!resized) return std::nullopt;
    return std::move(resized->second);
  };
  return drop_location::create_move_element_workspace_edit(*state.cache, place, moved, state.known_components,
                                                           reposition);
}

// The move of the selected element to `position`, into the place under `pointer`, when
// its edit compiles there. A place's verdict is kept, so a drag pays one compile per
// place; none without a selection in the instance.
std::optional<FoundMove> find_move(const DesignState& state, Point position, Point pointer) {
  if (!state.cache || !state.instance || !state.selection) return std::nullopt;
  std::optional<ElementRcNode> moved = as_element_node_in(*state.selection, *state.instance);
  if (!moved) return std::nullopt;
  // From here on the result is engaged even without a place, so the caller can clear the mark and
  // remember the refusal. None is left to mean that there is nothing to move.
  FoundMove found{*state.selection, position, pointer, std::nullopt, std::nullopt};
  auto place = drop_location::find_move_location(drop_location::instance_input(*state.instance, versions_of(state)),
                                                 pointer, *moved, written_type_name(moved->node()));
  if (!place) return found;
  // The key leaves out the position, so dragging on within one place finds the same entry although
  // the x and y to be written differ.
  MoveVerdictKey key{ElementLocation::of(*moved), ElementLocation::of(place->target_element_node), place->child_index};
  auto& verdicts = move_verdict_cache();
  if (const bool* known = verdicts.get(key)) {
    // A kept verdict brings no edit along, since the edit depends on the position;
    // move_selected_element builds it on release.
    if (*known) found.place = std::move(place);
    return found;
  }
  auto edit = move_edit(state, *moved, *place, position);
  // An edit that cannot be built counts as a refusal and is kept like one, so it is not tried
  // again for the same key.
  const bool verdict = edit && compiles(*state.cache, edit->first);
  verdicts.put(std::move(key), verdict);
  if (!verdict) return found;
  found.place = std::move(place);
  found.edit = std::move(edit);
  return found;
}

}  // namespace

// Each channel is padded to two digits: 255, 128, 0, 255 gives "#ff8000ff".
std::string color_text(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", red, green, blue, alpha);
}

std::optional<lsp::WorkspaceEdit> binding_edit(const std::string& url, std::int32_t version, std::int32_t offset,
                                               const std::string& property_name, const std::string& code) {
  // Has to precede the cast to size_t below, which would turn a negative offset into a huge one.
  if (offset < 0) return std::nullopt;
  std::optional<i_tarno_compiler::Url> parsed = i_tarno_compiler::parse_url(url);
  // The borrow lasts for this statement only; the copied handle keeps the cache alive while the
  // edit is built.
  std::shared_ptr<DocumentCache> cache = *borrow()->document_cache;
  if (!parsed || !cache) return std::nullopt;
  const auto* document = cache->get_document(url);
  if (document == nullptr) return std::nullopt;
  std::optional<ElementRcNode> element =
      DocumentCache::element_at_document_and_offset(document->components, static_cast<std::size_t>(offset));
  if (!element) return std::nullopt;
  std::optional<std::int32_t> document_version;
  // Zero is a version like any other; only a negative number stands for none.
  if (version >= 0) document_version = version;
  // Empty code asks for removal, not for an empty binding. When remove_binding gives nothing there
  // is no edit either.
  if (code.empty()) {
    auto removed = remove_binding(*parsed, document_version, *element, property_name, columns_of(*cache));
    if (!removed) return std::nullopt;
    return std::move(*removed);
  }
  return property_binding_edit(*parsed, document_version, *element, property_name, code, columns_of(*cache));
}

namespace {

void send_binding_edit(const std::string& url, std::int32_t version, std::int32_t offset,
                       const std::string& property_name, const std::string& code) {
  if (auto edit = binding_edit(url, version, offset, property_name, code))
    send_workspace_edit("Edit property", std::move(*edit), true);
}

}  // namespace

void evaluate_binding(const std::string& url, std::int32_t version, std::int32_t offset,
                      const std::string& property_name, const std::string& code) {
  // Every request counts, also one that builds no edit.
  if (std::shared_ptr<PreviewToLsp> to_lsp = borrow()->to_lsp) to_lsp->send_telemetry({{"type", "property_changed"}});
  send_binding_edit(url, version, offset, property_name, code);
}

bool test_code_binding(const std::string& url, std::int32_t version, std::int32_t offset,
                       const std::string& property_name, const std::string& code) {
  // Builds the very edit that evaluate_binding would send for the same arguments, but only
  // compiles it.
  std::optional<lsp::WorkspaceEdit> edit = binding_edit(url, version, offset, property_name, code);
  std::shared_ptr<DocumentCache> cache = *borrow()->document_cache;
  if (!edit || !cache) return false;
  // The code editor refuses only what surely breaks the document.
  return drop_location::edit_compiles(*cache, *edit) != drop_location::EditedTextCompiles::HasErrors;
}

bool can_drop_component(std::int32_t component_index, Point position) {
  const DesignState state = design_state();
  std::optional<Drop> drop = drop_of(state, component_index, position);
  // Runs for a refusal too: none takes away the mark that an earlier hover position left.
  set_drop_mark(drop ? drop->info.drop_mark : std::nullopt);
  return drop.has_value();
}

void drop_component(std::int32_t component_index, Point position) {
  const DesignState state = design_state();
  std::optional<Drop> drop = drop_of(state, component_index, position);
  // The gesture is over whether or not the drop succeeds, so the mark goes before the early
  // return.
  set_drop_mark(std::nullopt);
  if (!drop) return;
  // The index needs no second check: drop_of gives a drop only for an index inside this same copy
  // of the list.
  const auto& component = state.known_components[static_cast<std::size_t>(component_index)];
  // The new element is selected once its text is back, and the editor is shown it once
  // that text is built, as after a move.
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Add element " + component.name, std::move(drop->edit), false);
  // The flag was read before the send, so it tells of an earlier edit and not of this one. With
  // one under way the selection is left alone.
  if (!was_in_flight)
    element_selection::select_after_edit(
        ElementSelection{drop->data.path, 0, static_cast<std::uint32_t>(drop->data.selection_offset)},
        SelectionNotification::AfterUpdate);
}

bool can_move_selected_element(Point position, Point pointer) {
  std::optional<FoundMove> found = find_move(design_state(), position, pointer);
  // With nothing to move, the mark and the remembered move stay as they were.
  if (!found) return false;
  set_drop_mark(found->place ? found->place->drop_mark : std::nullopt);
  // Taken before the next statement moves the result away.
  const bool allowed = found->place.has_value();
  last_found_move() = std::move(found);
  return allowed;
}

void move_selected_element(Point position, Point pointer) {
  const DesignState state = design_state();
  // Taken out before the checks, so a release that returns early leaves no old move behind for the
  // next drag.
  std::optional<FoundMove> found = std::exchange(last_found_move(), std::nullopt);
  if (!state.cache || !state.instance || !state.selection) return;
  std::optional<ElementRcNode> moved = as_element_node_in(*state.selection, *state.instance);
  if (!moved) return;
  // A release where the drag last asked takes the move found there; one elsewhere (no
  // move in between) looks for its place itself.
  if (!found || !found->asked_for(*state.selection, position, pointer)) found = find_move(state, position, pointer);
  // Covers a place accepted from a kept verdict, which comes without an edit. The edit is built
  // for this position and not compiled again, as the verdict already stands for the place.
  if (found && found->place && !found->edit) found->edit = move_edit(state, *moved, *found->place, position);
  if (!found || !found->edit) {
    // The frames were dragged along: they go back to the element where it stays.
    element_selection::reselect_element();
    return;
  }
  // The selection goes with the element once the moved text is back, and the editor is
  // shown it there once that text is built; until then the panel stays as it is, so the
  // build of the move finds the same element's panel and keeps its state.
  const drop_location::DropData data = found->edit->second;
  // Has to be read before the send, as in drop_component.
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Move element", std::move(found->edit->first), false);
  if (!was_in_flight)
    element_selection::select_after_edit(
        ElementSelection{data.path, 0, static_cast<std::uint32_t>(data.selection_offset)},
        SelectionNotification::AfterUpdate);
}

// Only a library component over the drop area gets as far as the search. Leaving the area, or
// dragging an element or a foreign payload, removes the mark and refuses.
bool on_can_drop(ui::DataTransfer data, ui::Length x, ui::Length y, bool on_drop_area) {
  std::optional<DragItem> item = DragItem::try_from(data);
  const auto* component = item ? std::get_if<DragItem::Component>(&item->item) : nullptr;
  if (!on_drop_area || component == nullptr) {
    set_drop_mark(std::nullopt);
    return false;
  }
  return can_drop_component(static_cast<std::int32_t>(component->index), {x.value, y.value});
}

void on_drop(ui::DataTransfer data, ui::Length x, ui::Length y) {
  // Sent before the payload is looked at, so a drop that carries no component is counted as well.
  if (std::shared_ptr<PreviewToLsp> to_lsp = borrow()->to_lsp) to_lsp->send_telemetry({{"type", "component_dropped"}});
  std::optional<DragItem> item = DragItem::try_from(data);
  const auto* component = item ? std::get_if<DragItem::Component>(&item->item) : nullptr;
  if (component == nullptr) return;
  drop_component(static_cast<std::int32_t>(component->index), {x.value, y.value});
}

bool on_selected_element_can_move_to(ui::Length x, ui::Length y, ui::Length pointer_x, ui::Length pointer_y) {
  return can_move_selected_element({x.value, y.value}, {pointer_x.value, pointer_y.value});
}

void on_selected_element_move(ui::Length x, ui::Length y, ui::Length pointer_x, ui::Length pointer_y) {
  move_selected_element({x.value, y.value}, {pointer_x.value, pointer_y.value});
}

void on_set_color_binding(std::string url, std::int32_t version, std::int32_t offset, std::string name,
                          ui::Color color) {
  // Goes straight to send_binding_edit, so unlike evaluate_binding a picked colour sends no
  // "property_changed" telemetry.
  send_binding_edit(url, version, offset, name, color_text(color.red, color.green, color.blue, color.alpha));
}

}  // namespace tarno_lsp::preview
