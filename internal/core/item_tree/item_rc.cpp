#include "core/item_tree/item_rc.h"

#include <cmath>
#include <limits>
#include <span>

#include "common/internal_error.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::item_tree {

namespace {

constexpr std::size_t kNoInstance = std::numeric_limits<std::size_t>::max();

const ItemTreeNode& node_at(std::span<const ItemTreeNode> nodes, std::uint32_t index) {
  if (index >= nodes.size()) i_tarno_common::internal_error("Invalid index passed to item tree");
  return nodes[index];
}

// The item node that is the parent of `index` in the same tree.
const ItemTreeNode& parent_of(std::span<const ItemTreeNode> nodes, std::uint32_t index) {
  const std::uint32_t parent = nodes[index].parent;
  if (parent >= nodes.size()) i_tarno_common::internal_error("index out of bounds: parent of an item tree node");
  const ItemTreeNode& node = nodes[parent];
  if (!node.is_item())
    i_tarno_common::internal_error("entered unreachable code: Parent in same item tree is a repeater.");
  return node;
}

bool is_last_child(std::span<const ItemTreeNode> nodes, std::uint32_t index) {
  const ItemTreeNode& parent = parent_of(nodes, index);
  return index + 1 >= parent.children_index + parent.child_count;
}

enum class End { first, last };

std::optional<ItemTreeRc> instance_tree(const ItemTreeRc& tree, std::uint32_t dyn_index, std::size_t instance) {
  ItemTreeWeak result;
  tree.vtable()->get_subtree(tree.borrow(), dyn_index, instance, result);
  ItemTreeRc alive = result.upgrade();
  if (!alive) return std::nullopt;
  return alive;
}

// The instance (first or last; an empty range wraps around and asks for an instance that
// does not exist) of a dynamic node.
std::optional<ItemTreeRc> end_instance_tree(const ItemTreeRc& tree, std::uint32_t dyn_index, End end) {
  const SubtreeRange range = tree.vtable()->get_subtree_range(tree.borrow(), dyn_index);
  return instance_tree(tree, dyn_index, end == End::first ? range.start : range.end - 1);
}

// The root item of an instance. An instance whose own node 0 is a dynamic node stands for
// that node's instances in turn: walks never answer a dynamic node. One level per turn.
std::optional<ItemRc> root_item(std::optional<ItemTreeRc> tree, End end) {
  while (tree) {
    std::span<const ItemTreeNode> nodes = item_tree_nodes(*tree);
    if (nodes.empty()) return std::nullopt;
    if (nodes[0].is_item()) return ItemRc(std::move(*tree), 0);
    tree = end_instance_tree(*tree, nodes[0].dyn_index, end);
  }
  return std::nullopt;
}

std::optional<ItemRc> instance_root(const ItemTreeRc& tree, std::uint32_t dyn_index, std::size_t instance,
                                    End end) {
  return root_item(instance_tree(tree, dyn_index, instance), end);
}

std::optional<ItemRc> first_instance_root(const ItemTreeRc& tree, std::uint32_t dyn_index) {
  return root_item(end_instance_tree(tree, dyn_index, End::first), End::first);
}

std::optional<ItemRc> last_instance_root(const ItemTreeRc& tree, std::uint32_t dyn_index) {
  return root_item(end_instance_tree(tree, dyn_index, End::last), End::last);
}

// The node the tree hangs from, if its tree still lives.
std::optional<ItemRc> parent_node_of(const ItemTreeRc& tree) {
  ItemWeak result;
  tree.vtable()->parent_node(tree.borrow(), result);
  return result.upgrade();
}

bool is_dynamic_node(const ItemRc& item) {
  std::span<const ItemTreeNode> nodes = item_tree_nodes(item.item_tree());
  return item.index() < nodes.size() && nodes[item.index()].is_dynamic();
}

std::size_t subtree_index_of(const ItemTreeRc& tree) { return tree.vtable()->subtree_index(tree.borrow()); }

// Going up from `index` within the tree: the node after the first ancestor-or-self that is
// not the last child of its parent; none once node 0 is reached.
std::optional<std::uint32_t> next_in_tree_upward(std::span<const ItemTreeNode> nodes, std::uint32_t index) {
  while (index != 0) {
    if (index >= nodes.size()) i_tarno_common::internal_error("index out of bounds in the focus chain");
    if (!is_last_child(nodes, index)) return index + 1;
    index = nodes[index].parent;
  }
  return std::nullopt;
}

// The previous sibling of (tree, index) across trees, entering dynamic siblings from their
// last instance.
std::optional<ItemRc> previous_sibling(ItemTreeRc tree, std::uint32_t index) {
  for (;;) {
    std::span<const ItemTreeNode> nodes = item_tree_nodes(tree);
    if (index != 0 && index < nodes.size()) {
      const std::uint32_t first = parent_of(nodes, index).children_index;
      while (index > first) {
        --index;
        const ItemTreeNode& node = node_at(nodes, index);
        if (node.is_item()) return ItemRc(tree, index);
        if (std::optional<ItemRc> root = last_instance_root(tree, node.dyn_index)) return root;
      }
      return std::nullopt;
    }
    std::optional<ItemRc> parent = parent_node_of(tree);
    if (!parent || !is_dynamic_node(*parent)) return std::nullopt;
    const std::uint32_t dyn_index = item_tree_nodes(parent->item_tree())[parent->index()].dyn_index;
    // Wraps: for row 0 and for the all-ones value of a tree that is no row, no instance.
    if (std::optional<ItemRc> root =
            instance_root(parent->item_tree(), dyn_index, subtree_index_of(tree) - 1, End::last))
      return root;
    // A dynamic node at index 0 has no siblings: the walk goes outward instead.
    if (parent->index() == 0) return std::nullopt;
    tree = parent->item_tree();
    index = parent->index();
  }
}

// The last item of the sub-tree of `item` in pre-order.
ItemRc last_descendant(ItemRc item) {
  for (;;) {
    std::span<const ItemTreeNode> nodes = item_tree_nodes(item.item_tree());
    if (item.index() >= nodes.size()) return item;
    const ItemTreeNode& node = nodes[item.index()];
    if (!node.is_item() || node.child_count == 0) return item;
    std::uint32_t child = node.children_index + node.child_count - 1;
    std::optional<ItemRc> next;
    for (;;) {
      const ItemTreeNode& candidate = node_at(nodes, child);
      if (candidate.is_item()) {
        next = ItemRc(item.item_tree(), child);
        break;
      }
      if ((next = last_instance_root(item.item_tree(), candidate.dyn_index))) break;
      if (child == node.children_index) return item;
      --child;
    }
    item = std::move(*next);
  }
}

}  // namespace

std::optional<ItemRc> ItemRc::parent_item(PopupBoundary mode) const {
  std::span<const ItemTreeNode> nodes = item_tree_nodes(tree_);
  if (index_ != 0 && index_ < nodes.size()) {
    parent_of(nodes, index_);
    return ItemRc(tree_, nodes[index_].parent);
  }
  ItemTreeRc tree = tree_;
  for (;;) {
    std::optional<ItemRc> parent = parent_node_of(tree);
    if (!parent) return std::nullopt;
    std::span<const ItemTreeNode> parent_nodes = item_tree_nodes(parent->item_tree());
    if (parent->index() >= parent_nodes.size() || parent_nodes[parent->index()].is_item()) {
      if (mode == PopupBoundary::cross) return parent;
      return std::nullopt;
    }
    // A dynamic node at index 0 is its tree's root: the item above it is further out.
    if (parent->index() != 0) return ItemRc(parent->item_tree(), parent_nodes[parent->index()].parent);
    tree = parent->item_tree();
  }
}

std::optional<ItemRc> ItemRc::first_child() const {
  std::span<const ItemTreeNode> nodes = item_tree_nodes(tree_);
  if (index_ >= nodes.size()) return std::nullopt;
  const ItemTreeNode& node = nodes[index_];
  if (!node.is_item()) return std::nullopt;
  for (std::uint32_t child = node.children_index; child < node.children_index + node.child_count; ++child) {
    const ItemTreeNode& candidate = node_at(nodes, child);
    if (candidate.is_item()) return ItemRc(tree_, child);
    if (std::optional<ItemRc> root = first_instance_root(tree_, candidate.dyn_index)) return root;
  }
  return std::nullopt;
}

std::optional<ItemRc> find_sibling_outside_repeater(const ItemTreeRc& tree, std::uint32_t index) {
  if (index == 0) i_tarno_common::internal_error("assertion failed: index != 0");
  std::span<const ItemTreeNode> nodes = item_tree_nodes(tree);
  for (;;) {
    if (index == 0 || index >= nodes.size()) return std::nullopt;
    if (is_last_child(nodes, index)) return std::nullopt;
    ++index;
    const ItemTreeNode& node = node_at(nodes, index);
    if (node.is_item()) return ItemRc(tree, index);
    if (std::optional<ItemRc> root = first_instance_root(tree, node.dyn_index)) return root;
  }
}

std::optional<ItemRc> ItemRc::next_sibling() const {
  if (index_ != 0) return find_sibling_outside_repeater(tree_, index_);
  std::optional<ItemRc> parent = parent_node_of(tree_);
  if (!parent || !is_dynamic_node(*parent)) return std::nullopt;
  const std::uint32_t dyn_index = item_tree_nodes(parent->item_tree())[parent->index()].dyn_index;
  const std::size_t row = subtree_index_of(tree_);
  const std::size_t next = row == kNoInstance ? kNoInstance : row + 1;
  if (std::optional<ItemRc> root = instance_root(parent->item_tree(), dyn_index, next, End::first)) return root;
  // A dynamic node at index 0 has no siblings: callers go outward instead.
  if (parent->index() == 0) return std::nullopt;
  return find_sibling_outside_repeater(parent->item_tree(), parent->index());
}

ItemRc ItemRc::next_focus_item() const {
  ItemTreeRc tree = tree_;
  std::uint32_t index = index_;
  bool descend = true;
  for (;;) {
    std::span<const ItemTreeNode> nodes = item_tree_nodes(tree);
    std::optional<std::uint32_t> candidate;
    if (descend && index < nodes.size() && nodes[index].is_item() && nodes[index].child_count > 0)
      candidate = nodes[index].children_index;
    else
      candidate = next_in_tree_upward(nodes, index);
    descend = true;
    if (candidate) {
      const ItemTreeNode& node = node_at(nodes, *candidate);
      if (node.is_item()) return ItemRc(tree, *candidate);
      if (std::optional<ItemRc> root = first_instance_root(tree, node.dyn_index)) return *root;
      index = *candidate;
      descend = false;
      continue;
    }
    if (std::optional<ItemRc> sibling = ItemRc(tree, 0).next_sibling()) return *sibling;
    std::optional<ItemRc> parent = parent_node_of(tree);
    // No parent: wrap around in the outermost tree; a popup wraps inside itself.
    if (!parent || !is_dynamic_node(*parent)) return ItemRc(tree, 0);
    tree = parent->item_tree();
    index = parent->index();
    descend = false;
  }
}

ItemRc ItemRc::previous_focus_item() const {
  ItemTreeRc tree = tree_;
  std::uint32_t index = index_;
  for (;;) {
    std::span<const ItemTreeNode> nodes = item_tree_nodes(tree);
    if (index != 0 && index < nodes.size()) {
      const ItemTreeNode& parent = parent_of(nodes, index);
      std::uint32_t candidate = nodes[index].parent;
      if (index > parent.children_index) {
        candidate = index - 1;
        while (candidate < nodes.size() && nodes[candidate].is_item() && nodes[candidate].child_count > 0)
          candidate = nodes[candidate].children_index + nodes[candidate].child_count - 1;
      }
      const ItemTreeNode& node = node_at(nodes, candidate);
      if (node.is_item()) return ItemRc(tree, candidate);
      if (std::optional<ItemRc> root = last_instance_root(tree, node.dyn_index)) return last_descendant(*root);
      index = candidate;
      continue;
    }
    if (std::optional<ItemRc> sibling = previous_sibling(tree, 0)) return last_descendant(*sibling);
    std::optional<ItemRc> parent = parent_node_of(tree);
    if (!parent || !is_dynamic_node(*parent)) return last_descendant(ItemRc(tree, 0));
    if (parent->index() != 0)
      return ItemRc(parent->item_tree(), item_tree_nodes(parent->item_tree())[parent->index()].parent);
    // The dynamic node is the parent tree's root: go on from that root.
    tree = parent->item_tree();
    index = 0;
  }
}

std::optional<ItemTransform> ItemRc::children_transform() const {
  const ItemRef item = borrow();
  if (item.vtable->children_transform == nullptr) return std::nullopt;
  return item.vtable->children_transform(item);
}

}  // namespace i_tarno_core::item_tree
