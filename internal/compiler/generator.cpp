#include "compiler/generator.h"

#include <string_view>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::generator {

using expression_tree::BindingExpression;
using expression_tree::Expression;
using object_tree::Element;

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

void handle_property_bindings_init(
    const ComponentRc& component,
    FunctionRef<void(const ElementRc&, std::string_view, const BindingExpression&)> handle) {
  // A binding is one element's entry for one name: its address stands for
  // the pair, as the element's binding map does not change during the walk.
  boost::unordered_flat_set<const BindingExpression*> processed;
  // A constant binding's dependencies are handed first; the chain of them is
  // as long as the properties that read each other, so it keeps its own stack.
  struct Frame {
    ElementRc element;
    std::string_view name;
    const BindingExpression* binding;
    // The names are those of the references the binding reads.
    std::vector<std::pair<ElementRc, std::string_view>> dependencies;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const ElementRc& element, std::string_view name, const BindingExpression& binding) {
    if (element->is_component_placeholder) return;
    if (!processed.insert(&binding).second) return;
    Frame frame{element, name, &binding, {}, 0};
    if (binding.analysis && binding.analysis->is_const) {
      expression_tree::visit_recursive(binding.expression, [&](const Expression& node) {
        const auto* read = node.as<Expression::PropertyReference>();
        if (!read) return;
        ElementRc target = read->reference.element();
        if (target->enclosing_component.lock() != component || !target->bindings.contains(read->reference.name()))
          return;
        frame.dependencies.emplace_back(std::move(target), read->reference.name());
      });
    }
    stack.push_back(std::move(frame));
  };
  auto run = [&] {
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.dependencies.size()) {
        auto [element, name] = top.dependencies[top.next++];
        auto found = element->bindings.find(name);
        enter(element, found->first, found->second);
        continue;
      }
      handle(top.element, top.name, *top.binding);
      stack.pop_back();
    }
  };
  object_tree::recurse_elem<bool>(component->root_element, false, [&](const ElementRc& element, const bool&) {
    for (const auto& [name, binding] : element->bindings) {
      enter(element, name, binding);
      run();
    }
    return false;
  });
}

}  // namespace i_tarno_compiler::generator
