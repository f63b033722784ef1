// Default sizes, centring, parent-relative percentages and the layout
// information of plain elements.
#include "compiler/passes/default_geometry.h"

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "common/internal_error.h"
#include "compiler/builtin_macros/builtin_macros.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/expression_builders.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

namespace {

// Fills in the sizes, positions and layout information that a component tree leaves open.
// default_geometry walks the tree from parents to children and hands each element its Parent.
// apply_defaults first rewrites percentage sizes, then builds layout information for the subtree
// bottom-up, then binds default sizes, and last centres what does not fill its parent. The order
// matters, because later steps depend on which bindings exist by then. One DoneElements set spans
// the walk, so layout information is computed once per element. adjust_image_clip_rects is a
// separate entry point over a whole document, with its own record of the defaults it set.
Type layout_info_struct() { return Type::structure(i_tarno_compiler::get(BuiltinStruct::LayoutInfo)); }

// The elements whose layout information is computed.
using DoneElements = boost::unordered_flat_set<const Element*>;

// The nearest enclosing element with geometry, and the same of that one.
struct Parent {
  // Null at the start of a walk and below a repeated element or one without geometry. Percentages
  // then have nothing to refer to, and no size is taken from a parent.
  ElementRc element;
  // Needed for children of a flickable viewport, whose percentages refer to the element around the
  // viewport.
  ElementRc grandparent;
};

// Whether the size already fills the parent. Percentages become fractions
// of the parent's size, in every branch of a condition whose branches differ
// in type; conditions may nest as deep as the source does, hence the stack.
bool fix_percent_size(const ElementRc& element, std::string_view property, const Parent& parent,
                      BuildDiagnostics& diag) {
  BindingExpression* binding = element->binding_mut(property);
  if (!binding) return false;
  const std::optional<SourceLocation> span = binding->span;
  struct Pending {
    Expression* expression;
    bool direct;
  };
  // `direct` turns false once a value is reached through a debug hook. Such a value is still
  // converted, but it no longer counts as filling the parent.
  std::vector<Pending> stack{{&binding->expression, true}};
  // Starts true and is only ever cleared, so one branch that does not fill decides the result: `c
  // ? 100% : 50px` has its percentage rewritten but returns false.
  bool fills = true;
  while (!stack.empty()) {
    auto [expression, direct] = stack.back();
    stack.pop_back();
    if (auto* hook = expression->as<Expression::DebugHook>()) {
      stack.push_back({&*hook->expression, false});
      continue;
    }
    // A condition whose branches share a type is not split. With two percentages it is itself a
    // percentage and is converted as a whole further down, and is_parent_size does not recognise
    // it as filling.
    if (auto* condition = expression->as<Expression::Condition>();
        condition && condition->true_expr->ty() != condition->false_expr->ty()) {
      // The false branch is pushed first so that the true branch is popped first, which keeps
      // errors in source order.
      stack.push_back({&*condition->false_expr, direct});
      stack.push_back({&*condition->true_expr, direct});
      continue;
    }
    // A value that is already a length is left alone; it fills only if it reads the same property
    // of the parent.
    if (expression->ty().kind() != TypeKind::Percent) {
      fills = fills && direct && parent.element && is_parent_size(*expression, parent.element, property);
      continue;
    }
    if (!parent.element) {
      std::string message = "Cannot find parent property to apply relative length";
      if (span)
        diag.push_error(std::move(message), *span);
      else
        diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
      // The expression keeps its percentage type here; only the error marks it, and the other
      // branches are still processed.
      fills = false;
      continue;
    }
    const bool in_viewport = parent.element->lowering_flags.is_flickable_viewport;
    const ElementRc& relative_to = in_viewport && parent.grandparent ? parent.grandparent : parent.element;
    // Has to be evaluated before the expression is moved from below, since is_parent_size
    // recognises the literal 100%. A size relative to the grandparent does not count as filling
    // the viewport.
    fills = fills && is_parent_size(*expression, relative_to, property) && !in_viewport && direct;
    BuildDiagnostics unused;
    SymbolCounters counters;
    // 50% becomes the fraction 0.5, then multiplied by the reference size: 0.5 * 200 = 100.
    // Messages from this conversion go to a local object and are dropped.
    Expression fraction = std::move(*expression).maybe_convert_to(Type::simple(TypeKind::Float32), std::nullopt,
                                                                   unused, counters);
    *expression = binary(std::move(fraction), reference(relative_to, property), U'*');
  }
  return fills;
}

// The constraints bound on the element replace the matching fields of the
// layout information `info`, read once through a local variable.
Expression merge_explicit_constraints(Expression info, const LayoutConstraints& constraints, Orientation orientation,
                                      SymbolCounters& local_names) {
  auto restrictions = constraints.for_each_restrictions(orientation);
  // Without bound constraints the expression comes back unwrapped, with no local variable and no
  // name used up.
  if (restrictions.empty()) return info;
  // Generated, because merged expressions are nested inside one another and a fixed name could
  // clash.
  const std::string name = local_names.generate_name("layout_info_");
  const Type type = info.ty();
  if (!type.is(TypeKind::Struct)) i_tarno_common::internal_error("layout info is not a structure");
  const std::shared_ptr<const Struct> record = type.shared_struct();
  Expression::Struct merged{record, {}};
  // Every field is first copied from the local variable; the loop after this one overwrites the
  // constrained fields. `info` itself is thus evaluated once, however many fields it has.
  for (const auto& [field, field_type] : record->fields) {
    merged.values.emplace(field, Expression::StructFieldAccess{Expression::ReadLocalVariable{name, type}, field});
  }
  for (const auto& [constraint, field] : restrictions) {
    const ElementRc owner = constraint.element();
    const BindingExpression* bound = owner->binding(constraint.name());
    // A constraint bound only on a base root is read through its property:
    // its expression belongs to the base.
    Expression value = bound ? bound->expression : Expression(Expression::PropertyReference{constraint});
    // Replaces the field copied above; emplace would keep the old value.
    merged.values.insert_or_assign(std::string(field), std::move(value));
  }
  Expression::CodeBlock block;
  // The store must come before the structure, which reads the variable and, as the last statement,
  // is the value of the block.
  block.statements.emplace_back(Expression::StoreLocalVariable{name, std::move(info)});
  block.statements.emplace_back(std::move(merged));
  return block;
}

// Reads all four constraint properties, including those the element does not bind itself. The
// percentage limits of 0 and 100 leave the full range open.
Expression explicit_layout_info(const ElementRc& element, Orientation orientation) {
  const bool horizontal = orientation == Orientation::Horizontal;
  Expression::Struct info{i_tarno_compiler::get(BuiltinStruct::LayoutInfo), {}};
  info.values.emplace("min", reference(element, horizontal ? "min-width" : "min-height"));
  info.values.emplace("max", reference(element, horizontal ? "max-width" : "max-height"));
  info.values.emplace("preferred", reference(element, horizontal ? "preferred-width" : "preferred-height"));
  info.values.emplace("stretch", reference(element, horizontal ? "horizontal-stretch" : "vertical-stretch"));
  info.values.emplace("min_percent", number(0));
  info.values.emplace("max_percent", number(100));
  return info;
}

// Either coordinate is enough: a child with only `x` bound is left out of its parent's layout
// information in both orientations.
bool has_position(const Element& child) { return child.is_binding_set("x", false) || child.is_binding_set("y", false); }

// An empty side means that the child adds nothing in that orientation; the other side may still
// count.
struct Contribution {
  std::optional<Expression> horizontal;
  std::optional<Expression> vertical;
};

// Distinguishes children that carry layout information, plain children that exist once, and
// repeated children. nullopt means the child has no influence on its parent's layout information.
std::optional<Contribution> contribution_of(const ElementRc& child, BuildDiagnostics& diag,
                                            SymbolCounters& local_names) {
  // Set by the layout lowering or, as children are handled before parents, by
  // gen_layout_info_prop_from_children.
  if (const auto& info = child->layout_info_prop) {
    // Both must hold: a horizontal information computed at the child's own height exists, and the
    // child is marked as using it. Otherwise the general horizontal property is read.
    const bool own_height = child->layout_info_h_at_own_height && child->layout_info_h_uses_own_height;
    Contribution parts;
    parts.horizontal = Expression::PropertyReference{own_height ? *child->layout_info_h_at_own_height : info->first};
    parts.vertical = Expression::PropertyReference{info->second};
    BuildDiagnostics unused;
    LayoutConstraints constraints = LayoutConstraints::build(child, unused, std::nullopt, true);
    // Counterpart of the checks in gen_layout_info_prop_from_children, which leaves a fixed size
    // out of the element's own information. It is merged here, where the parent reads the child.
    if (constraints.fixed_width)
      parts.horizontal =
          merge_explicit_constraints(std::move(*parts.horizontal), constraints, Orientation::Horizontal, local_names);
    if (constraints.fixed_height)
      parts.vertical =
          merge_explicit_constraints(std::move(*parts.vertical), constraints, Orientation::Vertical, local_names);
    return parts;
  }
  if (child->is_legacy_syntax) return std::nullopt;
  if (!child->repeated) {
    LayoutConstraints c = LayoutConstraints::build(child, diag, DiagnosticLevel::Error, false);
    Contribution parts;
    // One constraint switches the whole orientation to the explicit form; the two orientations are
    // decided independently.
    if (c.min_width || c.max_width || c.preferred_width || c.horizontal_stretch)
      parts.horizontal = explicit_layout_info(child, Orientation::Horizontal);
    else
      parts.horizontal = implicit_layout_info(child, Orientation::Horizontal, false);
    if (c.min_height || c.max_height || c.preferred_height || c.vertical_stretch)
      parts.vertical = explicit_layout_info(child, Orientation::Vertical);
    else
      parts.vertical = implicit_layout_info(child, Orientation::Vertical, false);
    if (!parts.horizontal && !parts.vertical) return std::nullopt;
    return parts;
  }
  if (child->repeated->listview || child->is_component_placeholder) return std::nullopt;
  auto edition = child->edition();
  // An unknown edition is treated like an old one, so repeated children count only from edition
  // 1.19 on.
  if (!edition || *edition < TarnoEdition{1, 19}) return std::nullopt;
  // As for a child that is there once, a size bound on the instance is not its parent's bound:
  // an instance as tall as its parent would else make the parent's height depend on itself.
  return Contribution{repeated_element_layout_info(child, Orientation::Horizontal, true),
                      repeated_element_layout_info(child, Orientation::Vertical, true)};
}

// Collects the contributions first and creates properties only if there are some. The result
// starts from the element's implicit information, takes in its constraints and then adds each
// contribution.
void gen_layout_info_prop_from_children(const ElementRc& element, BuildDiagnostics& diag, SymbolCounters& local_names) {
  std::vector<Contribution> contributions;
  for (const ElementRc& child : element->children) {
    if (has_position(*child)) continue;
    if (auto parts = contribution_of(child, diag, local_names)) contributions.push_back(std::move(*parts));
  }
  // layout_info_prop stays unset, so the parent treats this element as a plain child and uses its
  // constraints or implicit information.
  if (contributions.empty()) return;
  const NamedReference info_v = create_new_prop(element, "layoutinfo-v", layout_info_struct());
  const NamedReference info_h = create_new_prop(element, "layoutinfo-h", layout_info_struct());
  // Horizontal first, vertical second; contribution_of relies on this order when it reads `first`
  // and `second`.
  element->layout_info_prop = std::pair{info_h, info_v};
  std::optional<Expression> h = implicit_layout_info_call(element, Orientation::Horizontal, false, std::nullopt);
  std::optional<Expression> v = implicit_layout_info_call(element, Orientation::Vertical, false, std::nullopt);
  if (!h || !v) i_tarno_common::internal_error("an element without implicit layout information");
  const ComponentRc component = element->enclosing_component.lock();
  // On the root of a component the constraints are built without a diagnostic level, elsewhere
  // with warnings.
  const bool is_root = component && component->root_element == element;
  LayoutConstraints constraints =
      LayoutConstraints::build(element, diag, is_root ? std::nullopt : std::optional(DiagnosticLevel::Warning), false);
  // A fixed width is not merged here; contribution_of does that when a parent reads this element.
  if (!constraints.fixed_width)
    h = merge_explicit_constraints(std::move(*h), constraints, Orientation::Horizontal, local_names);
  if (!constraints.fixed_height)
    v = merge_explicit_constraints(std::move(*v), constraints, Orientation::Vertical, local_names);
  // A side without a contribution leaves the running expression as it is. With two children the
  // horizontal result is (own + first) + second.
  for (Contribution& part : contributions) {
    if (part.horizontal) h = binary(std::move(*h), std::move(*part.horizontal), U'+');
    if (part.vertical) v = binary(std::move(*v), std::move(*part.vertical), U'+');
  }
  const SourceLocation location = element->to_source_location();
  BindingExpression v_binding(std::move(*v));
  // The expression was generated, so the binding points at the element as a whole.
  v_binding.span = location;
  v_binding.priority = 0;
  element->set_binding(info_v.name(), std::move(v_binding));
  BindingExpression h_binding(std::move(*h));
  h_binding.span = location;
  h_binding.priority = 0;
  element->set_binding(info_h.name(), std::move(h_binding));
}

// Children before their parents, over the children that the layout places
// by their layout information (no position of their own). Each element is
// computed once: the walk meets every element again on its way down.
void gen_layout_info_prop(const ElementRc& start, BuildDiagnostics& diag, SymbolCounters& local_names,
                          DoneElements& done) {
  struct Frame {
    ElementRc element;
    bool expanded;
  };
  std::vector<Frame> stack{{start, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // Copied, not referenced: popping destroys the frame, and pushing children may move the
    // stack's storage and leave `top` dangling.
    ElementRc element = top.element;
    // Elements with layout information from the lowering, viewports and finished elements are
    // skipped together with their subtrees.
    if (element->layout_info_prop || element->lowering_flags.is_flickable_viewport || done.contains(element.get())) {
      stack.pop_back();
      continue;
    }
    if (!top.expanded) {
      // Must be set before the children are pushed, for the same reason. At the second meeting all
      // children above this frame are done.
      top.expanded = true;
      // Pushed in reverse so that the first child is handled first.
      for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
        if (!has_position(**child)) stack.push_back({*child, false});
      continue;
    }
    stack.pop_back();
    // Recorded even when no child contributes. Otherwise the later calls for each descendant would
    // repeat the work and its diagnostics.
    done.insert(element.get());
    gen_layout_info_prop_from_children(element, diag, local_names);
  }
}

// Returns true only if the binding was added, which lets the caller mark the axis as filled; a
// size the element already has is kept.
bool make_default_100(const ElementRc& element, const ElementRc& parent, std::string_view size) {
  return element->set_binding_if_not_set(std::string(size), [&] { return reference(parent, size); });
}

// The minimum wins over a smaller preferred size: preferred 40 with minimum 60 gives 60. Both are
// read as properties, so the default follows later changes.
void make_default_implicit(const ElementRc& element, std::string_view size) {
  const std::string preferred = "preferred-" + std::string(size);
  const std::string min = "min-" + std::string(size);
  element->set_binding_if_not_set(std::string(size), [&] {
    return min_max_expression(reference(element, preferred), reference(element, min), MinMaxOp::Max);
  });
}

// Computes missing = (missing side / given side) * given. For a 200 by 100 image with width 50,
// the height is 100 / 200 * 50 = 25.
void make_default_aspect_ratio_preserving_binding(const ElementRc& element, std::string_view missing,
                                                  std::string_view given) {
  if (element->is_binding_set_outside_states(missing, false)) return;
  element->set_binding_if_not_set(std::string(missing), [&]() -> Expression {
    Expression ratio = number(1);
    // With a clip height bound the ratio comes from the clip rectangle, otherwise from the
    // dimensions of the source image.
    if (element->is_binding_set("source-clip-height", false)) {
      ratio = binary(reference(element, "source-clip-" + std::string(missing)),
                     reference(element, "source-clip-" + std::string(given)), U'/');
    } else {
      const std::string local = "image_implicit_size";
      const BuiltinFunction image_size(BuiltinFunctionKind::ImageSize);
      const Type size_type = ty(image_size)->return_type;
      Expression::FunctionCall call{{Callable::Builtin{image_size}}, {}, std::nullopt};
      call.arguments.push_back(reference(element, "source"));
      Expression::CodeBlock block;
      // Kept in a local so that the image size is asked for once although both of its sides are
      // needed.
      block.statements.emplace_back(Expression::StoreLocalVariable{local, std::move(call)});
      block.statements.emplace_back(
          binary(Expression::StructFieldAccess{Expression::ReadLocalVariable{local, size_type}, std::string(missing)},
                 Expression::StructFieldAccess{Expression::ReadLocalVariable{local, size_type}, std::string(given)},
                 U'/'));
      ratio = std::move(block);
    }
    return binary(std::move(ratio), reference(element, given), U'*');
  });
}

void default_image_fit(const ElementRc& element) {
  const PropertyLookupResult fit = element->lookup_property("image-fit", PropertyLookupMode::ByKey);
  if (!fit.property_type.is(TypeKind::Enumeration))
    i_tarno_common::internal_error("should be an enumeration, bug in compiler pass");
  // Binds under the resolved name from the lookup, which may differ from the key asked for.
  element->set_binding_if_not_set(std::string(fit.resolved_name), [&]() -> Expression {
    auto contain = try_value_from_string(fit.property_type.shared_enumeration(), "contain");
    if (!contain) i_tarno_common::internal_error("image-fit has no value 'contain'");
    return Expression::EnumerationValue{*contain};
  });
}

// Supplies an implicit size only where the existing binding comes from a state; an unbound size
// stays unbound.
void fill_implicit_state_fallback(const ElementRc& element) {
  for (std::string_view size : {"width", "height"}) {
    auto found = element->bindings.find(size);
    if (found != element->bindings.end() && found->second.from_state) make_default_implicit(element, size);
  }
}

void maybe_center_in_parent(const ElementRc& element, const ElementRc& parent, std::string_view position,
                            std::string_view size) {
  if (element->is_binding_set_outside_states(position, false)) return;
  // A 100 wide element in a 300 wide parent gets x = (300 - 100) / 2 = 100.
  element->set_binding_if_not_set(std::string(position), [&] {
    return binary(binary(reference(parent, size), reference(element, size), U'-'), number(2), U'/');
  });
}

// The defaults of one element; gives the state of its children.
Parent apply_defaults(const ElementRc& element, const Parent& parent, BuildDiagnostics& diag,
                      SymbolCounters& local_names, DoneElements& done) {
  // The empty Parent makes the elements below start as if they were at the top of a component.
  if (element->repeated || !element->geometry_props) return {};
  bool width_fills = fix_percent_size(element, "width", parent, diag);
  bool height_fills = fix_percent_size(element, "height", parent, diag);
  // Covers the whole subtree before default sizes are bound in it, as descendants get theirs later
  // in the walk.
  gen_layout_info_prop(element, diag, local_names, done);
  const Parent children_state{element, parent.element};
  const auto builtin = element->builtin_type();
  // Percentages and layout information are already handled at this point; only the defaults are
  // skipped.
  if (!builtin || element->lowering_flags.is_flickable_viewport) return children_state;
  const bool is_image = builtin->name == "Image";
  // With no parent to fill or centre in, all that remains is a fallback for sizes set by states.
  if (!parent.element) {
    if (builtin->default_size_binding == DefaultSizeBinding::ImplicitSize) fill_implicit_state_fallback(element);
    return children_state;
  }
  const ElementRc& up = parent.element;
  switch (builtin->default_size_binding) {
    case DefaultSizeBinding::None:
      // Each axis chooses on its own between filling the parent and the implicit size.
      if (element->default_fill_parent.first)
        width_fills |= make_default_100(element, up, "width");
      else
        make_default_implicit(element, "width");
      if (element->default_fill_parent.second)
        height_fills |= make_default_100(element, up, "height");
      else
        make_default_implicit(element, "height");
      break;
    case DefaultSizeBinding::ExpandsToParentGeometry:
      if (element->child_of_layout) return children_state;
      width_fills |= make_default_100(element, up, "width");
      height_fills |= make_default_100(element, up, "height");
      break;
    case DefaultSizeBinding::ImplicitSize: {
      const bool width_set = element->is_binding_set_outside_states("width", true);
      const bool height_set = element->is_binding_set_outside_states("height", true);
      // A layout cell gets no implicit size unless a state sets that size. An image that lacks one
      // of its two sizes is made to fit by containing.
      if (element->child_of_layout) {
        fill_implicit_state_fallback(element);
        if (is_image && !(width_set && height_set)) default_image_fit(element);
        break;
      }
      // Exactly one given side fixes the other by aspect ratio. With both or neither given, the
      // implicit defaults apply, and they do not replace a size already set.
      if (is_image && width_set && !height_set) {
        make_default_aspect_ratio_preserving_binding(element, "height", "width");
      } else if (is_image && height_set && !width_set) {
        make_default_aspect_ratio_preserving_binding(element, "width", "height");
      } else {
        make_default_implicit(element, "width");
        make_default_implicit(element, "height");
      }
      break;
    }
  }
  if (element->child_of_layout || element->is_legacy_syntax || builtin->name == "Window") return children_state;
  // A filling axis needs no position, since centring would give (200 - 200) / 2 = 0.
  if (!width_fills) maybe_center_in_parent(element, up, "x", "width");
  if (!height_fills) maybe_center_in_parent(element, up, "y", "height");
  return children_state;
}

// What remains of the image after the offset: a 64 pixel wide source with an offset of 16 is
// clipped to 48.
Expression default_clip(const ElementRc& element, std::string_view field, std::string_view offset) {
  Expression::FunctionCall size{{Callable::Builtin{BuiltinFunctionKind::ImageSize}}, {}, std::nullopt};
  size.arguments.push_back(reference(element, "source"));
  return binary(Expression::StructFieldAccess{std::move(size), std::string(field)}, reference(element, offset), U'-');
}

// True once any property of the built-in type is bound, referenced or marked as used by the
// analysis. An image that passes none of these tests gets no clip bindings.
bool uses_image_properties(const Element& element, const BuiltinElement& builtin) {
  for (const auto& entry : builtin.properties) {
    const std::string& name = entry.first;
    if (element.bindings.contains(name) || element.named_references.is_referenced(name)) return true;
    auto analysis = element.property_analysis.find(name);
    if (analysis != element.property_analysis.end() &&
        (analysis->second.is_set || analysis->second.is_set_in_derived || analysis->second.is_read ||
         analysis->second.is_read_externally))
      return true;
  }
  return false;
}

// The pairs (element, clip property) given a default in this run.
using Defaulted = std::set<std::pair<const Element*, std::string>>;

void adjust_image_clip(const ElementRc& element, Defaulted& defaulted) {
  if (element->repeated) return;
  const auto builtin = element->builtin_type();
  if (!builtin || builtin->name != "Image" || !uses_image_properties(*element, *builtin)) return;
  std::vector<ElementRc> chain;
  ElementRc target = element;
  // A chain of components inheriting each other was reported by the loader.
  for (std::size_t depth = 0; depth < 1024 && target->base_type.is(ElementTypeKind::Component) &&
                              target->base_type.as_component() && target->base_type.as_component()->root_element;
       ++depth) {
    // Runs from the element used towards the base; `target` ends as the innermost root, where the
    // default belongs.
    chain.push_back(target);
    target = target->base_type.as_component()->root_element;
  }
  static constexpr std::array<std::array<std::string_view, 3>, 2> kClips = {
      {{"source-clip-width", "width", "source-clip-x"}, {"source-clip-height", "height", "source-clip-y"}}};
  for (const auto& [clip, field, offset] : kClips) {
    if (target->set_binding_if_not_set(std::string(clip), [&, &field = field, &offset = offset] {
          return default_clip(target, field, offset);
        }))
      defaulted.emplace(target.get(), std::string(clip));
    // Asks the record instead of the result above: a second instance of the same component finds
    // the default already bound, yet its own chain must still be handled. A clip bound by the
    // design is not in the record and ends here.
    if (!defaulted.contains({target.get(), std::string(clip)})) continue;
    for (const ElementRc& link : chain) {
      auto own = link->bindings.find(clip);
      if (own == link->bindings.end()) continue;
      if (const auto* hook = own->second.expression.as<Expression::DebugHook>(); hook && hook->synthetic) {
        link->bindings.erase(own);
        // The default is rebuilt on the link, so it reads the source and offset of that instance
        // and not those of the base.
        link->set_binding(std::string(clip), BindingExpression(default_clip(link, field, offset)));
      } else {
        link->set_binding_if_not_set(std::string(clip), [&, &field = field, &offset = offset] {
          return default_clip(link, field, offset);
        });
      }
    }
  }
}

}  // namespace

void adjust_image_clip_rects(const Document& document) {
  // Shared by all components of the run, because several of them can lead to the same base root.
  Defaulted defaulted;
  document.visit_all_used_components([&](const ComponentRc& component) {
    // Only bindings change: the children lists can be borrowed.
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
      adjust_image_clip(element, defaulted);
      return 0;
    });
  });
}

// The literal is compared with a tolerance: 99.9995% counts as full, 99.9% does not. Any other
// expression, even one that works out to the same size, gives false.
bool is_parent_size(const Expression& expression, const ElementRc& element, std::string_view name) {
  if (const auto* reference = expression.as<Expression::PropertyReference>())
    return reference->reference.name() == name && reference->reference.try_element() == element;
  const auto* literal = expression.as<Expression::NumberLiteral>();
  return literal && literal->unit == Unit::Percent && std::abs(literal->value - 100) < 0.001;
}

void default_geometry(const ComponentRc& component, BuildDiagnostics& diag, SymbolCounters& local_names) {
  DoneElements done;
  recurse_elem_including_sub_components<Parent>(component, Parent{},
                                                [&](const ElementRc& element, const Parent& parent) {
                                                  return apply_defaults(element, parent, diag, local_names, done);
                                                });
}

}  // namespace i_tarno_compiler::passes
