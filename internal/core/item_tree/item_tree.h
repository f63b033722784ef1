// The item tree contract: the function table `ItemTreeVTable` behind which every live
// component instance (compiled into the program or built by the interpreter) presents its
// flattened node array, its native items and the instances of its repeated, conditional
// and embedded sub-trees; and the two child walks that implementations of
// `visit_children_item` delegate to.
//
// A node is an item or a dynamic node; a dynamic node's content is its instances, each an
// item tree of its own. Walks never create instances: `ensure_instantiated` does, and the
// window runs it before drawing and before input. Trees belong to the UI thread; only the
// counts of their `VRc` blocks are atomic. Knows nothing of windows beyond the adapter
// handle it passes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/internal_error.h"
#include "core/item_tree/handles.h"
#include "core/items/enums.h"
#include "core/layout/layout_info.h"
#include "core/logical_geometry.h"
#include "core/string/shared_string.h"
#include "helpers/vtable/vrc.h"

namespace i_tarno_core::items {
struct ItemVTable;
}
namespace i_tarno_core::window {
class WindowAdapter;
using WindowAdapterRc = std::shared_ptr<WindowAdapter>;
}  // namespace i_tarno_core::window
namespace i_tarno_core::context {
class TarnoContext;
}

namespace i_tarno_core::item_tree {

class ItemRc;
class ItemWeak;

// A native item: its type's table and its address inside its tree.
using ItemRef = tarno_vtable::VRef<items::ItemVTable>;

enum class ItemTreeNodeKind : std::uint8_t { item = 0, dynamic_tree = 1 };

// One entry of a tree's node array. Node 0 is the root; the children of a node are
// consecutive; every `parent` names an Item node; a dynamic node has no children in the
// array. The fields of the other kind are 0.
struct ItemTreeNode {
  ItemTreeNodeKind kind = ItemTreeNodeKind::item;
  bool accessible = false;
  std::uint32_t child_count = 0;
  std::uint32_t children_index = 0;
  std::uint32_t parent = 0;
  std::uint32_t item_array_slot = 0;
  // The number of the repeater, conditional or container within its tree.
  std::uint32_t dyn_index = 0;

  static constexpr ItemTreeNode item(bool accessible, std::uint32_t child_count, std::uint32_t children_index,
                                     std::uint32_t parent, std::uint32_t item_array_slot) {
    return {ItemTreeNodeKind::item, accessible, child_count, children_index, parent, item_array_slot, 0};
  }
  static constexpr ItemTreeNode dynamic_tree(std::uint32_t dyn_index, std::uint32_t parent) {
    return {ItemTreeNodeKind::dynamic_tree, false, 0, 0, parent, 0, dyn_index};
  }
  bool is_item() const { return kind == ItemTreeNodeKind::item; }
  bool is_dynamic() const { return kind == ItemTreeNodeKind::dynamic_tree; }
  friend bool operator==(const ItemTreeNode&, const ItemTreeNode&) = default;
};

// The 64-bit result of a visit: all bits set means continue; otherwise the low half is the
// node (of the tree whose children were visited) at which the visit stopped, and the high
// half the instance inside that node when it is dynamic.
class VisitResult {
 public:
  static constexpr VisitResult continue_visit() { return VisitResult(std::numeric_limits<std::uint64_t>::max()); }
  static constexpr VisitResult abort(std::uint32_t index, std::uint32_t instance) {
    return VisitResult(static_cast<std::uint64_t>(instance) << 32 | index);
  }
  static constexpr VisitResult from_raw(std::uint64_t raw) { return VisitResult(raw); }

  constexpr bool has_aborted() const { return raw_ != std::numeric_limits<std::uint64_t>::max(); }
  constexpr std::uint32_t aborted_index() const { return static_cast<std::uint32_t>(raw_); }
  constexpr std::uint32_t aborted_instance() const { return static_cast<std::uint32_t>(raw_ >> 32); }
  constexpr std::uint64_t raw() const { return raw_; }
  friend constexpr bool operator==(VisitResult, VisitResult) = default;

 private:
  constexpr explicit VisitResult(std::uint64_t raw) : raw_(raw) {}
  std::uint64_t raw_;
};

// FirstToLast is drawing order (back to front); LastToFirst is hit-testing order.
enum class TraversalOrder : std::uint8_t { first_to_last = 0, last_to_first = 1 };

struct ItemVisitorVTable;
using ItemVisitorRefMut = tarno_vtable::VRefMut<ItemVisitorVTable>;

struct ItemVisitorVTable {
  VisitResult (*visit_item)(ItemVisitorRefMut visitor, const ItemTreeRc& tree, std::uint32_t index, ItemRef item);
  // Frees a visitor that was allocated on the heap; visitors on the stack do nothing.
  void (*drop)(ItemVisitorRefMut visitor);
};

// A visitor over a callable `F(const ItemTreeRc&, std::uint32_t index, ItemRef) -> VisitResult`
// that lives on the caller's stack.
template <class F>
struct StackVisitor {
  static constexpr ItemVisitorVTable table{
      [](ItemVisitorRefMut self, const ItemTreeRc& tree, std::uint32_t index, ItemRef item) {
        return self.as<F>()(tree, index, item);
      },
      [](ItemVisitorRefMut) {}};
};
template <class F>
ItemVisitorRefMut stack_visitor(F& function) {
  return {&StackVisitor<F>::table, &function};
}

// The instance numbers that exist below a dynamic node: start .. end.
struct SubtreeRange {
  std::size_t start = 0, end = 0;
  bool empty() const { return start >= end; }
  friend bool operator==(const SubtreeRange&, const SubtreeRange&) = default;
};

// One child of a z-sorted node: the instance number for a dynamic child (none for an item).
struct ZSortedChild {
  std::optional<std::uint32_t> instance;
  float z = 0;
  std::uint32_t child = 0;
};

// A tagged accessibility action; the text and offsets are read for the kinds that carry them.
enum class AccessibilityActionKind : std::uint8_t {
  default_action,
  decrement,
  increment,
  expand,
  replace_selected_text,
  set_value,
  set_selection_offsets,
};
struct AccessibilityAction {
  AccessibilityActionKind kind = AccessibilityActionKind::default_action;
  string::SharedString text;
  std::int32_t start = 0, end = 0;
};
// Bit set of actions whose callbacks an item has, bit i for action kind i.
using SupportedAccessibilityActions = std::uint32_t;

// Slot order fixed: compiled components, the interpreter and the test trees fill it alike.
// Every entry takes the tree first; "index" is a node index, "dynamic index" the
// `dyn_index` of a dynamic node. Out-parameters are replaced by the callee when it has an
// answer and left untouched otherwise.
struct ItemTreeVTable {
  // The children of node `index` (only node 0 for -1), without descending.
  VisitResult (*visit_children_item)(ItemTreeRef tree, std::intptr_t index, TraversalOrder order,
                                     ItemVisitorRefMut visitor);
  ItemRef (*get_item_ref)(ItemTreeRef tree, std::uint32_t index);
  // Reading it makes the running binding depend on the instance list.
  SubtreeRange (*get_subtree_range)(ItemTreeRef tree, std::uint32_t dyn_index);
  void (*get_subtree)(ItemTreeRef tree, std::uint32_t dyn_index, std::size_t instance, ItemTreeWeak& result);
  std::span<const ItemTreeNode> (*get_item_tree)(ItemTreeRef tree);
  // The node of the parent tree this tree hangs from: its dynamic node, or for a popup an
  // item node of the declaring tree.
  void (*parent_node)(ItemTreeRef tree, ItemWeak& result);
  bool (*embed_component)(ItemTreeRef tree, const ItemTreeWeak& parent, std::uint32_t parent_index);
  // The model row of a repeater instance; for every other tree a value whose neighbours
  // name no instance.
  std::size_t (*subtree_index)(ItemTreeRef tree);
  layout::LayoutInfo (*layout_info)(ItemTreeRef tree, items::Orientation orientation);
  // True when any instance was created, removed or updated.
  bool (*ensure_instantiated)(ItemTreeRef tree);
  // Relative to the parent item, tracked.
  LogicalRect (*item_geometry)(ItemTreeRef tree, std::uint32_t index);
  items::AccessibleRole (*accessible_role)(ItemTreeRef tree, std::uint32_t index);
  bool (*accessible_string_property)(ItemTreeRef tree, std::uint32_t index, items::AccessibleTextProperty property,
                                     string::SharedString& result);
  void (*accessibility_action)(ItemTreeRef tree, std::uint32_t index, const AccessibilityAction& action);
  SupportedAccessibilityActions (*supported_accessibility_actions)(ItemTreeRef tree, std::uint32_t index);
  bool (*item_element_infos)(ItemTreeRef tree, std::uint32_t index, string::SharedString& result);
  bool (*element_testable_properties)(ItemTreeRef tree, std::uint32_t index, string::SharedString& result);
  bool (*element_testable_property_value)(ItemTreeRef tree, std::uint32_t index, std::string_view name,
                                          string::SharedString& result);
  // With `create` false the result may stay empty.
  void (*window_adapter)(ItemTreeRef tree, bool create, window::WindowAdapterRc& result);
  void (*tarno_context)(ItemTreeRef tree, std::optional<context::TarnoContext>& result);
  tarno_vtable::Layout (*drop_in_place)(ItemTreeRefMut tree);
  void (*dealloc)(const ItemTreeVTable* table, std::byte* block, tarno_vtable::Layout layout);
};

// The node array of a tree.
inline std::span<const ItemTreeNode> item_tree_nodes(const ItemTreeRc& tree) {
  return tree.vtable()->get_item_tree(tree.borrow());
}

[[noreturn]] void fail_aborted_instance_too_large();

// Moves the position an aborted visit reported into the high half, with `index` below.
inline VisitResult abort_in_instance(VisitResult inner, std::uint32_t index) {
  const std::uint32_t position = static_cast<std::uint32_t>(inner.raw());
  if (position == std::numeric_limits<std::uint32_t>::max()) fail_aborted_instance_too_large();
  return VisitResult::abort(index, position);
}

namespace detail {

inline const ItemTreeNode& visited_node(std::span<const ItemTreeNode> nodes, std::intptr_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= nodes.size())
    i_tarno_common::internal_error("index out of bounds in an item tree visit");
  const ItemTreeNode& node = nodes[static_cast<std::size_t>(index)];
  if (!node.is_item()) i_tarno_common::internal_error("should not be called with dynamic items");
  return node;
}

inline const ItemTreeNode& child_node(std::span<const ItemTreeNode> nodes, std::uint32_t index) {
  if (index >= nodes.size()) i_tarno_common::internal_error("index out of bounds in an item tree visit");
  return nodes[index];
}

inline VisitResult visit_item_child(const ItemTreeRc& tree, ItemVisitorRefMut visitor, std::uint32_t index) {
  return visitor.vtable->visit_item(visitor, tree, index, tree.vtable()->get_item_ref(tree.borrow(), index));
}

}  // namespace detail

// The plain walk: the children of `index` (node 0 alone for -1) in `order`, dynamic children
// through `visit_dynamic(order, visitor, dyn_index) -> VisitResult`. Allocates nothing.
template <class DynamicVisit>
VisitResult visit_item_tree(const ItemTreeRc& tree, std::span<const ItemTreeNode> nodes, std::intptr_t index,
                            TraversalOrder order, ItemVisitorRefMut visitor, DynamicVisit&& visit_dynamic) {
  if (index == -1) {
    if (nodes.empty()) i_tarno_common::internal_error("visit of an item tree without nodes");
    if (nodes[0].is_item()) {
      // The visitor may drop the caller's reference; this one keeps the tree meanwhile.
      const ItemTreeRc hold = tree;
      return detail::visit_item_child(hold, visitor, 0);
    }
    const VisitResult result = visit_dynamic(order, visitor, nodes[0].dyn_index);
    if (!result.has_aborted()) return result;
    return abort_in_instance(result, 0);
  }
  const ItemTreeNode& node = detail::visited_node(nodes, index);
  for (std::uint32_t step = 0; step < node.child_count; ++step) {
    const std::uint32_t position = order == TraversalOrder::first_to_last ? step : node.child_count - 1 - step;
    const std::uint32_t child_index = node.children_index + position;
    const ItemTreeNode& child = detail::child_node(nodes, child_index);
    if (child.is_item()) {
      const VisitResult result = detail::visit_item_child(tree, visitor, child_index);
      if (result.has_aborted()) return result;
      continue;
    }
    const VisitResult result = visit_dynamic(order, visitor, child.dyn_index);
    if (result.has_aborted()) return abort_in_instance(result, child_index);
  }
  return VisitResult::continue_visit();
}

// Sorts z-ordered children: z by the total order of floats, then child position, then
// instance (none first). The keys are unique, so the order is fully determined.
void sort_z_children(std::vector<ZSortedChild>& children);

// The z-sorted walk of the children of an item node. `add_z_children(index, children)`
// appends one entry per item child and per existing instance of a dynamic child. Index -1
// takes the plain walk. Allocates the one list of entries.
template <class DynamicVisit, class AddZChildren>
VisitResult visit_item_tree_z_sorted(const ItemTreeRc& tree, std::span<const ItemTreeNode> nodes,
                                     std::intptr_t index, TraversalOrder order, ItemVisitorRefMut visitor,
                                     DynamicVisit&& visit_dynamic, AddZChildren&& add_z_children) {
  if (index == -1) return visit_item_tree(tree, nodes, index, order, visitor, visit_dynamic);
  const ItemTreeNode& node = detail::visited_node(nodes, index);
  std::vector<ZSortedChild> children;
  children.reserve(node.child_count);
  add_z_children(static_cast<std::uint32_t>(index), children);
  sort_z_children(children);
  for (std::size_t step = 0; step < children.size(); ++step) {
    const ZSortedChild& entry =
        order == TraversalOrder::first_to_last ? children[step] : children[children.size() - 1 - step];
    const std::uint32_t child_index = node.children_index + entry.child;
    const ItemTreeNode& child = detail::child_node(nodes, child_index);
    if (child.is_item()) {
      const VisitResult result = detail::visit_item_child(tree, visitor, child_index);
      if (result.has_aborted()) return result;
      continue;
    }
    if (!entry.instance) {
      const VisitResult result = visit_dynamic(order, visitor, child.dyn_index);
      if (result.has_aborted()) return abort_in_instance(result, child_index);
      continue;
    }
    ItemTreeWeak instance;
    tree.vtable()->get_subtree(tree.borrow(), child.dyn_index, *entry.instance, instance);
    ItemTreeRc alive = instance.upgrade();
    if (!alive) continue;
    const VisitResult result = alive.vtable()->visit_children_item(alive.borrow(), -1, order, visitor);
    if (result.has_aborted()) {
      if (*entry.instance == std::numeric_limits<std::uint32_t>::max()) fail_aborted_instance_too_large();
      return VisitResult::abort(child_index, *entry.instance);
    }
  }
  return VisitResult::continue_visit();
}

}  // namespace i_tarno_core::item_tree
