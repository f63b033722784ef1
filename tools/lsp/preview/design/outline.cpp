#include "lsp/preview/design/outline.h"

#include <algorithm>
#include <string_view>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "editor-preview/element.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/undo_redo.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/ui/api_types.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview::outline {

using i_tarno_compiler::SyntaxKind;

namespace {

std::string uri_of(const i_tarno_compiler::SyntaxNode& element) {
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(element.source_file()->path());
  if (!url) i_tarno_common::internal_error("outline: a source path without URL form");
  return std::move(*url);
}

// The `Element` node of a child node of an element: written plainly, with an id, repeated
// or conditional. None for bindings, declarations, states and the other children.
std::optional<i_tarno_compiler::SyntaxNode> element_of_child(const i_tarno_compiler::SyntaxNode& child) {
  auto element_of_sub_element = [](const i_tarno_compiler::SyntaxNode& sub_element) {
    auto element = sub_element.child_node(SyntaxKind::Element);
    if (!element) i_tarno_common::internal_error("Missing Element");
    return *element;
  };
  switch (child.kind()) {
    case SyntaxKind::SubElement:
      return element_of_sub_element(child);
    case SyntaxKind::RepeatedElement:
    case SyntaxKind::ConditionalElement: {
      auto sub_element = child.child_node(SyntaxKind::SubElement);
      if (!sub_element) i_tarno_common::internal_error("Missing SubElement");
      return element_of_sub_element(*sub_element);
    }
    default:
      return std::nullopt;
  }
}

// A repeated or conditional child counts even when its element is ignored: the outline
// cannot tell from the syntax how many instances it has.
bool has_listed_children(const i_tarno_compiler::SyntaxNode& element) {
  for (const i_tarno_compiler::SyntaxNode& child : element.children()) {
    switch (child.kind()) {
      case SyntaxKind::SubElement:
        if (!i_tarno_editor_preview::is_element_node_ignored(*element_of_child(child))) return true;
        break;
      case SyntaxKind::RepeatedElement:
      case SyntaxKind::ConditionalElement:
        return true;
      default:
        break;
    }
  }
  return false;
}

OutlineTreeNode make_node(const i_tarno_compiler::SyntaxNode& element, std::int32_t indent_level, std::string type_text,
                          std::string id_text, std::string uri) {
  OutlineTreeNode node;
  node.element_id = std::move(id_text);
  node.element_type = std::move(type_text);
  node.uri = std::move(uri);
  node.indent_level = indent_level;
  node.offset = static_cast<std::int32_t>(element.text_range().start);
  node.has_children = has_listed_children(element);
  node.is_expanded = true;
  node.is_marked = true;
  return node;
}

}  // namespace

OutlineTreeNode create_node(const i_tarno_compiler::SyntaxNode& element, std::int32_t indent_level,
                            std::string type_text, std::string id_text) {
  return make_node(element, indent_level, std::move(type_text), std::move(id_text), uri_of(element));
}

std::vector<Row> OutlineModel::children(const i_tarno_compiler::SyntaxNode& parent, std::int32_t indent_level) const {
  std::vector<Row> rows;
  // The children of one element are all in its file: one URL for all of them.
  std::optional<std::string> uri;
  for (const i_tarno_compiler::SyntaxNode& child : parent.children()) {
    std::optional<i_tarno_compiler::SyntaxNode> element = element_of_child(child);
    if (!element || i_tarno_editor_preview::is_element_node_ignored(*element)) continue;
    std::string id_text;
    const i_tarno_compiler::SyntaxNode& sub_element =
        child.kind() == SyntaxKind::SubElement ? child : *element->parent();
    if (auto id = sub_element.child_text(SyntaxKind::Identifier)) id_text = *id;
    if (!uri) uri = uri_of(*element);
    OutlineTreeNode node = make_node(*element, indent_level, written_type_name(*element), std::move(id_text), *uri);
    rows.emplace_back(std::move(*element), std::move(node));
  }
  return rows;
}

std::optional<OutlineTreeNode> TreeAdapterModel::row_data(std::size_t row) const {
  if (row >= rows_.size()) return std::nullopt;
  return rows_[row].second;
}

std::size_t TreeAdapterModel::expand_recursive(std::size_t row) {
  // Depth first with an explicit stack, since the nesting is as deep as the source's.
  // Each stack entry holds one element's children, the next one to emit last.
  std::vector<Row> subtree;
  std::vector<std::vector<Row>> pending;
  auto push_children = [&](const Row& of) {
    std::vector<Row> children = source_->children(of.first, of.second.indent_level + 1);
    std::reverse(children.begin(), children.end());
    pending.push_back(std::move(children));
  };
  push_children(rows_[row]);
  while (!pending.empty()) {
    if (pending.back().empty()) {
      pending.pop_back();
      continue;
    }
    Row next = std::move(pending.back().back());
    pending.back().pop_back();
    subtree.push_back(std::move(next));
    if (subtree.back().second.is_expanded) push_children(subtree.back());
  }
  const std::size_t inserted = subtree.size();
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(row + 1), std::make_move_iterator(subtree.begin()),
               std::make_move_iterator(subtree.end()));
  return inserted;
}

void TreeAdapterModel::set_row_data(std::size_t row, OutlineTreeNode node) {
  if (row >= rows_.size()) return;
  const bool was_expanded = rows_[row].second.is_expanded;
  const bool expanded = node.is_expanded;
  rows_[row].second = std::move(node);
  notify_.row_changed(row);
  if (expanded && !was_expanded) {
    const std::size_t added = expand_recursive(row);
    if (added > 0) notify_.row_added(row + 1, added);
    return;
  }
  if (!expanded && was_expanded) {
    const std::int32_t level = rows_[row].second.indent_level;
    std::size_t end = row + 1;
    while (end < rows_.size() && rows_[end].second.indent_level > level) ++end;
    const std::size_t removed = end - (row + 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row + 1), rows_.begin() + static_cast<std::ptrdiff_t>(end));
    if (removed > 0) notify_.row_removed(row + 1, removed);
  }
}

std::shared_ptr<TreeAdapterModel> build_outline(const i_tarno_compiler::ComponentRc& component) {
  auto source = std::make_unique<OutlineModel>(component);
  std::optional<i_tarno_compiler::SyntaxNode> declaration = component ? component->node : std::nullopt;
  std::optional<i_tarno_compiler::SyntaxNode> root =
      declaration ? declaration->child_node(SyntaxKind::Element) : std::nullopt;
  if (!root) return std::make_shared<TreeAdapterModel>(std::move(source), std::vector<Row>{});
  std::string name;
  if (auto declared = declaration->child_node(SyntaxKind::DeclaredIdentifier))
    if (auto identifier = declared->child_text(SyntaxKind::Identifier)) name = *identifier;
  std::string base = written_type_name(*root);
  std::string text = base.empty() ? name : name + " inherits " + base + " ";
  std::vector<Row> rows;
  OutlineTreeNode node = create_node(*root, 0, std::move(text), {});
  rows.emplace_back(*root, std::move(node));
  auto model = std::make_shared<TreeAdapterModel>(std::move(source), std::move(rows));
  model->expand_recursive(0);
  return model;
}

std::optional<drop_location::DropInformation> drop_information(const DropContext& context,
                                                               const std::string& target_uri,
                                                               std::int32_t target_offset, DropLocation location) {
  if (target_offset < 0) return std::nullopt;
  const auto* document = context.cache.get_document(target_uri);
  if (document == nullptr) return std::nullopt;
  std::optional<i_tarno_editor_preview::ElementRcNode> target = i_tarno_editor_preview::DocumentCache::
      element_at_document_and_offset(document->components, static_cast<std::size_t>(target_offset));
  if (!target) return std::nullopt;
  if (location == DropLocation::onto) {
    auto point = drop_location::insert_position_at_end(*target, context.versions);
    if (!point) return std::nullopt;
    return drop_location::DropInformation{std::move(*point), *target, 0, std::nullopt};
  }
  std::optional<i_tarno_editor_preview::ElementRcNode> parent = target->parent();
  if (!parent) return std::nullopt;
  const std::vector<i_tarno_editor_preview::ElementRcNode> children = parent->children();
  const auto found = std::find(children.begin(), children.end(), *target);
  if (found == children.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - children.begin());
  std::optional<drop_location::InsertionPoint> point;
  std::size_t child_index = index;
  if (location == DropLocation::before) {
    point = drop_location::insert_position_before_child(*parent, index, context.versions);
  } else if (index + 1 == children.size()) {
    // After the last child: at the parent's end, recorded with the child's own index.
    point = drop_location::insert_position_at_end(*parent, context.versions);
  } else {
    child_index = index + 1;
    point = drop_location::insert_position_before_child(*parent, child_index, context.versions);
  }
  if (!point) return std::nullopt;
  return drop_location::DropInformation{std::move(*point), *parent, child_index, std::nullopt};
}

std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, drop_location::DropData>> drop_edit(
    const DropContext& context, const DragItem& item, const std::string& target_uri, std::int32_t target_offset,
    DropLocation location) {
  std::optional<drop_location::DropInformation> info = drop_information(context, target_uri, target_offset, location);
  if (!info) return std::nullopt;
  if (const auto* component = std::get_if<DragItem::Component>(&item.item)) {
    if (component->index >= context.known_components.size()) return std::nullopt;
    const auto entry = context.known_components[component->index];
    return drop_location::create_drop_element_workspace_edit(context.cache, entry, *info);
  }
  const auto& element = std::get<DragItem::Element>(item.item);
  // Moves between documents are not offered.
  if (element.path.as_str() != target_uri || element.offset < 0) return std::nullopt;
  std::optional<i_tarno_editor_preview::ElementRcNode> moved =
      context.cache.element_at_offset(target_uri, static_cast<std::size_t>(element.offset));
  if (!moved || *moved == info->target_element_node) return std::nullopt;
  // Into its own text (a descendant, or its own place beside a sibling) the moved text
  // would be cut around the place it goes to: that mangles the text, or moves nothing.
  const i_tarno_compiler::SyntaxNode moved_text = i_tarno_editor_preview::find_element_with_decoration(moved->node());
  const auto removal = drop_location::pretty_node_removal_range(moved_text);
  const std::uint32_t insertion = info->insert_info.offset;
  if (removal && moved_text.source_file()->path() == info->target_element_node.node().source_file()->path() &&
      removal->start <= insertion && insertion <= removal->end)
    return std::nullopt;
  return drop_location::create_swap_element_workspace_edit(context.cache, *info, *moved, "", context.known_components);
}

bool can_drop(const DropContext& context, const DragItem& item, const std::string& target_uri,
              std::int32_t target_offset, DropLocation location) {
  OutlineDropKey key{item, target_uri, target_offset, location == DropLocation::onto};
  auto& cache = outline_drop_verdict_cache();
  if (const bool* verdict = cache.get(key)) return *verdict;
  bool verdict = false;
  if (auto edit = drop_edit(context, item, target_uri, target_offset, location)) {
    verdict = drop_location::edit_compiles(context.cache, edit->first) == drop_location::EditedTextCompiles::Compiles;
  }
  cache.put(std::move(key), verdict);
  return verdict;
}

namespace {

using tarno_interpreter::Struct;
using tarno_interpreter::Value;

Value to_value(const OutlineTreeNode& node) {
  return Value(Struct{{"element-id", Value::string(node.element_id)},
                      {"element-type", Value::string(node.element_type)},
                      {"uri", Value::string(node.uri)},
                      {"level", Value::number(node.indent_level)},
                      {"offset", Value::number(node.offset)},
                      {"has-children", Value::boolean(node.has_children)},
                      {"is-expanded", Value::boolean(node.is_expanded)},
                      {"flag", Value::boolean(node.is_marked)}});
}

std::optional<OutlineTreeNode> from_value(const Value& value) {
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  OutlineTreeNode node;
  node.element_id = ui::field_or<std::string>(*record, "element-id", "");
  node.element_type = ui::field_or<std::string>(*record, "element-type", "");
  node.uri = ui::field_or<std::string>(*record, "uri", "");
  node.indent_level = ui::field_or<std::int32_t>(*record, "level", 0);
  node.offset = ui::field_or<std::int32_t>(*record, "offset", 0);
  node.has_children = ui::field_or<bool>(*record, "has-children", false);
  node.is_expanded = ui::field_or<bool>(*record, "is-expanded", false);
  node.is_marked = ui::field_or<bool>(*record, "flag", false);
  return node;
}

// The rows as values, one to one: the adapter's notifier serves as this model's too.
class OutlineValues final : public i_tarno_core::model::Model<Value> {
 public:
  explicit OutlineValues(std::shared_ptr<TreeAdapterModel> model) : model_(std::move(model)) {}
  std::size_t row_count() const override { return model_->row_count(); }
  std::optional<Value> row_data(std::size_t row) const override {
    std::optional<OutlineTreeNode> node = model_->row_data(row);
    if (!node) return std::nullopt;
    return to_value(*node);
  }
  void set_row_data(std::size_t row, Value data) override {
    if (std::optional<OutlineTreeNode> node = from_value(data)) model_->set_row_data(row, std::move(*node));
  }
  const i_tarno_core::model::ModelTracker& model_tracker() const override { return model_->model_tracker(); }

 private:
  std::shared_ptr<TreeAdapterModel> model_;
};

// What a drop reads of the preview state, copied under one short borrow.
struct DropState {
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  std::vector<i_tarno_editor_preview::ComponentInformation> known_components;
  std::unordered_map<std::string, std::optional<std::int32_t>> versions;
};

std::optional<DropState> drop_state() {
  auto state = borrow();
  if (!*state->document_cache) return std::nullopt;
  DropState copy{*state->document_cache, state->known_components, {}};
  for (const auto& [url, entry] : state->source_code) copy.versions.emplace(url, entry.version);
  return copy;
}

DropContext context_of(const DropState& state) {
  return DropContext{*state.cache, state.known_components,
                     [&state](const std::string& url) -> std::optional<std::optional<std::int32_t>> {
                       auto found = state.versions.find(url);
                       if (found == state.versions.end()) return std::nullopt;
                       return found->second;
                     }};
}

}  // namespace

ui::Model values_of(std::shared_ptr<TreeAdapterModel> model) {
  return ui::Model(std::make_shared<OutlineValues>(std::move(model)));
}

void show_outline(const ui::Api& api, const i_tarno_compiler::ComponentRc& component) {
  api.set_outline(values_of(build_outline(component)));
}

i_tarno_compiler::ComponentRc previewed_component(const i_tarno_editor_preview::DocumentCache& cache,
                                                  const std::string& url, const std::optional<std::string>& name) {
  const auto* document = cache.get_document(url);
  if (document == nullptr) return nullptr;
  if (name) {
    for (const auto& component : document->components)
      if (component->id == *name) return component;
    return nullptr;
  }
  std::vector<i_tarno_compiler::ComponentRc> exported = document->exported_roots();
  return exported.empty() ? nullptr : exported.back();
}

namespace {

// Where the element of a row stands in the text the editor has now: the rows were made
// from the text of the last build, and an edit since (one committed as the row was
// chosen, among them) moves it or removes it; none when the edit removed it.
std::optional<std::uint32_t> row_offset_now(const std::string& uri, std::int32_t offset) {
  if (offset < 0) return std::nullopt;
  auto state = borrow();
  auto current = state->source_code.find(uri);
  if (current == state->source_code.end() || state->outline_text.empty() || current->second.code == state->outline_text)
    return static_cast<std::uint32_t>(offset);
  return offset_after_change(state->outline_text, current->second.code, static_cast<std::uint32_t>(offset));
}

}  // namespace

void on_outline_select_element(std::string uri, std::int32_t offset, bool notify_now) {
  // The texts come from the rows, which hold URLs the outline made.
  std::optional<i_tarno_compiler::SourcePath> path = i_tarno_editor_preview::source_path_of_url(uri);
  if (!path) i_tarno_common::internal_error("outline: a row's URL does not parse: " + uri);
  // While an edit is on its way the rows are those of the text before it, whose offsets
  // address other places of the text to come: the release that ends a drop on a row
  // would put the selection of the dropped element on one of them.
  if (borrow()->workspace_edit_in_flight) return;
  // The outline takes no keyboard: a field left for the row commits to the element it
  // was typed for, and the editing UI's body takes the keyboard, where Ctrl+Z is heard.
  std::shared_ptr<ui::Api> current = editing_ui();
  // A row takes the selection already while the pointer is pressed on it; with a field
  // being typed in, the click alone chooses: leaving the field in the middle of a press
  // loses the click.
  if (!notify_now && current && property_field_has_focus(*current)) return;
  const bool left = current && leave_property_field(*current);
  std::optional<std::uint32_t> at = row_offset_now(uri, offset);
  if (!at) return;
  element_selection::select_element_at_source_code_position(
      *path, *at, std::nullopt,
      notify_now ? SelectionNotification::Now : SelectionNotification::Never);
  if (left) current->set_focus_body(true);
}

bool on_outline_can_drop(ui::DataTransfer data, std::string uri, std::int32_t offset, DropLocation location) {
  std::optional<DragItem> item = DragItem::try_from(data);
  if (!item) return false;
  std::optional<DropState> state = drop_state();
  if (!state) return false;
  return can_drop(context_of(*state), *item, uri, offset, location);
}

void on_outline_drop(ui::DataTransfer data, std::string uri, std::int32_t offset, DropLocation location) {
  std::optional<DragItem> item = DragItem::try_from(data);
  if (!item) return;
  std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, drop_location::DropData>> edit;
  {
    std::optional<DropState> state = drop_state();
    if (!state) return;
    edit = drop_edit(context_of(*state), *item, uri, offset, location);
  }
  if (!edit) return;
  const bool was_in_flight = borrow()->workspace_edit_in_flight;
  send_workspace_edit("Drop element", std::move(edit->first), true);
  // The element dropped or moved is selected where the edit puts it once its text is
  // back, as after a drop on the canvas, rather than the row the drag passed last; only
  // when the edit went out. Selected at once, its offset in the text to come would name
  // other text of the one shown until then.
  if (was_in_flight) return;
  element_selection::select_after_edit(
      ElementSelection{edit->second.path, 0, edit->second.selection_offset},
      SelectionNotification::Never);
}

}  // namespace tarno_lsp::preview::outline
