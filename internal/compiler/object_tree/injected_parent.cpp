/*
 * Wraps the root of a repeated component in a new element, which becomes the root with the old one
 * as its child. Geometry and z order are handed over first, then the layout data, and last the
 * component is rebuilt around the new root. What the new root tells a surrounding layout still
 * comes from the old one, through references, two-way links and calls. The component's elements
 * must be collected before the rebuild, because they are recognised by the component that encloses
 * them.
 */
#include "compiler/object_tree/injected_parent.h"

#include <vector>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler {

namespace {

// `target`'s property `name` follows `source`'s both ways.
void bind_two_way(const ElementRc& target, std::string_view name, const ElementRc& source) {
  BindingExpression binding(Expression::Invalid{});
  // The expression stays invalid, since the value comes through the link alone. A binding the
  // target already had under this name is replaced.
  binding.two_way_bindings.push_back({TwoWayBinding::Property{NamedReference::make(source, name), {}}});
  target->bindings.insert_or_assign(std::string(name), std::move(binding));
}

// Layout info the old root already has is reused by reference, with the horizontal part swapped
// for the variant at its own height when it depends on that height. Otherwise two new properties
// on the new root are bound to the old root's implicit layout info.
void give_layout_info(const ElementRc& new_root, const ElementRc& old_root) {
  if (const auto& own = old_root->layout_info_prop) {
    NamedReference horizontal = own->first;
    if (old_root->layout_info_h_at_own_height && old_root->layout_info_h_uses_own_height)
      horizontal = *old_root->layout_info_h_at_own_height;
    new_root->layout_info_prop = std::pair{horizontal, own->second};
    return;
  }
  const Type info = Type::structure(get(BuiltinStruct::LayoutInfo));
  NamedReference vertical = create_new_prop(new_root, "layoutinfo-v", info);
  NamedReference horizontal = create_new_prop(new_root, "layoutinfo-h", info);
  auto horizontal_info = implicit_layout_info_call(old_root, Orientation::Horizontal, false, std::nullopt);
  auto vertical_info = implicit_layout_info_call(old_root, Orientation::Vertical, false, std::nullopt);
  const SourceLocation location = old_root->to_source_location();
  auto bind = [&](const NamedReference& property, std::optional<Expression> value) {
    BindingExpression binding(std::move(*value));
    binding.span = location;
    new_root->bindings.insert_or_assign(property.name(), std::move(binding));
  };
  bind(vertical, std::move(vertical_info));
  bind(horizontal, std::move(horizontal_info));
  new_root->layout_info_prop = std::pair{horizontal, vertical};
}

void give_height_for_width(const ElementRc& new_root, const ElementRc& old_root) {
  Expression width = Expression::FunctionParameterReference{0, Type::simple(TypeKind::LogicalLength)};
  std::optional<Expression> body;
  // The new root's function passes its parameter 0, the width, on to the old root's function or,
  // failing that, to the implicit vertical info of a builtin. If neither applies, no function is
  // made.
  if (auto function = old_root->inherited_layout_info_v_with_constraint()) {
    Expression::FunctionCall call{
        {Callable::Function{NamedReference::make(old_root, function->name())}}, {}, std::nullopt};
    call.arguments.push_back(std::move(width));
    body = std::move(call);
  } else if (old_root->is_builtin_height_for_width()) {
    body = implicit_layout_info_call(old_root, Orientation::Vertical, false, std::move(width));
  }
  if (body) synthesize_layoutinfo_v_with_constraint_on(new_root, std::move(*body), old_root->to_source_location());
}

}  // namespace

void adjust_geometry_for_injected_parent(const ElementRc& parent, const ElementRc& child) {
  bind_two_way(parent, "z", child);
  PropertyDeclaration dummy;
  dummy.property_type = Type::simple(TypeKind::LogicalLength);
  parent->property_declarations.insert_or_assign("dummy", std::move(dummy));
  parent->default_fill_parent = std::exchange(child->default_fill_parent, {false, false});
  // Must come before x and y of the child are redirected to "dummy" below. The parent thereby
  // takes over the properties that held the child's position, and the child no longer uses them.
  parent->geometry_props = child->geometry_props;
  parent->z_order = std::exchange(child->z_order, std::nullopt);
  if (!child->geometry_props) i_tarno_common::internal_error("an injected parent's child without geometry properties");
  child->geometry_props->x = NamedReference::make(parent, "dummy");
  child->geometry_props->y = NamedReference::make(parent, "dummy");
}

void inject_element_as_repeated_element(const ElementRc& repeated_element, const ElementRc& new_root) {
  const ElementType& base = repeated_element->base_type;
  if (!base.is(ElementTypeKind::Component) || !base.as_component())
    i_tarno_common::internal_error("should be a component because of the repeater_component pass");
  ComponentRc component = base.as_component();
  ElementRc old_root = component->root_element;
  adjust_geometry_for_injected_parent(new_root, old_root);

  std::vector<ElementRc> moved;
  recurse_elem<bool>(old_root, false, [&](const ElementRc& element, const bool&) {
    // Elements of components nested further down have another enclosing component and are left
    // out. Optimized elements and the new root are added by hand below, as this walk starts at the
    // old root.
    if (element->enclosing_component.lock() == component) moved.push_back(element);
    return false;
  });
  for (const OptimizedElement& optimized : component->optimized_elements) moved.push_back(optimized.element);
  moved.push_back(new_root);

  new_root->child_of_layout = std::exchange(old_root->child_of_layout, false);
  new_root->grid_layout_cell = std::move(old_root->grid_layout_cell);
  old_root->grid_layout_cell.reset();
  if (old_root->lowering_flags.has_popup_child) new_root->lowering_flags.has_popup_child = true;
  new_root->lowering_flags.menu_state = old_root->lowering_flags.menu_state;
  for (std::string_view name : {"layout-order", "cross-axis-self-alignment"})
    if (old_root->bindings.contains(name)) bind_two_way(new_root, name, old_root);
  give_layout_info(new_root, old_root);
  give_height_for_width(new_root, old_root);

  // The component is rebuilt around the new root; nobody else may hold it,
  // or they would keep seeing the old tree.
  repeated_element->base_type = ElementType::error();
  // `component` should now be the only owner, since the line above dropped the repeated element's
  // share. Its content is moved out next, which would leave any other holder with an emptied
  // component.
  if (component.use_count() != 1)
    i_tarno_common::internal_error(
        "internal compiler error: more than one strong reference left to repeated component when lowering shadow "
        "properties");
  new_root->children.push_back(old_root);
  auto replacement = std::make_shared<Component>(std::move(*component));
  replacement->root_element = new_root;
  component.reset();
  repeated_element->base_type = ElementType::component(replacement);
  // The elements refer to their component weakly, and the old one is gone after the reset, so each
  // must be pointed at the replacement.
  for (const ElementRc& element : moved) element->enclosing_component = replacement;
}

}  // namespace i_tarno_compiler
