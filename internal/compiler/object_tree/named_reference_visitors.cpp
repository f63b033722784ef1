/*
 * Walks expression trees, elements and whole components and hands each property reference it meets
 * to a callback as a writable slot. The component walk runs the element walk on each element; that
 * goes through the repeater model, the other expressions and then the members, and every
 * expression ends in one iterative tree walk that dispatches on the node's kind. Members are taken
 * out of the element while they are visited, but two-way links are iterated in place in
 * `bindings`. An expression kind that holds a reference needs both a `visit_own` overload and an
 * entry in `ReferenceHolders`, or the walks pass over it.
 */
#include "compiler/object_tree/named_reference_visitors.h"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler {

namespace {

using X = Expression;

// An unset reference stays unset: the callback can rewrite a slot that has a value but is not
// offered an empty one to fill.
void visit_optional(std::optional<NamedReference>& reference, NamedReferenceVisitor visitor) {
  if (reference) visitor(*reference);
}

// A repeater reference is handed as a reference to "$model" of its element,
// so that a callback that maps one element's properties to another's moves
// it too.
void visit_repeater_reference(ElementWeak& element, NamedReferenceVisitor visitor) {
  // The strong pointer keeps the element alive until the callback has returned.
  ElementRc repeated = element.lock();
  if (!repeated) i_tarno_common::internal_error("a repeater reference to a dead element");
  NamedReference model = NamedReference::make(repeated, "$model");
  visitor(model);
  // Only the element is written back. `model` is a temporary, so a property name the callback
  // changed in it has no effect on the expression.
  element = model.element();
}

// The references each kind of node holds of its own. A kind is visited only
// if `ReferenceHolders` lists it.
void visit_own(X::PropertyReference& p, NamedReferenceVisitor visitor) { visitor(p.reference); }
// A callee that is neither a callback nor a function has no reference to hand out. The arguments
// are not looked at here; this covers only what the call node itself holds.
void visit_own(X::FunctionCall& p, NamedReferenceVisitor visitor) {
  if (auto* c = std::get_if<Callable::Callback>(&p.function.value)) visitor(c->reference);
  if (auto* f = std::get_if<Callable::Function>(&p.function.value)) visitor(f->reference);
}
void visit_own(X::LayoutCacheAccess& p, NamedReferenceVisitor visitor) { visitor(p.layout_cache_prop); }
void visit_own(X::GridRepeaterCacheAccess& p, NamedReferenceVisitor visitor) { visitor(p.layout_cache_prop); }
void visit_own(X::OrganizeGridLayout& p, NamedReferenceVisitor visitor) { p.layout->visit_named_references(visitor); }
// The node holds one reference outside its layout record, the organized data property, so visiting
// the layout alone would miss it. `SolveGridLayout` is built the same way.
void visit_own(X::ComputeGridLayoutInfo& p, NamedReferenceVisitor visitor) {
  visitor(p.layout_organized_data_prop);
  p.layout->visit_named_references(visitor);
}
void visit_own(X::SolveGridLayout& p, NamedReferenceVisitor visitor) {
  visitor(p.layout_organized_data_prop);
  p.layout->visit_named_references(visitor);
}
void visit_own(X::ComputeBoxLayoutInfo& p, NamedReferenceVisitor visitor) { p.layout->visit_named_references(visitor); }
void visit_own(X::SolveBoxLayout& p, NamedReferenceVisitor visitor) { p.layout->visit_named_references(visitor); }
void visit_own(X::SolveFlexboxLayout& p, NamedReferenceVisitor visitor) { p.layout->visit_named_references(visitor); }
void visit_own(X::ComputeFlexboxLayoutInfo& p, NamedReferenceVisitor visitor) {
  p.layout->visit_named_references(visitor);
}
void visit_own(X::RepeaterIndexReference& p, NamedReferenceVisitor visitor) {
  visit_repeater_reference(p.element, visitor);
}
void visit_own(X::RepeaterModelReference& p, NamedReferenceVisitor visitor) {
  visit_repeater_reference(p.element, visitor);
}

// Builds the filter and the dispatcher from one list of kinds, so the two cannot disagree about
// which nodes hold references. A kind at index 5 of the variant sets bit 5 of the mask, the value
// 32; `holds_references` shifts the mask right by 5 and reads the lowest bit.
template <class... Kinds>
struct KindList {
  // One bit per kind, at its index in `Expression::Value`.
  static constexpr std::uint64_t kMask = ((std::uint64_t{1} << kAlternative<Kinds>) | ...);

  // Does nothing for a kind outside the list. Such nodes do arrive here, because a walk with
  // `each_node` keeps every node.
  static void visit(Expression& e, NamedReferenceVisitor visitor) {
    // The fold stops at the kind that matches.
    (void)((e.value.index() == kAlternative<Kinds> && (visit_own(std::get<Kinds>(e.value), visitor), true)) || ...);
  }
};

// The kinds that hold references; a walk does not keep the other nodes for
// its second half, which visits the references.
using ReferenceHolders =
    KindList<X::PropertyReference, X::FunctionCall, X::LayoutCacheAccess, X::GridRepeaterCacheAccess,
             X::OrganizeGridLayout, X::ComputeGridLayoutInfo, X::SolveGridLayout, X::ComputeBoxLayoutInfo,
             X::SolveBoxLayout, X::SolveFlexboxLayout, X::ComputeFlexboxLayoutInfo, X::RepeaterIndexReference,
             X::RepeaterModelReference>;
// Shifting a 64-bit value by 64 or more is undefined, so a kind at index 64 would break both the
// mask and the test on it.
static_assert(std::variant_size_v<Expression::Value> <= 64, "the kind masks take a bit per kind");

bool holds_references(const Expression& e) { return (ReferenceHolders::kMask >> e.value.index()) & 1; }

// Post-order without a recursion: a pre-order that takes each node's
// children right to left, read backwards, hands every node after all its
// children and after the siblings before it. The callbacks change
// references only, never the shape of the tree, so the order taken first
// stays valid. `each_node`, when given, has each node right before its
// references; without it only the nodes that hold references are kept.
void walk_expression(Expression& expression, NamedReferenceVisitor visitor, const ExpressionNodeVisitor* each_node) {
  // Holds pointers into the tree, which is why no callback may add, remove or move nodes before
  // the second loop is done. The inline capacity spares small trees an allocation.
  boost::container::small_vector<Expression*, 64> order;
  boost::container::small_vector<Expression*, 32> pending{&expression};
  while (!pending.empty()) {
    Expression* node = pending.back();
    pending.pop_back();
    if (each_node || holds_references(*node)) order.push_back(node);
    // Children are pushed even when the node itself was not kept, since references may sit deeper
    // down. For a call f(a, b) the stack yields f, then b, then a; read from the back, that order
    // becomes a, b, f.
    for_each_child(*node, [&](Expression& child) { pending.push_back(&child); });
  }
  for (auto node = order.rbegin(); node != order.rend(); ++node) {
    if (each_node) (*each_node)(**node);
    // The kind is read after `each_node` has run, so the references handed out are those the node
    // holds once that callback is done with it.
    ReferenceHolders::visit(**node, visitor);
  }
}

// The repeater model has a visitor of its own, because the walk in `visit_expressions` leaves it
// out. An element needs both calls to have all its expressions covered.
void visit_model(const ElementRc& element, NamedReferenceVisitor visitor,
                 const ExpressionNodeVisitor* each_node = nullptr) {
  visit_repeater_model_expression(
      element, [&](Expression& model, TypeCallable) { walk_expression(model, visitor, each_node); });
}

void visit_expressions(const ElementRc& element, NamedReferenceVisitor visitor,
                       const ExpressionNodeVisitor* each_node = nullptr) {
  visit_element_expressions_excluding_repeater_model_dyn(
      element, [&](Expression& e, std::optional<std::string_view>, TypeCallable) {
        walk_expression(e, visitor, each_node);
      });
}

// Content height, content width and the row-visibility reference may be unset and are then
// skipped; the other four are handed over unconditionally.
void visit_list_view(ListViewInfo& list, NamedReferenceVisitor visitor) {
  visitor(list.content_y);
  visit_optional(list.content_height, visitor);
  visit_optional(list.content_width, visitor);
  visitor(list.visible_height);
  visitor(list.visible_width);
  visit_optional(list.ensure_row_visible, visitor);
  visitor(list.row_height);
}

// A column, row or span is a reference only in its `Named` form; in other forms there is nothing
// to rewrite. Of the child items, only the layout constraints are visited.
void visit_grid_cell(GridLayoutCell& cell, NamedReferenceVisitor visitor) {
  for (auto* expression : {&cell.col_expr, &cell.row_expr, &cell.colspan_expr, &cell.rowspan_expr})
    if (auto* named = std::get_if<RowColExpr::Named>(&expression->value)) visitor(named->reference);
  if (!cell.child_items) return;
  for (RowChildTemplate& child : *cell.child_items) child.item().constraints.visit_named_references(visitor);
}

// Handles what belongs to the component and not to an element of its tree. For optimized elements
// only the model and the other expressions are walked, not members such as states or geometry, and
// no node callback is passed on.
void visit_component_references(Component& component, NamedReferenceVisitor visitor) {
  component.root_constraints.visit_named_references(visitor);
  for (PopupWindow& popup : component.popup_windows) {
    visitor(popup.x);
    visitor(popup.y);
    visit_optional(popup.is_open, visitor);
  }
  for (Timer& timer : component.timers) {
    visitor(timer.interval);
    visitor(timer.triggered);
    visitor(timer.running);
  }
  for (const OptimizedElement& optimized : component.optimized_elements) {
    visit_model(optimized.element, visitor);
    visit_expressions(optimized.element, visitor);
  }
}

// Compares the owners without locking, so it also works for expired pointers. Two empty pointers
// count as equal, and an empty one differs from any pointer to a live component.
bool same_component_weak(const ComponentWeak& a, const ComponentWeak& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Declared ahead because the public functions below call it before its definition. The second
// unnamed namespace is the same one, so both declarations name one function.
void visit_element_references(const ElementRc& element, NamedReferenceVisitor visitor,
                              const ExpressionNodeVisitor* each_node);

}  // namespace

void visit_named_references_in_expression_dyn(Expression& expression, NamedReferenceVisitor visitor) {
  walk_expression(expression, visitor, nullptr);
}

void visit_all_named_references_in_element_dyn(const ElementRc& element, NamedReferenceVisitor visitor) {
  visit_element_references(element, visitor, nullptr);
}

void visit_all_named_references_and_nodes_in_element_dyn(const ElementRc& element, NamedReferenceVisitor visitor,
                                                          ExpressionNodeVisitor each_node) {
  // The pointer refers to this function's own parameter and is valid only during the call; a null
  // pointer is how the other entry point says there is no node callback.
  visit_element_references(element, visitor, &each_node);
}

namespace {

// Each member that can hold references has its own step here, and a member added to `Element` is
// not visited until it gets one. Expressions come first, so the callback sees the members still
// unvisited at that point.
void visit_element_references(const ElementRc& element, NamedReferenceVisitor visitor,
                              const ExpressionNodeVisitor* each_node) {
  visit_model(element, visitor, each_node);
  visit_expressions(element, visitor, each_node);
  // While the list is taken, a callback that reads the element's states does not find the entries
  // being visited. The same holds for each member taken below.
  visitors_detail::with_member_taken<std::vector<i_tarno_compiler::State>>(
      element, &Element::states, [&](std::vector<i_tarno_compiler::State>& list) {
        for (i_tarno_compiler::State& state : list)
          for (i_tarno_compiler::PropertyChange& change : state.property_changes) visitor(change.property);
      });
  visitors_detail::with_member_taken<std::vector<i_tarno_compiler::Transition>>(
      element, &Element::transitions, [&](std::vector<i_tarno_compiler::Transition>& list) {
        for (i_tarno_compiler::Transition& transition : list)
          for (i_tarno_compiler::AnimatedProperty& animated : transition.property_animations)
            visitor(animated.property);
      });
  visitors_detail::with_member_taken<OptionalBox<RepeatedElementInfo>>(
      element, &Element::repeated, [&](OptionalBox<RepeatedElementInfo>& repeated) {
        if (repeated && repeated->listview) visit_list_view(*repeated->listview, visitor);
      });
  using LayoutInfo = std::optional<std::pair<NamedReference, NamedReference>>;
  visitors_detail::with_member_taken<LayoutInfo>(element, &Element::layout_info_prop, [&](LayoutInfo& info) {
    if (!info) return;
    visitor(info->first);
    visitor(info->second);
  });
  using Optional = std::optional<NamedReference>;
  // The four members are taken one at a time, so while one is handed out the other three can still
  // be read from the element.
  for (Optional Element::*member : {&Element::layout_info_v_with_constraint, &Element::layout_info_h_at_own_height,
                                    &Element::implicit_layout_info_h, &Element::implicit_layout_info_v})
    visitors_detail::with_member_taken<Optional>(element, member,
                                                 [&](Optional& reference) { visit_optional(reference, visitor); });
  visitors_detail::with_member_taken<std::vector<ElementDebugInfo>>(element, &Element::debug,
                                                                    [&](std::vector<ElementDebugInfo>& debug) {
                                                                      for (ElementDebugInfo& info : debug)
                                                                        if (info.layout)
                                                                          info.layout->visit_named_references(visitor);
                                                                    });
  visitors_detail::with_member_taken<AccessibilityProps>(element, &Element::accessibility_props,
                                                         [&](AccessibilityProps& props) {
                                                           for (auto& [name, reference] : props.properties)
                                                             visitor(reference);
                                                         });
  visitors_detail::with_member_taken<std::optional<GeometryProps>>(
      element, &Element::geometry_props, [&](std::optional<GeometryProps>& geometry) {
        if (!geometry) return;
        for (auto* r : {&geometry->x, &geometry->y, &geometry->width, &geometry->height}) visitor(*r);
      });
  // A z order may hold no property at all; `reference()` is then null and nothing is handed out.
  visitors_detail::with_member_taken<std::optional<ZOrder>>(element, &Element::z_order, [&](std::optional<ZOrder>& z) {
    if (z && z->reference()) visitor(*z->reference());
  });
  // Iterates the map in place, so adding or removing a binding from the callback would invalidate
  // the loop. The expressions were walked above; only the links are left to visit.
  for (auto& [name, binding] : element->bindings) {
    // An entry that consists of a synthetic debug hook does not count as a binding, and its
    // two-way links are skipped with it.
    if (const auto* hook = binding.expression.as<X::DebugHook>(); hook && hook->synthetic) continue;
    for (auto& link : binding.two_way_bindings)
      if (auto* property = std::get_if<TwoWayBinding::Property>(&link.value)) visitor(property->property);
  }
  visitors_detail::with_member_taken<NameMap<PropertyDeclaration>>(element, &Element::property_declarations,
                                                                   [&](NameMap<PropertyDeclaration>& declarations) {
                                                                     for (auto& [name, declaration] : declarations)
                                                                       visit_optional(declaration.alias, visitor);
                                                                   });
  using Cell = std::shared_ptr<GridLayoutCell>;
  // Only the pointer is taken from the element. The callback's changes go into the cell object
  // itself, so every holder of that pointer sees them.
  visitors_detail::with_member_taken<Cell>(element, &Element::grid_layout_cell, [&](Cell& cell) {
    if (cell) visit_grid_cell(*cell, visitor);
  });
}

}  // namespace

void visit_all_named_references_dyn(const ComponentRc& component, NamedReferenceVisitor visitor) {
  // The weak pointer carried along is the component entered last. It starts out empty, so the
  // first element differs from it and brings in its component's references; an element of the same
  // component then returns early.
  recurse_elem_including_sub_components_no_borrow<ComponentWeak>(
      component, ComponentWeak{}, [&](const ElementRc& element, const ComponentWeak& entered) -> ComponentWeak {
        visit_all_named_references_in_element_dyn(element, visitor);
        ComponentWeak enclosing = element->enclosing_component;
        if (same_component_weak(enclosing, entered)) return enclosing;
        // The component's own lists are about to be read, so it must still be alive; an expired
        // one means the tree outlived its component, and the program stops.
        ComponentRc first_met = enclosing.lock();
        if (!first_met) i_tarno_common::internal_error("an element of a tree without a live component");
        visit_component_references(*first_met, visitor);
        return enclosing;
      });
}

}  // namespace i_tarno_compiler
