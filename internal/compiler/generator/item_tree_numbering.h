// Helpers shared by the code-generating stages: the item tree of a component
// (the numbering of its native items, repeaters and sub-component instances)
// and the order in which its bindings are initialised.
//
// Walks keep their own stacks: element trees are as deep as the source nests
// them, and sub-components chain as far as components are based on each
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "common/internal_error.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler {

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
inline bool is_sub_component_instance(const Element& element) {
  return !element.repeated && element.base_type.is(ElementTypeKind::Component) && element.base_type.as_component() &&
         element.base_type.as_component()->root_element;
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
void handle_property_bindings_init(const ComponentRc& component,
                                   i_tarno_common::FunctionRef<void(const ElementRc&, std::string_view,
                                                                    const BindingExpression&, std::size_t position)>
                                       handle);
// The same, for a caller that knows the component's `binding_count` already.
void handle_property_bindings_init(const ComponentRc& component, std::size_t bindings,
                                   i_tarno_common::FunctionRef<void(const ElementRc&, std::string_view,
                                                                    const BindingExpression&, std::size_t position)>
                                       handle);

// A block of the item tree: one parent's children, which take consecutive
// positions from `first_position` and are the walk's items from `first_item`
// on. The two differ where an instance's own children keep positions that
// the walk does not visit.
struct ItemBlock {
  const ElementRc* children;
  std::uint32_t count;
  std::uint32_t first_position;
  std::uint32_t first_item;
};

// What the walk of an instance's subtree lays out: the positions it takes, its own
// children's included (`item_sub_tree_size`), and the items it lists.
struct ItemTreeExtent {
  std::uint32_t positions = 0;
  std::uint32_t items = 0;
};

// The extents below instances, each component's settled once for all the walks that
// share this: a component's tree is read once however many components hold it.
// The trees must not change while it is used.
class ItemTreeExtents {
 public:
  ItemTreeExtent below_instance(const ElementRc& instance);

 private:
  // The extent below an instance of the component without children of its own.
  const ItemTreeExtent& of(const Component& component);
  // The positions the element's subtree takes, with the components its instances
  // name settled already.
  std::uint32_t positions_below(const Element& element) const;
  // The items the walk lists below the element, `instance` if it is walked as one.
  std::uint32_t items_below(const Element& element, bool instance) const;

  std::unordered_map<const Component*, ItemTreeExtent> settled_;
};

namespace generator_detail {

// The walk of `build_item_tree`, in one pass that lays the positions out as
// it goes: an item's children take the next free position once the subtrees
// of its earlier siblings are laid out, so that position is known when the
// walk descends into the item, not yet when its parent lists it with its
// siblings. The sink is called directly, so that a light one inlines:
//   using FrameData = ...;  kept per listed block
//   enter_root(root, sub)   the root instantiates `sub`, whose root stands in
//   visit_root(root)        item 0, children at position 1
//   list(block) -> FrameData
//                           the block's children become items, before any of
//                           their subtrees
//   descend(data, block, i, child, is_instance, children_offset)
//                           the walk goes below the block's child `i`, whose
//                           children take positions from `children_offset`
//   pass_through(instance, sub, children_offset)
//                           below an instance without children of its own:
//                           its component's root stands in
//   close(data, block)      every subtree of the block is walked
//   skipped_extent(data, instance) -> std::optional<ItemTreeExtent>, optional
//                           after `descend` into an instance: the extent of its
//                           subtree where the walk is to leave it out
template <class Sink>
class ItemTreeWalk {
 public:
  explicit ItemTreeWalk(Sink& sink) : sink_(sink) {}

  void run(ComponentRc component) {
    while (is_sub_component_instance(*component->root_element)) {
      const ElementRc& root = component->root_element;
      if (!root->children.empty())
        i_tarno_common::internal_error("a root that instantiates a component has no children of its own");
      const ComponentRc& sub = root->base_type.as_component();
      sink_.enter_root(root, sub);
      component = sub;
    }
    const ElementRc& root = component->root_element;
    sink_.visit_root(root);
    next_free_ = 1;
    next_item_ = 1;
    stack_.clear();
    open(root, false, 0);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.block.count) {
        next_free_ += top.slots_after;
        sink_.close(top.data, top.block);
        stack_.pop_back();
        continue;
      }
      const std::uint32_t i = top.next++;
      const ElementRc& child = top.block.children[i];
      const bool instance = is_sub_component_instance(*child);
      sink_.descend(top.data, top.block, i, child, instance, next_free_);
      if (!instance) {
        open(child, false, 0);
        continue;
      }
      // A sink that has nothing to do below an instance may give the room its subtree
      // takes instead: walking every instance's subtree again from each component
      // that holds it made nested components quadratic.
      if constexpr (requires { sink_.skipped_extent(top.data, child); }) {
        if (const std::optional<ItemTreeExtent> extent = sink_.skipped_extent(top.data, child)) {
          next_free_ += extent->positions;
          next_item_ += extent->items;
          continue;
        }
      }
      // Children of the instance's own are not walked but keep their slots
      // after its component's items, as its subtree size counts them.
      std::uint32_t own = 0;
      for (const ElementRc& own_child : child->children) own += 1 + item_sub_tree_size(own_child);
      const ElementRc& sub_root = child->base_type.as_component()->root_element;
      open(sub_root, is_sub_component_instance(*sub_root), own);
    }
  }

 private:
  // Lists the children below `start` from the next free position, with
  // `slots_after` left free behind its subtree.
  void open(const ElementRc& start, bool instance, std::uint32_t slots_after) {
    // A sub-component instance without children of its own still holds its
    // component's items below it.
    const ElementRc* parent = &start;
    while (instance && (*parent)->children.empty()) {
      const ComponentRc& sub = (*parent)->base_type.as_component();
      sink_.pass_through(*parent, sub, next_free_);
      parent = &sub->root_element;
      instance = is_sub_component_instance(**parent);
    }
    const std::vector<ElementRc>& children = (*parent)->children;
    if (children.empty()) {
      next_free_ += slots_after;
      return;
    }
    // An instance with children of its own lists those; its component's
    // items keep their slots behind them.
    if (instance) slots_after += item_sub_tree_size((*parent)->base_type.as_component()->root_element);
    const ItemBlock block{children.data(), static_cast<std::uint32_t>(children.size()), next_free_, next_item_};
    next_free_ += block.count;
    next_item_ += block.count;
    stack_.push_back(Frame{block, 0, slots_after, sink_.list(block)});
  }

  struct Frame {
    ItemBlock block;
    std::uint32_t next;
    std::uint32_t slots_after;
    typename Sink::FrameData data;
  };

  Sink& sink_;
  std::uint32_t next_free_ = 0;
  std::uint32_t next_item_ = 0;
  std::vector<Frame> stack_;
};

// Where the children of the item at each position start, by position.
std::vector<std::uint32_t> item_children_offsets(const ComponentRc& component);

// Drives an `ItemTreeBuilder`, which is told an item's children offset when
// the item is listed: the offsets come from a first walk.
template <class State>
class BuilderSink {
 public:
  struct FrameData {
    State state;
    // The states of the block's sub-component children, in order, start
    // here in `queued_`; `taken` of them are used.
    std::size_t queued;
    std::size_t taken;
  };

  BuilderSink(ItemTreeBuilder<State>& builder, const State& initial, std::vector<std::uint32_t> children_offsets)
      : builder_(builder), pending_(initial), children_offsets_(std::move(children_offsets)) {}

  void enter_root(const ElementRc& root, const ComponentRc& sub) {
    pending_ = builder_.enter_component(root, sub, 1, pending_);
  }
  void visit_root(const ElementRc& root) { visit_item(pending_, root, 1); }

  FrameData list(const ItemBlock& block) {
    FrameData data{pending_, queued_.size(), 0};
    for (std::uint32_t i = 0; i < block.count; ++i) {
      const ElementRc& child = block.children[i];
      const std::uint32_t offset = children_offsets_[block.first_position + i];
      if (!is_sub_component_instance(*child)) {
        visit_item(data.state, child, offset);
        continue;
      }
      const ComponentRc& sub = child->base_type.as_component();
      State sub_state = builder_.enter_component(child, sub, offset, data.state);
      visit_item(sub_state, sub->root_element, offset);
      queued_.push_back(std::move(sub_state));
    }
    return data;
  }

  void descend(FrameData& data, const ItemBlock& block, std::uint32_t i, const ElementRc& child, bool instance,
               std::uint32_t) {
    if (!instance) {
      pending_ = data.state;
      return;
    }
    State sub_state = std::move(queued_[data.queued + data.taken++]);
    builder_.enter_component_children(child, block.first_position + i, data.state, sub_state);
    pending_ = std::move(sub_state);
  }

  void pass_through(const ElementRc& instance, const ComponentRc& sub, std::uint32_t children_offset) {
    State sub_state = builder_.enter_component(instance, sub, children_offset, pending_);
    builder_.enter_component_children(instance, children_offset, pending_, sub_state);
    pending_ = std::move(sub_state);
  }

  void close(FrameData& data, const ItemBlock&) {
    queued_.erase(queued_.begin() + static_cast<std::ptrdiff_t>(data.queued), queued_.end());
  }

 private:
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

  ItemTreeBuilder<State>& builder_;
  // The state the next listed block starts from.
  State pending_;
  // One list for all blocks on the walk's stack: a block's states lie above
  // those of the blocks it is below.
  std::vector<State> queued_;
  std::uint32_t repeater_count_ = 0;
  const std::vector<std::uint32_t> children_offsets_;
};

}  // namespace generator_detail

// Walks the component's item tree in the order of `build_item_tree`, calling
// the sink as `generator_detail::ItemTreeWalk` describes; one pass over the
// elements. The tree must not change during the walk.
template <class Sink>
void walk_item_tree(const ComponentRc& component, Sink& sink) {
  generator_detail::ItemTreeWalk<Sink>(sink).run(component);
}

// Walks the component's item tree in its one fixed order: the root; all its
// children; then, child by child, each child's subtree laid out the same way.
// A sub-component instance shares its position with its component's root,
// whose items form its subtree; a repeated element takes one position.
// Walks the elements twice, the first time for the children offsets.
template <class State>
void build_item_tree(const ComponentRc& component, const State& initial, ItemTreeBuilder<State>& builder) {
  generator_detail::BuilderSink<State> sink(builder, initial, generator_detail::item_children_offsets(component));
  walk_item_tree(component, sink);
}

}  // namespace i_tarno_compiler
