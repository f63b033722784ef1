// The direct sub-expressions of a low-level node, as a template the walks
// inline: a walk that pushes each child on its own stack pays no indirect
// call per child, as it would through `Expression::visit`.
#pragma once

#include <type_traits>
#include <variant>

#include "compiler/llr/expression.h"

namespace i_tarno_compiler::llr::expression {

namespace detail {

// The helpers of `for_each_child`. One object holding the visitor, where
// lambdas capturing one another made every call build a frame of closures
// before looking at the node.
template <bool kBoxes, class F>
struct ChildVisit {
  F& f;

  template <class B>
  void box(B& child) const {
    if (child.get() == nullptr) return;
    if constexpr (kBoxes) {
      f(child);
    } else {
      f(*child);
    }
  }
  template <class O>
  void optional_box(O& child) const {
    if (child) box(*child);
  }
  template <class P>
  void optional_pair(P& pair) const {
    if (!pair) return;
    box(pair->first);
    box(pair->second);
  }
  template <class L>
  void each(L& list) const {
    for (auto& child : list) f(child);
  }
  template <class L>
  void stops(L& list) const {
    for (auto& stop : list) {
      f(stop.first);
      f(stop.second);
    }
  }
  template <class R>
  void repeated(R& element) const {
    optional_box(element.cross_width);
  }
  template <class C>
  void flexbox_cells(C& cells) const {
    for (auto& cell : cells) {
      std::visit(
          [this](auto& alternative) {
            using A = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<A, FlexboxMeasureCell::Static>) {
              box(alternative.v_info);
            } else if constexpr (std::is_same_v<A, LayoutRepeatedElement>) {
              repeated(alternative);
            }
          },
          cell.value);
    }
  }

  template <class N>
  void children(N& node) const {
    using T = std::decay_t<N>;
    using X = Expression;
    if constexpr (std::is_same_v<T, X::StoreLocalVariable> || std::is_same_v<T, X::PropertyAssignment> ||
                  std::is_same_v<T, X::ModelDataAssignment> || std::is_same_v<T, X::SliceIndexAssignment>) {
      box(node.value);
    } else if constexpr (std::is_same_v<T, X::StructFieldAccess>) {
      box(node.base);
    } else if constexpr (std::is_same_v<T, X::Cast>) {
      box(node.from);
    } else if constexpr (std::is_same_v<T, X::UnaryOp>) {
      box(node.sub);
    } else if constexpr (std::is_same_v<T, X::Closure> || std::is_same_v<T, X::DebugHook>) {
      box(node.expression);
    } else if constexpr (std::is_same_v<T, X::ArrayIndex>) {
      box(node.array);
      box(node.index);
    } else if constexpr (std::is_same_v<T, X::BinaryExpression> || std::is_same_v<T, X::MinMax>) {
      box(node.lhs);
      box(node.rhs);
    } else if constexpr (std::is_same_v<T, X::ArrayIndexAssignment>) {
      box(node.array);
      box(node.index);
      box(node.value);
    } else if constexpr (std::is_same_v<T, X::Condition>) {
      box(node.condition);
      box(node.true_expr);
      box(node.false_expr);
    } else if constexpr (std::is_same_v<T, X::CodeBlock>) {
      each(node.value);
    } else if constexpr (std::is_same_v<T, X::BuiltinFunctionCall> || std::is_same_v<T, X::CallBackCall> ||
                         std::is_same_v<T, X::FunctionCall> || std::is_same_v<T, X::ExtraBuiltinFunctionCall>) {
      each(node.arguments);
    } else if constexpr (std::is_same_v<T, X::Array>) {
      each(node.values);
    } else if constexpr (std::is_same_v<T, X::Struct>) {
      for (auto& entry : node.values) f(entry.second);
    } else if constexpr (std::is_same_v<T, X::MouseCursor>) {
      if (auto* builtin = std::get_if<MouseCursorInner::BuiltIn>(&node.value.value)) {
        box(builtin->value);
      } else {
        auto& custom = std::get<MouseCursorInner::CustomMouseCursor>(node.value.value);
        box(custom.image);
        box(custom.hotspot_x);
        box(custom.hotspot_y);
      }
    } else if constexpr (std::is_same_v<T, X::LinearGradient>) {
      box(node.angle);
      stops(node.stops);
    } else if constexpr (std::is_same_v<T, X::ConicGradient>) {
      box(node.from_angle);
      optional_pair(node.center);
      stops(node.stops);
    } else if constexpr (std::is_same_v<T, X::RadialGradient>) {
      optional_pair(node.center);
      if (auto* circle = std::get_if<RadialGradientShape::Circle>(&node.shape.value)) {
        optional_box(circle->radius);
      } else {
        optional_pair(std::get<RadialGradientShape::Ellipse>(node.shape.value).radii);
      }
      stops(node.stops);
    } else if constexpr (std::is_same_v<T, X::LayoutCacheAccess>) {
      optional_box(node.repeater_index);
    } else if constexpr (std::is_same_v<T, X::GridRepeaterCacheAccess>) {
      box(node.repeater_index);
      box(node.stride);
      optional_box(node.inner_repeater_index);
    } else if constexpr (std::is_same_v<T, X::TranslationReference>) {
      box(node.format_args);
      optional_box(node.plural);
    } else if constexpr (std::is_same_v<T, X::WithLayoutItemInfo>) {
      box(node.sub_expression);
      optional_box(node.repeated_cross_size);
      for (auto& element : node.elements) {
        if (auto* child = std::get_if<Expression>(&element)) {
          f(*child);
        } else {
          repeated(std::get<LayoutRepeatedElement>(element));
        }
      }
    } else if constexpr (std::is_same_v<T, X::WithFlexboxLayoutItemInfo>) {
      box(node.sub_expression);
      optional_box(node.repeated_cross_width);
      for (auto& element : node.elements) {
        if (auto* triple = std::get_if<X::FlexboxItemInfoTriple>(&element)) {
          box(triple->h_info);
          box(triple->v_info);
          box(triple->flex_props);
        } else {
          repeated(std::get<LayoutRepeatedElement>(element));
        }
      }
    } else if constexpr (std::is_same_v<T, X::WithGridInputData>) {
      box(node.sub_expression);
      for (auto& element : node.elements) {
        if (auto* child = std::get_if<Expression>(&element)) f(*child);
      }
    } else if constexpr (std::is_same_v<T, X::SolveFlexboxLayoutWithMeasure>) {
      box(node.data);
      box(node.repeater_indices);
      flexbox_cells(node.measure_cells);
    } else if constexpr (std::is_same_v<T, X::BoxLayoutInfoOrthoWithMeasure>) {
      box(node.solve_data);
      box(node.padding_ortho);
      for (auto& cell : node.measure_cells) {
        if (auto* fixed = std::get_if<BoxMeasureCell::Static>(&cell.value)) {
          box(fixed->info);
        } else {
          repeated(std::get<LayoutRepeatedElement>(cell.value));
        }
      }
    } else if constexpr (std::is_same_v<T, X::FlexboxLayoutInfoCrossAxisWithMeasure>) {
      each(node.arguments);
      flexbox_cells(node.measure_cells);
    }
  }
};

}  // namespace detail

// The direct children in the fixed visit order. `E` is `Expression` or
// `const Expression`. Empty boxes (left by a move) are skipped: the
// destructor walks nodes whose children it has already taken. With
// `kBoxes`, a boxed child is given as its box, the others as expressions.
template <bool kBoxes = false, class E, class F>
void for_each_child(E& expression, F&& f) {
  const detail::ChildVisit<kBoxes, std::remove_reference_t<F>> visit{f};
  std::visit([&visit](auto& node) { visit.children(node); }, expression.value);
}

// As `for_each_child`, given the alternative a caller's own visit has
// already taken out of the node, so the node is dispatched on once.
template <bool kBoxes = false, class N, class F>
void for_each_child_of_alternative(N& node, F&& f) {
  const detail::ChildVisit<kBoxes, std::remove_reference_t<F>> visit{f};
  visit.children(node);
}

template <class E>
bool has_children(E& expression) {
  bool any = false;
  for_each_child(expression, [&](auto&) { any = true; });
  return any;
}

}  // namespace i_tarno_compiler::llr::expression
