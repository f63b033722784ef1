#include "compiler/llr/expression_block.h"

#include <algorithm>

#include "common/internal_error.h"
#include "compiler/llr/expression_children.h"
#include "compiler/llr/scratch_stack.h"

namespace i_tarno_compiler::llr::expression {

namespace {

using i_tarno_common::internal_error;
using X = Expression;
using N = Node;

// A child that is there but whose id is not known yet: the conversion from
// the box form makes each node's shell first and fills its ids in the order
// the slots are visited.
constexpr NodeId kPresent = kNoNode - 1;

// A null box becomes kNoNode, which the filling step in from_expression skips, so only slots
// marked kPresent use up a finished child.
NodeId mark(const Box<Expression>& child) { return child.get() != nullptr ? kPresent : kNoNode; }
NodeId mark(const std::optional<Box<Expression>>& child) { return child ? mark(*child) : kNoNode; }
// Only the size matters here: from_expression reads it to know how many ids to take, then
// overwrites the whole NodeList with the one add_list returns, so the 0 is never used as an
// offset.
NodeList mark(std::size_t count) { return {0, static_cast<std::uint32_t>(count)}; }

// The repeater index and the templates are copied now; the cross width is the one child of a
// repeated element and is filled later like any other slot.
N::RepeatedElement shell_of(const LayoutRepeatedElement& element) {
  return {element.repeater_index, element.row_child_templates, mark(element.cross_width)};
}

// Serves both kinds of measure cell. The target type follows from the source: a static cell
// becomes a bare id, a repeated element becomes its own shell, and what is left is stored
// unchanged. The order of the cells is kept, because children are matched to them by position.
template <class Cell>
auto cells_of(const std::vector<Cell>& cells) {
  using Target = std::conditional_t<std::is_same_v<Cell, BoxMeasureCell>, N::BoxMeasureCell, N::FlexboxMeasureCell>;
  std::vector<Target> shells;
  shells.reserve(cells.size());
  for (const auto& cell : cells) {
    std::visit(
        [&](const auto& alternative) {
          using A = std::decay_t<decltype(alternative)>;
          if constexpr (std::is_same_v<A, LayoutRepeatedElement>) {
            shells.emplace_back(shell_of(alternative));
          } else if constexpr (std::is_same_v<A, BoxMeasureCell::Static>) {
            shells.emplace_back(mark(alternative.info));
          } else if constexpr (std::is_same_v<A, FlexboxMeasureCell::Static>) {
            shells.emplace_back(mark(alternative.v_info));
          } else {
            shells.emplace_back(alternative);
          }
        },
        cell.value);
  }
  return shells;
}

// The node of `expression` with its children marked as present or absent
// and its lists sized, their ids not yet given.
template <class T>
Node shell_of(const T& node) {
  // Alternatives that have the same type in both forms are copied as they are.
  if constexpr (expression_tree::is_alternative_v<T, N::Value>) {
    return node;
  } else if constexpr (std::is_same_v<T, X::StoreLocalVariable>) {
    return N::StoreLocalVariable{node.name, mark(node.value)};
  } else if constexpr (std::is_same_v<T, X::StructFieldAccess>) {
    return N::StructFieldAccess{mark(node.base), node.name};
  } else if constexpr (std::is_same_v<T, X::ArrayIndex>) {
    return N::ArrayIndex{mark(node.array), mark(node.index)};
  } else if constexpr (std::is_same_v<T, X::Cast>) {
    return N::Cast{mark(node.from), node.to};
  } else if constexpr (std::is_same_v<T, X::CodeBlock>) {
    return N::CodeBlock{mark(node.value.size())};
  } else if constexpr (std::is_same_v<T, X::BuiltinFunctionCall>) {
    return N::BuiltinFunctionCall{node.function, mark(node.arguments.size()), node.source_location};
  } else if constexpr (std::is_same_v<T, X::CallBackCall>) {
    return N::CallBackCall{node.callback, mark(node.arguments.size())};
  } else if constexpr (std::is_same_v<T, X::FunctionCall>) {
    return N::FunctionCall{node.function, mark(node.arguments.size())};
  } else if constexpr (std::is_same_v<T, X::ExtraBuiltinFunctionCall>) {
    return N::ExtraBuiltinFunctionCall{node.return_ty, node.function, mark(node.arguments.size())};
  } else if constexpr (std::is_same_v<T, X::PropertyAssignment>) {
    return N::PropertyAssignment{node.property, mark(node.value)};
  } else if constexpr (std::is_same_v<T, X::ModelDataAssignment>) {
    return N::ModelDataAssignment{node.level, mark(node.value)};
  } else if constexpr (std::is_same_v<T, X::ArrayIndexAssignment>) {
    return N::ArrayIndexAssignment{mark(node.array), mark(node.index), mark(node.value)};
  } else if constexpr (std::is_same_v<T, X::SliceIndexAssignment>) {
    return N::SliceIndexAssignment{node.slice_name, node.index, mark(node.value)};
  } else if constexpr (std::is_same_v<T, X::BinaryExpression>) {
    return N::BinaryExpression{mark(node.lhs), mark(node.rhs), node.op};
  } else if constexpr (std::is_same_v<T, X::UnaryOp>) {
    return N::UnaryOp{mark(node.sub), node.op};
  } else if constexpr (std::is_same_v<T, X::Condition>) {
    return N::Condition{mark(node.condition), mark(node.true_expr), mark(node.false_expr)};
  } else if constexpr (std::is_same_v<T, X::Array>) {
    return N::Array{node.element_ty, mark(node.values.size()), node.output};
  } else if constexpr (std::is_same_v<T, X::Struct>) {
    N::Struct shell{node.ty, {}};
    shell.values.reserve(node.values.size());
    // Every field of a struct has a value, so each entry is marked present without a test. The
    // order of the entries decides which finished child ends up under which name.
    for (const auto& [name, value] : node.values) shell.values.emplace_back(name, kPresent);
    return shell;
  } else if constexpr (std::is_same_v<T, X::MouseCursor>) {
    // Both kinds of cursor share one node, told apart by its first field. A built-in cursor keeps
    // its single child in the image slot and gives no hotspots; slots_of reads it back from there.
    if (const auto* builtin = std::get_if<MouseCursorInner::BuiltIn>(&node.value.value)) {
      return N::MouseCursor{false, mark(builtin->value)};
    }
    const auto& custom = std::get<MouseCursorInner::CustomMouseCursor>(node.value.value);
    return N::MouseCursor{true, mark(custom.image), mark(custom.hotspot_x), mark(custom.hotspot_y)};
  } else if constexpr (std::is_same_v<T, X::LinearGradient>) {
    // Each gradient stop holds two child expressions, so the list is sized at twice the number of
    // stops: 3 stops give a list of 6 ids, which stops_slot halves back to 3.
    return N::LinearGradient{mark(node.angle), mark(2 * node.stops.size())};
  } else if constexpr (std::is_same_v<T, X::RadialGradient>) {
    N::RadialGradient shell;
    // The two halves of the centre are set together or not at all, which is why pair_slot can
    // judge the pair by its first id alone.
    if (node.center) {
      shell.center_x = mark(node.center->first);
      shell.center_y = mark(node.center->second);
    }
    if (const auto* circle = std::get_if<RadialGradientShape::Circle>(&node.shape.value)) {
      shell.radius_x = mark(circle->radius);
    } else {
      // The flag is needed even when there are no radii: circle and ellipse both use radius_x, so
      // the ids alone can't tell which shape the node came from.
      shell.ellipse = true;
      const auto& radii = std::get<RadialGradientShape::Ellipse>(node.shape.value).radii;
      if (radii) {
        shell.radius_x = mark(radii->first);
        shell.radius_y = mark(radii->second);
      }
    }
    shell.stops = mark(2 * node.stops.size());
    return shell;
  } else if constexpr (std::is_same_v<T, X::ConicGradient>) {
    N::ConicGradient shell;
    shell.from_angle = mark(node.from_angle);
    if (node.center) {
      shell.center_x = mark(node.center->first);
      shell.center_y = mark(node.center->second);
    }
    shell.stops = mark(2 * node.stops.size());
    return shell;
  } else if constexpr (std::is_same_v<T, X::LayoutCacheAccess>) {
    return N::LayoutCacheAccess{node.layout_cache_prop, node.index, mark(node.repeater_index), node.entries_per_item};
  } else if constexpr (std::is_same_v<T, X::GridRepeaterCacheAccess>) {
    return N::GridRepeaterCacheAccess{node.layout_cache_prop,
                                      mark(node.repeater_index),
                                      mark(node.stride),
                                      mark(node.inner_repeater_index),
                                      node.index,
                                      node.child_offset,
                                      node.entries_per_item};
  } else if constexpr (std::is_same_v<T, X::WithLayoutItemInfo>) {
    // Elements are a mix of two kinds. A plain expression becomes one present id, while a repeated
    // element keeps its own data and adds a child only if it has a cross width.
    N::WithLayoutItemInfo shell{node.cells_variable, node.repeater_indices_var_name, node.repeater_steps_var_name, {}};
    shell.elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (std::holds_alternative<Expression>(element)) {
        shell.elements.emplace_back(kPresent);
      } else {
        shell.elements.emplace_back(shell_of(std::get<LayoutRepeatedElement>(element)));
      }
    }
    shell.orientation = node.orientation;
    shell.repeated_cross_size = mark(node.repeated_cross_size);
    shell.sub_expression = mark(node.sub_expression);
    return shell;
  } else if constexpr (std::is_same_v<T, X::WithFlexboxLayoutItemInfo>) {
    N::WithFlexboxLayoutItemInfo shell{
        node.cells_h_variable, node.cells_v_variable, node.flex_props_variable, node.repeater_indices_var_name, {}};
    shell.elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (const auto* triple = std::get_if<X::FlexboxItemInfoTriple>(&element)) {
        // A fixed flexbox item stands for three slots, not one, so two such items take up to six
        // ids from the finished children.
        shell.elements.emplace_back(
            N::FlexboxItemInfoTriple{mark(triple->h_info), mark(triple->v_info), mark(triple->flex_props)});
      } else {
        shell.elements.emplace_back(shell_of(std::get<LayoutRepeatedElement>(element)));
      }
    }
    shell.repeated_cross_width = mark(node.repeated_cross_width);
    shell.sub_expression = mark(node.sub_expression);
    return shell;
  } else if constexpr (std::is_same_v<T, X::SolveFlexboxLayoutWithMeasure>) {
    return N::SolveFlexboxLayoutWithMeasure{mark(node.data), mark(node.repeater_indices), cells_of(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, X::BoxLayoutInfoOrthoWithMeasure>) {
    return N::BoxLayoutInfoOrthoWithMeasure{mark(node.solve_data), mark(node.padding_ortho),
                                            cells_of(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, X::FlexboxLayoutInfoCrossAxisWithMeasure>) {
    return N::FlexboxLayoutInfoCrossAxisWithMeasure{mark(node.arguments.size()), cells_of(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, X::WithGridInputData>) {
    N::WithGridInputData shell{node.cells_variable, node.repeater_indices_var_name, node.repeater_steps_var_name, {}};
    shell.elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (std::holds_alternative<Expression>(element)) {
        shell.elements.emplace_back(kPresent);
      } else {
        // This element has the same type in both forms, so it is copied whole and gets no id of
        // its own.
        shell.elements.emplace_back(std::get<GridLayoutRepeatedElement>(element));
      }
    }
    shell.sub_expression = mark(node.sub_expression);
    return shell;
  } else if constexpr (std::is_same_v<T, X::MinMax>) {
    return N::MinMax{node.ty, node.op, mark(node.lhs), mark(node.rhs)};
  } else if constexpr (std::is_same_v<T, X::TranslationReference>) {
    return N::TranslationReference{mark(node.format_args), node.string_index, mark(node.plural)};
  } else if constexpr (std::is_same_v<T, X::Closure>) {
    return N::Closure{node.arg_name, mark(node.expression)};
  } else if constexpr (std::is_same_v<T, X::DebugHook>) {
    return N::DebugHook{mark(node.expression), node.id};
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated. Adding an
    // alternative to Expression without a branch above thus stops the build instead of losing the
    // node at run time.
    static_assert(sizeof(T) == 0, "an alternative without its node");
  }
}

// A child the box form is about to receive; the conversion to it moves each
// converted child into its place.
Box<Expression> slot(NodeId /*id*/) { return Expression{}; }
// Absence has to survive here: a placeholder made for kNoNode would be visited by the later walk
// and take a child that belongs to the next slot.
std::optional<Box<Expression>> optional_slot(NodeId id) {
  if (id == kNoNode) return std::nullopt;
  return Box<Expression>(Expression{});
}
// Only the first id of the pair is passed in, since shell_of marks both halves from one optional
// pair.
std::optional<std::pair<Box<Expression>, Box<Expression>>> pair_slot(NodeId first) {
  if (first == kNoNode) return std::nullopt;
  return std::pair<Box<Expression>, Box<Expression>>(Expression{}, Expression{});
}
// Only the length of the list is used; the ids themselves are followed by the walk in
// to_expression, which delivers the children in the same order.
std::vector<Expression> list_slot(NodeList list) { return std::vector<Expression>(list.size); }
std::vector<GradientStop> stops_slot(NodeList list) { return std::vector<GradientStop>(list.size / 2); }

LayoutRepeatedElement repeated_slot(const N::RepeatedElement& element) {
  return {element.repeater_index, element.row_child_templates, optional_slot(element.cross_width)};
}

// The reverse of cells_of: a bare id means a static cell and gets a placeholder expression, and a
// repeated element gets its optional cross width back.
template <class Target, class Cell>
std::vector<Target> cells_slot(const std::vector<Cell>& cells) {
  std::vector<Target> targets;
  targets.reserve(cells.size());
  for (const auto& cell : cells) {
    if (std::holds_alternative<NodeId>(cell)) {
      targets.push_back(Target{typename Target::Static{Expression{}}});
    } else if (const auto* element = std::get_if<N::RepeatedElement>(&cell)) {
      targets.push_back(Target{repeated_slot(*element)});
    } else if constexpr (std::is_same_v<Target, FlexboxMeasureCell>) {
      targets.push_back(Target{FlexboxMeasureCell::Fixed{}});
    }
  }
  return targets;
}

// The box form of `node` with a placeholder in the place of each child.
template <class T>
Expression slots_of(const T& node) {
  // The mirror of the first branch in shell_of: types shared by both forms need no placeholders.
  if constexpr (expression_tree::is_alternative_v<T, X::Value>) {
    return node;
  } else if constexpr (std::is_same_v<T, N::StoreLocalVariable>) {
    return X::StoreLocalVariable{node.name, slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::StructFieldAccess>) {
    return X::StructFieldAccess{slot(node.base), node.name};
  } else if constexpr (std::is_same_v<T, N::ArrayIndex>) {
    return X::ArrayIndex{slot(node.array), slot(node.index)};
  } else if constexpr (std::is_same_v<T, N::Cast>) {
    return X::Cast{slot(node.from), node.to};
  } else if constexpr (std::is_same_v<T, N::CodeBlock>) {
    return X::CodeBlock{list_slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::BuiltinFunctionCall>) {
    return X::BuiltinFunctionCall{node.function, list_slot(node.arguments), node.source_location};
  } else if constexpr (std::is_same_v<T, N::CallBackCall>) {
    return X::CallBackCall{node.callback, list_slot(node.arguments)};
  } else if constexpr (std::is_same_v<T, N::FunctionCall>) {
    return X::FunctionCall{node.function, list_slot(node.arguments)};
  } else if constexpr (std::is_same_v<T, N::ExtraBuiltinFunctionCall>) {
    return X::ExtraBuiltinFunctionCall{node.return_ty, node.function, list_slot(node.arguments)};
  } else if constexpr (std::is_same_v<T, N::PropertyAssignment>) {
    return X::PropertyAssignment{node.property, slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::ModelDataAssignment>) {
    return X::ModelDataAssignment{node.level, slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::ArrayIndexAssignment>) {
    return X::ArrayIndexAssignment{slot(node.array), slot(node.index), slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::SliceIndexAssignment>) {
    return X::SliceIndexAssignment{node.slice_name, node.index, slot(node.value)};
  } else if constexpr (std::is_same_v<T, N::BinaryExpression>) {
    return X::BinaryExpression{slot(node.lhs), slot(node.rhs), node.op};
  } else if constexpr (std::is_same_v<T, N::UnaryOp>) {
    return X::UnaryOp{slot(node.sub), node.op};
  } else if constexpr (std::is_same_v<T, N::Condition>) {
    return X::Condition{slot(node.condition), slot(node.true_expr), slot(node.false_expr)};
  } else if constexpr (std::is_same_v<T, N::Array>) {
    return X::Array{node.element_ty, list_slot(node.values), node.output};
  } else if constexpr (std::is_same_v<T, N::Struct>) {
    X::Struct target{node.ty, {}};
    target.values.reserve(node.values.size());
    // Entries are appended in the order of the node, because to_expression hands out the children
    // by position and not by name.
    for (const auto& entry : node.values) target.values.append_in_order(entry.first, Expression{});
    return target;
  } else if constexpr (std::is_same_v<T, N::MouseCursor>) {
    // The flag picks the kind of cursor; for a built-in one the image slot holds its value and the
    // hotspot slots are ignored.
    if (!node.custom) return X::MouseCursor{MouseCursorInner{MouseCursorInner::BuiltIn{slot(node.image)}}};
    return X::MouseCursor{MouseCursorInner{
        MouseCursorInner::CustomMouseCursor{slot(node.image), slot(node.hotspot_x), slot(node.hotspot_y)}}};
  } else if constexpr (std::is_same_v<T, N::LinearGradient>) {
    return X::LinearGradient{slot(node.angle), stops_slot(node.stops)};
  } else if constexpr (std::is_same_v<T, N::RadialGradient>) {
    X::RadialGradient target{pair_slot(node.center_x), {}, {}};
    // The shape comes from the flag and the presence of radii from radius_x, so an ellipse without
    // radii turns back into an ellipse with an empty pair and not into a circle.
    if (node.ellipse) {
      target.shape.value = RadialGradientShape::Ellipse{pair_slot(node.radius_x)};
    } else {
      target.shape.value = RadialGradientShape::Circle{optional_slot(node.radius_x)};
    }
    target.stops = stops_slot(node.stops);
    return target;
  } else if constexpr (std::is_same_v<T, N::ConicGradient>) {
    return X::ConicGradient{slot(node.from_angle), pair_slot(node.center_x), stops_slot(node.stops)};
  } else if constexpr (std::is_same_v<T, N::LayoutCacheAccess>) {
    return X::LayoutCacheAccess{node.layout_cache_prop, node.index, optional_slot(node.repeater_index),
                                node.entries_per_item};
  } else if constexpr (std::is_same_v<T, N::GridRepeaterCacheAccess>) {
    // The box form declares these fields in another order than the node does, and the initialisers
    // are positional: index comes second here but fifth in the node. Check both declarations
    // before moving a field.
    return X::GridRepeaterCacheAccess{node.layout_cache_prop,    node.index,
                                      slot(node.repeater_index), slot(node.stride),
                                      node.child_offset,         optional_slot(node.inner_repeater_index),
                                      node.entries_per_item};
  } else if constexpr (std::is_same_v<T, N::WithLayoutItemInfo>) {
    std::vector<std::variant<Expression, LayoutRepeatedElement>> elements;
    elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (std::holds_alternative<NodeId>(element)) {
        elements.emplace_back(Expression{});
      } else {
        elements.emplace_back(repeated_slot(std::get<N::RepeatedElement>(element)));
      }
    }
    return X::WithLayoutItemInfo{
        node.cells_variable, node.repeater_indices_var_name,          node.repeater_steps_var_name, std::move(elements),
        node.orientation,    optional_slot(node.repeated_cross_size), slot(node.sub_expression)};
  } else if constexpr (std::is_same_v<T, N::WithFlexboxLayoutItemInfo>) {
    std::vector<std::variant<X::FlexboxItemInfoTriple, LayoutRepeatedElement>> elements;
    elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (std::holds_alternative<N::FlexboxItemInfoTriple>(element)) {
        // Three placeholders, matching the three slots the triple takes in the node.
        elements.emplace_back(X::FlexboxItemInfoTriple{Expression{}, Expression{}, Expression{}});
      } else {
        elements.emplace_back(repeated_slot(std::get<N::RepeatedElement>(element)));
      }
    }
    return X::WithFlexboxLayoutItemInfo{node.cells_h_variable,    node.cells_v_variable,
                                        node.flex_props_variable, node.repeater_indices_var_name,
                                        std::move(elements),      optional_slot(node.repeated_cross_width),
                                        slot(node.sub_expression)};
  } else if constexpr (std::is_same_v<T, N::SolveFlexboxLayoutWithMeasure>) {
    return X::SolveFlexboxLayoutWithMeasure{slot(node.data), slot(node.repeater_indices),
                                            cells_slot<FlexboxMeasureCell>(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, N::BoxLayoutInfoOrthoWithMeasure>) {
    return X::BoxLayoutInfoOrthoWithMeasure{slot(node.solve_data), slot(node.padding_ortho),
                                            cells_slot<BoxMeasureCell>(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, N::FlexboxLayoutInfoCrossAxisWithMeasure>) {
    return X::FlexboxLayoutInfoCrossAxisWithMeasure{list_slot(node.arguments),
                                                    cells_slot<FlexboxMeasureCell>(node.measure_cells)};
  } else if constexpr (std::is_same_v<T, N::WithGridInputData>) {
    std::vector<std::variant<Expression, GridLayoutRepeatedElement>> elements;
    elements.reserve(node.elements.size());
    for (const auto& element : node.elements) {
      if (std::holds_alternative<NodeId>(element)) {
        elements.emplace_back(Expression{});
      } else {
        elements.emplace_back(std::get<GridLayoutRepeatedElement>(element));
      }
    }
    return X::WithGridInputData{node.cells_variable, node.repeater_indices_var_name, node.repeater_steps_var_name,
                                std::move(elements), slot(node.sub_expression)};
  } else if constexpr (std::is_same_v<T, N::MinMax>) {
    return X::MinMax{node.ty, node.op, slot(node.lhs), slot(node.rhs)};
  } else if constexpr (std::is_same_v<T, N::TranslationReference>) {
    return X::TranslationReference{slot(node.format_args), node.string_index, optional_slot(node.plural)};
  } else if constexpr (std::is_same_v<T, N::Closure>) {
    return X::Closure{node.arg_name, slot(node.expression)};
  } else if constexpr (std::is_same_v<T, N::DebugHook>) {
    return X::DebugHook{slot(node.expression), node.id};
  } else {
    // As in shell_of, a node type without a branch fails to compile.
    static_assert(sizeof(T) == 0, "a node without its alternative");
  }
}

}  // namespace

// The id is the node's index in nodes_, so it stays good while the tree grows. Nothing here checks
// the child ids inside the node; they must already refer to this tree.
NodeId Tree::add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<NodeId>(nodes_.size() - 1);
}

// The children are stored as one unbroken run at the end of ids_, and the returned list is its
// offset and length: with 4 ids stored, adding 3 gives {4, 3}. An empty span gives a list of size
// 0. The span must not view ids_ itself, since the insertion grows that container.
NodeList Tree::add_list(std::span<const NodeId> children) {
  NodeList list{static_cast<std::uint32_t>(ids_.size()), static_cast<std::uint32_t>(children.size())};
  ids_.insert(ids_.end(), children.begin(), children.end());
  return list;
}

// Sets aside room only; the ids handed out by add and the offsets from add_list are the same with
// or without it.
void Tree::reserve(std::size_t nodes, std::size_t ids) {
  nodes_.reserve(nodes);
  ids_.reserve(ids);
}

// Uses its own stack instead of recursion, so the depth of an expression doesn't use up the call
// stack. Since children are added before their parent, each child has a smaller id and the root
// comes last. For a + b, a gets 0, b gets 1, both ids wait in `made`, and the sum takes them and
// becomes 2.
Tree Tree::from_expression(const Expression& expression) {
  // Post-order: a node is made once all its children are, from their ids,
  // which sit at the end of `made` in the order its slots are visited.
  struct Frame {
    const Expression* expression;
    // The length of `made` when the frame is first met. All that lies beyond it when the frame
    // comes up again are the ids of its own children.
    std::uint32_t made_before = 0;
    // Each frame is met twice: first to push its children, then, once they are all finished, to
    // build its node.
    bool expanded = false;
  };
  Tree tree;
  ScratchStack<Frame> frame_scratch;
  ScratchStack<NodeId> made_scratch;
  auto& frames = *frame_scratch;
  auto& made = *made_scratch;
  frames.push_back({&expression});
  while (!frames.empty()) {
    if (!frames.back().expanded) {
      // The flag and the mark are written before any child is pushed, because back() stops being
      // this frame with the first push.
      frames.back().expanded = true;
      frames.back().made_before = static_cast<std::uint32_t>(made.size());
      const Expression* node = frames.back().expression;
      const std::size_t first_child = frames.size();
      expression::for_each_child(*node, [&](const Expression& child) { frames.push_back({&child}); });
      // The last frame pushed is handled first, so the children are reversed to be finished in the
      // order of the walk. Without this their ids would lie backwards in `made` and an operator
      // would get its operands swapped.
      std::reverse(frames.begin() + static_cast<std::ptrdiff_t>(first_child), frames.end());
      continue;
    }
    const Frame frame = frames.back();
    frames.pop_back();
    Node node = std::visit([](const auto& alternative) { return shell_of(alternative); }, frame.expression->value);
    // Points straight into `made`, so nothing may be added to `made` until all slots are filled.
    // add_list is fine in between, as it grows the tree's ids and not this stack.
    const NodeId* next = made.data() + frame.made_before;
    std::visit(
        [&](auto& alternative) {
          detail::for_each_slot(
              alternative,
              [&](NodeId& id) {
                if (id == kPresent) id = *next++;
              },
              [&](NodeList& list) {
                // The exchange hands over the start of the run and moves `next` past it in one
                // step. With `next` at made[4] and a size of 3, the list takes made[4] to made[6]
                // and the next slot starts at made[7].
                list = tree.add_list({std::exchange(next, next + list.size), list.size});
              });
        },
        node.value);
    // Each child must have gone to exactly one slot. This compares the number only; a walk that
    // visits the same children in another order is not noticed, so a new alternative needs the
    // same order in both walks.
    if (next != made.data() + made.size()) internal_error("a node's children do not match its slots");
    // The children's ids give way to the one id of their parent, so every finished frame leaves a
    // single entry. At the end only the root's id remains.
    made.resize(frame.made_before);
    made.push_back(tree.add(std::move(node)));
  }
  tree.root_ = made.back();
  return tree;
}

// Starts at root_ and follows child ids, so nodes that replace has cut off are not converted. The
// tree itself is left unchanged.
Expression Tree::to_expression() const {
  // Without nodes, root_ has nothing to refer to and the lookup below would have no valid index.
  if (empty()) internal_error("the box form of an empty tree");
  // Post-order again: a node's children, made first, are moved into the
  // placeholders of its box form in the order of the box form's walk.
  struct Frame {
    NodeId id;
    std::uint32_t made_before = 0;
    bool expanded = false;
  };
  ScratchStack<Frame> frame_scratch;
  auto& frames = *frame_scratch;
  std::vector<Expression> made;
  frames.push_back({root_});
  while (!frames.empty()) {
    if (!frames.back().expanded) {
      frames.back().expanded = true;
      frames.back().made_before = static_cast<std::uint32_t>(made.size());
      const NodeId id = frames.back().id;
      const std::size_t first_child = frames.size();
      for_each_child(id, [&](NodeId child) { frames.push_back({child}); });
      // Same reversal as in from_expression, so that the finished children lie in `made` in slot
      // order.
      std::reverse(frames.begin() + static_cast<std::ptrdiff_t>(first_child), frames.end());
      continue;
    }
    const Frame frame = frames.back();
    frames.pop_back();
    Expression expression =
        std::visit([](const auto& alternative) { return slots_of(alternative); }, nodes_[frame.id].value);
    auto next = made.begin() + frame.made_before;
    expression::for_each_child<true>(expression, [&](auto& child) {
      // The walk yields some children as the expression itself and others through a holder that
      // must be dereferenced. The second kind relies on the placeholder made by slot or
      // optional_slot being there to assign to.
      if constexpr (std::is_same_v<std::decay_t<decltype(child)>, Expression>) {
        child = std::move(*next++);
      } else {
        *child = std::move(*next++);
      }
    });
    // Fewer or more placeholders than finished children means that slots_of and the walk over the
    // node disagree about which slots are filled.
    if (next != made.end()) internal_error("a node's children do not match its slots");
    made.erase(made.begin() + frame.made_before, made.end());
    made.push_back(std::move(expression));
  }
  // back() yields a reference, so the move has to be spelled out; a plain return would ask for a
  // copy of the whole expression.
  return std::move(made.back());
}

// Copies `other` into this tree and returns the new id of its root. root_ is not touched, so the
// caller has to link the returned id into a node of this tree.
NodeId Tree::adopt(const Tree& other) {
  if (other.empty()) internal_error("adopting an empty tree");
  // Appending a container's own elements to itself would read from storage that the growth may
  // replace, so a tree adopting itself works from a copy. The check comes first so that it also
  // covers adopt_reached.
  if (&other == this) {
    const Tree copy = other;
    return adopt(copy);
  }
  // After a replace, `other` may hold nodes that its root no longer reaches; copying the whole
  // block would carry them along.
  if (other.replaced_) return adopt_reached(other);
  // The whole block, every id shifted by where it lands.
  const auto node_base = static_cast<NodeId>(nodes_.size());
  // Both bases are taken before anything is appended. With 10 nodes and 4 ids here, an adopted
  // root 2 becomes 12, its child 0 becomes 10, and a list starting at 0 starts at 4.
  const auto id_base = static_cast<std::uint32_t>(ids_.size());
  nodes_.insert(nodes_.end(), other.nodes_.begin(), other.nodes_.end());
  ids_.reserve(ids_.size() + other.ids_.size());
  // List entries are shifted without a test for kNoNode, so a list must hold real nodes only; an
  // absent child can be expressed only in a single slot.
  for (NodeId child : other.ids_) ids_.push_back(child + node_base);
  // Only the nodes just appended are shifted; those already here keep their ids.
  for (auto node = nodes_.begin() + node_base; node != nodes_.end(); ++node) {
    std::visit(
        [&](auto& alternative) {
          detail::for_each_slot(
              alternative,
              [&](NodeId& child) {
                if (child != kNoNode) child += node_base;
              },
              [&](NodeList& list) { list.first += id_base; });
        },
        node->value);
  }
  return other.root_ + node_base;
}

NodeId Tree::adopt_reached(const Tree& other) {
  // The nodes reached from `other`'s root in pre-order, then copied from the
  // last: every node's children are copied before it, so its ids can be
  // renumbered as it is copied.
  ScratchStack<NodeId> reached_scratch;
  // A node enters `reached` before its children are even pushed, so reading `reached` backwards
  // meets children first. A root 5 with children 2 and 4 gives 5, 4, 2 and is copied as 2, 4, 5.
  // The order among siblings doesn't matter, as ids are looked up by old number.
  ScratchStack<NodeId> stack_scratch;
  auto& reached = *reached_scratch;
  auto& stack = *stack_scratch;
  stack.push_back(other.root_);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    reached.push_back(id);
    other.for_each_child(id, [&](NodeId child) { stack.push_back(child); });
  }
  // Indexed by the id in `other`, so it is as long as all of its nodes, including those never
  // reached, whose entries stay kNoNode.
  std::vector<NodeId> renumbered(other.nodes_.size(), kNoNode);
  nodes_.reserve(nodes_.size() + reached.size());
  for (auto it = reached.rbegin(); it != reached.rend(); ++it) {
    Node copy = other.nodes_[*it];
    std::visit(
        [&](auto& alternative) {
          detail::for_each_slot(
              alternative,
              [&](NodeId& child) {
                if (child != kNoNode) child = renumbered[child];
              },
              [&](NodeList& list) {
                const auto first = static_cast<std::uint32_t>(ids_.size());
                // The old offset in `list` is still needed to read the entries from `other`, so it
                // is overwritten only after the loop. The new offset had to be taken before the
                // loop, while ids_ still ended where this run begins.
                for (NodeId child : other.list(list)) ids_.push_back(renumbered[child]);
                list.first = first;
              });
        },
        copy.value);
    renumbered[*it] = add(std::move(copy));
  }
  // The root was reached first and so copied last, which means its entry is set by now.
  return renumbered[other.root_];
}

// Puts a copy of `other` in the place of node `at`, which must be a valid id of this tree. The id
// `at` stays the same, so a parent or root_ that refers to it needs no change. If the copied root
// lands at 12 and `at` is 3, node 3 takes over its content and its child ids.
void Tree::replace(NodeId at, const Tree& other) {
  const NodeId copy = adopt(other);
  // From here on the tree holds unreachable nodes: the emptied place of the copied root and
  // whatever hung below the old node. Ids also no longer rise from child to parent, since `at` now
  // has children added after it.
  replaced_ = true;
  // The adoption must be finished before nodes_ is indexed, as it grows that container.
  nodes_[at] = std::move(nodes_[copy]);
}

}  // namespace i_tarno_compiler::llr::expression
