// An item tree for tests of native items and of the walks: items and dynamic nodes added by
// parent (each parent's children one after another, as node arrays require), instances of
// dynamic nodes set by hand, an optional parent node (a repeater's or a popup's), an
// optional window adapter, and z-sorted nodes. Destroyed with its last strong owner; a
// tree with an adapter unregisters itself first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/internal_error.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/properties/property.h"
#include "core/testing/test_item_tree.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::testing {

// Instances of a dynamic node that come from somewhere else than set_instances: a repeater.
class DynamicSource {
 public:
  virtual ~DynamicSource() = default;
  virtual item_tree::VisitResult visit(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) = 0;
  virtual item_tree::SubtreeRange range() = 0;
  virtual void instance(std::size_t number, item_tree::ItemTreeWeak& result) = 0;
  virtual bool ensure_instantiated() = 0;
};

class ItemsTree {
 public:
  // A new empty tree; the result holds its first strong count. Add the items next, then
  // call init_items().
  static item_tree::ItemTreeRc make() {
    auto rc = tarno_vtable::VRc<item_tree::ItemTreeVTable, ItemsTree>::make();
    rc->self_ = item_tree::ItemTreeRc(rc).downgrade();
    return rc;
  }
  void set_row(std::size_t row) { row_ = row; }
  // A tree that hangs from node `node` of `parent`: a dynamic node (the instance of `row`)
  // or, for a popup, an item node.
  static item_tree::ItemTreeRc make_sub_tree(const item_tree::ItemTreeRc& parent, std::uint32_t node,
                                             std::size_t row = std::numeric_limits<std::size_t>::max()) {
    item_tree::ItemTreeRc rc = make();
    of(rc).parent_ = item_tree::ItemWeak(parent.downgrade(), node);
    of(rc).row_ = row;
    return rc;
  }
  static ItemsTree& of(const item_tree::ItemTreeRc& rc) { return rc.borrow().as<ItemsTree>(); }
  static const item_tree::ItemTreeVTable& static_vtable();

  // Adds a T under `parent` (ignored for the first node, the root); returns its index.
  template <class T>
  std::uint32_t add(std::uint32_t parent, LogicalRect geometry = {}) {
    T* item = new T;
    const auto slot = static_cast<std::uint32_t>(items_.size());
    items_.push_back({&T::static_vtable(), item});
    destroy_.push_back([item] { delete item; });
    return add_node(item_tree::ItemTreeNode::item(false, 0, 0, parent, slot), parent, geometry);
  }
  // Adds a repeater-like node under `parent`; its instances are set with set_instances.
  std::uint32_t add_dynamic(std::uint32_t parent) {
    const auto dyn_index = static_cast<std::uint32_t>(dynamics_.size());
    dynamics_.emplace_back();
    return add_node(item_tree::ItemTreeNode::dynamic_tree(dyn_index, parent), parent, {});
  }
  // The instances of dynamic node `node`, numbered from `first_row`; an empty owner is a
  // position without instance.
  void set_instances(std::uint32_t node, std::vector<item_tree::ItemTreeRc> instances, std::size_t first_row = 0) {
    Dynamic& dynamic = dynamics_[nodes_[node].dyn_index];
    dynamic.instances = std::move(instances);
    dynamic.first_row = first_row;
    dynamic.changes->set(dynamic.changes->get_untracked() + 1);
  }
  // The instances of dynamic node `node` come from `source` from now on.
  void set_source(std::uint32_t node, std::unique_ptr<DynamicSource> source) {
    dynamics_[nodes_[node].dyn_index].source = std::move(source);
  }
  // Marks node `node` as exposed to assistive technology.
  void set_accessible(std::uint32_t node) { nodes_[node].accessible = true; }
  // Something the tests keep inside the tree (the state of a repeated instance, say).
  std::shared_ptr<void> attachment;
  // What the tree answers for its layout information; the defaults without it.
  std::function<layout::LayoutInfo(items::Orientation)> layout_info;
  // What the tree tells assistive technology about its nodes; role none, no properties
  // and no actions where a hook is not set.
  struct AccessibilityHooks {
    std::function<items::AccessibleRole(std::uint32_t)> role;
    std::function<bool(std::uint32_t, items::AccessibleTextProperty, string::SharedString&)> property;
    std::function<void(std::uint32_t, const item_tree::AccessibilityAction&)> action;
    std::function<item_tree::SupportedAccessibilityActions(std::uint32_t)> supported_actions;
  };
  AccessibilityHooks accessibility;
  // Children of `node` are visited by z: items by these values, instances by their tree's.
  void set_z(std::uint32_t node, float z) { z_[node] = z; }
  void sort_children_by_z(std::uint32_t node) { z_sorted_.push_back(node); }
  float z_order = 0;

  template <class T>
  T& item(std::uint32_t index) {
    return *static_cast<T*>(items_[nodes_[index].item_array_slot].object);
  }
  properties::Property<LogicalRect>& geometry(std::uint32_t index) { return *geometry_[index]; }
  void set_window_adapter(window::WindowAdapterRc adapter) { adapter_ = std::move(adapter); }
  // Runs every item's init and registers the tree with its adapter.
  void init_items(const item_tree::ItemTreeRc& self) { window::register_item_tree(self, adapter_); }
  std::span<const item_tree::ItemTreeNode> nodes() const { return nodes_; }

  ~ItemsTree() {
    if (adapter_) {
      item_tree::ItemTreeRef self{&static_vtable(), this};
      window::unregister_item_tree(self, items_, adapter_);
    }
    // Instances go before the items of the tree that holds them.
    dynamics_.clear();
    for (auto& destroy : destroy_) destroy();
  }

 private:
  struct Dynamic {
    std::vector<item_tree::ItemTreeRc> instances;
    std::size_t first_row = 0;
    std::unique_ptr<DynamicSource> source;
    // Read by every visit, as a repeater's instance list is, so that what a walk computed
    // from the instances goes stale when they change.
    std::unique_ptr<properties::Property<std::uint32_t>> changes =
        std::make_unique<properties::Property<std::uint32_t>>(0);
  };

  std::uint32_t add_node(item_tree::ItemTreeNode node, std::uint32_t parent, LogicalRect geometry) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    if (index != 0) {
      item_tree::ItemTreeNode& parent_node = nodes_[parent];
      if (parent_node.child_count == 0)
        parent_node.children_index = index;
      else if (parent_node.children_index + parent_node.child_count != index)
        i_tarno_common::internal_error("test tree: children of one parent must be added one after another");
      ++parent_node.child_count;
    } else {
      node.parent = 0;
    }
    nodes_.push_back(node);
    geometry_.push_back(std::make_unique<properties::Property<LogicalRect>>(geometry));
    return index;
  }

  static ItemsTree& self(item_tree::ItemTreeRef tree) { return tree.as<ItemsTree>(); }
  item_tree::VisitResult visit_dynamic(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor,
                                       std::uint32_t dyn_index) const;
  static item_tree::VisitResult visit_children_item(item_tree::ItemTreeRef tree, std::intptr_t index,
                                                    item_tree::TraversalOrder order,
                                                    item_tree::ItemVisitorRefMut visitor);

  item_tree::ItemTreeWeak self_;
  item_tree::ItemWeak parent_;
  std::size_t row_ = std::numeric_limits<std::size_t>::max();
  window::WindowAdapterRc adapter_;
  std::vector<item_tree::ItemTreeNode> nodes_;
  std::vector<item_tree::ItemRef> items_;
  std::vector<std::function<void()>> destroy_;
  std::vector<std::unique_ptr<properties::Property<LogicalRect>>> geometry_;
  std::vector<Dynamic> dynamics_;
  std::unordered_map<std::uint32_t, float> z_;
  std::vector<std::uint32_t> z_sorted_;
};

inline item_tree::VisitResult ItemsTree::visit_dynamic(item_tree::TraversalOrder order,
                                                       item_tree::ItemVisitorRefMut visitor,
                                                       std::uint32_t dyn_index) const {
  if (dynamics_[dyn_index].source) return dynamics_[dyn_index].source->visit(order, visitor);
  dynamics_[dyn_index].changes->get();
  const std::vector<item_tree::ItemTreeRc>& instances = dynamics_[dyn_index].instances;
  for (std::size_t step = 0; step < instances.size(); ++step) {
    const std::size_t position = order == item_tree::TraversalOrder::first_to_last ? step : instances.size() - 1 - step;
    const item_tree::ItemTreeRc& instance = instances[position];
    if (!instance) continue;
    const item_tree::VisitResult result = instance.vtable()->visit_children_item(instance.borrow(), -1, order, visitor);
    if (result.has_aborted()) return item_tree::VisitResult::from_raw(position);
  }
  return item_tree::VisitResult::continue_visit();
}

inline item_tree::VisitResult ItemsTree::visit_children_item(item_tree::ItemTreeRef tree, std::intptr_t index,
                                                             item_tree::TraversalOrder order,
                                                             item_tree::ItemVisitorRefMut visitor) {
  const ItemsTree& me = self(tree);
  const item_tree::ItemTreeRc rc = me.self_.upgrade();
  if (!rc) i_tarno_common::internal_error("test tree visited without a living self reference");
  auto dynamic = [&](item_tree::TraversalOrder o, item_tree::ItemVisitorRefMut v, std::uint32_t dyn_index) {
    return me.visit_dynamic(o, v, dyn_index);
  };
  const bool z_sorted = index >= 0 && std::find(me.z_sorted_.begin(), me.z_sorted_.end(),
                                                static_cast<std::uint32_t>(index)) != me.z_sorted_.end();
  if (!z_sorted) return item_tree::visit_item_tree(rc, me.nodes_, index, order, visitor, dynamic);
  auto add_z = [&](std::uint32_t node_index, std::vector<item_tree::ZSortedChild>& children) {
    const item_tree::ItemTreeNode& node = me.nodes_[node_index];
    for (std::uint32_t position = 0; position < node.child_count; ++position) {
      const std::uint32_t child = node.children_index + position;
      if (me.nodes_[child].is_item()) {
        auto z = me.z_.find(child);
        children.push_back({std::nullopt, z == me.z_.end() ? 0.0f : z->second, position});
        continue;
      }
      const Dynamic& dyn = me.dynamics_[me.nodes_[child].dyn_index];
      for (std::size_t i = 0; i < dyn.instances.size(); ++i)
        if (dyn.instances[i])
          children.push_back({static_cast<std::uint32_t>(dyn.first_row + i), of(dyn.instances[i]).z_order, position});
    }
  };
  return item_tree::visit_item_tree_z_sorted(rc, me.nodes_, index, order, visitor, dynamic, add_z);
}

inline const item_tree::ItemTreeVTable& ItemsTree::static_vtable() {
  using namespace item_tree;
  static constexpr ItemTreeVTable table = [] {
    ItemTreeVTable t = empty_item_tree_vtable();
    t.visit_children_item = &visit_children_item;
    t.get_item_ref = [](ItemTreeRef tree, std::uint32_t index) {
      const ItemsTree& me = self(tree);
      if (index >= me.nodes_.size()) i_tarno_common::internal_error("index out of bounds in get_item_ref");
      if (!me.nodes_[index].is_item()) i_tarno_common::internal_error("get_item_ref called on dynamic tree");
      return me.items_[me.nodes_[index].item_array_slot];
    };
    t.get_subtree_range = [](ItemTreeRef tree, std::uint32_t dyn_index) {
      const Dynamic& dynamic = self(tree).dynamics_[dyn_index];
      if (dynamic.source) return dynamic.source->range();
      return SubtreeRange{dynamic.first_row, dynamic.first_row + dynamic.instances.size()};
    };
    t.get_subtree = [](ItemTreeRef tree, std::uint32_t dyn_index, std::size_t instance, ItemTreeWeak& result) {
      const Dynamic& dynamic = self(tree).dynamics_[dyn_index];
      if (dynamic.source) return dynamic.source->instance(instance, result);
      if (instance < dynamic.first_row || instance - dynamic.first_row >= dynamic.instances.size()) return;
      const ItemTreeRc& found = dynamic.instances[instance - dynamic.first_row];
      if (found) result = found.downgrade();
    };
    t.get_item_tree = [](ItemTreeRef tree) { return std::span<const ItemTreeNode>(self(tree).nodes_); };
    t.parent_node = [](ItemTreeRef tree, ItemWeak& result) {
      if (!self(tree).parent_.is_null()) result = self(tree).parent_;
    };
    t.subtree_index = [](ItemTreeRef tree) { return self(tree).row_; };
    t.ensure_instantiated = [](ItemTreeRef tree) {
      bool changed = false;
      for (Dynamic& dynamic : self(tree).dynamics_)
        if (dynamic.source) changed |= dynamic.source->ensure_instantiated();
      return changed;
    };
    t.item_geometry = [](ItemTreeRef tree, std::uint32_t index) { return self(tree).geometry_[index]->get(); };
    t.layout_info = [](ItemTreeRef tree, items::Orientation orientation) {
      const ItemsTree& me = self(tree);
      return me.layout_info ? me.layout_info(orientation) : layout::LayoutInfo{};
    };
    t.accessible_role = [](ItemTreeRef tree, std::uint32_t index) {
      const auto& hook = self(tree).accessibility.role;
      return hook ? hook(index) : items::AccessibleRole::none;
    };
    t.accessible_string_property = [](ItemTreeRef tree, std::uint32_t index, items::AccessibleTextProperty property,
                                      string::SharedString& result) {
      const auto& hook = self(tree).accessibility.property;
      return hook ? hook(index, property, result) : false;
    };
    t.accessibility_action = [](ItemTreeRef tree, std::uint32_t index, const AccessibilityAction& action) {
      if (const auto& hook = self(tree).accessibility.action) hook(index, action);
    };
    t.supported_accessibility_actions = [](ItemTreeRef tree, std::uint32_t index) {
      const auto& hook = self(tree).accessibility.supported_actions;
      return hook ? hook(index) : SupportedAccessibilityActions{0};
    };
    t.window_adapter = [](ItemTreeRef tree, bool, window::WindowAdapterRc& result) {
      if (self(tree).adapter_) result = self(tree).adapter_;
    };
    t.drop_in_place = &tarno_vtable::drop_in_place<ItemTreeVTable, ItemsTree>;
    t.dealloc = &tarno_vtable::dealloc<ItemTreeVTable>;
    return t;
  }();
  return table;
}

}  // namespace i_tarno_core::testing
