#include "compiler/generator/item_tree_numbering.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler {

std::uint32_t item_sub_tree_size(const ElementRc& element) {
  std::uint32_t size = 0;
  std::vector<const Element*> pending{element.get()};
  while (!pending.empty()) {
    const Element* next = pending.back();
    pending.pop_back();
    size += static_cast<std::uint32_t>(next->children.size());
    if (is_sub_component_instance(*next)) pending.push_back(next->base_type.as_component()->root_element.get());
    for (const ElementRc& child : next->children) pending.push_back(child.get());
  }
  return size;
}

ItemTreeExtent ItemTreeExtents::below_instance(const ElementRc& instance) {
  // The instance's own children keep their slots behind its component's items, and
  // the components their instances name are settled first.
  std::vector<const Element*> pending(instance->children.size());
  std::ranges::transform(instance->children, pending.begin(), [](const ElementRc& child) { return child.get(); });
  while (!pending.empty()) {
    const Element* next = pending.back();
    pending.pop_back();
    if (is_sub_component_instance(*next)) of(*next->base_type.as_component());
    for (const ElementRc& child : next->children) pending.push_back(child.get());
  }
  ItemTreeExtent extent = of(*instance->base_type.as_component());
  for (const ElementRc& child : instance->children) extent.positions += 1 + positions_below(*child);
  return extent;
}

const ItemTreeExtent& ItemTreeExtents::of(const Component& component) {
  if (auto found = settled_.find(&component); found != settled_.end()) return found->second;
  // Components nest as deep as the source does: a list of those waiting for the ones
  // their trees name, in place of a call per level.
  std::vector<const Component*> waiting{&component};
  boost::unordered_flat_set<const Component*> waited;
  std::vector<const Element*> pending;
  while (!waiting.empty()) {
    const Component* next = waiting.back();
    if (settled_.contains(next)) {
      waiting.pop_back();
      continue;
    }
    bool named_unsettled = false;
    pending.assign(1, next->root_element.get());
    while (!pending.empty()) {
      const Element* element = pending.back();
      pending.pop_back();
      if (is_sub_component_instance(*element)) {
        const Component* named = element->base_type.as_component().get();
        if (!settled_.contains(named)) {
          waiting.push_back(named);
          named_unsettled = true;
        }
      }
      for (const ElementRc& child : element->children) pending.push_back(child.get());
    }
    if (named_unsettled) {
      if (!waited.insert(next).second) i_tarno_common::internal_error("a component's tree instantiates itself");
      continue;
    }
    const Element& root = *next->root_element;
    settled_.emplace(next, ItemTreeExtent{positions_below(root), items_below(root, is_sub_component_instance(root))});
    waiting.pop_back();
  }
  return settled_.at(&component);
}

std::uint32_t ItemTreeExtents::positions_below(const Element& element) const {
  std::uint32_t positions = 0;
  std::vector<const Element*> pending{&element};
  while (!pending.empty()) {
    const Element* next = pending.back();
    pending.pop_back();
    positions += static_cast<std::uint32_t>(next->children.size());
    if (is_sub_component_instance(*next)) positions += settled_.at(next->base_type.as_component().get()).positions;
    for (const ElementRc& child : next->children) pending.push_back(child.get());
  }
  return positions;
}

std::uint32_t ItemTreeExtents::items_below(const Element& element, bool instance) const {
  // As the walk lists them: an instance without children of its own stands for its
  // component's items, and below any other instance its component's items are listed.
  auto component_items = [this](const Element& at) {
    return settled_.at(at.base_type.as_component().get()).items;
  };
  if (instance && element.children.empty()) return component_items(element);
  std::uint32_t items = 0;
  std::vector<const Element*> pending{&element};
  while (!pending.empty()) {
    const Element* next = pending.back();
    pending.pop_back();
    items += static_cast<std::uint32_t>(next->children.size());
    for (const ElementRc& child : next->children) {
      if (is_sub_component_instance(*child))
        items += component_items(*child);
      else
        pending.push_back(child.get());
    }
  }
  return items;
}

namespace generator_detail {

namespace {

// Writes down each item's children offset by position, for a walk that needs
// them when the item is listed.
class LayoutSink {
 public:
  struct FrameData {};

  void enter_root(const ElementRc&, const ComponentRc&) {}
  void visit_root(const ElementRc&) {}
  FrameData list(const ItemBlock& block) {
    const std::size_t end = block.first_position + block.count;
    // Grown by doubling: resizing for each block costs more than its children.
    if (end > offsets.size()) offsets.resize(std::max(end, 2 * offsets.size()));
    return {};
  }
  void descend(FrameData&, const ItemBlock& block, std::uint32_t i, const ElementRc&, bool,
               std::uint32_t children_offset) {
    offsets[block.first_position + i] = children_offset;
  }
  void pass_through(const ElementRc&, const ComponentRc&, std::uint32_t) {}
  void close(FrameData&, const ItemBlock&) {}

  std::vector<std::uint32_t> offsets{1};
};

}  // namespace

std::vector<std::uint32_t> item_children_offsets(const ComponentRc& component) {
  LayoutSink sink;
  walk_item_tree(component, sink);
  return std::move(sink.offsets);
}

}  // namespace generator_detail

std::size_t binding_count(const ComponentRc& component) {
  std::size_t count = 0;
  recurse_elem<bool>(component->root_element, false, [&count](const ElementRc& element, const bool&) {
    count += element->bindings.size();
    return false;
  });
  return count;
}

void handle_property_bindings_init(
    const ComponentRc& component,
    i_tarno_common::FunctionRef<void(const ElementRc&, std::string_view, const BindingExpression&, std::size_t)>
        handle) {
  handle_property_bindings_init(component, binding_count(component), handle);
}

void handle_property_bindings_init(
    const ComponentRc& component, std::size_t bindings,
    i_tarno_common::FunctionRef<void(const ElementRc&, std::string_view, const BindingExpression&, std::size_t)>
        handle) {
  // A binding is one element's entry for one name: its address stands for
  // the pair, as the element's binding map does not change during the walk.
  boost::unordered_flat_set<const BindingExpression*> processed;
  // Every binding goes in: room for all spares the set its growth.
  processed.reserve(bindings);
  // A constant binding's dependencies are handed first; the chain of them is
  // as long as the properties that read each other, so it keeps its own stack.
  struct Frame {
    ElementRc element;
    std::string_view name;
    const BindingExpression* binding;
    std::size_t position;
    // The bindings it reads, by element and position.
    std::vector<std::pair<ElementRc, std::size_t>> dependencies;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const ElementRc& element, std::size_t position) {
    if (element->is_component_placeholder) return;
    const auto& [name, binding] = *(element->bindings.begin() + static_cast<std::ptrdiff_t>(position));
    if (!processed.insert(&binding).second) return;
    std::vector<std::pair<ElementRc, std::size_t>> dependencies;
    if (binding.analysis && binding.analysis->is_const) {
      visit_recursive(binding.expression, [&](const Expression& node) {
        const auto* read = node.as<Expression::PropertyReference>();
        if (!read) return;
        ElementRc target = read->reference.element();
        // Compared by owner: the same component without a handle taken.
        const auto& enclosing = target->enclosing_component;
        if (enclosing.owner_before(component) || component.owner_before(enclosing)) return;
        const auto found = target->bindings.find(read->reference.name());
        if (found == target->bindings.end()) return;
        const auto position = static_cast<std::size_t>(found - target->bindings.begin());
        dependencies.emplace_back(std::move(target), position);
      });
    }
    // Nothing to hand first: handed now, where its frame would be next.
    if (dependencies.empty()) {
      handle(element, name, binding, position);
      return;
    }
    stack.push_back({element, name, &binding, position, std::move(dependencies), 0});
  };
  auto run = [&] {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.dependencies.size()) {
        auto [element, position] = top.dependencies[top.next++];
        enter(element, position);
        continue;
      }
      handle(top.element, top.name, *top.binding, top.position);
      stack.pop_back();
    }
  };
  recurse_elem<bool>(component->root_element, false, [&](const ElementRc& element, const bool&) {
    for (std::size_t position = 0; position < element->bindings.size(); ++position) {
      enter(element, position);
      run();
    }
    return false;
  });
}

}  // namespace i_tarno_compiler
