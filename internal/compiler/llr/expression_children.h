// The direct sub-expressions of a low-level node, as a template the walks
// inline: a walk that pushes each child on its own stack pays no indirect
// call per child, as it would through `Expression::visit`.
#pragma once

#include <type_traits>
#include <variant>

#include "compiler/llr/expression.h"
#include "compiler/llr/expression_fields.h"

namespace i_tarno_compiler::llr {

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
          [&](auto& alternative) {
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

  // One member, by its type; members of other types hold no expression.
  template <class M>
  void member(M& child) const {
    using T = std::remove_const_t<M>;
    if constexpr (std::is_same_v<T, Box<Expression>>) {
      box(child);
    } else if constexpr (std::is_same_v<T, std::optional<Box<Expression>>>) {
      optional_box(child);
    } else if constexpr (std::is_same_v<T, std::optional<std::pair<Box<Expression>, Box<Expression>>>>) {
      optional_pair(child);
    } else if constexpr (std::is_same_v<T, std::vector<Expression>>) {
      each(child);
    } else if constexpr (std::is_same_v<T, std::vector<GradientStop>>) {
      stops(child);
    } else if constexpr (std::is_same_v<T, std::vector<FlexboxMeasureCell>>) {
      flexbox_cells(child);
    } else if constexpr (std::is_same_v<T, std::vector<BoxMeasureCell>>) {
      for (auto& cell : child) {
        if (auto* fixed = std::get_if<BoxMeasureCell::Static>(&cell.value)) {
          box(fixed->info);
        } else {
          repeated(std::get<LayoutRepeatedElement>(cell.value));
        }
      }
    } else if constexpr (std::is_same_v<T, std::vector<std::variant<Expression, LayoutRepeatedElement>>> ||
                         std::is_same_v<T, std::vector<std::variant<Expression, GridLayoutRepeatedElement>>> ||
                         std::is_same_v<T, std::vector<std::variant<Expression::FlexboxItemInfoTriple,
                                                                    LayoutRepeatedElement>>>) {
      for (auto& element : child) {
        std::visit(
            [this](auto& alternative) {
              using A = std::remove_const_t<std::remove_reference_t<decltype(alternative)>>;
              if constexpr (std::is_same_v<A, Expression>) {
                f(alternative);
              } else if constexpr (std::is_same_v<A, Expression::FlexboxItemInfoTriple>) {
                box(alternative.h_info);
                box(alternative.v_info);
                box(alternative.flex_props);
              } else if constexpr (std::is_same_v<A, LayoutRepeatedElement>) {
                repeated(alternative);
              }
            },
            element);
      }
    } else if constexpr (std::is_same_v<T, StructFields>) {
      for (auto& entry : child) f(entry.second);
    } else if constexpr (std::is_same_v<T, MouseCursorInner>) {
      if (auto* builtin = std::get_if<MouseCursorInner::BuiltIn>(&child.value)) {
        box(builtin->value);
      } else {
        auto& custom = std::get<MouseCursorInner::CustomMouseCursor>(child.value);
        box(custom.image);
        box(custom.hotspot_x);
        box(custom.hotspot_y);
      }
    } else if constexpr (std::is_same_v<T, RadialGradientShape>) {
      if (auto* circle = std::get_if<RadialGradientShape::Circle>(&child.value)) {
        optional_box(circle->radius);
      } else {
        optional_pair(std::get<RadialGradientShape::Ellipse>(child.value).radii);
      }
    }
  }

  template <class N>
  void children(N& node) const {
    for_each_field_in_child_order(node, [&](std::string_view, auto& child) { this->member(child); });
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
  std::visit(
      [&visit]<class A>(A& node) {
        if constexpr (is_box_v<std::remove_const_t<A>>) {
          // A node moved from has no alternative left to walk.
          if (node.get() != nullptr) visit.children(*node);
        } else {
          visit.children(node);
        }
      },
      expression.value);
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

}  // namespace i_tarno_compiler::llr
