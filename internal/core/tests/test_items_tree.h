// An item tree for tests of native items: items added by parent, each with a geometry
// property, destroyed with the tree's last strong reference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/item_tree/item_rc.h"
#include "core/properties/property.h"

namespace i_tarno_core::testing {

class ItemsTree {
 public:
  // A new empty tree; the result holds its first strong count. Add the items next, then
  // call init_items().
  static item_tree::ItemTreeRc make() {
    auto* tree = new ItemsTree;
    tree->header_.vtable = &vtable;
    return item_tree::ItemTreeRc::adopt(&tree->header_);
  }
  static ItemsTree& of(const item_tree::ItemTreeRc& rc) { return *reinterpret_cast<ItemsTree*>(rc.get()); }

  // Adds a T under `parent` (ignored for the first item, the root); returns its index.
  template <class T>
  std::uint32_t add(std::uint32_t parent, LogicalRect geometry) {
    T* item = new T;
    auto index = static_cast<std::uint32_t>(nodes_.size());
    auto node = std::make_unique<Node>();
    node->ref = {&T::static_vtable(), item};
    node->parent = nodes_.empty() ? index : parent;
    node->geometry.set(geometry);
    node->destroy = [item] { delete item; };
    nodes_.push_back(std::move(node));
    return index;
  }
  template <class T>
  T& item(std::uint32_t index) {
    return *static_cast<T*>(nodes_[index]->ref.item);
  }
  properties::Property<LogicalRect>& geometry(std::uint32_t index) { return nodes_[index]->geometry; }
  void init_items(const item_tree::ItemTreeRc& self) {
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) nodes_[i]->ref.vtable->init(nodes_[i]->ref.item, {self, i});
  }

 private:
  struct Node {
    item_tree::ItemRef ref;
    std::uint32_t parent = 0;
    properties::Property<LogicalRect> geometry;
    std::function<void()> destroy;
  };

  static ItemsTree& self(item_tree::ItemTreeHeader* tree) { return *reinterpret_cast<ItemsTree*>(tree); }
  static void drop_in_place(item_tree::ItemTreeHeader* tree) {
    for (auto& node : self(tree).nodes_) node->destroy();
    self(tree).nodes_.clear();
  }
  static void dealloc(item_tree::ItemTreeHeader* tree) { delete &self(tree); }
  static item_tree::ItemRef get_item_ref(item_tree::ItemTreeHeader* tree, std::uint32_t index) {
    auto& nodes = self(tree).nodes_;
    return index < nodes.size() ? nodes[index]->ref : item_tree::ItemRef{};
  }
  static std::uint32_t parent_index(item_tree::ItemTreeHeader* tree, std::uint32_t index) {
    return self(tree).nodes_[index]->parent;
  }
  static LogicalRect item_geometry(item_tree::ItemTreeHeader* tree, std::uint32_t index) {
    return self(tree).nodes_[index]->geometry.get();
  }
  static constexpr item_tree::ItemTreeVTable vtable{&drop_in_place, &dealloc, &get_item_ref, &parent_index,
                                                    &item_geometry};

  // First member: the tree's block starts with its header.
  item_tree::ItemTreeHeader header_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

}  // namespace i_tarno_core::testing
