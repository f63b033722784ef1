// Instance: one live item tree of an interpreted document (the root of a public component,
// and later its popups and repeated rows), the payload of an item-tree handle whose table
// makes it look to the run-time library exactly like a compiled component.
//
// The tree is flattened once at creation from the lowered item tree: every node has its
// entry in the node array and in the per-node tables, so each table operation is an index
// lookup. Links up (parent, self, embedding) are weak; the handle's owner keeps the whole
// tree of sub-component instances alive. Bringing an instance to life runs once, in this
// order: items initialised and registered with the window, globals initialised (roots),
// bindings installed, attachment to the window (roots), init code. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <tl/expected.hpp>

#include "compiler/llr/item_tree.h"
#include "compiler/object_tree/forward.h"
#include "core/context/platform.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_tree.h"
#include "core/layout/layout_info.h"
#include "core/properties/property_tracker.h"
#include "core/window/window_adapter.h"
#include "interpreter/instance.h"

namespace i_tarno_compiler {
class TypeLoader;
}  // namespace i_tarno_compiler

namespace tarno_interpreter {

class SourceOccurrences;

// What a definition keeps of its compilation for queries on its instances; empty for
// every instance but a root.
struct DebugInformation {
  std::shared_ptr<const std::vector<i_tarno_compiler::ComponentRc>> source_components;
  std::shared_ptr<i_tarno_compiler::TypeLoader> type_loader;
  std::shared_ptr<i_tarno_compiler::TypeLoader> raw_type_loader;
};

// What every instance of one lowered item tree has in common: the flattened node array,
// where each node lives and the z expressions of the nodes drawn by z. Made once per
// lowered tree and document (kept in the globals) and shared by all its instances, so
// that a row of a repeater walks no lowered tree and copies no expression. The
// expressions stay in the unit, which every instance holding the shape keeps alive.
struct TreeShape {
  struct Node {
    // Into `owner_paths`: the sub-component instance holding the item or repeated element.
    std::uint32_t owner = 0;
    std::uint32_t index = 0;
    // The geometry: the expression at `geometry_index` of the instance `geometry_owner`.
    std::uint32_t geometry_owner = 0;
    std::uint32_t geometry_index = 0;
    bool dynamic = false;
  };
  // The shape of `tree` of `unit`; a tree that breaks the lowering's guarantees is an
  // internal error.
  static std::shared_ptr<const TreeShape> of(const CompilationUnit& unit, const i_tarno_compiler::llr::ItemTree& tree);

  std::vector<i_tarno_core::item_tree::ItemTreeNode> tree;
  std::vector<Node> nodes;
  // The paths from the root sub-component of every sub-component instance a node lives
  // in, each once, the root's (empty) first.
  std::vector<std::vector<i_tarno_compiler::llr::SubComponentInstanceIdx>> owner_paths;
  // By node: for a node whose children are drawn by z, per child its z expression (null
  // for a dynamic child).
  std::vector<std::optional<std::vector<const i_tarno_compiler::llr::Expression*>>> child_z_orders;
  // The most bytes the bindings of one instance took in its binding arena so far: what the
  // next instance's arena starts with (UI thread only).
  mutable std::size_t binding_bytes = 0;
};

class Instance final : public i_tarno_core::model::RepeatedItemTree<Value> {
 public:
  // Where a node's item or repeated element lives: the sub-component instance and the
  // index of the item or repeated element within it.
  struct NodeEntry {
    std::shared_ptr<SubComponentInstance> owner;
    std::uint32_t index = 0;
    // The geometry of the node: the expression of `geometry_owner` at `geometry_index`.
    // The root item of a nested sub-component takes the geometry its parent gives it.
    std::shared_ptr<SubComponentInstance> geometry_owner;
    std::uint32_t geometry_index = 0;
    bool dynamic = false;
  };

  static const i_tarno_core::item_tree::ItemTreeVTable& static_vtable();
  // The instance inside a handle of this table; null for a tree of any other kind.
  static Instance* downcast(const i_tarno_core::item_tree::ItemTreeRc& tree);

  std::optional<std::size_t> public_component;
  std::shared_ptr<const CompilationUnit> unit;
  std::shared_ptr<SubComponentInstance> root_sub_component;
  std::shared_ptr<const TreeShape> shape;
  std::vector<NodeEntry> nodes;
  // By node: the item, for the item nodes.
  std::vector<i_tarno_core::item_tree::ItemRef> item_refs;
  std::shared_ptr<GlobalStorage> globals;
  std::weak_ptr<SubComponentInstance> parent;
  DebugInformation debug_information;
  i_tarno_core::item_tree::ItemTreeWeak self_weak;
  i_tarno_core::window::WindowAdapterRc window_adapter;
  // The window the items were registered with: a row outlives the instance it hangs in
  // when both go at once, and must still leave that window's renderer caches.
  i_tarno_core::window::WindowAdapterWeak registered_adapter;
  std::optional<std::string> window_adapter_error;
  std::optional<std::pair<i_tarno_core::item_tree::ItemTreeWeak, std::uint32_t>> embedding;
  bool attached = false;
  bool items_initialized = false;
  bool init_done = false;
  // For a repeated or conditional instance: the element of the parent it was made for.
  std::optional<std::uint32_t> repeated_element;
  // Where that element's node was last found among the parent tree's nodes: each text
  // asks for its window through every tree above it, and a search of a large tree's
  // nodes per step made that cost a few thousand steps per text. Checked before use.
  std::optional<std::uint32_t> parent_node_position;
  // Its items' places in the document's budget of items.
  InstanceBudget::Seat budget_seat;
  // For a root: the index of where its source elements show, kept between queries.
  std::shared_ptr<SourceOccurrences> source_occurrences;
  // For a root: its public properties by normalised name, made on the first access by
  // name, so that an access is one hash lookup.
  using PublicPropertyIndex = boost::unordered_flat_map<std::string_view, const i_tarno_compiler::llr::PublicProperty*>;
  mutable std::shared_ptr<const PublicPropertyIndex> public_properties;
  // By node, made on the first geometry asked of the instance: the last geometry computed
  // and what it read, so that a walk over an unchanged tree evaluates nothing again.
  // Declared last: the trackers leave the properties they watch before those go.
  struct CachedGeometry {
    i_tarno_core::properties::PropertyTracker<> tracker;
    i_tarno_core::LogicalRect rect;
  };
  std::unique_ptr<CachedGeometry[]> geometries;

  // As a repeated row: the row number and data go into the root's index and data
  // properties, when it declares them.
  void update(std::size_t row, const Value& data) override;
  void init() override;
  // As a row of a list view: placed at `y`, which advances by the row's height; answers
  // the row's minimum width.
  float listview_layout(float& y) override;
  // As a row of a repeated element with a `z`: that value (0 when it is no number); none
  // for any other instance.
  std::optional<float> z_order() const;

  // The window adapter: its own, the host's when embedded, the one of the instance it
  // hangs in, else a new one from the platform. A failure is remembered and answered again
  // without asking the platform, except when no platform was installed yet: a later call
  // after one is installed tries again.
  tl::expected<i_tarno_core::window::WindowAdapterRc, i_tarno_core::context::PlatformError> try_window_adapter();
  // The adapter found without creating one; null when there is none.
  i_tarno_core::window::WindowAdapterRc existing_window_adapter() const;
  // Makes this instance its window's component, once; nothing without an adapter.
  void attach_to_window();
  // The context its globals were made in, else the thread's.
  const i_tarno_core::context::TarnoContext* context() const;
};

// The layout information a lowered layout expression gave, each field missing or of
// another kind than a number at its default; all defaults for a value that is no structure.
i_tarno_core::layout::LayoutInfo layout_info_or_defaults(const Value& value);

// Builds an item tree of `unit` rooted at `tree` over `globals`, not yet initialised.
// Lowered items whose class the registry lacks stand as empty items (logged).
i_tarno_core::item_tree::ItemTreeRc build_instance(std::shared_ptr<const CompilationUnit> unit,
                                                   const i_tarno_compiler::llr::ItemTree& tree,
                                                   std::weak_ptr<SubComponentInstance> parent,
                                                   std::shared_ptr<GlobalStorage> globals,
                                                   std::optional<std::size_t> public_component,
                                                   DebugInformation debug_information);

// The seats in the document's budget of an instance of `tree` that `globals` would hold,
// or none when its items would pass the budget (told once per document).
std::optional<InstanceBudget::Seat> seat_in_budget(GlobalStorage& globals, const CompilationUnit& unit,
                                                   const i_tarno_compiler::llr::ItemTree& tree);

// The sub-component `index` of the unit with all its nested instances: properties at
// their types' defaults, callbacks without handlers, one native item per lowered item.
// With `shared`, the property defaults are taken from (and kept in) the document's globals.
std::shared_ptr<SubComponentInstance> build_sub_component_instance(std::shared_ptr<const CompilationUnit> unit,
                                                                   std::size_t index,
                                                                   std::weak_ptr<SubComponentInstance> parent,
                                                                   GlobalStorage* shared = nullptr);

// Items registered with the window, globals initialised for a root, bindings installed.
// Once per instance; a second or re-entrant call does nothing.
void init_items_and_bindings(const i_tarno_core::item_tree::ItemTreeRc& instance);
// init_items_and_bindings, then once: attachment to the window (a root of a public
// component that is not embedded) and the init code, nested sub-components first.
void finalize_instance(const i_tarno_core::item_tree::ItemTreeRc& instance);
void run_init_code(const std::shared_ptr<SubComponentInstance>& sub_component);

struct InstanceOptions {
  i_tarno_core::window::WindowAdapterRc window_adapter;
  DebugInformation debug_information;
  std::shared_ptr<const Resources> resources;
  std::optional<std::pair<i_tarno_core::item_tree::ItemTreeWeak, std::uint32_t>> embedding;
  // The context of the new globals; the thread's when none.
  std::optional<i_tarno_core::context::TarnoContext> context;
};

// A fully initialised root instance of the unit's public component `public_component`
// over new globals.
i_tarno_core::item_tree::ItemTreeRc new_instance_with_options(std::shared_ptr<const CompilationUnit> unit,
                                                              std::size_t public_component, InstanceOptions options);

// The item `item` of `sub_component` as the run-time library addresses it; none when the
// sub-component is not part of a live tree.
std::optional<i_tarno_core::item_tree::ItemRc> item_rc_of(const SubComponentInstance& sub_component,
                                                          std::size_t item);
// Makes the live instances answer the evaluator's questions about rows, windows and
// items; once per process, by the first instance built.
void install_instance_services();

// The answers of node `index` to the accessibility bridge and the element tools, from the
// lowered tables of the sub-components on the way to its item, outermost first: role 0,
// false or nothing for a node without item or without an entry.
i_tarno_core::items::AccessibleRole accessible_role_of(const Instance& instance, std::uint32_t index);
bool accessible_text_of(const Instance& instance, std::uint32_t index,
                        i_tarno_core::items::AccessibleTextProperty property, i_tarno_core::string::SharedString& result);
void run_accessibility_action(const Instance& instance, std::uint32_t index,
                              const i_tarno_core::item_tree::AccessibilityAction& action);
i_tarno_core::item_tree::SupportedAccessibilityActions supported_accessibility_actions_of(const Instance& instance,
                                                                                          std::uint32_t index);
// These three answer false without debug information in the unit, true otherwise (the
// text is left as it was when no level has one); a property value also false for a name
// that is not valid UTF-8 or not listed, or a value of another kind than its type.
bool element_infos_of(const Instance& instance, std::uint32_t index, i_tarno_core::string::SharedString& result);
bool testable_properties_of(const Instance& instance, std::uint32_t index, i_tarno_core::string::SharedString& result);
bool testable_property_value_of(const Instance& instance, std::uint32_t index, std::string_view name,
                                i_tarno_core::string::SharedString& result);

// The window adapter of the tree the sub-component lives in, created on first need; null
// when there is none.
i_tarno_core::window::WindowAdapterRc window_adapter_of(const SubComponentInstance& sub_component);

}  // namespace tarno_interpreter
