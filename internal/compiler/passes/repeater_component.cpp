// The placeholder keeps only what the run time needs to instantiate the
// repetition; the new root keeps the very geometry references and grid cell
// of the placeholder, so layouts that placed the placeholder place the root.
#include "compiler/passes/repeater_component.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

bool has_repeater_component(const Element& element) {
  if (!element.base_type.is(ElementTypeKind::Component)) return false;
  const ComponentRc& base = element.base_type.as_component();
  return base && base->parent_element();
}

ElementRc take_over(Element& placeholder) {
  auto root = std::make_shared<Element>();
  Element& r = *root;
  r.base_type = std::exchange(placeholder.base_type, ElementType::error());
  r.children = std::exchange(placeholder.children, {});
  r.bindings = std::exchange(placeholder.bindings, {});
  r.change_callbacks = std::exchange(placeholder.change_callbacks, {});
  r.property_analysis = std::exchange(placeholder.property_analysis, {});
  r.property_declarations = std::exchange(placeholder.property_declarations, {});
  r.written_name_keys = std::exchange(placeholder.written_name_keys, {});
  r.states = std::exchange(placeholder.states, {});
  r.transitions = std::exchange(placeholder.transitions, {});
  r.moved_property_names = std::exchange(placeholder.moved_property_names, {});
  r.layout_info_prop = std::exchange(placeholder.layout_info_prop, std::nullopt);
  r.layout_info_v_with_constraint = std::exchange(placeholder.layout_info_v_with_constraint, std::nullopt);
  r.layout_info_h_at_own_height = std::exchange(placeholder.layout_info_h_at_own_height, std::nullopt);
  r.implicit_layout_info_h = std::exchange(placeholder.implicit_layout_info_h, std::nullopt);
  r.implicit_layout_info_v = std::exchange(placeholder.implicit_layout_info_v, std::nullopt);
  r.accessibility_props = std::exchange(placeholder.accessibility_props, {});
  r.id = placeholder.id;
  r.debug = placeholder.debug;
  r.geometry_props = placeholder.geometry_props;
  r.grid_layout_cell = placeholder.grid_layout_cell;
  r.z_order = placeholder.z_order;
  r.typed_slot_provider = placeholder.typed_slot_provider;
  r.slot_forwardings = placeholder.slot_forwardings;
  r.default_content_of_slot = placeholder.default_content_of_slot;
  r.cleared_slots = placeholder.cleared_slots;
  r.slot_name = placeholder.slot_name;
  r.default_fill_parent = placeholder.default_fill_parent;
  r.layout_info_h_uses_own_height = placeholder.layout_info_h_uses_own_height;
  r.is_legacy_syntax = placeholder.is_legacy_syntax;
  r.lowering_flags = placeholder.lowering_flags;
  r.child_of_layout = placeholder.child_of_layout || (placeholder.repeated && placeholder.repeated->listview);
  return root;
}

BindingExpression read_binding(NamedReference reference) {
  BindingExpression binding(Expression::PropertyReference{std::move(reference)});
  binding.priority = 0;
  return binding;
}

// A list view row is as high as it wants to be and as wide as the view,
// unless it says otherwise.
void size_list_view_row(Element& placeholder, const ElementRc& root, const ListViewInfo& list) {
  placeholder.repeated->listview->row_height = NamedReference::make(root, list.row_height.name());
  if (!root->is_binding_set("height", false))
    root->set_binding("height", read_binding(NamedReference::make(root, "preferred-height")));
  if (!root->is_binding_set("width", false)) root->set_binding("width", read_binding(list.visible_width));
}

void move_menu_item_trees(const ComponentRc& component, const ElementRc& placeholder, const ElementRc& root,
                          const ComponentRc& repeater) {
  std::vector<ComponentRc> kept;
  for (ComponentRc& item : component->menu_item_tree) {
    if (item->parent_element() == placeholder) item->parent_element_link = root;
    ElementRc parent = item->parent_element();
    if (!parent) i_tarno_common::internal_error("a menu item tree without its parent element");
    if (parent->enclosing_component.lock() == repeater)
      repeater->menu_item_tree.push_back(std::move(item));
    else
      kept.push_back(std::move(item));
  }
  component->menu_item_tree = std::move(kept);
}

void create_one(const ComponentRc& component, const ElementRc& placeholder) {
  std::optional<ListViewInfo> list = placeholder->repeated->listview;
  if (has_repeater_component(*placeholder)) return;
  ElementRc root = take_over(*placeholder);
  auto repeater = std::make_shared<Component>();
  repeater->root_element = root;
  repeater->parent_element_link = placeholder;
  if (list) size_list_view_row(*placeholder, root, *list);
  recurse_elem<int>(root, 0, [&](const ElementRc& element, const int&) {
    element->enclosing_component = repeater;
    return 0;
  });
  move_menu_item_trees(component, placeholder, root, repeater);
  create_repeater_components(repeater);
  placeholder->base_type = ElementType::component(repeater);
}

}  // namespace

void create_repeater_components(const ComponentRc& component) {
  recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    if (element->repeated) create_one(component, element);
    return 0;
  });
  for (const PopupWindow& popup : component->popup_windows) create_repeater_components(popup.component);
  for (const ComponentRc& item : component->menu_item_tree) create_repeater_components(item);
}

void adjust_references(const ComponentRc& component) {
  // Only the component's own walk reaches its repeated elements: without
  // one, no reference or expression names one, and their walks are spared.
  bool has_repeated = false;
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    has_repeated |= static_cast<bool>(element->repeated);
    return 0;
  });
  if (!has_repeated) return;
  visit_all_named_references_dyn(component, [](NamedReference& reference) {
    if (reference.name() == "$model") return;
    ElementRc element = reference.element();
    if (!element->repeated || !element->base_type.is(ElementTypeKind::Component)) return;
    const ComponentRc& repeater = element->base_type.as_component();
    if (repeater) reference = NamedReference::make(repeater->root_element, reference.name());
  });
  visit_all_expressions_dyn(component, [](Expression& top, TypeCallable) {
    visit_recursive_mut(top, [](Expression& expression) {
      auto* reference = expression.as<Expression::ElementReference>();
      if (!reference) return;
      ElementRc element = reference->element.lock();
      if (!element || !element->repeated) return;
      const ComponentRc& repeater = element->base_type.as_component();
      if (!element->base_type.is(ElementTypeKind::Component) || !repeater)
        i_tarno_common::internal_error("should be a component because of the repeater_component pass");
      reference->element = repeater->root_element;
    });
  });
}

}  // namespace i_tarno_compiler::passes
