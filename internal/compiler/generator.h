// Helpers shared by the code-generating stages: the item tree of a component
// (the numbering of its native items, repeaters and sub-component instances)
// and the order in which its bindings are initialised.
//
// Walks keep their own stacks: element trees are as deep as the source nests
// them, and sub-components chain as far as components are based on each
// other.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/function_ref.h"
#include "compiler/object_tree.h"

namespace i_tarno_compiler::generator {

using object_tree::ComponentRc;
using object_tree::ElementRc;

// What `build_item_tree` drives, with a state threaded per component. A
// children offset is the position the item's first child gets.
template <class State>
class ItemTreeBuilder {
 public:
  virtual ~ItemTreeBuilder() = default;
  // Entering the component that `instance` instantiates; the result is the
  // state of that component's items.
  virtual State enter_component(const ElementRc& instance, const ComponentRc& sub_component,
                                std::uint32_t children_offset, const State& state) = 0;
  // Before the items below the instance at `index` are walked.
  virtual void enter_component_children(const ElementRc& instance, std::uint32_t index, const State& state,
                                        const State& sub_component_state) = 0;
  virtual void push_repeated_item(const ElementRc& element, std::uint32_t repeater_index, std::uint32_t children_offset,
                                  const State& state) = 0;
  virtual void push_native_item(const ElementRc& element, std::uint32_t children_offset, const State& state) = 0;
};

// Whether the element stands for an instance of a component in the tree.
bool is_sub_component_instance(const object_tree::Element& element);

// The number of item-tree nodes below the element, sub-components included.
std::uint32_t item_sub_tree_size(const ElementRc& element);

// Every binding of the component's own tree once, in element pre-order and
// name order, except that a constant binding comes after the bindings of the
// same component it reads; bindings of component placeholders are skipped.
void handle_property_bindings_init(
    const ComponentRc& component,
    FunctionRef<void(const ElementRc&, std::string_view, const expression_tree::BindingExpression&)> handle);

namespace generator_detail {

using object_tree::Element;

template <class State>
class ItemTreeWalk {
 public:
  explicit ItemTreeWalk(ItemTreeBuilder<State>& builder) : builder_(builder) {}

  void build(ComponentRc component, State state) {
    while (is_sub_component_instance(*component->root_element)) {
      const ElementRc& root = component->root_element;
      if (!root->children.empty())
        i_tarno_common::internal_error("a root that instantiates a component has no children of its own");
      const ComponentRc& sub = root->base_type.as_component();
      state = builder_.enter_component(root, sub, 1, state);
      component = sub;
    }
    repeater_count_ = 0;
    const ElementRc& root = component->root_element;
    visit_item(state, root, 1);
    visit_children(state, root, 1, 1);
  }

 private:
  void visit_item(State state, ElementRc item, std::uint32_t children_offset) {
    if (item->repeated) {
      builder_.push_repeated_item(item, repeater_count_++, children_offset, state);
      return;
    }
    while (is_sub_component_instance(*item)) {
      const ComponentRc& sub = item->base_type.as_component();
      state = builder_.enter_component(item, sub, children_offset, state);
      item = sub->root_element;
    }
    builder_.push_native_item(item, children_offset, state);
  }

  // One call of the children visit: the first pass over the children runs
  // when it is pushed; the second, which descends, runs from the stack.
  struct Frame {
    State state;
    ElementRc parent;
    std::uint32_t children_offset;
    std::uint32_t running_offset;
    std::uint32_t running_relative;
    std::size_t next = 0;
    // The states of the sub-component children, in order, taken from `taken`.
    std::vector<State> queued;
    std::size_t taken = 0;
  };

  void visit_children(const State& state, const ElementRc& parent, std::uint32_t children_offset,
                      std::uint32_t relative_offset) {
    std::vector<Frame> stack;
    push(stack, state, parent, children_offset, relative_offset);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& children = top.parent->children;
      if (top.next == children.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = top.next++;
      const ElementRc child = children[i];
      const std::uint32_t offset = top.running_offset;
      const std::uint32_t relative = top.running_relative;
      const std::uint32_t size = sub_tree_size(child);
      top.running_offset += size;
      top.running_relative += size;
      if (is_sub_component_instance(*child)) {
        if (top.taken == top.queued.size())
          i_tarno_common::internal_error("no state queued for a sub-component's children");
        State sub_state = std::move(top.queued[top.taken++]);
        builder_.enter_component_children(child, top.children_offset + static_cast<std::uint32_t>(i), top.state,
                                          sub_state);
        push(stack, sub_state, child->base_type.as_component()->root_element, offset, 1);
      } else {
        State current = top.state;
        push(stack, current, child, offset, relative);
      }
    }
  }

  void push(std::vector<Frame>& stack, State state, ElementRc parent, std::uint32_t children_offset,
            std::uint32_t relative_offset) {
    // A sub-component instance without children of its own still holds its
    // component's items below it.
    while (parent->children.empty() && is_sub_component_instance(*parent)) {
      const ComponentRc& sub = parent->base_type.as_component();
      State sub_state = builder_.enter_component(parent, sub, children_offset, state);
      builder_.enter_component_children(parent, children_offset, state, sub_state);
      state = std::move(sub_state);
      parent = sub->root_element;
    }
    if (parent->children.empty()) return;
    const auto count = static_cast<std::uint32_t>(parent->children.size());
    Frame frame{state, parent, children_offset, children_offset + count, relative_offset + count, 0, {}, 0};
    std::uint32_t offset = children_offset + count;
    for (const ElementRc& child : parent->children) {
      if (is_sub_component_instance(*child)) {
        const ComponentRc& sub = child->base_type.as_component();
        State sub_state = builder_.enter_component(child, sub, offset, state);
        visit_item(sub_state, sub->root_element, offset);
        frame.queued.push_back(std::move(sub_state));
      } else {
        visit_item(state, child, offset);
      }
      offset += sub_tree_size(child);
    }
    stack.push_back(std::move(frame));
  }

  // `item_sub_tree_size`, remembered for the walk: each subtree is counted
  // once, bottom up, instead of once per ancestor. The builder must not
  // change the tree while it is walked.
  std::uint32_t sub_tree_size(const ElementRc& element) {
    if (auto known = sizes_.find(element.get()); known != sizes_.end()) return known->second;
    auto below = [](const Element& e) -> const Element* {
      return is_sub_component_instance(e) ? e.base_type.as_component()->root_element.get() : nullptr;
    };
    pending_.push_back({element.get(), false});
    while (!pending_.empty()) {
      Pending& top = pending_.back();
      const Element* current = top.element;
      if (sizes_.contains(current)) {
        pending_.pop_back();
        continue;
      }
      if (!top.counted_below) {
        top.counted_below = true;
        if (const Element* sub_root = below(*current)) pending_.push_back({sub_root, false});
        for (const ElementRc& child : current->children) pending_.push_back({child.get(), false});
        continue;
      }
      pending_.pop_back();
      auto size = static_cast<std::uint32_t>(current->children.size());
      if (const Element* sub_root = below(*current)) size += sizes_.at(sub_root);
      for (const ElementRc& child : current->children) size += sizes_.at(child.get());
      sizes_.emplace(current, size);
    }
    return sizes_.at(element.get());
  }

  struct Pending {
    const Element* element;
    bool counted_below;
  };

  ItemTreeBuilder<State>& builder_;
  std::uint32_t repeater_count_ = 0;
  // Open addressing: one entry per element walked, without a node each.
  boost::unordered_flat_map<const Element*, std::uint32_t> sizes_;
  std::vector<Pending> pending_;  // kept between calls for its room
};

}  // namespace generator_detail

// Walks the component's item tree in its one fixed order: the root; all its
// children; then, child by child, each child's subtree laid out the same way.
// A sub-component instance shares its position with its component's root,
// whose items form its subtree; a repeated element takes one position.
template <class State>
void build_item_tree(const ComponentRc& component, const State& initial, ItemTreeBuilder<State>& builder) {
  generator_detail::ItemTreeWalk<State>(builder).build(component, initial);
}

}  // namespace i_tarno_compiler::generator
