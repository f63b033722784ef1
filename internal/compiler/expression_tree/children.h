// The direct sub-expressions of a node, as a template the walks inline:
// a walk that pushes each child on its own stack pays no indirect call per
// child, as it would through `visit_dyn`. Kept in the fixed order of every
// traversal; layout descriptions and the references inside them are not
// visited.
#pragma once

#include <type_traits>
#include <variant>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler::expression_tree {

// `E` is `const Expression` or `Expression`.
template <class E, class F>
void for_each_child(E& expression, F&& visit) {
  using X = Expression;
  // A box moved from by a rewrite holds nothing to visit.
  auto visit_box = [&](auto& box) {
    if (box.get()) visit(*box);
  };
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
    case 10: visit_box(std::get<X::StoreLocalVariable>(v).value); return;
    case 12: visit_box(std::get<X::StructFieldAccess>(v).base); return;
    case 13: {
      auto& a = std::get<X::ArrayIndex>(v);
      visit_box(a.array);
      visit_box(a.index);
      return;
    }
    case 14: visit_box(std::get<X::Cast>(v).from); return;
    case 15: each(std::get<X::CodeBlock>(v).statements); return;
    case 16: each(std::get<X::FunctionCall>(v).arguments); return;
    case 17: {
      auto& a = std::get<X::SelfAssignment>(v);
      visit_box(a.lhs);
      visit_box(a.rhs);
      return;
    }
    case 18: {
      auto& b = std::get<X::BinaryExpression>(v);
      visit_box(b.lhs);
      visit_box(b.rhs);
      return;
    }
    case 19: visit_box(std::get<X::UnaryOp>(v).sub); return;
    case 21: {
      auto& c = std::get<X::Condition>(v);
      visit_box(c.condition);
      visit_box(c.true_expr);
      visit_box(c.false_expr);
      return;
    }
    case 22: each(std::get<X::Array>(v).values); return;
    case 23:
      for (auto& [name, value] : std::get<X::Struct>(v).values) visit(value);
      return;
    case 24: {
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
    case 27: {
      auto& cursor = std::get<X::MouseCursor>(v).cursor;
      if constexpr (std::is_const_v<E>)
        cursor.for_each(visit);
      else
        cursor.for_each_mut(visit);
      return;
    }
    case 28: {
      auto& g = std::get<X::LinearGradient>(v);
      visit_box(g.angle);
      stops(g.stops);
      return;
    }
    case 29: {
      auto& g = std::get<X::RadialGradient>(v);
      center(g.center);
      if constexpr (std::is_const_v<E>)
        g.shape.for_each(visit);
      else
        g.shape.for_each_mut(visit);
      stops(g.stops);
      return;
    }
    case 30: {
      auto& g = std::get<X::ConicGradient>(v);
      visit_box(g.from_angle);
      center(g.center);
      stops(g.stops);
      return;
    }
    case 33: optional(std::get<X::ReturnStatement>(v).value); return;
    case 34: optional(std::get<X::LayoutCacheAccess>(v).repeater_index); return;
    case 35: {
      auto& a = std::get<X::GridRepeaterCacheAccess>(v);
      visit_box(a.repeater_index);
      visit_box(a.stride);
      optional(a.inner_repeater_index);
      return;
    }
    case 37: optional(std::get<X::ComputeBoxLayoutInfo>(v).cross_axis_size); return;
    case 38: optional(std::get<X::ComputeGridLayoutInfo>(v).cross_axis_size); return;
    case 42: optional(std::get<X::ComputeFlexboxLayoutInfo>(v).cross_axis_size); return;
    case 43: {
      auto& m = std::get<X::MinMax>(v);
      visit_box(m.lhs);
      visit_box(m.rhs);
      return;
    }
    case 44: visit_box(std::get<X::DebugHook>(v).expression); return;
    case 46: visit_box(std::get<X::Closure>(v).expression); return;
    default: return;  // the leaves
  }
}

}  // namespace i_tarno_compiler::expression_tree
