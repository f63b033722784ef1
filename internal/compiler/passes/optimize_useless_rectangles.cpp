// Children moved up into a parent are visited in their turn as parents but
// are not candidates themselves in that pass: of two nested removable
// rectangles only the outer one goes.
#include "compiler/passes/optimize_useless_rectangles.h"

#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Takes plain wrapper elements out of the element tree by splicing their children into the place
// they held. The walk hands each element to `flatten_children` as a parent, which rebuilds its
// child list and asks `can_optimize` about each child. That test relies on bindings and on the
// property analysis, so reads and sets must be recorded in the analysis before this runs. A
// removed element is handed to its component together with the parent that took its place.
bool is_marked(const Element& element, const std::string& name, bool PropertyAnalysis::*flag) {
  auto it = element.property_analysis.find(name);
  return it != element.property_analysis.end() && it->second.*flag;
}

// A builtin property set on the element makes it draw or behave.
bool sets_builtin_property(const Element& element, const BuiltinElement& builtin) {
  // A property the element declares itself shadows the builtin's one of the same name, so a
  // binding to it does not touch what the builtin draws.
  auto is_builtin_property = [&](std::string_view name) {
    return !element.property_declarations.contains(name) && builtin.properties.contains(name);
  };
  for (const auto& [name, binding] : element.bindings)
    if (!is_synthetic_debug_hook(binding.expression) && is_builtin_property(name)) return true;
  for (const auto& [name, analysis] : element.property_analysis)
    if (analysis.is_set && is_builtin_property(name)) return true;
  return false;
}

bool can_optimize(const Element& element) {
  if (element.lowering_flags.is_flickable_viewport || element.lowering_flags.has_popup_child ||
      element.is_component_placeholder || element.child_of_layout)
    return false;
  if (!element.base_type.is(ElementTypeKind::Builtin)) return false;
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  if (!builtin) return false;
  bool empty = builtin->native_class && builtin->native_class->class_name == "Empty";
  if (builtin->name != "Rectangle" && !empty) return false;
  if (element.z_order) return false;
  // A child's z order counts among its siblings, and moving the child up would give it other
  // siblings.
  for (const ElementRc& child : element.children)
    if (child->z_order) return false;
  // The children's positions are relative to this element. With x and y neither bound nor set,
  // they can be read relative to the parent unchanged.
  for (const std::string name : {"x", "y"})
    if (element.binding(name) || is_marked(element, name, &PropertyAnalysis::is_set)) return false;
  if (is_marked(element, "absolute-position", &PropertyAnalysis::is_read)) return false;
  if (sets_builtin_property(element, *builtin)) return false;
  return element.accessibility_props.properties.empty();
}

void flatten_children(const ElementRc& parent) {
  // The old list is taken out whole so that the new one grows in source order: children A, R(B,
  // C), D become A, B, C, D when R is removed.
  std::vector<ElementRc> children = std::exchange(parent->children, {});
  for (ElementRc& child : children) {
    if (!can_optimize(*child)) {
      parent->children.push_back(std::move(child));
      continue;
    }
    for (ElementRc& grandchild : child->children) parent->children.push_back(std::move(grandchild));
    child->children.clear();
    // Marks the border in the joined debug list: the entries appended next describe another
    // element than the parent.
    if (!parent->debug.empty()) parent->debug.back().next_is_other_element = true;
    for (ElementDebugInfo& debug : child->debug) parent->debug.push_back(std::move(debug));
    child->debug.clear();
    ComponentRc component = parent->enclosing_component.lock();
    if (!component) i_tarno_common::internal_error("an element without component in the rectangle removal");
    // Popups that hung on the removed element are attached to the parent. This compares against
    // `child`, so it has to come before the move below, which leaves `child` null.
    for (PopupWindow& popup : component->popup_windows)
      if (popup.parent_element == child) popup.parent_element = parent;
    component->optimized_elements.push_back({std::move(child), parent});
  }
}

}  // namespace

void optimize_useless_rectangles(const ComponentRc& component) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    flatten_children(element);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
