// The direct sub-expressions of a node, as a template the walks inline:
// a walk that pushes each child on its own stack pays no indirect call per
// child, as it would through `visit_dyn`. Kept in the fixed order of every
// traversal; layout descriptions and the references inside them are not
// visited.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <variant>

#include <boost/container/small_vector.hpp>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

// The index of the alternative `T` in an expression's value, for the
// switches of the walks.
template <class T, class Value>
struct AlternativeIndex;
template <class T, class... Alternatives>
struct AlternativeIndex<T, std::variant<Alternatives...>> {
  static constexpr std::size_t value = [] {
    std::size_t index = 0;
    // The fold stops at the first match; only its side effect is wanted.
    (void)((std::is_same_v<T, Alternatives> ? false : (++index, true)) && ...);
    return index;
  }();
  static_assert(value < sizeof...(Alternatives), "not an alternative of an expression");
};
template <class T>
inline constexpr std::size_t kAlternative = AlternativeIndex<T, Expression::Value>::value;

// `E` is `const Expression` or `Expression`. `visit_box` is given each child
// that a node holds in a `Box` of its own (possibly moved from), `visit` every
// other child: the ones held in vectors, maps and the records of cursors and
// gradient shapes.
template <class E, class F, class B>
void for_each_child_slot(E& expression, F&& visit, B&& visit_box) {
  using X = Expression;
  auto each = [&](auto& values) {
    for (auto& value : values) visit(value);
  };
  auto stops = [&](auto& list) {
    for (auto& stop : list) {
      visit(stop.first);
      visit(stop.second);
    }
  };
  auto optional = [&](auto& boxed) {
    if (boxed) visit_box(*boxed);
  };
  auto center = [&](auto& pair) {
    if (pair) {
      visit_box(pair->first);
      visit_box(pair->second);
    }
  };
  auto& v = expression.value;
  switch (v.index()) {
    case kAlternative<X::StoreLocalVariable>: visit_box(std::get<X::StoreLocalVariable>(v).value); return;
    case kAlternative<X::StructFieldAccess>: visit_box(std::get<X::StructFieldAccess>(v).base); return;
    case kAlternative<X::ArrayIndex>: {
      auto& a = std::get<X::ArrayIndex>(v);
      visit_box(a.array);
      visit_box(a.index);
      return;
    }
    case kAlternative<X::Cast>: visit_box(std::get<X::Cast>(v).from); return;
    case kAlternative<X::CodeBlock>: each(std::get<X::CodeBlock>(v).statements); return;
    case kAlternative<X::FunctionCall>: each(std::get<X::FunctionCall>(v).arguments); return;
    case kAlternative<X::SelfAssignment>: {
      auto& a = std::get<X::SelfAssignment>(v);
      visit_box(a.lhs);
      visit_box(a.rhs);
      return;
    }
    case kAlternative<X::BinaryExpression>: {
      auto& b = std::get<X::BinaryExpression>(v);
      visit_box(b.lhs);
      visit_box(b.rhs);
      return;
    }
    case kAlternative<X::UnaryOp>: visit_box(std::get<X::UnaryOp>(v).sub); return;
    case kAlternative<X::Condition>: {
      auto& c = std::get<X::Condition>(v);
      visit_box(c.condition);
      visit_box(c.true_expr);
      visit_box(c.false_expr);
      return;
    }
    case kAlternative<X::Array>: each(std::get<X::Array>(v).values); return;
    case kAlternative<X::Struct>:
      for (auto& [name, value] : std::get<X::Struct>(v).values) visit(value);
      return;
    case kAlternative<X::PathData>: {
      auto& path = std::get<X::PathData>(v).path.value;
      if (auto* elements = std::get_if<Path::Elements>(&path)) {
        for (auto& element : elements->elements)
          for (auto& [name, binding] : element.bindings) visit(binding.expression);
      } else if (auto* events = std::get_if<Path::Events>(&path)) {
        each(events->events);
        each(events->points);
      } else {
        visit_box(std::get<Path::Commands>(path).commands);
      }
      return;
    }
    case kAlternative<X::MouseCursor>: {
      auto& cursor = std::get<X::MouseCursor>(v).cursor;
      if constexpr (std::is_const_v<E>)
        cursor.for_each(visit);
      else
        cursor.for_each_mut(visit);
      return;
    }
    case kAlternative<X::LinearGradient>: {
      auto& g = std::get<X::LinearGradient>(v);
      visit_box(g.angle);
      stops(g.stops);
      return;
    }
    case kAlternative<X::RadialGradient>: {
      auto& g = std::get<X::RadialGradient>(v);
      center(g.center);
      if constexpr (std::is_const_v<E>)
        g.shape.for_each(visit);
      else
        g.shape.for_each_mut(visit);
      stops(g.stops);
      return;
    }
    case kAlternative<X::ConicGradient>: {
      auto& g = std::get<X::ConicGradient>(v);
      visit_box(g.from_angle);
      center(g.center);
      stops(g.stops);
      return;
    }
    case kAlternative<X::ReturnStatement>: optional(std::get<X::ReturnStatement>(v).value); return;
    case kAlternative<X::LayoutCacheAccess>: optional(std::get<X::LayoutCacheAccess>(v).repeater_index); return;
    case kAlternative<X::GridRepeaterCacheAccess>: {
      auto& a = std::get<X::GridRepeaterCacheAccess>(v);
      visit_box(a.repeater_index);
      visit_box(a.stride);
      optional(a.inner_repeater_index);
      return;
    }
    case kAlternative<X::ComputeBoxLayoutInfo>: optional(std::get<X::ComputeBoxLayoutInfo>(v).cross_axis_size); return;
    case kAlternative<X::ComputeGridLayoutInfo>: optional(std::get<X::ComputeGridLayoutInfo>(v).cross_axis_size); return;
    case kAlternative<X::ComputeFlexboxLayoutInfo>: optional(std::get<X::ComputeFlexboxLayoutInfo>(v).cross_axis_size); return;
    case kAlternative<X::MinMax>: {
      auto& m = std::get<X::MinMax>(v);
      visit_box(m.lhs);
      visit_box(m.rhs);
      return;
    }
    case kAlternative<X::DebugHook>: visit_box(std::get<X::DebugHook>(v).expression); return;
    case kAlternative<X::Closure>: visit_box(std::get<X::Closure>(v).expression); return;
    default: return;  // the leaves
  }
}

template <class E, class F>
void for_each_child(E& expression, F&& visit) {
  // A box moved from by a rewrite holds nothing to visit.
  for_each_child_slot(expression, visit, [&](auto& box) {
    if (box.get()) visit(*box);
  });
}

// A node of `expression` that `predicate` accepts, on a stack of its own.
// Nodes come before their children; `in_order` takes children first to
// last, which gives the first such node in reading order. Else children are
// taken last to first: a chain of binary operators then offers its right
// operands, one level down each, before its deep left spine.
template <class Predicate>
const Expression* find_node(const Expression& expression, Predicate&& predicate, bool in_order) {
  boost::container::small_vector<const Expression*, 32> pending{&expression};
  while (!pending.empty()) {
    const Expression& node = *pending.back();
    pending.pop_back();
    if (predicate(node)) return &node;
    const std::size_t first = pending.size();
    for_each_child(node, [&](const Expression& child) { pending.push_back(&child); });
    if (in_order) std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
  return nullptr;
}

}  // namespace i_tarno_compiler
