// The outline panel's model: the element tree of the previewed component as written in
// its source, one row per element, indented by depth, each row with its own expander.
//
// The rows come from the syntax tree, not from the compiled element tree, so elements
// show exactly as written; a new model is built after every compile and starts fully
// expanded. Elements marked "@lsp:ignore-node" are left out with their children.
// Expanding and collapsing are done by the model itself when the editing UI writes a
// row whose `is_expanded` changed. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/object_tree/forward.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "core/model/model.h"
#include "core/model/model_notify.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/design/drag_item.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

// One row of the outline, as the editing UI declares it.
struct OutlineTreeNode {
  std::string element_id;
  // The type as written; the root row holds the component's name instead.
  std::string element_type;
  std::string uri;
  std::int32_t indent_level = 0;
  // Of the start of the element's syntax node in its document.
  std::int32_t offset = 0;
  bool has_children = false;
  bool is_expanded = true;
  // Set on every row made here; only carried otherwise.
  bool is_marked = true;

  bool operator==(const OutlineTreeNode&) const = default;
};

namespace outline {

// An element's `Element` syntax node with its row.
using Row = std::pair<i_tarno_compiler::SyntaxNode, OutlineTreeNode>;

// Where the rows of an element's children come from.
class Tree {
 public:
  virtual ~Tree() = default;
  // The rows of the child elements of `parent` (an `Element` node), in source order, at
  // `indent_level`.
  virtual std::vector<Row> children(const i_tarno_compiler::SyntaxNode& parent, std::int32_t indent_level) const = 0;
};

// The outline's source: the previewed component of a compiled document.
class OutlineModel final : public Tree {
 public:
  explicit OutlineModel(i_tarno_compiler::ComponentRc component) : component_(std::move(component)) {}
  std::vector<Row> children(const i_tarno_compiler::SyntaxNode& parent, std::int32_t indent_level) const override;
  const i_tarno_compiler::ComponentRc& component() const { return component_; }

 private:
  i_tarno_compiler::ComponentRc component_;
};

// The row of `element` (an `Element` node). Its URL must exist (the preview's sources
// all have one); `has_children` tells whether the outline lists children below it.
OutlineTreeNode create_node(const i_tarno_compiler::SyntaxNode& element, std::int32_t indent_level,
                            std::string type_text, std::string id_text);

// A flat list of rows over a `Tree`, each row followed by the rows of its listed
// descendants. Every change is reported after the rows have been changed, so a view may
// read rows while it hears of it.
class TreeAdapterModel final : public i_tarno_core::model::Model<OutlineTreeNode> {
 public:
  TreeAdapterModel(std::unique_ptr<Tree> source, std::vector<Row> rows)
      : source_(std::move(source)), rows_(std::move(rows)) {}

  std::size_t row_count() const override { return rows_.size(); }
  std::optional<OutlineTreeNode> row_data(std::size_t row) const override;
  // Replaces the row and reports it changed; a row that turned expanded gets its whole
  // subtree listed below it, one that turned collapsed loses the rows of its subtree. A
  // row beyond the end is ignored.
  void set_row_data(std::size_t row, OutlineTreeNode node) override;
  const i_tarno_core::model::ModelTracker& model_tracker() const override { return notify_; }

  // Lists the subtree of `row` below it, each child expanded as its row says; gives the
  // number of rows inserted. Reports nothing: `set_row_data` does, and a model being
  // built has no views yet.
  std::size_t expand_recursive(std::size_t row);

  const std::vector<Row>& rows() const { return rows_; }

 private:
  i_tarno_core::model::ModelNotify notify_;
  std::unique_ptr<Tree> source_;
  std::vector<Row> rows_;
};

// The outline of `component`, fully expanded: the root row (the component's name, with
// " inherits " and the base type when its root has one) and every element below it.
// Linear in the size of the component's syntax.
std::shared_ptr<TreeAdapterModel> build_outline(const i_tarno_compiler::ComponentRc& component);

// Where a drop on an outline row puts the dragged item: into the row's element as its
// last child, or before or after it among its parent's children.
using DropLocation = ui::DropLocation;

// What a drop on the outline reads of the preview.
struct DropContext {
  const i_tarno_editor_preview::DocumentCache& cache;
  const std::vector<i_tarno_editor_preview::ComponentInformation>& known_components;
  drop_location::VersionLookup versions;
};

// The drop information of dropping on the row of the element at `target_offset` of
// `target_uri`; none for a row whose element, parent or place is not found.
std::optional<drop_location::DropInformation> drop_information(const DropContext& context,
                                                               const std::string& target_uri,
                                                               std::int32_t target_offset, DropLocation location);

// The edit of dropping `item` there: a new element for a library component, the moved
// text for an element of the same document; with where the element stands in the edited
// text. Dropping an element into itself or beside its own children, or one of another
// document, gives none.
std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, drop_location::DropData>> drop_edit(
    const DropContext& context, const DragItem& item, const std::string& target_uri, std::int32_t target_offset,
    DropLocation location);

// Whether the drop gives an edit whose texts compile; asked on every pointer move over a
// row, so kept per (item, row, onto or beside) in the outline's verdict cache.
bool can_drop(const DropContext& context, const DragItem& item, const std::string& target_uri,
              std::int32_t target_offset, DropLocation location);

// The rows as the editing UI's `OutlineTreeNode` records: a view of `model` whose writes
// go back to it, so expanding a row in the UI expands it in the model.
ui::Model values_of(std::shared_ptr<TreeAdapterModel> model);

// The outline of `component` (none: an empty outline) shown in the editing UI.
void show_outline(const ui::Api& api, const i_tarno_compiler::ComponentRc& component);

// The component of the document at `url` that the preview shows: the one named `name`,
// else the last exported one; none when the cache has no such document or component.
i_tarno_compiler::ComponentRc previewed_component(const i_tarno_editor_preview::DocumentCache& cache,
                                                  const std::string& url, const std::optional<std::string>& name);

// The handlers of the outline's callbacks: selecting a row's element, asking whether a
// drop on a row may happen, and dropping there. They read the preview state and must be
// called without a borrow of it.
void on_outline_select_element(std::string uri, std::int32_t offset, bool notify_now);
bool on_outline_can_drop(ui::DataTransfer data, std::string uri, std::int32_t offset, DropLocation location);
void on_outline_drop(ui::DataTransfer data, std::string uri, std::int32_t offset, DropLocation location);

}  // namespace outline
}  // namespace tarno_lsp::preview
