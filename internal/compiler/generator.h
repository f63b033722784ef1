// Helpers shared by the code-generating stages: the item tree of a component
// (the numbering of its native items, repeaters and sub-component instances)
// and the order in which its bindings are initialised.
//
// Walks keep their own stacks: element trees are as deep as the source nests
// them, and sub-components chain as far as components are based on each
// other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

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
// Inline: the item-tree walks ask it of every element more than once.
inline bool is_sub_component_instance(const object_tree::Element& element) {
  return !element.repeated && element.base_type.is(element_type::ElementTypeKind::Component) &&
         element.base_type.as_component() && element.base_type.as_component()->root_element;
}

// The number of item-tree nodes below the element, sub-components included.
std::uint32_t item_sub_tree_size(const ElementRc& element);

// How many bindings the elements of the component's own tree hold, those of
// component placeholders included.
std::size_t binding_count(const ComponentRc& component);

// Every binding of the component's own tree once, in element pre-order and
// name order, except that a constant binding comes after the bindings of the
// same component it reads; bindings of component placeholders are skipped.
// Each comes with its position in the element's binding map.
void handle_property_bindings_init(
    const ComponentRc& component,
    FunctionRef<void(const ElementRc&, std::string_view, const expression_tree::BindingExpression&, std::size_t position)>
        handle);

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
    lay_out(*root);
    visit_item(state, root, 1);
    visit_children(state, root, 1);
  }

 private:
  // The first walk: the position every item's children start at, by
  // position. The children of an item come at the next free position once
  // the subtrees of its earlier siblings are laid out, so a walk that lays
  // out each child's subtree before the next child's finds them all with
  // one counter, counting no subtree on its own.
  void lay_out(const Element& root) {
    children_offsets_.assign(1, 1);
    next_free_ = 1;
    layout_stack_.clear();
    open_layout(root, 0);
    while (!layout_stack_.empty()) {
      LayoutFrame& top = layout_stack_.back();
      if (top.next == top.parent->children.size()) {
        next_free_ += top.slots_after;
        layout_stack_.pop_back();
        continue;
      }
      const std::size_t i = top.next++;
      const Element& child = *top.parent->children[i];
      children_offsets_[top.first + i] = next_free_;
      if (!is_sub_component_instance(child)) {
        open_layout(child, 0);
        continue;
      }
      // Children of the instance's own are not walked but keep their slots
      // after its component's items, as its subtree size counts them.
      std::uint32_t own = 0;
      for (const ElementRc& own_child : child.children) own += 1 + item_sub_tree_size(own_child);
      open_layout(*child.base_type.as_component()->root_element, own);
    }
  }

  // The children of `parent` as `push` finds them, laid out from the next
  // free position, with `slots_after` left free behind its subtree.
  void open_layout(const Element& start, std::uint32_t slots_after) {
    const Element* parent = &start;
    while (parent->children.empty() && is_sub_component_instance(*parent))
      parent = parent->base_type.as_component()->root_element.get();
    if (parent->children.empty()) {
      next_free_ += slots_after;
      return;
    }
    // An instance with children of its own lays those out; its component's
    // items keep their slots behind them.
    if (is_sub_component_instance(*parent))
      slots_after += item_sub_tree_size(parent->base_type.as_component()->root_element);
    const std::uint32_t first = next_free_;
    next_free_ += static_cast<std::uint32_t>(parent->children.size());
    // Grown by doubling: resizing for each parent costs more than its children.
    if (next_free_ > children_offsets_.size())
      children_offsets_.resize(std::max<std::size_t>(next_free_, 2 * children_offsets_.size()));
    layout_stack_.push_back(LayoutFrame{parent, first, 0, slots_after});
  }

  void visit_item(State state, const ElementRc& start, std::uint32_t children_offset) {
    if (start->repeated) {
      builder_.push_repeated_item(start, repeater_count_++, children_offset, state);
      return;
    }
    const ElementRc* item = &start;
    while (is_sub_component_instance(**item)) {
      const ComponentRc& sub = (*item)->base_type.as_component();
      state = builder_.enter_component(*item, sub, children_offset, state);
      item = &sub->root_element;
    }
    builder_.push_native_item(*item, children_offset, state);
  }

  // One call of the children visit: the first pass over the children runs
  // when it is pushed; the second, which descends, runs from the stack.
  struct Frame {
    State state;
    const Element* parent;
    std::uint32_t children_offset;
    std::size_t next = 0;
    // The states of the sub-component children, in order, taken from `taken`.
    std::vector<State> queued;
    std::size_t taken = 0;
  };

  void visit_children(const State& state, const ElementRc& parent, std::uint32_t children_offset) {
    std::vector<Frame> stack;
    push(stack, state, parent, children_offset);
    while (!stack.empty()) {
      Frame& top = stack.back();
      const auto& children = top.parent->children;
      if (top.next == children.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = top.next++;
      const ElementRc& child = children[i];
      const std::uint32_t position = top.children_offset + static_cast<std::uint32_t>(i);
      const std::uint32_t offset = children_offsets_[position];
      if (is_sub_component_instance(*child)) {
        if (top.taken == top.queued.size())
          i_tarno_common::internal_error("no state queued for a sub-component's children");
        State sub_state = std::move(top.queued[top.taken++]);
        builder_.enter_component_children(child, position, top.state, sub_state);
        push(stack, sub_state, child->base_type.as_component()->root_element, offset);
      } else {
        State current = top.state;
        push(stack, current, child, offset);
      }
    }
  }

  void push(std::vector<Frame>& stack, State state, const ElementRc& start, std::uint32_t children_offset) {
    // A sub-component instance without children of its own still holds its
    // component's items below it.
    const ElementRc* parent = &start;
    while ((*parent)->children.empty() && is_sub_component_instance(**parent)) {
      const ComponentRc& sub = (*parent)->base_type.as_component();
      State sub_state = builder_.enter_component(*parent, sub, children_offset, state);
      builder_.enter_component_children(*parent, children_offset, state, sub_state);
      state = std::move(sub_state);
      parent = &sub->root_element;
    }
    const auto& children = (*parent)->children;
    if (children.empty()) return;
    Frame frame{state, parent->get(), children_offset, 0, {}, 0};
    std::uint32_t position = children_offset;
    for (const ElementRc& child : children) {
      const std::uint32_t offset = children_offsets_[position++];
      if (is_sub_component_instance(*child)) {
        const ComponentRc& sub = child->base_type.as_component();
        State sub_state = builder_.enter_component(child, sub, offset, state);
        visit_item(sub_state, sub->root_element, offset);
        frame.queued.push_back(std::move(sub_state));
      } else {
        visit_item(state, child, offset);
      }
    }
    stack.push_back(std::move(frame));
  }

  struct LayoutFrame {
    const Element* parent;
    std::uint32_t first;  // the position of its first child
    std::size_t next;
    std::uint32_t slots_after;
  };

  ItemTreeBuilder<State>& builder_;
  std::uint32_t repeater_count_ = 0;
  // Indexed by position; the builder must not change the tree while it is
  // walked.
  std::vector<std::uint32_t> children_offsets_;
  std::uint32_t next_free_ = 0;
  std::vector<LayoutFrame> layout_stack_;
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
