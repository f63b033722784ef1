// A refused shadow still loses its bindings: left on a text, they would
// reach the item lowering as properties it has no place for.
#include "compiler/passes/lower_shadows.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/injected_parent.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/border_radius.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/passes/member_names.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Moves shadow and backdrop-blur bindings off the elements that carry them and onto new
// `BoxShadow` and `BackdropBlur` elements. For each visited element, take_effects strips its
// children, the create functions build an element from what was taken or refuse with an error, and
// the result goes beside the child or, for an inner shadow, inside it. In a repeated component,
// blur and drop shadow go around the root instead. The component's own root is stripped beforehand
// and gets warnings only. Wrappers are marked before their children are stripped, because the mark
// depends on finding the blur there.
constexpr std::array<std::string_view, 5> kDropShadow = {"drop-shadow-offset-x", "drop-shadow-offset-y",
                                                         "drop-shadow-blur", "drop-shadow-spread",
                                                         "drop-shadow-color"};
constexpr std::array<std::string_view, 5> kInnerShadow = {"inner-shadow-offset-x", "inner-shadow-offset-y",
                                                          "inner-shadow-blur", "inner-shadow-spread",
                                                          "inner-shadow-color"};
// Read by a drop shadow from its element; if none of them is set, create_box_shadow_element warns
// that nothing casts the shadow.
constexpr std::array<std::string_view, 3> kShadowPaint = {"background", "border-color", "border-width"};

const std::array<std::string_view, 5>& names_of(ShadowKind kind) {
  return kind == ShadowKind::Drop ? kDropShadow : kInnerShadow;
}

// Includes the trailing dash, because create_box_shadow_element cuts exactly this many characters
// off each name.
std::string_view prefix_of(ShadowKind kind) { return kind == ShadowKind::Drop ? "drop-shadow-" : "inner-shadow-"; }

// An element without a builtin type matches no name.
bool has_builtin(const Element& element, std::string_view name) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return builtin && builtin->name == name;
}

// A known builtin type other than a rectangle; an element whose type is
// unknown is given the benefit of the doubt.
bool is_other_than_rectangle(const Element& element) {
  std::shared_ptr<const BuiltinElement> builtin = element.builtin_type();
  return builtin && builtin->name != "Rectangle";
}

ElementType builtin_element(const i_tarno_compiler::TypeRegister& type_register, std::string_view name) {
  std::optional<ElementType> type = type_register.lookup_builtin_element(name);
  if (!type) i_tarno_common::internal_error(fmt::format("the type register has no {} element", name));
  return *type;
}

// The first element down the chain of first children through clips,
// transforms and layers wants its backdrop: the wrapper must not flatten it.
void mark_wrapper_of_backdrop_blur(const ElementRc& wrapper) {
  // An `Opacity` over a `Clip` over a rectangle with "backdrop-blur" is marked: the search steps
  // through the clip and stops at the rectangle, the first element that is none of the types
  // passed through.
  if (!has_builtin(*wrapper, "Opacity") && !has_builtin(*wrapper, "Layer")) return;
  if (wrapper->children.empty()) return;
  ElementRc current = wrapper->children.front();
  while (has_builtin(*current, "Clip") || has_builtin(*current, "Transform") || has_builtin(*current, "Layer")) {
    if (current->children.empty()) return;
    current = current->children.front();
  }
  // A blur that is assigned but never bound counts as well, since it can appear at run time.
  if (!current->binding("backdrop-blur") && !is_backdrop_blur_assigned(*current)) return;
  BindingExpression mark(Expression::BoolLiteral{true});
  mark.priority = 0;
  wrapper->set_binding("wraps-backdrop-blur", std::move(mark));
}

// What one element gave up. Empty maps and an empty `blur` mean that there is nothing to create;
// `blur` may also be a mere link to a property that stays on the element.
struct TakenEffects {
  ShadowBindings drop;
  ShadowBindings inner;
  std::optional<BindingExpression> blur;
};

// Everything is taken before anything is created, so a later refusal cannot leave shadow bindings
// behind.
TakenEffects take_effects(const ElementRc& element) {
  TakenEffects taken;
  taken.drop = take_shadow_property_bindings(*element, ShadowKind::Drop);
  taken.inner = take_shadow_property_bindings(*element, ShadowKind::Inner);
  taken.blur = take_backdrop_blur_binding(element);
  return taken;
}

// The new root of a repeated element's component stacks blur over shadow
// over the former root.
void lower_repeated(const ElementRc& repeated, const i_tarno_compiler::TypeRegister& type_register,
                    BuildDiagnostics& diag) {
  if (!repeated->base_type.is(ElementTypeKind::Component) || !repeated->base_type.as_component())
    i_tarno_common::internal_error("should be a component because of the repeater_component pass");
  // Kept as a handle of its own: the injections below give the component a new root, while the
  // inner shadow belongs inside the former one.
  const ElementRc root = repeated->base_type.as_component()->root_element;
  TakenEffects taken = take_effects(root);
  std::optional<Element> blur;
  // Created here but injected last, which makes it the outermost element, beneath both the drop
  // shadow and the former root.
  if (taken.blur) blur = create_backdrop_blur_element(std::move(*taken.blur), root, type_register, diag);
  if (!taken.drop.empty()) {
    if (auto shadow = create_box_shadow_element(std::move(taken.drop), root, ShadowKind::Drop, type_register, diag))
      inject_element_as_repeated_element(repeated, Element::make_rc(std::move(*shadow)));
  }
  if (!taken.inner.empty()) {
    if (auto inner = create_box_shadow_element(std::move(taken.inner), root, ShadowKind::Inner, type_register, diag))
      prepend_inner_shadow_child(root, std::move(*inner));
  }
  if (blur) inject_element_as_repeated_element(repeated, Element::make_rc(std::move(*blur)));
}

void lower_children(const ElementRc& parent, const i_tarno_compiler::TypeRegister& type_register,
                    BuildDiagnostics& diag) {
  // The list is emptied and rebuilt, because blur and shadow become siblings of the child and
  // inserting them would disturb a loop over the same vector.
  std::vector<ElementRc> children = std::exchange(parent->children, {});
  for (ElementRc& child : children) {
    TakenEffects taken = take_effects(child);
    // The order of the appends is the stacking order: a child with all three effects yields the
    // blur, then the drop shadow, then the child, which holds the inner shadow as its first child.
    if (taken.blur) {
      if (auto blur = create_backdrop_blur_element(std::move(*taken.blur), child, type_register, diag))
        push_beneath(parent, child, std::move(*blur));
    }
    if (!taken.drop.empty()) {
      if (auto shadow = create_box_shadow_element(std::move(taken.drop), child, ShadowKind::Drop, type_register, diag))
        push_beneath(parent, child, std::move(*shadow));
    }
    if (!taken.inner.empty()) {
      if (auto inner = create_box_shadow_element(std::move(taken.inner), child, ShadowKind::Inner, type_register, diag))
        prepend_inner_shadow_child(child, std::move(*inner));
    }
    // Has to come last: the steps above still read from `child`, and it must follow the elements
    // that lie beneath it.
    parent->children.push_back(std::move(child));
  }
}

void warn_on_shadows_of_root(const ElementRc& root, BuildDiagnostics& diag) {
  for (ShadowKind kind : {ShadowKind::Drop, ShadowKind::Inner}) {
    // Taking the shadow bindings also removes them from the root, so the walk afterwards has none
    // of them to deal with there.
    for (const auto& [name, binding] : take_shadow_property_bindings(*root, kind)) {
      diag.push_warning(
          fmt::format("The {} property cannot be used on the root element, the shadow will not be visible", name),
          binding);
    }
  }
  // A blur that is assigned but not bound is reported too; the link made for it carries the
  // element's location.
  if (std::optional<BindingExpression> blur = take_backdrop_blur_binding(root))
    diag.push_warning("'backdrop-blur' has no effect on the root element; set it on a child 'Rectangle'", *blur);
}

}  // namespace

void lower_shadow_properties(const ComponentRc& component, const i_tarno_compiler::TypeRegister& type_register,
                             BuildDiagnostics& diag) {
  warn_on_shadows_of_root(component->root_element, diag);
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    // At this point the first child is still the wrapped element; after lower_children it may be a
    // created blur or shadow, and the search would go astray.
    mark_wrapper_of_backdrop_blur(element);
    if (element->repeated) lower_repeated(element, type_register, diag);
    lower_children(element, type_register, diag);
    return 0;
  });
}

ShadowBindings take_shadow_property_bindings(Element& element, ShadowKind kind) {
  ShadowBindings taken;
  // Few elements bind any of the kind's names, which share a prefix.
  if (!has_key_with_prefix(element.bindings, prefix_of(kind))) return taken;
  for (std::string_view name : names_of(kind)) {
    // A binding that is merely a synthetic debug hook comes off the element but is not returned,
    // so it cannot bring a shadow into being.
    std::optional<BindingExpression> binding = element.take_binding_including_synthetic(name);
    if (!binding || is_synthetic_debug_hook(binding->expression)) continue;
    // The declaration leaves together with the binding; otherwise the element would still declare
    // a property that has moved to the shadow.
    if (auto declaration = element.property_declarations.find(name); declaration != element.property_declarations.end())
      element.property_declarations.erase(declaration);
    taken.emplace(std::string(name), std::move(*binding));
  }
  return taken;
}

// A property that the analysis has no entry for counts as not assigned.
bool is_backdrop_blur_assigned(const Element& element) {
  auto it = element.property_analysis.find("backdrop-blur");
  return it != element.property_analysis.end() && (it->second.is_set || it->second.is_linked);
}

// An assigned blur has to stay on the element, as the assignments go to that property; any binding
// stays with it, and the new element follows through a two-way link. Without assignments the
// binding can move over whole.
std::optional<BindingExpression> take_backdrop_blur_binding(const ElementRc& element) {
  if (is_backdrop_blur_assigned(*element)) {
    BindingExpression link(Expression::Invalid{});
    // The link has no source text of its own, so the element's location gives diagnostics a place
    // to point at.
    link.span = element->to_source_location();
    link.priority = 0;
    link.two_way_bindings.push_back(
        TwoWayBinding{TwoWayBinding::Property{NamedReference::make(element, "backdrop-blur"), {}}});
    return link;
  }
  std::optional<BindingExpression> binding = element->take_binding_including_synthetic("backdrop-blur");
  if (!binding || is_synthetic_debug_hook(binding->expression)) return std::nullopt;
  return binding;
}

std::optional<Element> create_box_shadow_element(ShadowBindings bindings, const ElementRc& element, ShadowKind kind,
                                                 const i_tarno_compiler::TypeRegister& type_register,
                                                 BuildDiagnostics& diag) {
  // Each bound name gets its own error, in the order of the name list. The bindings were passed in
  // by value, so they end here and do not return to the element.
  if (is_other_than_rectangle(*element)) {
    for (const std::string_view name : names_of(kind)) {
      auto it = bindings.find(name);
      if (it == bindings.end()) continue;
      diag.push_error(fmt::format("The {} property is only supported on Rectangle elements right now", name),
                      it->second);
    }
    return std::nullopt;
  }
  const bool painted = std::any_of(kShadowPaint.begin(), kShadowPaint.end(),
                                   [&](std::string_view name) { return element->is_binding_set(name, true); });
  // A warning only, as the shadow is still created. It appears once, at the first bound name in
  // the order of kDropShadow: with blur and color set, at the blur.
  if (kind == ShadowKind::Drop && !painted) {
    for (std::string_view name : kDropShadow) {
      auto it = bindings.find(name);
      if (it == bindings.end()) continue;
      diag.push_warning("Set a 'background' or border to cast a drop shadow; children don't contribute to it",
                        it->second);
      break;
    }
  }
  Element shadow;
  // "drop-shadow-offset-x" becomes "offset-x" and "inner-shadow-blur" becomes "blur", so both
  // kinds fill the same `BoxShadow` properties; "inset" tells them apart.
  for (auto& [name, binding] : bindings)
    shadow.bindings.emplace(name.substr(prefix_of(kind).size()), std::move(binding));
  if (kind == ShadowKind::Inner) {
    BindingExpression inset(Expression::BoolLiteral{true});
    inset.priority = 0;
    shadow.bindings.emplace("inset", std::move(inset));
  }
  shadow.id = fmt::format("{}-{}", element->id, kind == ShadowKind::Drop ? "shadow" : "inner-shadow");
  shadow.base_type = builtin_element(type_register, "BoxShadow");
  shadow.enclosing_component = element->enclosing_component;
  // These are read from the element, not taken, so it keeps painting itself and the shadow follows
  // its values. Names that are not set stay unbound on the shadow.
  if (kind == ShadowKind::Drop) {
    for (std::string_view name : kShadowPaint)
      if (element->is_binding_set(name, true)) shadow.bindings.insert_or_assign(std::string(name), read_of(element, name));
  }
  bind_border_radius(shadow, element);
  return shadow;
}

// Applies the same type rule as the shadows. `binding` may hold the moved value or just a link to
// the element's property; either way it becomes the new element's "blur".
std::optional<Element> create_backdrop_blur_element(BindingExpression binding, const ElementRc& element,
                                                    const i_tarno_compiler::TypeRegister& type_register,
                                                    BuildDiagnostics& diag) {
  if (is_other_than_rectangle(*element)) {
    diag.push_error("'backdrop-blur' only works on a 'Rectangle'; set it on a 'Rectangle' behind this element",
                    binding);
    return std::nullopt;
  }
  Element blur;
  blur.id = fmt::format("{}-backdrop-blur", element->id);
  blur.base_type = builtin_element(type_register, "BackdropBlur");
  blur.enclosing_component = element->enclosing_component;
  blur.bindings.emplace("blur", std::move(binding));
  bind_border_radius(blur, element);
  return blur;
}

// Appends to the parent's list, so the caller must push `element` itself afterwards. The new
// element takes over the geometry and z-order of `element`, which keeps the two in the same place
// and leaves their order in the list to decide which lies beneath.
void push_beneath(const ElementRc& parent, const ElementRc& element, Element created) {
  created.geometry_props = element->geometry_props;
  created.z_order = element->z_order;
  parent->children.push_back(std::make_shared<Element>(std::move(created)));
}

// As a child it already starts at the element's origin, so it needs just width and height. The
// first place in the list puts it beneath the element's other children while still covering the
// element's own background.
void prepend_inner_shadow_child(const ElementRc& element, Element inner_shadow) {
  ElementRc shadow = Element::make_rc(std::move(inner_shadow));
  shadow->bindings.insert_or_assign("width", read_of(element, "width"));
  shadow->bindings.insert_or_assign("height", read_of(element, "height"));
  element->children.insert(element->children.begin(), std::move(shadow));
}

// A corner's own setting wins over "border-radius": with the common radius and one corner set,
// that corner reads its own property and the others read the common one. With neither set, the
// corner stays unbound. The bindings are reads of `source`, so later changes of the radius carry
// over.
void bind_border_radius(Element& created, const ElementRc& source) {
  const bool radius_set = source->is_binding_set("border-radius", true);
  for (std::string_view corner : passes::kCorners) {
    if (source->is_binding_set(corner, true)) {
      created.bindings.insert_or_assign(std::string(corner), read_of(source, corner));
      continue;
    }
    if (radius_set) created.bindings.insert_or_assign(std::string(corner), read_of(source, "border-radius"));
  }
}

}  // namespace i_tarno_compiler::passes
