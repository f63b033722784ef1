// A wrapper is known by its "is-visibility-clip" binding: an element the
// user named "x-visibility" is no wrapper, and the wrapper's own id may be
// renumbered later.
#include "compiler/passes/visible.h"

#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/injected_parent.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

constexpr const char* kVisibilityMark = "is-visibility-clip";

// The base must be the builtin Clip itself, not a component built on it, and carry the mark; a
// Clip written by the user lacks the mark and is treated like any other element.
bool is_visibility_element(const Element& element) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return element.base_type.is(ElementTypeKind::Builtin) && builtin && builtin->name == "Clip" &&
         element.bindings.contains(kVisibilityMark);
}

// The element's own maps are asked first: most elements never set the
// property, and the type's lookup costs more.
bool uses_visible(const Element& element) {
  // Without a binding, the property can still be assigned from code or linked to another one,
  // which only the property analysis shows. It therefore has to be filled in before this runs.
  if (!element.binding("visible")) {
    auto it = element.property_analysis.find("visible");
    if (it == element.property_analysis.end() || !(it->second.is_set || it->second.is_linked)) return false;
  }
  // An element may carry the name without its type knowing such a property; it is then not
  // wrapped.
  return !element.base_type.lookup_property_type("visible", PropertyLookupMode::ByKey).is(TypeKind::Invalid);
}

BindingExpression unlocated_structural_binding(Expression expression) {
  BindingExpression binding(std::move(expression));
  binding.priority = 0;
  return binding;
}

// Builds the clip but attaches no child and leaves the element as it is; the caller puts it into
// the tree. An element with id "box" gets a wrapper with id "box-visibility" in the same
// component.
ElementRc create_visibility_element(const ElementRc& element, const ElementType& clip) {
  Element wrapper;
  wrapper.id = element->id + "-visibility";
  wrapper.base_type = clip;
  wrapper.enclosing_component = element->enclosing_component;
  // The property stays on the element and the clip reads it negated: visible false gives clip
  // true, and a change at run time carries over through the reference.
  wrapper.bindings.emplace("clip", unlocated_structural_binding(Expression::UnaryOp{
                                       Expression::PropertyReference{NamedReference::make(element, "visible")}, U'!'}));
  wrapper.bindings.emplace(kVisibilityMark, unlocated_structural_binding(Expression::BoolLiteral{true}));
  return Element::make_rc(std::move(wrapper));
}

// A wrapper takes its child's place, so a parent none of whose children is
// wrapped keeps its list untouched.
void rewrite_children(const ElementRc& parent, const ElementType& clip) {
  // The child of a wrapper still uses the property, so going through a wrapper's children would
  // wrap the same element again.
  if (is_visibility_element(*parent)) return;
  // Taken by reference, since assigning to it replaces the entry in the parent's list.
  for (ElementRc& child : parent->children) {
    if (!child->repeated) {
      if (!uses_visible(*child)) continue;
      ElementRc wrapper = create_visibility_element(child, clip);
      // The wrapper is now the sibling that gets ordered, so it takes over the z order and the
      // child's is cleared. This has to come before the child is moved away below.
      wrapper->z_order = std::exchange(child->z_order, std::nullopt);
      wrapper->children.push_back(std::move(child));
      child = std::move(wrapper);
      continue;
    }
    if (!child->base_type.is(ElementTypeKind::Component) || !child->base_type.as_component())
      i_tarno_common::internal_error("should be a component because of the repeater_component pass");
    // For a repeated element the property is looked up on the root of its component, and the
    // wrapper goes inside, around that root, so each repeated instance has its own clip.
    ElementRc root = child->base_type.as_component()->root_element;
    if (uses_visible(*root)) {
      ElementRc wrapper = create_visibility_element(root, clip);
      inject_element_as_repeated_element(child, wrapper);
      NamedReference dummy = NamedReference::make(wrapper, "dummy");
      wrapper->geometry_props->width = dummy;
      wrapper->geometry_props->height = dummy;
    }
  }
}

}  // namespace

void handle_visible(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                    BuildDiagnostics& diag) {
  const ElementRc& root = component->root_element;
  if (component->inherits_system_tray_icon()) {
    // Marks the property as set from outside the component. The return also skips the wrapping for
    // everything below this root.
    root->property_analysis["visible"].is_set_in_derived = true;
    return;
  }
  if (const BindingExpression* binding = root->binding("visible")) {
    diag.push_diagnostic({"The visible property cannot be used on the root element, it will not be applied",
                          binding->span.value_or(SourceLocation{}), DiagnosticLevel::Warning});
  }
  // Looked up once and shared by all wrappers of the component.
  std::optional<ElementType> clip = type_register.lookup_builtin_element("Clip");
  if (!clip) i_tarno_common::internal_error("the type register has no Clip element");
  // The component's own root is in no list of children, so it never gets a wrapper here.
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    rewrite_children(element, *clip);
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
