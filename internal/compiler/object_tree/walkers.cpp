/*
 * Finds elements in the tree of the component that owns them and takes them out when a pass has
 * lowered them. Each operation starts from the element's weak link to its component. Keeping a
 * removed element alive builds on the plain removal, which first corrects the positions and slots
 * that depend on the child list.
 */
#include "compiler/object_tree/walkers.h"

#include <algorithm>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler {

namespace {

ComponentRc component_of(const Element& element) {
  ComponentRc component = element.enclosing_component.lock();
  if (!component) i_tarno_common::internal_error("an element of a tree without a live component");
  return component;
}

}  // namespace

ElementRc find_parent_element(const ElementRc& element) {
  ComponentRc component = component_of(*element);
  if (component->root_element == element) return nullptr;
  ElementRc found;
  // The walk cannot stop early, so `found` guards against more searching after the first match.
  recurse_elem<bool>(component->root_element, false, [&](const ElementRc& node, const bool&) {
    if (!found && std::find(node->children.begin(), node->children.end(), element) != node->children.end())
      found = node;
    return false;
  });
  return found;
}

ComponentRc remove_lowered_element(const ElementRc& element, const ElementRc& parent) {
  ComponentRc component = component_of(*element);
  auto position = std::find(parent->children.begin(), parent->children.end(), element);
  if (position == parent->children.end()) i_tarno_common::internal_error("elem must be a child of parent");
  auto index = static_cast<std::size_t>(position - parent->children.begin());
  parent->children.erase(position);
  // Later positions shift down: removing child 1 turns insertion index 3 into 2, while index 1
  // stays and now precedes the next sibling.
  for (auto& [name, point] : component->child_insertion_points)
    if (point.parent == parent && point.insertion_index > index) --point.insertion_index;
  if (element->slot_name) parent->cleared_slots.push_back(*element->slot_name);
  return component;
}

void move_to_optimized_elements(const ElementRc& element, const ElementRc& parent) {
  ComponentRc component = remove_lowered_element(element, parent);
  component->optimized_elements.push_back({element, parent});
}

}  // namespace i_tarno_compiler
