// A low-level expression tree held as one block of nodes: children are 32-bit
// ids into the tree's node list and lists of children are runs in its id
// list, so building, copying and destroying a tree allocate or free its two
// vectors (and what nodes hold of their own, long names and the like) where
// the boxed form does so once per node, and a walk reads nodes that sit
// together.
//
// The nodes mirror `Expression`'s alternatives, field for field and in the
// same order; a field that held a box holds an id, one that held a list of
// expressions a `NodeList`, an absent optional child `kNoNode`. A node has one
// parent. Trees are built bottom-up (a tree converted from the box form lists
// its nodes in post-order, root last), but no walk relies on the order: they
// start from the root. `adopt` and `replace` append; the nodes a replacement
// stops reaching stay in the block, unreached, until the tree is rebuilt.
// Grafting a tree no replacement has touched copies its block whole, its ids
// shifted; grafting one that holds unreached nodes copies those reached.
//
// Every walk here keeps its own stack: a tree is as deep as its source.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "compiler/box.h"
#include "compiler/llr/expression.h"

namespace i_tarno_compiler::llr::expression {

using NodeId = std::uint32_t;
// An optional child that is absent.
inline constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

// A run of children: `size` ids from position `first` of the tree's id list.
struct NodeList {
  std::uint32_t first = 0;
  std::uint32_t size = 0;
  bool operator==(const NodeList&) const = default;
};

struct Node {
  // The alternatives without children are those of `Expression`.
  using StringLiteral = Expression::StringLiteral;
  using NumberLiteral = Expression::NumberLiteral;
  using BoolLiteral = Expression::BoolLiteral;
  using KeysLiteral = Expression::KeysLiteral;
  using PropertyReference = Expression::PropertyReference;
  using FunctionParameterReference = Expression::FunctionParameterReference;
  using ReadLocalVariable = Expression::ReadLocalVariable;
  using ImageReference = Expression::ImageReference;
  using EasingCurve = Expression::EasingCurve;
  using EnumerationValue = Expression::EnumerationValue;
  using EmptyComponentFactory = Expression::EmptyComponentFactory;
  using EmptyDataTransfer = Expression::EmptyDataTransfer;
  using DashArray = Expression::DashArray;

  struct StoreLocalVariable {
    std::string name;
    NodeId value = kNoNode;
  };
  struct StructFieldAccess {
    NodeId base = kNoNode;
    std::string name;
  };
  struct ArrayIndex {
    NodeId array = kNoNode;
    NodeId index = kNoNode;
  };
  struct Cast {
    NodeId from = kNoNode;
    langtype::Type to;
  };
  struct CodeBlock {
    NodeList value;
  };
  struct BuiltinFunctionCall {
    BuiltinFunction function;
    NodeList arguments;
    std::optional<diagnostics::SourceLocation> source_location;
  };
  struct CallBackCall {
    MemberReference callback;
    NodeList arguments;
  };
  struct FunctionCall {
    MemberReference function;
    NodeList arguments;
  };
  struct ExtraBuiltinFunctionCall {
    langtype::Type return_ty;
    std::string function;
    NodeList arguments;
  };
  struct PropertyAssignment {
    MemberReference property;
    NodeId value = kNoNode;
  };
  struct ModelDataAssignment {
    std::size_t level = 0;
    NodeId value = kNoNode;
  };
  struct ArrayIndexAssignment {
    NodeId array = kNoNode;
    NodeId index = kNoNode;
    NodeId value = kNoNode;
  };
  struct SliceIndexAssignment {
    std::string slice_name;
    std::size_t index = 0;
    NodeId value = kNoNode;
  };
  struct BinaryExpression {
    NodeId lhs = kNoNode;
    NodeId rhs = kNoNode;
    char32_t op = 0;
  };
  struct UnaryOp {
    NodeId sub = kNoNode;
    char32_t op = 0;
  };
  struct Condition {
    NodeId condition = kNoNode;
    NodeId true_expr = kNoNode;
    NodeId false_expr = kNoNode;
  };
  struct Array {
    langtype::Type element_ty;
    NodeList values;
    ArrayOutput output = ArrayOutput::Model;
  };
  // The fields by name in ascending order, as `StructFields` keeps them.
  struct Struct {
    std::shared_ptr<const langtype::Struct> ty;
    std::vector<std::pair<std::string, NodeId>> values;
  };
  // A builtin cursor's value is `image`, and it has no hotspot.
  struct MouseCursor {
    bool custom = false;
    NodeId image = kNoNode;
    NodeId hotspot_x = kNoNode;
    NodeId hotspot_y = kNoNode;
  };
  // Stops are (colour, position) pairs, one after the other in `stops`.
  struct LinearGradient {
    NodeId angle = kNoNode;
    NodeList stops;
  };
  // A circle's radius is `radius_x`; both radii are absent where none was written.
  struct RadialGradient {
    NodeId center_x = kNoNode;
    NodeId center_y = kNoNode;
    bool ellipse = false;
    NodeId radius_x = kNoNode;
    NodeId radius_y = kNoNode;
    NodeList stops;
  };
  struct ConicGradient {
    NodeId from_angle = kNoNode;
    NodeId center_x = kNoNode;
    NodeId center_y = kNoNode;
    NodeList stops;
  };
  struct LayoutCacheAccess {
    MemberReference layout_cache_prop;
    std::size_t index = 0;
    NodeId repeater_index = kNoNode;
    std::size_t entries_per_item = 0;
  };
  struct GridRepeaterCacheAccess {
    MemberReference layout_cache_prop;
    NodeId repeater_index = kNoNode;
    NodeId stride = kNoNode;
    NodeId inner_repeater_index = kNoNode;
    std::uint32_t index = 0;
    std::uint32_t child_offset = 0;
    std::uint32_t entries_per_item = 0;
  };
  struct RepeatedElement {
    RepeatedElementIdx repeater_index;
    std::optional<std::vector<RowChildTemplateInfo>> row_child_templates;
    NodeId cross_width = kNoNode;
  };
  struct WithLayoutItemInfo {
    Box<std::string> cells_variable;
    OptionalBox<std::string> repeater_indices_var_name;
    OptionalBox<std::string> repeater_steps_var_name;
    std::vector<std::variant<NodeId, RepeatedElement>> elements;
    Orientation orientation = Orientation::Horizontal;
    NodeId repeated_cross_size = kNoNode;
    NodeId sub_expression = kNoNode;
  };
  struct FlexboxItemInfoTriple {
    NodeId h_info = kNoNode;
    NodeId v_info = kNoNode;
    NodeId flex_props = kNoNode;
  };
  struct WithFlexboxLayoutItemInfo {
    Box<std::string> cells_h_variable;
    Box<std::string> cells_v_variable;
    OptionalBox<std::string> flex_props_variable;
    OptionalBox<std::string> repeater_indices_var_name;
    std::vector<std::variant<FlexboxItemInfoTriple, RepeatedElement>> elements;
    NodeId repeated_cross_width = kNoNode;
    NodeId sub_expression = kNoNode;
  };
  // A measure cell: a fixed cell's information, or a repeated element.
  using BoxMeasureCell = std::variant<NodeId, RepeatedElement>;
  using FlexboxMeasureCell = std::variant<NodeId, RepeatedElement, expression::FlexboxMeasureCell::Fixed>;
  struct SolveFlexboxLayoutWithMeasure {
    NodeId data = kNoNode;
    NodeId repeater_indices = kNoNode;
    std::vector<FlexboxMeasureCell> measure_cells;
  };
  struct BoxLayoutInfoOrthoWithMeasure {
    NodeId solve_data = kNoNode;
    NodeId padding_ortho = kNoNode;
    std::vector<BoxMeasureCell> measure_cells;
  };
  struct FlexboxLayoutInfoCrossAxisWithMeasure {
    NodeList arguments;
    std::vector<FlexboxMeasureCell> measure_cells;
  };
  struct WithGridInputData {
    Box<std::string> cells_variable;
    Box<std::string> repeater_indices_var_name;
    Box<std::string> repeater_steps_var_name;
    std::vector<std::variant<NodeId, GridLayoutRepeatedElement>> elements;
    NodeId sub_expression = kNoNode;
  };
  struct MinMax {
    langtype::Type ty;
    MinMaxOp op = MinMaxOp::Min;
    NodeId lhs = kNoNode;
    NodeId rhs = kNoNode;
  };
  struct TranslationReference {
    NodeId format_args = kNoNode;
    std::size_t string_index = 0;
    NodeId plural = kNoNode;
  };
  struct Closure {
    std::string arg_name;
    NodeId expression = kNoNode;
  };
  struct DebugHook {
    NodeId expression = kNoNode;
    std::string id;
  };

  // In the order of `Expression::Value`: an alternative has the same index in both.
  using Value = std::variant<
      StringLiteral, NumberLiteral, BoolLiteral, KeysLiteral, PropertyReference, FunctionParameterReference,
      StoreLocalVariable, ReadLocalVariable, StructFieldAccess, ArrayIndex, Cast, CodeBlock, BuiltinFunctionCall,
      CallBackCall, FunctionCall, ExtraBuiltinFunctionCall, PropertyAssignment, ModelDataAssignment,
      ArrayIndexAssignment, SliceIndexAssignment, BinaryExpression, UnaryOp, ImageReference, Condition, Array, Struct,
      EasingCurve, MouseCursor, LinearGradient, RadialGradient, ConicGradient, EnumerationValue, LayoutCacheAccess,
      GridRepeaterCacheAccess, WithLayoutItemInfo, WithFlexboxLayoutItemInfo, SolveFlexboxLayoutWithMeasure,
      BoxLayoutInfoOrthoWithMeasure, FlexboxLayoutInfoCrossAxisWithMeasure, WithGridInputData, MinMax,
      EmptyComponentFactory, EmptyDataTransfer, TranslationReference, Closure, DashArray, DebugHook>;
  static_assert(std::variant_size_v<Value> == std::variant_size_v<Expression::Value>);
  Value value;

  Node() = default;
  template <class T>
  requires expression_tree::is_alternative_v<T, Value> Node(T alternative)  // NOLINT(google-explicit-constructor)
      : value(std::move(alternative)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
};

namespace detail {

// Calls `id(NodeId&)` on each child field of `node`, absent ones included, and
// `list(NodeList&)` on each list of children, in the order of `for_each_child`
// on the box form: the conversions both ways and the id shifts rest on it.
template <class N, class Id, class List>
void for_each_slot(N& node, Id&& id, List&& list) {
  using T = std::decay_t<N>;
  using X = Node;
  [[maybe_unused]] auto repeated = [&](auto& element) { id(element.cross_width); };
  [[maybe_unused]] auto flexbox_cells = [&](auto& cells) {
    for (auto& cell : cells) {
      if (auto* info = std::get_if<NodeId>(&cell)) {
        id(*info);
      } else if (auto* element = std::get_if<X::RepeatedElement>(&cell)) {
        repeated(*element);
      }
    }
  };
  if constexpr (std::is_same_v<T, X::StoreLocalVariable> || std::is_same_v<T, X::PropertyAssignment> ||
                std::is_same_v<T, X::ModelDataAssignment> || std::is_same_v<T, X::SliceIndexAssignment>) {
    id(node.value);
  } else if constexpr (std::is_same_v<T, X::StructFieldAccess>) {
    id(node.base);
  } else if constexpr (std::is_same_v<T, X::Cast>) {
    id(node.from);
  } else if constexpr (std::is_same_v<T, X::UnaryOp>) {
    id(node.sub);
  } else if constexpr (std::is_same_v<T, X::Closure> || std::is_same_v<T, X::DebugHook>) {
    id(node.expression);
  } else if constexpr (std::is_same_v<T, X::ArrayIndex>) {
    id(node.array);
    id(node.index);
  } else if constexpr (std::is_same_v<T, X::BinaryExpression> || std::is_same_v<T, X::MinMax>) {
    id(node.lhs);
    id(node.rhs);
  } else if constexpr (std::is_same_v<T, X::ArrayIndexAssignment>) {
    id(node.array);
    id(node.index);
    id(node.value);
  } else if constexpr (std::is_same_v<T, X::Condition>) {
    id(node.condition);
    id(node.true_expr);
    id(node.false_expr);
  } else if constexpr (std::is_same_v<T, X::CodeBlock>) {
    list(node.value);
  } else if constexpr (std::is_same_v<T, X::BuiltinFunctionCall> || std::is_same_v<T, X::CallBackCall> ||
                       std::is_same_v<T, X::FunctionCall> || std::is_same_v<T, X::ExtraBuiltinFunctionCall>) {
    list(node.arguments);
  } else if constexpr (std::is_same_v<T, X::Array>) {
    list(node.values);
  } else if constexpr (std::is_same_v<T, X::Struct>) {
    for (auto& entry : node.values) id(entry.second);
  } else if constexpr (std::is_same_v<T, X::MouseCursor>) {
    id(node.image);
    if (node.custom) {
      id(node.hotspot_x);
      id(node.hotspot_y);
    }
  } else if constexpr (std::is_same_v<T, X::LinearGradient>) {
    id(node.angle);
    list(node.stops);
  } else if constexpr (std::is_same_v<T, X::ConicGradient>) {
    id(node.from_angle);
    id(node.center_x);
    id(node.center_y);
    list(node.stops);
  } else if constexpr (std::is_same_v<T, X::RadialGradient>) {
    id(node.center_x);
    id(node.center_y);
    id(node.radius_x);
    if (node.ellipse) id(node.radius_y);
    list(node.stops);
  } else if constexpr (std::is_same_v<T, X::LayoutCacheAccess>) {
    id(node.repeater_index);
  } else if constexpr (std::is_same_v<T, X::GridRepeaterCacheAccess>) {
    id(node.repeater_index);
    id(node.stride);
    id(node.inner_repeater_index);
  } else if constexpr (std::is_same_v<T, X::TranslationReference>) {
    id(node.format_args);
    id(node.plural);
  } else if constexpr (std::is_same_v<T, X::WithLayoutItemInfo>) {
    id(node.sub_expression);
    id(node.repeated_cross_size);
    for (auto& element : node.elements) {
      if (auto* child = std::get_if<NodeId>(&element)) {
        id(*child);
      } else {
        repeated(std::get<X::RepeatedElement>(element));
      }
    }
  } else if constexpr (std::is_same_v<T, X::WithFlexboxLayoutItemInfo>) {
    id(node.sub_expression);
    id(node.repeated_cross_width);
    for (auto& element : node.elements) {
      if (auto* triple = std::get_if<X::FlexboxItemInfoTriple>(&element)) {
        id(triple->h_info);
        id(triple->v_info);
        id(triple->flex_props);
      } else {
        repeated(std::get<X::RepeatedElement>(element));
      }
    }
  } else if constexpr (std::is_same_v<T, X::WithGridInputData>) {
    id(node.sub_expression);
    for (auto& element : node.elements) {
      if (auto* child = std::get_if<NodeId>(&element)) id(*child);
    }
  } else if constexpr (std::is_same_v<T, X::SolveFlexboxLayoutWithMeasure>) {
    id(node.data);
    id(node.repeater_indices);
    flexbox_cells(node.measure_cells);
  } else if constexpr (std::is_same_v<T, X::BoxLayoutInfoOrthoWithMeasure>) {
    id(node.solve_data);
    id(node.padding_ortho);
    for (auto& cell : node.measure_cells) {
      if (auto* info = std::get_if<NodeId>(&cell)) {
        id(*info);
      } else {
        repeated(std::get<X::RepeatedElement>(cell));
      }
    }
  } else if constexpr (std::is_same_v<T, X::FlexboxLayoutInfoCrossAxisWithMeasure>) {
    list(node.arguments);
    flexbox_cells(node.measure_cells);
  }
}

}  // namespace detail

class Tree {
 public:
  // A tree of no nodes; `root()` of it is `kNoNode`.
  Tree() = default;

  // The box form, copied; its nodes in post-order, without recursion per level.
  static Tree from_expression(const Expression& expression);
  // The box form of the tree; an empty tree is a broken invariant.
  Expression to_expression() const;

  NodeId root() const { return root_; }
  bool empty() const { return root_ == kNoNode; }
  // Every node held, those no longer reached from the root included.
  std::size_t node_count() const { return nodes_.size(); }

  const Node& operator[](NodeId id) const { return nodes_[id]; }
  Node& operator[](NodeId id) { return nodes_[id]; }
  std::span<const NodeId> list(NodeList list) const { return {ids_.data() + list.first, list.size}; }

  // Building bottom-up: a node's children are added before it.
  NodeId add(Node node);
  NodeList add_list(std::span<const NodeId> children);
  void set_root(NodeId root) { root_ = root; }
  void reserve(std::size_t nodes, std::size_t ids);

  // Copies `other`'s nodes into this tree and gives the id of the copy of its
  // root; `other` is left as it was. Linear in `other`'s size.
  NodeId adopt(const Tree& other);
  // Makes node `at` a copy of `other`'s root, with that root's children
  // copied beside it: what referred to `at` now reads `other`. The former
  // children of `at` stay in the block, no longer reached.
  void replace(NodeId at, const Tree& other);

  // The direct children of node `id`, absent ones skipped, in the order of
  // `for_each_child` on the box form; `f` is called with each child's id.
  template <class F>
  void for_each_child(NodeId id, F&& f) const {
    std::visit(
        [&](const auto& node) {
          detail::for_each_slot(
              node,
              [&](NodeId child) {
                if (child != kNoNode) f(child);
              },
              [&](NodeList children) {
                for (NodeId child : list(children)) f(child);
              });
        },
        nodes_[id].value);
  }

 private:
  std::vector<Node> nodes_;
  // The runs of children the `NodeList`s of the nodes point into.
  std::vector<NodeId> ids_;
  NodeId root_ = kNoNode;
  // A replacement may have left nodes no longer reached from the root.
  bool replaced_ = false;

  // The graft of the nodes reached from `other`'s root, for a tree that holds
  // others no longer reached.
  NodeId adopt_reached(const Tree& other);
};

}  // namespace i_tarno_compiler::llr::expression
