// "clip" counts as used when it is bound, assigned or linked: a rectangle
// whose "clip" only a callback sets must clip once it does.
#include "compiler/passes/clip.h"

#include <string>
#include <utility>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/border_radius.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// The analysis flags catch a "clip" without a binding, set only from code or through a link.
bool uses_clip(const Element& element) {
  if (element.binding("clip")) return true;
  auto it = element.property_analysis.find("clip");
  return it != element.property_analysis.end() && (it->second.is_set || it->second.is_linked);
}

// The new element takes over all children and then becomes the rectangle's only child, so the
// rectangle still draws its own background and border while its content is clipped. An element
// "panel" gets a child "panel-clip".
void lower_rectangle(const ElementRc& element, const ElementType& clip_type) {
  Element clip;
  clip.id = element->id + "-clip";
  clip.base_type = clip_type;
  clip.children = std::exchange(element->children, {});
  clip.enclosing_component = element->enclosing_component;
  clip.bindings.emplace("width", read_of(element, "width"));
  clip.bindings.emplace("height", read_of(element, "height"));
  copy_optional_binding(element, "border-width", clip);
  // Corners with their own bindings take precedence over "border-radius": once one is set, only
  // bound corners are copied. Otherwise the common radius goes to each corner, so a
  // "border-radius" of 8 makes all of them read 8.
  bool corners_set = false;
  for (std::string_view corner : passes::kCorners) corners_set = corners_set || element->is_binding_set(corner, true);
  if (corners_set) {
    for (std::string_view corner : passes::kCorners) copy_optional_binding(element, corner, clip);
  } else if (element->binding("border-radius")) {
    for (std::string_view corner : passes::kCorners)
      clip.bindings.emplace(std::string(corner), read_of(element, "border-radius"));
  }
  // A two-way link, not a copied value: a callback that changes the rectangle's "clip" later also
  // switches the child. The invalid expression means the binding has no value of its own besides
  // the link.
  BindingExpression link(Expression::Invalid{});
  link.priority = 0;
  link.two_way_bindings.push_back(TwoWayBinding{TwoWayBinding::Property{NamedReference::make(element, "clip"), {}}});
  clip.bindings.emplace("clip", std::move(link));
  element->children.push_back(Element::make_rc(std::move(clip)));
}

}  // namespace

// Skipping unbound properties keeps the target's defaults; a binding the target already has is
// replaced.
void copy_optional_binding(const ElementRc& source, std::string_view name, Element& target) {
  if (!source->binding(name)) return;
  target.bindings.insert_or_assign(std::string(name), read_of(source, name));
}

void handle_clip(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                 BuildDiagnostics& diag) {
  std::optional<ElementType> clip_type = type_register.lookup_builtin_element("Clip");
  if (!clip_type) i_tarno_common::internal_error("the type register has no Clip element");
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    // Few elements use the property; their type is looked up only then.
    if (!uses_clip(*element)) return 0;
    std::shared_ptr<const BuiltinElement> builtin = element->builtin_type();
    // The Clip children made by lower_rectangle bind "clip" themselves, so they must pass here
    // without being lowered or reported.
    if (builtin && (builtin->name == "Clip" || builtin->name == "Path")) return 0;
    if (builtin && builtin->name == "Rectangle") {
      lower_rectangle(element, *clip_type);
      return 0;
    }
    // There is no binding when "clip" is only set or linked; the error then points at the element.
    const BindingExpression* binding = element->binding("clip");
    diag.push_error("The 'clip' property can only be applied to a Rectangle or a Path for now",
                    binding && binding->span ? *binding->span : element->to_source_location());
    return 0;
  });
}

}  // namespace i_tarno_compiler::passes
