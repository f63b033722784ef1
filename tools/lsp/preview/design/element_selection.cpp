#include "lsp/preview/design/element_selection.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/protocol_ranges.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/panels/palette.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

using i_tarno_compiler::ColumnUnit;
using i_tarno_compiler::ElementRc;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_editor_preview::ElementRcNode;
using tarno_interpreter::ComponentInstance;

std::optional<ElementRcNode> as_element_node_in(const ElementSelection& selection, const ComponentInstance& instance) {
  auto elements = instance.element_node_at_source_code_position(selection.path, selection.offset);
  if (elements.empty()) return std::nullopt;
  const ElementRc& element =
      selection.instance_index < elements.size() ? elements[selection.instance_index].first : elements.front().first;
  for (std::size_t i = 0; i < element->debug.size(); ++i) {
    const SyntaxNode& node = element->debug[i].node;
    if (node.text_range().start == selection.offset && node.source_file()->path() == selection.path)
      return ElementRcNode::create(element, i);
  }
  return std::nullopt;
}

namespace element_selection {

namespace {

ColumnUnit columns_of(const i_tarno_editor_preview::DocumentCache* cache) {
  return cache == nullptr ? ColumnUnit::Utf16 : preview::columns_of(*cache);
}

// Asks the editor to put its cursor at `offset` of the node's file.
void show_in_editor(const std::shared_ptr<PreviewToLsp>& to_lsp, const SyntaxNode& node, std::uint32_t offset,
                    ColumnUnit columns) {
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(node.source_file()->path());
  if (!url || !to_lsp) return;
  const auto position = i_tarno_editor_preview::offset_to_lsp_position(node.source_file(), offset, columns);
  (void)to_lsp->ask_editor_to_show_document(*url, i_tarno_common::protocol::Range{position, position}, false);
}

// The element the property panel shows: the selection, else the root of the shown
// component, by its declared name.
std::optional<std::pair<SourcePath, std::uint32_t>> shown_element(const std::optional<ElementSelection>& selection,
                                                                 const i_tarno_editor_preview::DocumentCache& cache,
                                                                 const std::optional<PreviewComponent>& component) {
  if (selection) return std::pair{selection->path, selection->offset};
  if (!component) return std::nullopt;
  const auto* document = cache.get_document(component->url);
  if (document == nullptr || !document->node) return std::nullopt;
  std::optional<SyntaxNode> declared;
  if (component->component) {
    auto found = find_component_identifiers(*document->node, *component->component);
    if (!found.empty()) declared = found.back();
  } else {
    for (const SyntaxNode& child : document->node->children()) {
      std::optional<SyntaxNode> declaration =
          child.kind() == SyntaxKind::ExportsList ? child.child_node(SyntaxKind::Component)
          : child.kind() == SyntaxKind::Component ? std::optional<SyntaxNode>(child)
                                                  : std::nullopt;
      if (declaration)
        if (auto name = declaration->child_node(SyntaxKind::DeclaredIdentifier)) declared = name;
    }
  }
  if (!declared) return std::nullopt;
  // The root element of the declaration: the cache finds elements by offsets inside
  // their own node, which the declared name is not.
  std::optional<SyntaxNode> root = declared->parent() ? declared->parent()->child_node(SyntaxKind::Element) : std::nullopt;
  if (!root) return std::nullopt;
  return std::pair{root->source_file()->path(), static_cast<std::uint32_t>(root->text_range().start)};
}

// The property panel's element information of the element at `offset` of `path`.
std::optional<ui::ElementInformation> element_information(const i_tarno_editor_preview::DocumentCache& cache,
                                                          const SourcePath& path, std::uint32_t offset) {
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
  if (!url) return std::nullopt;
  const auto* document = cache.get_document(*url);
  if (document == nullptr) return std::nullopt;
  std::optional<ElementRcNode> element =
      i_tarno_editor_preview::DocumentCache::element_at_document_and_offset(document->components, offset);
  if (!element) return std::nullopt;
  ui::ElementInformation info;
  const SyntaxNode node = element->node();
  if (auto parent = node.parent(); parent && parent->kind() == SyntaxKind::Component)
    if (auto declared = parent->child_node(SyntaxKind::DeclaredIdentifier))
      info.component_name = std::string(declared->child_text(SyntaxKind::Identifier).value_or(""));
  if (auto parent = node.parent(); parent && parent->kind() == SyntaxKind::SubElement)
    info.id = std::string(parent->child_text(SyntaxKind::Identifier).value_or(""));
  info.type_name = written_type_name(node);
  info.source_uri = *url;
  info.offset = static_cast<std::int32_t>(node.text_range().start);
  // Negative for a text the editor has no version of: its edits then carry none.
  info.source_version = cache.document_version(*url).value_or(-1);
  return info;
}

// Where the element written at `offset` of `path` starts, when `offset` is that of its id:
// an edit hands on where the element's text starts, which for `name := Type { }` is the
// id, while the element itself starts at its type. None for any other offset.
std::optional<std::uint32_t> element_start_after_id(const i_tarno_editor_preview::DocumentCache& cache,
                                                    const SourcePath& path, std::uint32_t offset) {
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
  if (!url) return std::nullopt;
  const auto* document = cache.get_document(*url);
  if (document == nullptr || !document->node) return std::nullopt;
  // Down the nodes that hold the offset, one level a step.
  std::optional<SyntaxNode> node = *document->node;
  while (node) {
    if (node->kind() == SyntaxKind::SubElement && node->text_range().start <= offset)
      if (std::optional<SyntaxNode> element = node->child_node(SyntaxKind::Element);
          element && offset < element->text_range().start)
        return static_cast<std::uint32_t>(element->text_range().start);
    std::optional<SyntaxNode> inner;
    for (const SyntaxNode& child : node->children())
      if (child.text_range().start <= offset && offset < child.text_range().end) {
        inner = child;
        break;
      }
    node = std::move(inner);
  }
  return std::nullopt;
}

// What the canvas's frames may do with the selected element: a layout, or a
// child placed by one, has no handles. No instance is framed (index -1) without a
// selection, for one that names nothing in the shown instance (its element went), and
// for the root of a component, which the canvas never offers.
ui::Selection selection_of(const std::optional<ElementSelection>& selection, const std::optional<ElementRcNode>& node,
                           const std::optional<ComponentInstance>& instance) {
  ui::Selection shown;
  shown.instance_index = -1;
  if (!selection || !node) return shown;
  if (std::optional<SyntaxNode> parent = node->node().parent(); parent && parent->kind() == SyntaxKind::Component)
    return shown;
  shown.instance_index = static_cast<std::int32_t>(selection->instance_index);
  shown.is_layout = layout_kind(*node) != LayoutKind::None;
  const std::string type_name = written_type_name(node->node());
  {
    auto state = borrow();
    const auto& known = state->known_components;
    shown.is_interactive = std::any_of(known.begin(), known.end(), [&](const auto& info) {
      return info.name == type_name && info.is_interactive;
    });
  }
  std::optional<ElementRcNode> parent = node->parent();
  // A repeated or conditional element is the root of the component its repetition
  // makes, so its parent is not found from it: the instance has it, at the element
  // written around the repetition.
  for (std::optional<SyntaxNode> around = node->node().parent(); !parent && around && instance;
       around = around->parent()) {
    if (around->kind() == SyntaxKind::Component) break;
    if (around->kind() != SyntaxKind::Element) continue;
    parent = as_element_node_in(
        ElementSelection{around->source_file()->path(), 0, static_cast<std::uint32_t>(around->text_range().start)},
        *instance);
    break;
  }
  shown.is_resizable = !shown.is_layout && !(parent && layout_kind(*parent) != LayoutKind::None);
  return shown;
}

}  // namespace

ElementRc root_element(const ComponentInstance& instance) {
  const tarno_interpreter::ComponentDefinition definition = instance.definition();
  const auto& components = *definition.source_components();
  if (components.empty()) return nullptr;
  i_tarno_compiler::ComponentRc component = components.back();
  for (const auto& candidate : components)
    if (candidate->id == definition.name()) component = candidate;
  const ElementRc& root = component->root_element;
  if (!root->debug.empty()) return root;
  for (const ElementRc& child : root->children)
    if (!child->debug.empty()) return child;
  return root;
}

void set_selected_element(std::optional<ElementSelection> selection, SelectionNotification notification) {
  std::optional<ComponentInstance> instance = component_instance();
  std::shared_ptr<ui::Api> api = editing_ui();
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  std::optional<PreviewComponent> component;
  std::optional<ElementSelection> previous;
  {
    auto state = borrow();
    cache = *state->document_cache;
    component = state->current_component;
    previous = state->element_selection;
  }
  std::optional<ElementRcNode> node;
  if (selection && instance) {
    node = as_element_node_in(*selection, *instance);
    // Offsets of ids stand for their elements: the selection is kept at the element's.
    if (!node && cache)
      if (std::optional<std::uint32_t> start = element_start_after_id(*cache, selection->path, selection->offset)) {
        ElementSelection at_element = *selection;
        at_element.offset = *start;
        if ((node = as_element_node_in(at_element, *instance))) selection = std::move(at_element);
      }
  }
  // The UI's bindings may call back into the engine: no borrow is held while it is told.
  set_drop_mark(std::nullopt);
  if (api) {
    const ui::Selection shown_selection = selection_of(selection, node, instance);
    if (api->selection() != shown_selection) api->set_selection(shown_selection);
    if (cache)
      if (auto shown = shown_element(selection, *cache, component)) {
        if (auto info = element_information(*cache, shown->first, shown->second)) api->set_current_element(*info);
        i_tarno_core::window::WindowAdapterRc adapter;
        if (instance)
          if (auto window = instance->window_adapter()) adapter = *window;
        // The stored selection follows its element through edits and builds: the same
        // position is the same element.
        const bool same_element = shown_element(previous, *cache, component) == shown;
        // The cache's elements hold no layouts: the running design's parent says how it
        // places the selected element.
        std::optional<ParentLayoutKind> parent_layout;
        if (node) {
          std::optional<ElementRcNode> parent = node->parent();
          parent_layout = static_cast<ParentLayoutKind>(parent ? layout_kind(*parent) : LayoutKind::None);
        }
        show_property_panel(*api, *cache, shown->first, shown->second, adapter, same_element, parent_layout);
        if (std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(shown->first))
          set_palette(*api, collect_palette(cache, *url, adapter));
      }
  }

  std::shared_ptr<PreviewToLsp> to_lsp;
  {
    auto state = borrow_mut();
    state->element_selection = selection;
    state->notify_editor_about_selection_after_update = notification == SelectionNotification::AfterUpdate;
    to_lsp = state->to_lsp;
  }
  if (notification != SelectionNotification::Now || !node) return;
  const SyntaxNode syntax = node->node();
  show_in_editor(to_lsp, syntax, static_cast<std::uint32_t>(syntax.text_range().start), columns_of(cache.get()));
}

void select_element_node(const ComponentInstance& instance, const ElementRcNode& node, std::optional<Point> point) {
  select_element_instance(node, instance_index_at(geometries(node, instance), point));
}

void select_element_instance(const ElementRcNode& node, std::size_t instance_index) {
  auto [path, offset] = node.path_and_offset();
  set_selected_element(ElementSelection{path, instance_index, offset}, SelectionNotification::Never);
  const SyntaxNode syntax = node.node();
  std::optional<SyntaxNode> parent = syntax.parent();
  const std::uint32_t shown = parent && parent->kind() == SyntaxKind::SubElement
                                  ? static_cast<std::uint32_t>(parent->text_range().start)
                                  : static_cast<std::uint32_t>(syntax.text_range().start);
  std::shared_ptr<PreviewToLsp> to_lsp;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  {
    auto state = borrow();
    to_lsp = state->to_lsp;
    cache = *state->document_cache;
  }
  show_in_editor(to_lsp, syntax, shown, columns_of(cache.get()));
}

void select_element_at_source_code_position(const SourcePath& path, std::uint32_t offset, std::optional<Point> point,
                                            SelectionNotification notification) {
  std::optional<ComponentInstance> instance = component_instance();
  if (!instance) return;
  // Without a point the first occurrence is taken: its places are not looked up, which on
  // a new instance would index every element of it.
  std::vector<InstanceGeometry> rects;
  if (point)
    for (const auto& rect : instance->component_positions(path, offset)) rects.push_back(geometry_of(rect));
  set_selected_element(ElementSelection{path, instance_index_at(rects, point), offset}, notification);
}

void select_element_again(ElementSelection selection) {
  std::optional<ComponentInstance> instance = component_instance();
  if (!instance) return;
  // The places are counted only for a later instance: the first one is there whenever
  // the element is, and counting them on a new instance indexes every element of it.
  if (selection.instance_index > 0 &&
      instance->component_positions(selection.path, selection.offset).size() <= selection.instance_index)
    selection.instance_index = 0;
  set_selected_element(std::move(selection), SelectionNotification::Never);
}

void select_after_edit(ElementSelection selection, SelectionNotification notification) {
  auto state = borrow_mut();
  if (!state->workspace_edit_in_flight) return;
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(selection.path);
  if (!url) return;
  std::optional<std::uint64_t> hash = undo_redo::text_hash_after_edit(*url);
  if (!hash) return;
  state->selection_after_edit = SelectionAfterEdit{std::move(*url), *hash, std::move(selection)};
  if (notification == SelectionNotification::AfterUpdate) state->notify_editor_about_selection_after_update = true;
}

void unselect_after_edit(const SourcePath& path) {
  auto state = borrow_mut();
  if (!state->workspace_edit_in_flight) return;
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
  if (!url) return;
  if (std::optional<std::uint64_t> hash = undo_redo::text_hash_after_edit(*url))
    state->selection_after_edit = SelectionAfterEdit{std::move(*url), *hash, std::nullopt};
}

void reselect_element() {
  // Copied out first: a borrow taken in the argument would last through the call, which
  // borrows the state again.
  std::optional<ElementSelection> selection = borrow()->element_selection;
  // The canvas asks for the frames' rows again only when the element's information
  // changes; a drag moved the frames off them, a build or a new size moved the element.
  // An offset that addresses nothing, set for the moment, has them asked for anew.
  std::shared_ptr<ui::Api> api = editing_ui();
  std::optional<ui::ElementInformation> shown;
  if (api) {
    shown = api->current_element();
    ui::ElementInformation nowhere = *shown;
    nowhere.offset = -1;
    api->set_current_element(nowhere);
  }
  set_selected_element(std::move(selection), SelectionNotification::Never);
  if (api && api->current_element().offset == -1) api->set_current_element(*shown);
}

void unselect_element() { set_selected_element(std::nullopt, SelectionNotification::Never); }

}  // namespace element_selection
}  // namespace tarno_lsp::preview
