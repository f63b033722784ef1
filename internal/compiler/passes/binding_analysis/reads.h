// The properties an expression reads, and those a layout computation depends
// on, each reported to a read handler as a path with a kind. The routines
// decide nothing about a read: following, marking or collecting it is the
// handler's business.
//
// The handler is a template parameter, one instantiation per handler, so a
// report is a direct call; it is called as `handler(path, kind)` with a
// `PathView` that lives for the call, and must copy a path it keeps. Reports are made in post-order (all reads of the
// sub-expressions, in `visit_dyn` order, before those of their node) and
// nothing is de-duplicated. The walk over one tree keeps its own stack:
// trees are as deep as a chain of operators is long.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/expression_tree/expression_tree.h"
#include "compiler/layout/layout.h"
#include "compiler/object_tree/element.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/property_path.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler::passes {

enum class ReadKind : std::uint8_t {
  // A dependency that is not recorded as a read of the property.
  DependencyOnly = 0,
  // Used for references that expressions and layouts name themselves; most properties a builtin
  // call consults by name are reported with the other kind.
  MarksRead = 1,
};

// How a layout item whose height may depend on its width is measured.
enum class HeightForWidthMode : std::uint8_t {
  // Every item on its own: such a builtin depends on its own "width".
  Off = 0,
  // Every item that is not repeated, for a width the layout supplies.
  AllItems = 1,
  // Only height-for-width cells, for a width the layout supplies.
  Cells = 2,
};

// Walks a whole tree, while `visit_expression_reads` handles a single node. The two are mutually
// recursive through layouts, whose repeated items have model expressions that are walked in turn.
// `context` is needed to find the component root for builtins that read from it.
template <class Handler>
void recurse_expression(const ElementRc& context, const Expression& expression, Handler& handler);
template <class Handler>
void visit_expression_reads(const ElementRc& context, const Expression& expression, Handler& handler);
template <class Item, class Handler>
void visit_layout_items_dependencies(std::span<const Item> items, Orientation orientation, HeightForWidthMode mode,
                                     bool skip_repeated_models, Handler& handler);
// `constrained` says that the caller supplies the width, which removes the dependency on the
// element's own "width".
template <class Handler>
void visit_implicit_layout_info_dependencies(Orientation orientation, bool constrained, const ElementRc& element,
                                             Handler& handler);
template <class Handler>
void visit_layout_items_layoutinfo_cross_axis_dependencies(std::span<const LayoutItem> items, Orientation orientation,
                                                           Handler& handler);
template <class Handler>
void visit_cell_cross_axis_implicit_dependency(const ElementRc& element, Orientation orientation, Handler& handler);

// Whether the binding of a size constraint depends, directly or through
// other properties of the same element, on that element's "x", "y", "width"
// or "height". Each element and name is examined once.
bool constraint_reads_own_geometry(const NamedReference& constraint);

namespace reads_detail {

// The element's layout-info reference for `orientation`: horizontally its
// "layoutinfo-h-at-own-height" when its height is a literal. Needs
// `layout_info_prop`.
NamedReference own_layout_info_reference(const Element& element, Orientation orientation);
// The root element of the component a repeated or conditional item repeats.
ElementRc repeated_component_root(const ElementRc& element);
// The element a call's first argument refers to; null without one.
ElementRc element_argument(const Expression::FunctionCall& call);
// The root element of the context element's component; stops the program
// when the component is gone.
ElementRc component_root(const ElementRc& context);
// The names whose implicit layout info a builtin reads, for one orientation;
// empty for other builtins.
std::span<const std::string_view> implicit_layout_info_names(std::string_view builtin, Orientation orientation);
// Whether the binding of `preferred` on the element reads its own `cross`.
bool preferred_size_reads_own_cross_size(const ElementRc& element, std::string_view preferred,
                                         std::string_view cross);
bool is_element_of_implicit_size(std::string_view builtin);

// These overloads let one template walk both box or flexbox items and grid elements.
inline const LayoutItem& item_of(const LayoutItem& item) { return item; }
inline const LayoutItem& item_of(const GridLayoutElement& element) { return element.item; }

template <class Handler>
void report(Handler& handler, const NamedReference& reference, ReadKind kind) {
  // The empty element list means that the property is reached without crossing a component
  // boundary. The path points at the caller's reference, so that reference has to live until the
  // handler returns.
  handler(PathView{{}, &reference}, kind);
}
template <class Handler>
void report(Handler& handler, const std::optional<NamedReference>& reference, ReadKind kind) {
  // Optional layout fields can be passed without a test: an unset one reports nothing.
  if (reference) report(handler, *reference, kind);
}
template <class Handler>
void report_named(Handler& handler, const ElementRc& element, std::string_view name, ReadKind kind) {
  // The reference made here is a temporary that ends with this statement, so a handler that stored
  // the view's pointer would be left with a dangling one.
  report(handler, NamedReference::make(element, name), kind);
}

// Every layout computation that uses this calls it last, after its items. The rectangle is not
// included, because which side is read depends on the computation and on its orientation.
template <class Handler>
void report_geometry_tail(const LayoutGeometry& geometry, Handler& handler) {
  const ReadKind k = ReadKind::MarksRead;
  report(handler, geometry.alignment, k);
  report(handler, geometry.spacing.horizontal, k);
  report(handler, geometry.spacing.vertical, k);
  report(handler, geometry.padding.left, k);
  report(handler, geometry.padding.right, k);
  report(handler, geometry.padding.top, k);
  report(handler, geometry.padding.bottom, k);
}

// Only the side along the solved axis is reported: a horizontal solve reads the width. Adding the
// height would tie the two axes together and could create a dependency cycle that the layout does
// not have.
template <class Handler>
void report_rect_side(const LayoutGeometry& geometry, Orientation orientation, Handler& handler) {
  report(handler, orientation == Orientation::Horizontal ? geometry.rect.width_reference : geometry.rect.height_reference,
         ReadKind::MarksRead);
}

template <class Handler>
void report_constraints(const LayoutConstraints& constraints, Orientation orientation, Handler& handler) {
  for (const auto& [reference, kind] : constraints.for_each_restrictions(orientation))
    report(handler, reference, ReadKind::MarksRead);
}

// A solved flexbox applies some constraints of its items and leaves others
// out; one left out still counts when its binding reads the item's own
// geometry, which the solve produces.
template <class Handler>
void report_flexbox_item_constraints(const FlexboxLayout& layout, Handler& handler) {
  for (const LayoutItem& item : layout.elems) {
    // For a repeated item the constraints are applied against the root of the repeated component,
    // since the repeating element only stands in for its instances.
    ElementRc element = item.element->repeated ? repeated_component_root(item.element) : item.element;
    // One flexbox solve covers both axes, so both sets of constraints are examined whatever the
    // direction.
    for (Orientation orientation : {Orientation::Horizontal, Orientation::Vertical}) {
      boost::container::small_vector<std::string_view, 4> applied_kinds;
      // First pass: whatever `to_apply` keeps is reported unconditionally, and its kind is
      // remembered for the second pass.
      for (const auto& [reference, kind] : item.constraints.to_apply(element, orientation).for_each_restrictions(orientation)) {
        report(handler, reference, ReadKind::MarksRead);
        applied_kinds.push_back(kind);
      }
      // Second pass, over the unfiltered constraints. A kind seen above is skipped, so it is not
      // reported twice. If only min-width was applied and max-width is bound to something that
      // reads the item's own height, max-width is reported here; with a constant binding it is
      // not.
      for (const auto& [reference, kind] : item.constraints.for_each_restrictions(orientation))
        if (std::find(applied_kinds.begin(), applied_kinds.end(), kind) == applied_kinds.end() &&
            constraint_reads_own_geometry(reference))
          report(handler, reference, ReadKind::MarksRead);
    }
  }
}

template <class Handler>
void visit_builtin_call_reads(const ElementRc& context, const Expression::FunctionCall& call, BuiltinFunction function,
                              Handler& handler) {
  using K = BuiltinFunctionKind;
  // Builtins outside this list add no reads of their own here.
  switch (function.kind) {
    case K::GetWindowDefaultFontSize: {
      ElementRc root = component_root(context);
      // The default font size is looked up on the component root, and only when that root's
      // builtin type is Window. With any other root nothing is reported.
      auto builtin = root->builtin_type();
      if (builtin && builtin->name == "Window") report_named(handler, root, "default-font-size", ReadKind::MarksRead);
      return;
    }
    case K::EnsureVisible:
      if (ElementRc element = element_argument(call)) report_named(handler, element, "", ReadKind::MarksRead);
      return;
    // The call names only the element, and no property reference node stands for these inputs, so
    // they are listed by name. They create dependencies without marking the properties as read.
    case K::HasSelection:
      if (ElementRc element = element_argument(call))
        for (std::string_view name : {"text", "cursor-position-byte-offset", "anchor-position-byte-offset"})
          report_named(handler, element, name, ReadKind::DependencyOnly);
      return;
    case K::ItemFontMetrics:
      if (ElementRc element = element_argument(call))
        for (std::string_view name : {"font-size", "font-weight", "font-family", "font-italic"})
          report_named(handler, element, name, ReadKind::DependencyOnly);
      return;
    case K::ItemAbsolutePosition:
      // A position relative to the window adds up the offsets of all ancestors, so each one
      // contributes. An element with a parent and a grandparent gives six reports: "x" and "y" for
      // itself, its parent and its grandparent. The loop ends when there is no further parent, or
      // at once without an element argument.
      for (ElementRc element = element_argument(call); element; element = find_parent_element(element)) {
        report_named(handler, element, "x", ReadKind::DependencyOnly);
        report_named(handler, element, "y", ReadKind::DependencyOnly);
      }
      return;
    case K::ImplicitLayoutInfo: {
      if (call.arguments.size() < 2) return;
      ElementRc element = element_argument(call);
      if (!element) return;
      const auto* width = call.arguments[1].as<Expression::NumberLiteral>();
      // Only the unitless literal -1 means that no width is given. A literal of 200px, or an
      // expression that is not a literal, counts as constrained, and then the element's own
      // "width" is not reported.
      const bool constrained = !(width && width->value == -1 && width->unit == Unit::None);
      visit_implicit_layout_info_dependencies(function.orientation, constrained, element, handler);
      return;
    }
    default: return;
  }
}

template <class Handler>
void visit_flexbox_info_reads(const Expression::ComputeFlexboxLayoutInfo& info, Handler& handler) {
  const FlexboxLayout& layout = *info.layout;
  report(handler, layout.direction, ReadKind::MarksRead);
  std::span<const LayoutItem> items(layout.elems);
  // Used when the size on one axis depends on how the items are laid out along the other, so the
  // items' info is needed for both orientations.
  const auto both = [&] {
    visit_layout_items_dependencies(items, Orientation::Horizontal, HeightForWidthMode::AllItems, false, handler);
    visit_layout_items_dependencies(items, Orientation::Vertical, HeightForWidthMode::AllItems, false, handler);
  };
  switch (layout.axis_relation(info.orientation)) {
    case AxisRelation::MainAxis:
      visit_layout_items_dependencies(items, info.orientation, HeightForWidthMode::AllItems, false, handler);
      break;
    case AxisRelation::CrossAxis: {
      const auto& width = layout.geometry.rect.width_reference;
      // The height of a flexbox that runs in rows depends on the width at which it wraps. The
      // width is left out when its element has a layout-info function that takes the width as a
      // parameter, because reading the property too would bring back the dependency the parameter
      // avoids. The opposite case, a horizontal query on the cross axis, reports no rectangle
      // side.
      if (info.orientation == Orientation::Vertical && width && !width->element()->layout_info_v_with_constraint)
        report(handler, *width, ReadKind::MarksRead);
      both();
      break;
    }
    // The direction is not known at compile time, so the items are reported for both axes. No side
    // of the rectangle is added.
    case AxisRelation::Unknown: both(); break;
  }
  report_geometry_tail(layout.geometry, handler);
}

template <class Handler>
void visit_flexbox_solve_reads(const FlexboxLayout& layout, Handler& handler) {
  report(handler, layout.direction, ReadKind::MarksRead);
  report_flexbox_item_constraints(layout, handler);
  std::span<const LayoutItem> items(layout.elems);
  const auto& rect = layout.geometry.rect;
  // The relation of the horizontal axis decides everything. In a row the width is reported with
  // the items' vertical info; in a column, the height with their horizontal info. When the
  // direction is unknown, both pairs are reported, so that neither outcome misses a dependency.
  switch (layout.axis_relation(Orientation::Horizontal)) {
    case AxisRelation::MainAxis:
      report(handler, rect.width_reference, ReadKind::MarksRead);
      visit_layout_items_layoutinfo_cross_axis_dependencies(items, Orientation::Vertical, handler);
      break;
    case AxisRelation::CrossAxis:
      report(handler, rect.height_reference, ReadKind::MarksRead);
      visit_layout_items_layoutinfo_cross_axis_dependencies(items, Orientation::Horizontal, handler);
      break;
    case AxisRelation::Unknown:
      report(handler, rect.width_reference, ReadKind::MarksRead);
      report(handler, rect.height_reference, ReadKind::MarksRead);
      visit_layout_items_layoutinfo_cross_axis_dependencies(items, Orientation::Horizontal, handler);
      visit_layout_items_layoutinfo_cross_axis_dependencies(items, Orientation::Vertical, handler);
      break;
  }
  report_geometry_tail(layout.geometry, handler);
}

// The reads of the seven layout computations; false for any other node.
template <class Handler>
bool visit_layout_expression_reads(const Expression& expression, Handler& handler) {
  using X = Expression;
  const ReadKind k = ReadKind::MarksRead;
  // Cell measuring needs both a vertical query and a supplied cross size. A horizontal query stays
  // `Off` even when a cross size is present.
  const auto cells_when_vertical = [](Orientation orientation, bool cross_axis_size) {
    return orientation == Orientation::Vertical && cross_axis_size ? HeightForWidthMode::Cells
                                                                   : HeightForWidthMode::Off;
  };
  if (const auto* organize = expression.as<X::OrganizeGridLayout>()) {
    for (const GridLayoutElement& element : organize->layout->elems) {
      const GridLayoutCell& cell = *element.cell;
      // Only positions and spans that name a property can be reads; the other alternatives hold no
      // reference to report.
      for (const RowColExpr* part : {&cell.col_expr, &cell.row_expr, &cell.colspan_expr, &cell.rowspan_expr})
        if (const auto* named = std::get_if<RowColExpr::Named>(&part->value)) report(handler, named->reference, k);
    }
  } else if (const auto* info = expression.as<X::ComputeBoxLayoutInfo>()) {
    const BoxLayout& layout = *info->layout;
    // In a synthesized merge the repeated models are not walked, so their reads are not reported
    // from here.
    visit_layout_items_dependencies(std::span<const LayoutItem>(layout.elems), info->orientation,
                                    cells_when_vertical(info->orientation, info->cross_axis_size.has_value()),
                                    layout.is_synthesized_repeated_merge, handler);
    report_geometry_tail(layout.geometry, handler);
  } else if (const auto* solve = expression.as<X::SolveBoxLayout>()) {
    const BoxLayout& layout = *solve->layout;
    report_rect_side(layout.geometry, solve->orientation, handler);
    // A solve passes no width down to its items, so `Off` applies: in a vertical solve a builtin
    // whose height depends on its width reports that width.
    visit_layout_items_dependencies(std::span<const LayoutItem>(layout.elems), solve->orientation,
                                    HeightForWidthMode::Off, layout.is_synthesized_repeated_merge, handler);
    // Alignment matters only across the layout's direction. A horizontal layout solved vertically
    // reads the layout's cross alignment and each item's own; solved horizontally it reads
    // neither.
    if (solve->orientation != layout.orientation) {
      report(handler, layout.cross_alignment, k);
      for (const LayoutItem& item : layout.elems) report(handler, item.cross_axis_self_alignment, k);
    }
    report_geometry_tail(layout.geometry, handler);
  } else if (const auto* grid_info = expression.as<X::ComputeGridLayoutInfo>()) {
    const GridLayout& layout = *grid_info->layout;
    // The placement of the cells is kept in a property of its own, so the grid's info depends on
    // that property as well as on its items.
    report(handler, grid_info->layout_organized_data_prop, k);
    visit_layout_items_dependencies(std::span<const GridLayoutElement>(layout.elems), grid_info->orientation,
                                    cells_when_vertical(grid_info->orientation, grid_info->cross_axis_size.has_value()),
                                    false, handler);
    report_geometry_tail(layout.geometry, handler);
  } else if (const auto* grid_solve = expression.as<X::SolveGridLayout>()) {
    const GridLayout& layout = *grid_solve->layout;
    report_rect_side(layout.geometry, grid_solve->orientation, handler);
    report(handler, grid_solve->layout_organized_data_prop, k);
    visit_layout_items_dependencies(std::span<const GridLayoutElement>(layout.elems), grid_solve->orientation,
                                    HeightForWidthMode::Off, false, handler);
    report_geometry_tail(layout.geometry, handler);
  } else if (const auto* flex_solve = expression.as<X::SolveFlexboxLayout>()) {
    visit_flexbox_solve_reads(*flex_solve->layout, handler);
  } else if (const auto* flex_info = expression.as<X::ComputeFlexboxLayoutInfo>()) {
    visit_flexbox_info_reads(*flex_info, handler);
  } else {
    return false;
  }
  return true;
}

}  // namespace reads_detail

// Each node is met twice: first to queue its children, then to be reported. For `a + b` the stack
// goes from the operator to operator, b, a; then a, b and the operator are reported in that order.
template <class Handler>
void recurse_expression(const ElementRc& context, const Expression& expression, Handler& handler) {
  struct Pending {
    const Expression* expression;
    // Tells the second meeting from the first; without it a node with children would queue them
    // forever.
    bool children_queued;
  };
  boost::container::small_vector<Pending, 32> pending;
  pending.push_back({&expression, false});
  while (!pending.empty()) {
    Pending& top = pending.back();
    // Bound to the expression and not to the stack entry: queuing children can reallocate the
    // stack and leave `top` dangling. For the same reason the flag is set before the children are
    // pushed, and `top` is not used afterwards.
    const Expression& node = *top.expression;
    if (!top.children_queued) {
      top.children_queued = true;
      const std::size_t first = pending.size();
      for_each_child(node, [&](const Expression& child) { pending.push_back({&child, false}); });
      // A leaf, as most nodes are, is reported now rather than on a second turn.
      if (pending.size() != first) {
        // Children were pushed in order, but the stack is read from the back; reversing just the
        // new entries puts the first child on top and leaves the older ones alone.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        continue;
      }
    }
    // The node is the last entry here, either because it queued nothing or because its children
    // have all been popped. `node` stays valid after the pop, since the stack holds only pointers.
    pending.pop_back();
    visit_expression_reads(context, node, handler);
  }
}

// Children are not visited, so calling this alone on an operator or a condition reports nothing.
// The reports of a call cover its callee, or the properties a builtin consults.
template <class Handler>
void visit_expression_reads(const ElementRc& context, const Expression& expression, Handler& handler) {
  using X = Expression;
  using reads_detail::report;
  // One jump on the kind: most nodes read nothing.
  switch (expression.value.index()) {
    case kAlternative<X::PropertyReference>:
      report(handler, std::get<X::PropertyReference>(expression.value).reference, ReadKind::MarksRead);
      return;
    case kAlternative<X::FunctionCall>: {
      const auto& call = std::get<X::FunctionCall>(expression.value);
      // The final branch uses `std::get`, which throws for a wrong alternative, so a new kind of
      // callable needs its own branch before it.
      if (const auto* callback = std::get_if<Callable::Callback>(&call.function.value))
        report(handler, callback->reference, ReadKind::MarksRead);
      else if (const auto* function = std::get_if<Callable::Function>(&call.function.value))
        report(handler, function->reference, ReadKind::MarksRead);
      else
        reads_detail::visit_builtin_call_reads(context, call, std::get<Callable::Builtin>(call.function.value).function,
                                               handler);
      return;
    }
    // The access reads one entry of a computed cache, but the dependency is on the whole cache
    // property.
    case kAlternative<X::LayoutCacheAccess>:
      report(handler, std::get<X::LayoutCacheAccess>(expression.value).layout_cache_prop, ReadKind::MarksRead);
      return;
    case kAlternative<X::GridRepeaterCacheAccess>:
      report(handler, std::get<X::GridRepeaterCacheAccess>(expression.value).layout_cache_prop, ReadKind::MarksRead);
      return;
    case kAlternative<X::OrganizeGridLayout>:
    case kAlternative<X::ComputeBoxLayoutInfo>:
    case kAlternative<X::SolveBoxLayout>:
    case kAlternative<X::ComputeGridLayoutInfo>:
    case kAlternative<X::SolveGridLayout>:
    case kAlternative<X::SolveFlexboxLayout>:
    case kAlternative<X::ComputeFlexboxLayoutInfo>:
      // The result can be ignored, since the cases above are exactly the seven kinds the function
      // handles. A new layout expression has to be added in both places.
      reads_detail::visit_layout_expression_reads(expression, handler);
      return;
    default: return;
  }
}

// Each item takes its layout info from the first source that applies: its own function of the
// width, its own layout-info property, an inherited function, and last the base's property
// together with the builtin's inputs. Once `done` is set, later sources are skipped, so an item
// does not depend on info it does not use. Its constraints are reported in every case.
template <class Item, class Handler>
void visit_layout_items_dependencies(std::span<const Item> items, Orientation orientation, HeightForWidthMode mode,
                                     bool skip_repeated_models, Handler& handler) {
  using reads_detail::report;
  for (const Item& entry : items) {
    const LayoutItem& item = reads_detail::item_of(entry);
    ElementRc element = item.element;
    bool height_for_width = false;
    bool inherits_function = false;
    bool done = false;
    if (element->repeated) {
      // The number of instances depends on the model, so the model's reads belong to the layout
      // too. They are reported before anything else of the item.
      if (!skip_repeated_models) recurse_expression(element, element->repeated->model, handler);
      // From here on the root of the repeated component supplies the info. `height_for_width`
      // stays false for it, so a builtin root can still report its own "width".
      element = reads_detail::repeated_component_root(element);
    } else {
      bool measured = true;
      height_for_width = mode == HeightForWidthMode::AllItems;
      // `Cells` narrows the choice made above: an item that is not a height-for-width cell is
      // treated as in `Off`, and one that is also depends on the width fixed for it.
      if (mode == HeightForWidthMode::Cells) {
        measured = is_height_for_width_cell(element);
        height_for_width = measured;
        if (measured) report(handler, fixed_cell_width(element, item.constraints), ReadKind::MarksRead);
      }
      if (measured && height_for_width && orientation == Orientation::Vertical) {
        if (element->layout_info_v_with_constraint) {
          report(handler, *element->layout_info_v_with_constraint, ReadKind::MarksRead);
          done = true;
        } else {
          // Only noted here, because the element's own layout-info property, tested next, takes
          // precedence over an inherited function.
          inherits_function = true;
        }
      }
    }
    if (!done && element->layout_info_prop) {
      report(handler, reads_detail::own_layout_info_reference(*element, orientation), ReadKind::MarksRead);
      done = true;
    }
    if (!done && inherits_function) {
      // The call is built only to learn which function it would invoke; the invalid expression
      // fills the place of the width and is not evaluated. If there is no call, or it is to a
      // builtin, `done` stays false and the base is tried below.
      auto call = implicit_layout_info_call(element, orientation, false, Expression(Expression::Invalid{}));
      const auto* function_call = call ? call->as<Expression::FunctionCall>() : nullptr;
      const auto* function = function_call ? std::get_if<Callable::Function>(&function_call->function.value) : nullptr;
      if (function) {
        report(handler, function->reference, ReadKind::MarksRead);
        done = true;
      }
    }
    if (!done) {
      // The base's property belongs to the component that `element` instantiates, so the path
      // carries the element as its one step. Without it, two instances of the same component would
      // give the same path. The span points at the local handle and lasts only for the call.
      if (auto base = element->base_layout_info_prop(orientation, element->layout_info_h_uses_own_height))
        handler(PathView{{&element, 1}, &*base}, ReadKind::MarksRead);
      // Runs even when the base supplied a property. The flag is passed on as `constrained`: a
      // vertical text item reports its own "width" in `Off` mode, but not in `AllItems`, where the
      // layout provides it.
      visit_implicit_layout_info_dependencies(orientation, height_for_width, element, handler);
    }
    // Taken from the layout item and not from `element`, which may by now be the root of a
    // repeated component.
    reads_detail::report_constraints(item.constraints, orientation, handler);
  }
}

template <class Handler>
void visit_implicit_layout_info_dependencies(Orientation orientation, bool constrained, const ElementRc& element,
                                             Handler& handler) {
  // An element without a builtin type has no implicit inputs and reports nothing.
  auto builtin = element->builtin_type();
  if (!builtin) return;
  for (std::string_view name : reads_detail::implicit_layout_info_names(builtin->name, orientation))
    reads_detail::report_named(handler, element, name, ReadKind::DependencyOnly);
  // Without a supplied width the builtin wraps or scales to its own, so its height depends on it.
  // Horizontal info does not get this dependency.
  if (orientation == Orientation::Vertical && !constrained && builtin_height_depends_on_width(element))
    reads_detail::report_named(handler, element, "width", ReadKind::DependencyOnly);
}

// The constraints are not reported here, because the flexbox solve has already done so. Repeated
// items are also looked at directly, without walking their model or switching to the root of their
// component.
template <class Handler>
void visit_layout_items_layoutinfo_cross_axis_dependencies(std::span<const LayoutItem> items, Orientation orientation,
                                                           Handler& handler) {
  for (const LayoutItem& item : items) {
    const ElementRc& element = item.element;
    // The height of such an item is obtained for a width given as an argument, so its plain
    // vertical info is not a dependency of the solve.
    if (orientation == Orientation::Vertical && element->has_inherited_layout_info_v_with_constraint()) continue;
    if (element->layout_info_prop) {
      reads_detail::report(handler, reads_detail::own_layout_info_reference(*element, orientation),
                           ReadKind::MarksRead);
    } else if (auto base = element->base_layout_info_prop(orientation, element->layout_info_h_uses_own_height)) {
      // As for the layout items above, the path steps through the element because the property
      // lives in its base.
      handler(PathView{{&element, 1}, &*base}, ReadKind::MarksRead);
    } else {
      visit_cell_cross_axis_implicit_dependency(element, orientation, handler);
    }
  }
}

// The last resort for an item with no layout info of its own or from its base. Vertically, a
// preferred-height bound to the item's own width is reported; one bound to a constant is not.
// Horizontally the roles of width and height are exchanged.
template <class Handler>
void visit_cell_cross_axis_implicit_dependency(const ElementRc& element, Orientation orientation, Handler& handler) {
  auto builtin = element->builtin_type();
  // Builtins with an implicit size are left out before their preferred size is examined, even if
  // its binding reads the other dimension.
  if (builtin && reads_detail::is_element_of_implicit_size(builtin->name)) return;
  const bool horizontal = orientation == Orientation::Horizontal;
  const std::string_view preferred = horizontal ? "preferred-width" : "preferred-height";
  if (reads_detail::preferred_size_reads_own_cross_size(element, preferred, horizontal ? "height" : "width"))
    reads_detail::report_named(handler, element, preferred, ReadKind::DependencyOnly);
}

}  // namespace i_tarno_compiler::passes
