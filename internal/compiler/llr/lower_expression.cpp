/*
 * Turns expressions of the object tree into lowered expressions, where a name or element has
 * become a member reference with a count of scopes to climb. `lower_expression` makes a `Lowerer`
 * that walks the tree recursively, except that left-nested binary operations and else-if ladders
 * are taken apart in loops. References go through `ExpressionLoweringCtx::map_property_reference`,
 * which asks the tables of the owning scope, so the scope chain has to be linked and its mappings
 * filled beforehand. The context is shared by the whole walk, and its state holds the counter that
 * names temporary locals. Animations are lowered on top of the same entry point, into structures
 * or code blocks that yield their parameters. Input that breaks an expectation ends in
 * `internal_error`, which is relied on not to return.
 */
#include "compiler/llr/lower_expression.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/llr/lower_layout_expression.h"
#include "compiler/llr/scratch_stack.h"
#include "compiler/object_tree/component.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/element_type.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;
using LExpression = llr::Expression;
using L = llr::Expression;
using T = i_tarno_compiler::Expression;

namespace {

// Globals, declared or builtin, stand outside the chain of parent scopes. `map_property_reference`
// asks this first, because `find_scope` would fail for them.
bool is_global_component(const Component& component) {
  const auto& base = component.root_element->base_type;
  if (base.is(ElementTypeKind::Global)) return true;
  return base.is(ElementTypeKind::Builtin) && base.as_builtin()->is_global;
}

std::string quote(const std::string& text) { return "\"" + text + "\""; }

// The element holds its component weakly, so this fails if the component is already gone. The
// strong reference returned keeps it alive while the caller works on it.
ComponentRc enclosing_component(const ElementRc& element) {
  auto component = element->enclosing_component.lock();
  if (!component) internal_error("called `Option::unwrap()` on a `None` value");
  return component;
}

// The scope that owns `component` and how many levels out it is.
std::pair<const ExpressionLoweringScope*, std::size_t> find_scope(const ExpressionLoweringCtx& ctx,
                                                                  const ComponentRc& component) {
  // Level 0 is the scope being lowered and each `parent` step adds one, so a component two scopes
  // out gives level 2. Components are compared by identity, and one that is not on the chain is an
  // error. The scope pointer returned refers into the chain of `ctx`.
  std::size_t level = 0;
  for (const ExpressionLoweringScope* scope = &ctx.scope; scope != nullptr; scope = scope->parent, ++level) {
    if (scope->component == component) return {scope, level};
  }
  internal_error("Could not find component " + quote(component->id) + " from component " +
                 quote(ctx.scope.component->id));
}

// Encodes the operator as UTF-8 for an error message, in one to three bytes. For example U+00D7
// takes the second branch: 0xD7 >> 6 is 3, giving 0xC3, and the low six bits 0x17 give 0x97.
std::string operator_text(char32_t op) {
  std::string text;
  auto c = static_cast<std::uint32_t>(op);
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return "'" + text + "'";
}

// The tree type of `lhs op rhs` from the operand types, by the typing rules
// of the tree itself.
Type binary_step_type(const Type& lhs, const Type& rhs, char32_t op) {
  if (is_comparison_or_logic(op)) return Type::simple(TypeKind::Bool);
  // Operands of different types make the sum invalid instead of raising an error here;
  // `lower_binary_chain` adds no cast for an invalid type. The check below then leaves only `*`
  // and `/` for `binary_type`.
  if (op == U'+' || op == U'-') return lhs == rhs ? rhs : Type::invalid();
  if (op != U'*' && op != U'/') internal_error("Invalid operator " + operator_text(op));
  return binary_type(lhs, rhs, op);
}

// Unwraps the box as well as the optional, since the layout functions are passed an optional
// expression by value.
std::optional<T> optional_copy(const std::optional<Box<T>>& expression) {
  if (!expression) return std::nullopt;
  return **expression;
}

// Does the lowering for one context. It keeps a reference to `ctx`, which must outlive it, and has
// no other state. `lower`, `lower_box` and `lower_append` do the same dispatch and differ in where
// the result ends up, so a new special case in one of them belongs in all three.
class Lowerer {
 public:
  explicit Lowerer(ExpressionLoweringCtx& ctx) : ctx_(ctx) {}

  // Binary and conditional nodes are caught before the visit and handed to the chain functions,
  // whose loops keep a long `a + b + c + ...` from recursing once per operator. The `lower_node`
  // overloads for those two kinds only complete the visit and fail if reached.
  L lower(const T& expression) {
    if (const auto* binary = expression.as<T::BinaryExpression>()) return lower_binary_chain<L>(*binary);
    if (const auto* condition = expression.as<T::Condition>()) return lower_condition_chain<L>(*condition);
    return std::visit([&](const auto& node) -> L { return lower_node(node); }, expression.value);
  }

 private:
  // `lower_node` gives the alternative it builds where it builds one kind:
  // the node is then made in its box or list in place, where a whole
  // expression returned would be moved once more and its shell destroyed.
  Box<L> lower_box(const T& expression) {
    if (const auto* binary = expression.as<T::BinaryExpression>()) return lower_binary_chain<Box<L>>(*binary);
    if (const auto* condition = expression.as<T::Condition>()) return lower_condition_chain<Box<L>>(*condition);
    return std::visit([&](const auto& node) { return Box<L>(lower_node(node)); }, expression.value);
  }

  void lower_append(std::vector<L>& list, const T& expression) {
    // The chains need an output type chosen by the caller, here a whole expression, so these two
    // kinds are pushed; the other kinds are constructed in the list from what `lower_node`
    // returns.
    if (expression.as<T::BinaryExpression>() != nullptr || expression.as<T::Condition>() != nullptr) {
      list.push_back(lower(expression));
      return;
    }
    std::visit([&](const auto& node) { list.emplace_back(lower_node(node)); }, expression.value);
  }

  std::vector<L> lower_list(const std::vector<T>& list) {
    std::vector<L> result;
    result.reserve(list.size());
    for (const auto& item : list) lower_append(result, item);
    return result;
  }

  std::vector<llr::GradientStop> lower_stops(const std::vector<i_tarno_compiler::GradientStop>& stops) {
    std::vector<llr::GradientStop> result;
    result.reserve(stops.size());
    for (const auto& [colour, position] : stops) {
      // The colour is lowered in a statement of its own because C++ leaves the order of call
      // arguments open, and lowering can advance the counter in the shared state. The fixed order
      // keeps generated local names the same from build to build.
      L lowered_colour = lower(colour);
      result.emplace_back(std::move(lowered_colour), lower(position));
    }
    return result;
  }

  std::optional<std::pair<Box<L>, Box<L>>> lower_center(const std::optional<std::pair<Box<T>, Box<T>>>& center) {
    if (!center) return std::nullopt;
    // Taken out of the constructor call for the same reason as in `lower_stops`: x is lowered
    // before y whatever order the arguments are evaluated in.
    Box<L> x = lower_box(*center->first);
    return std::pair<Box<L>, Box<L>>(std::move(x), lower_box(*center->second));
  }

  // The chains make their outermost node as `Out`, a box or a bare
  // expression, so that neither is moved out of the other.
  template <class Out>
  Out lower_binary_chain(const T::BinaryExpression& top) {
    // Most chains are short and there is one per binary expression lowered:
    // the spine is a kept scratch list, not a new one each time.
    ScratchStack<const T::BinaryExpression*> scratch;
    // The spine runs from the outermost node at the front to the innermost at the back. For `a - b
    // - c`, parsed as `(a - b) - c`, it holds the whole expression, then `a - b`, and `innermost`
    // is `a`. Right operands can re-enter this function while the list is in use, so each live
    // `ScratchStack` has to supply a separate list.
    auto& spine = *scratch;
    spine.push_back(&top);
    while (const auto* inner = spine.back()->lhs->as<T::BinaryExpression>()) spine.push_back(inner);
    const T& innermost = *spine.back()->lhs;
    // Each node is built in its box around the box of the chain so far, so
    // that no step moves or destroys a node of its own.
    Box<L> result = lower_box(innermost);
    // Sums, differences, comparisons and logic never need a cast: the chain's
    // type is the lowered one or invalid at each step, so no operand is typed.
    const bool typed = std::any_of(spine.begin(), spine.end(), [](const T::BinaryExpression* node) {
      return node->op != U'+' && node->op != U'-' && !is_comparison_or_logic(node->op);
    });
    // Reverse iteration goes from the innermost node outwards, so this position is `top`. It is
    // kept apart because the last node is made as `Out` rather than in a box.
    const auto outermost = std::prev(spine.rend());
    if (!typed) {
      // For `a - b - c` the loop runs once and boxes `a - b`; the return then adds `- c`. The
      // braces evaluate left to right, so `result` is moved into the new node before the right
      // operand is lowered, and the assignment refills it.
      for (auto step = spine.rbegin(); step != outermost; ++step) {
        result = Box<L>(L::BinaryExpression{std::move(result), lower_box(*(*step)->rhs), (*step)->op});
      }
      return Out(L::BinaryExpression{std::move(result), lower_box(*(*outermost)->rhs), (*outermost)->op});
    }
    // `low` is the type the lowered chain has so far and `tree_type` the type the typing rules
    // give the same part. Lowered arithmetic keeps the type of its left operand, so the two can
    // drift apart on `*` and `/`, and a cast brings them together again.
    Type low = innermost.ty();
    Type tree_type = low;
    for (auto step = spine.rbegin();; ++step) {
      const auto& node = **step;
      L::BinaryExpression binary{std::move(result), lower_box(*node.rhs), node.op};
      if (is_comparison_or_logic(node.op)) low = Type::simple(TypeKind::Bool);
      tree_type = binary_step_type(tree_type, node.rhs->ty(), node.op);
      // An invalid type or a unit product is no target for a cast, so the difference is left
      // standing and `low` keeps its value. If a length times a length is a unit product and
      // dividing by a length makes it a length again, `tree_type` equals `low` once more and the
      // whole chain needs no cast.
      const bool cast = tree_type != low && !tree_type.is(TypeKind::Invalid) && !tree_type.is(TypeKind::UnitProduct);
      // The loop header has no end condition; this is the exit. The outermost node, with its cast
      // if one is due, is made directly as `Out`.
      if (step == outermost) {
        if (cast) return Out(L::Cast{Box<L>(std::move(binary)), tree_type});
        return Out(std::move(binary));
      }
      result = Box<L>(std::move(binary));
      if (cast) {
        result = Box<L>(L::Cast{std::move(result), tree_type});
        // From here on the lowered chain has the type it was cast to. Without this update the next
        // step would compare with the old type and could add a needless cast or miss a needed one.
        low = tree_type;
      }
    }
  }

  template <class Out>
  Out lower_condition_chain(const T::Condition& top) {
    ScratchStack<const T::Condition*> scratch;
    // Holds the links of an `if / else if / else` from the top down, following the false branches.
    // `last` is the final else, the first false branch that is not itself a conditional.
    auto& ladder = *scratch;
    ladder.push_back(&top);
    while (const auto* next = ladder.back()->false_expr->as<T::Condition>()) ladder.push_back(next);
    const T& last = *ladder.back()->false_expr;
    // The false branch of each link is the rest of the ladder: its type is
    // folded from the bottom up, so no link types the links below it again.
    ScratchStack<Type> true_types_scratch;
    auto& true_types = *true_types_scratch;
    for (const auto* node : ladder) true_types.push_back(node->true_expr->ty());
    ScratchStack<bool> cast_to_void_scratch;
    auto& cast_to_void = *cast_to_void_scratch;
    // Runs parallel to `ladder`: entry i says that the false branch of link i, meaning everything
    // below it, must be cast to void. It is sized here because the fold fills it from the end.
    cast_to_void.assign(ladder.size(), false);
    Type false_type = last.ty();
    // On entry to a turn `false_type` is the type of what hangs below link i, and afterwards the
    // type of link i itself, which is the false branch of link i - 1. The test before the
    // decrement lets the unsigned index stop after 0: for two links it visits 1, then 0.
    for (std::size_t i = ladder.size(); i-- > 0;) {
      // Two equal branch types fold to that type: most links keep the type
      // below them, with nothing copied.
      if (false_type == true_types[i]) continue;
      // Reached only when the branch types differ. With a void true branch and a number in the
      // else, the flag is set and the number is discarded by a cast. A false branch that is
      // already void, or whose type is invalid, is left as it is.
      cast_to_void[i] = !false_type.is(TypeKind::Invalid) && !false_type.is(TypeKind::Void);
      false_type = condition_type(true_types[i], std::move(false_type));
    }
    // The lowered parts of one link, held until the false branch that completes the link has been
    // built.
    struct Step {
      Box<L> condition;
      Box<L> true_expr;
    };
    ScratchStack<Step> steps_scratch;
    auto& steps = *steps_scratch;
    // Conditions and true branches are lowered from the top down, in source order, though the
    // nodes are assembled from the bottom up. Merging the two loops would reverse the order in
    // which lowering draws on the shared counter.
    for (const auto* node : ladder) {
      Box<L> condition = lower_box(*node->condition);
      steps.push_back({std::move(condition), lower_box(*node->true_expr)});
    }
    // Built in boxes from the bottom up, as the binary chains are.
    Box<L> result = lower_box(last);
    for (std::size_t i = ladder.size(); i-- > 0;) {
      if (cast_to_void[i]) result = Box<L>(L::Cast{std::move(result), Type::void_type()});
      // The cast above still applies to link 0, so the exit comes after it. Link 0 is left out of
      // the boxed build because it is returned as `Out` below.
      if (i == 0) break;
      result = Box<L>(L::Condition{std::move(steps[i].condition), std::move(steps[i].true_expr), std::move(result)});
    }
    return Out(L::Condition{std::move(steps[0].condition), std::move(steps[0].true_expr), std::move(result)});
  }

  L::PropertyReference property_reference(const NamedReference& reference) {
    return L::PropertyReference{ctx_.map_property_reference(reference)};
  }

  // Invalid and uncompiled expressions have no lowered form, so earlier stages must have replaced
  // them or stopped before this point.
  L lower_node(const T::Invalid&) {
    internal_error("internal error, encountered invalid expression at code generation time");
  }
  L lower_node(const T::Uncompiled&) { internal_error("explicit panic"); }
  L::StringLiteral lower_node(const T::StringLiteral& node) { return L::StringLiteral{node.value}; }
  L::NumberLiteral lower_node(const T::NumberLiteral& node) { return L::NumberLiteral{node.value}; }
  L::BoolLiteral lower_node(const T::BoolLiteral& node) { return L::BoolLiteral{node.value}; }
  L::PropertyReference lower_node(const T::PropertyReference& node) { return property_reference(node.reference); }
  L lower_node(const T::ElementReference& node) {
    auto element = node.element.lock();
    if (!element) internal_error("called `Option::unwrap()` on a `None` value");
    auto component = enclosing_component(element);
    if (component->root_element == element) {
      // A reference to the root of a component listed in the current component's menu tree becomes
      // its position in that list: the third entry is lowered to the number 2. Roots that are not
      // listed fall through to the ordinary member lookup.
      const auto& menus = ctx_.scope.component->menu_item_tree;
      for (std::size_t position = 0; position < menus.size(); ++position) {
        if (menus[position] == component) return L::NumberLiteral{static_cast<double>(position)};
      }
    }
    // The element's own, nameless member: the tables of this component
    // answer it without a reference made and walked.
    MemberReference member;
    // `member` is filled by the call and used only when it reports success. An element the current
    // scope can't answer for takes the longer way through `map_property_reference`, which finds
    // the owning scope and its level.
    if (ctx_.scope.mapping->map_member(*element, "", std::nullopt, ctx_.state, member)) {
      return L::PropertyReference{std::move(member)};
    }
    return property_reference(NamedReference::make(element, ""));
  }
  // The numbers are property positions in the repeated component: 0 is the model data and 1 the
  // row index. `repeater_special_property` turns them into property indices unchanged, so the
  // repeated component has to place these two properties first.
  L::PropertyReference lower_node(const T::RepeaterIndexReference& node) { return repeater_reference(node.element, 1); }
  L::PropertyReference lower_node(const T::RepeaterModelReference& node) { return repeater_reference(node.element, 0); }
  L::FunctionParameterReference lower_node(const T::FunctionParameterReference& node) {
    return L::FunctionParameterReference{node.index};
  }
  L::StoreLocalVariable lower_node(const T::StoreLocalVariable& node) {
    return L::StoreLocalVariable{node.name, lower_box(*node.value)};
  }
  L::ReadLocalVariable lower_node(const T::ReadLocalVariable& node) { return L::ReadLocalVariable{node.name, node.ty}; }
  L::StructFieldAccess lower_node(const T::StructFieldAccess& node) {
    return L::StructFieldAccess{lower_box(*node.base), node.name};
  }
  L::ArrayIndex lower_node(const T::ArrayIndex& node) {
    Box<L> array = lower_box(*node.array);
    return L::ArrayIndex{std::move(array), lower_box(*node.index)};
  }
  L::Cast lower_node(const T::Cast& node) { return L::Cast{lower_box(*node.from), node.to}; }
  L::CodeBlock lower_node(const T::CodeBlock& node) { return L::CodeBlock{lower_list(node.statements)}; }
  L lower_node(const T::FunctionCall& node) {
    std::vector<L> arguments;
    // Builtins branch off before the arguments are lowered. Some need the element reference in its
    // tree form to find a popup, timer or repeater, and that link is lost once it is a member
    // reference.
    if (const auto* builtin = std::get_if<Callable::Builtin>(&node.function.value)) {
      return lower_builtin_call(builtin->function, node);
    }
    arguments = lower_list(node.arguments);
    if (const auto* callback = std::get_if<Callable::Callback>(&node.function.value)) {
      return L::CallBackCall{ctx_.map_property_reference(callback->reference), std::move(arguments)};
    }
    const auto& function = std::get<Callable::Function>(node.function.value);
    return L::FunctionCall{ctx_.map_property_reference(function.reference), std::move(arguments)};
  }
  L lower_node(const T::SelfAssignment& node) { return lower_assignment(*node.lhs, *node.rhs, node.op); }
  L lower_node(const T::BinaryExpression&) { internal_error("entered unreachable code"); }
  L::UnaryOp lower_node(const T::UnaryOp& node) { return L::UnaryOp{lower_box(*node.sub), node.op}; }
  L::ImageReference lower_node(const T::ImageReference& node) {
    return L::ImageReference{*node.resource_ref, node.nine_slice};
  }
  L lower_node(const T::Condition&) { internal_error("entered unreachable code"); }
  L::Array lower_node(const T::Array& node) {
    // An array with element type void, such as an empty literal with nothing to infer from, is
    // given Int32 so that the lowered array has a concrete element type. The output kind starts as
    // `Model`; `lower_builtin_call` changes it for particular arguments.
    Type element = node.element_ty.is(TypeKind::Void) ? Type::simple(TypeKind::Int32) : node.element_ty;
    return L::Array{std::move(element), lower_list(node.values), llr::ArrayOutput::Model};
  }
  L::Struct lower_node(const T::Struct& node) {
    llr::StructFields values;
    values.reserve(node.values.size());
    // The fields are appended in the order in which `node.values` yields them, so this loop must
    // not reorder them.
    for (const auto& [name, value] : node.values) values.append_in_order(name, lower(value));
    return L::Struct{node.ty, std::move(values)};
  }
  L lower_node(const T::PathData& node) { return compile_path(node.path); }
  L::EasingCurve lower_node(const T::EasingCurve& node) { return L::EasingCurve{node.curve}; }
  L::EmptyDataTransfer lower_node(const T::EmptyDataTransfer&) { return L::EmptyDataTransfer{}; }
  L::MouseCursor lower_node(const T::MouseCursor& node) {
    using Inner = llr::MouseCursorInner;
    if (const auto* builtin = std::get_if<i_tarno_compiler::MouseCursorInner<T>::BuiltIn>(&node.cursor.value)) {
      return L::MouseCursor{Inner{Inner::BuiltIn{lower_box(*builtin->value)}}};
    }
    const auto& custom = std::get<i_tarno_compiler::MouseCursorInner<T>::CustomMouseCursor>(node.cursor.value);
    L image = lower(*custom.image);
    L x = lower(*custom.hotspot_x);
    L y = lower(*custom.hotspot_y);
    return L::MouseCursor{Inner{Inner::CustomMouseCursor{std::move(image), std::move(x), std::move(y)}}};
  }
  L::LinearGradient lower_node(const T::LinearGradient& node) {
    Box<L> angle = lower_box(*node.angle);
    return L::LinearGradient{std::move(angle), lower_stops(node.stops)};
  }
  L::RadialGradient lower_node(const T::RadialGradient& node) {
    // The lambda lowers the radius expression if the shape carries one. Shape, centre and stops
    // are lowered in this order although the finished node lists the centre first.
    auto shape = node.shape.map([&](const T& radius) { return lower(radius); });
    auto center = lower_center(node.center);
    return L::RadialGradient{std::move(center), std::move(shape), lower_stops(node.stops)};
  }
  L::ConicGradient lower_node(const T::ConicGradient& node) {
    Box<L> from = lower_box(*node.from_angle);
    auto center = lower_center(node.center);
    return L::ConicGradient{std::move(from), std::move(center), lower_stops(node.stops)};
  }
  L::EnumerationValue lower_node(const T::EnumerationValue& node) { return L::EnumerationValue{node.value}; }
  L::KeysLiteral lower_node(const T::Keys& node) { return L::KeysLiteral{node.keys}; }
  // Return statements have to be rewritten into other expressions before lowering; one that
  // survives stops the compilation here.
  L lower_node(const T::ReturnStatement&) {
    internal_error("The remove return pass should have removed all return");
  }
  L::LayoutCacheAccess lower_node(const T::LayoutCacheAccess& node) {
    std::optional<Box<L>> repeater_index;
    // The two dereferences go through the optional and then the box. An access without a repeater
    // index stays without one in the lowered node.
    if (node.repeater_index) repeater_index = lower_box(**node.repeater_index);
    return L::LayoutCacheAccess{ctx_.map_property_reference(node.layout_cache_prop), node.index,
                                std::move(repeater_index), node.entries_per_item};
  }
  L::GridRepeaterCacheAccess lower_node(const T::GridRepeaterCacheAccess& node) {
    Box<L> repeater_index = lower_box(*node.repeater_index);
    Box<L> stride = lower_box(*node.stride);
    std::optional<Box<L>> inner;
    if (node.inner_repeater_index) inner = lower_box(**node.inner_repeater_index);
    return L::GridRepeaterCacheAccess{ctx_.map_property_reference(node.layout_cache_prop),
                                      node.index,
                                      std::move(repeater_index),
                                      std::move(stride),
                                      node.child_offset,
                                      std::move(inner),
                                      node.entries_per_item};
  }
  // The layout nodes are passed on with the same `ctx_`, so what those functions lower is resolved
  // against the same scope and shares the same counter.
  L lower_node(const T::OrganizeGridLayout& node) { return lower_organize_grid_layout(*node.layout, ctx_); }
  L lower_node(const T::ComputeBoxLayoutInfo& node) {
    return compute_box_layout_info(*node.layout, node.orientation, ctx_, optional_copy(node.cross_axis_size));
  }
  L lower_node(const T::ComputeGridLayoutInfo& node) {
    return lower_compute_grid_layout_info(node.layout_organized_data_prop, *node.layout, node.orientation,
                                          optional_copy(node.cross_axis_size), ctx_);
  }
  L lower_node(const T::SolveBoxLayout& node) { return solve_box_layout(*node.layout, node.orientation, ctx_); }
  L lower_node(const T::SolveGridLayout& node) {
    return solve_grid_layout(node.layout_organized_data_prop, *node.layout, node.orientation, ctx_);
  }
  L lower_node(const T::SolveFlexboxLayout& node) { return solve_flexbox_layout(*node.layout, ctx_); }
  L lower_node(const T::ComputeFlexboxLayoutInfo& node) {
    return compute_flexbox_layout_info(*node.layout, node.orientation, ctx_, optional_copy(node.cross_axis_size));
  }
  L::MinMax lower_node(const T::MinMax& node) {
    Box<L> lhs = lower_box(*node.lhs);
    return L::MinMax{node.ty, node.op, std::move(lhs), lower_box(*node.rhs)};
  }
  L::DebugHook lower_node(const T::DebugHook& node) { return L::DebugHook{lower_box(*node.expression), node.id}; }
  L::EmptyComponentFactory lower_node(const T::EmptyComponentFactory&) { return L::EmptyComponentFactory{}; }
  L::Closure lower_node(const T::Closure& node) { return L::Closure{node.arg_name, lower_box(*node.expression)}; }
  L::DashArray lower_node(const T::DashArray& node) { return L::DashArray{node.values}; }

  // Shared by the index and model references. The element is the repeated one, and it must still
  // be alive.
  L::PropertyReference repeater_reference(const ElementWeak& element, std::size_t index) {
    auto repeated = element.lock();
    if (!repeated) internal_error("called `Option::unwrap()` on a `None` value");
    return L::PropertyReference{repeater_special_property(repeated, ctx_, index)};
  }

  L lower_builtin_call(BuiltinFunction function, const T::FunctionCall& call) {
    using Kind = BuiltinFunctionKind;
    // These four are rebuilt from the tree arguments: their first argument names an element that
    // has to be looked up in a component's popups or timers or in an element mapping. The
    // remaining builtins keep their argument list, with each argument lowered.
    switch (function.kind) {
      case Kind::ListViewEnsureRowVisible:
        return lower_listview_ensure_row_visible(call.arguments);
      case Kind::ShowPopupWindow:
        return lower_show_popup_window(call.arguments);
      case Kind::ClosePopupWindow:
        return lower_close_popup_window(call.arguments);
      case Kind::RestartTimer:
        return lower_restart_timer(call.arguments);
      default:
        break;
    }
    std::vector<L> arguments = lower_list(call.arguments);
    // Array literals are lowered as models; this switches one to a slice in place. An argument
    // that is some other expression yields a null pointer and is left alone.
    auto as_slice = [&](std::size_t position) {
      if (auto* array = arguments.at(position).get_if<L::Array>()) array->output = llr::ArrayOutput::Slice;
    };
    if (function.kind == Kind::Translate) {
      // `Translate` must have its fourth argument, so a shorter list is an error, whereas
      // `ParseMarkdown` below may be called without its second.
      if (arguments.size() < 4) internal_error("index out of bounds: the len is less than 4");
      as_slice(3);
    }
    if (function.kind == Kind::ParseMarkdown && arguments.size() >= 2) as_slice(1);
    return L::BuiltinFunctionCall{function, std::move(arguments), call.source_location};
  }

  // Checks the argument count and that the first argument is an element reference, then returns
  // the element. `arguments.empty()` is tested first because `front()` on an empty vector is
  // undefined. A wrong count and a wrong kind share the caller's message.
  static ElementRc element_argument(const std::vector<T>& arguments, std::size_t count, const char* invalid) {
    const auto* reference = arguments.empty() ? nullptr : arguments.front().as<T::ElementReference>();
    if (arguments.size() != count || reference == nullptr) internal_error(invalid);
    auto element = reference->element.lock();
    if (!element) internal_error("called `Option::unwrap()` on a `None` value");
    return element;
  }

  // Wraps the element in a tree node and lowers that, so it gets the same treatment as a reference
  // written in the source, including the number for menu roots.
  L element_reference(const ElementRc& element) { return lower(T(T::ElementReference{element})); }

  // `index` is a position in `component->popup_windows`, and holding the component keeps that list
  // alive for the caller.
  struct PopupOwner {
    L owner;
    ComponentRc component;
    std::size_t index;
  };

  // The component whose popup list holds the popup, a reference to its root
  // and the popup's position in the list.
  PopupOwner lower_popup_owner(const ElementRc& popup) {
    // Goes from the popup element to its own component, from there to the element it was declared
    // under, and on to the component enclosing that element. The list is then searched by
    // identity: the second popup of its owner gives index 1. A popup missing from its owner's list
    // is an error.
    ComponentRc popup_component = enclosing_component(popup);
    auto parent = popup_component->parent_element();
    if (!parent) internal_error("called `Option::unwrap()` on a `None` value");
    ComponentRc owner = enclosing_component(parent);
    const auto& popups = owner->popup_windows;
    for (std::size_t i = 0; i < popups.size(); ++i) {
      if (popups[i].component == popup_component) return {element_reference(owner->root_element), owner, i};
    }
    internal_error("called `Option::unwrap()` on a `None` value");
  }

  L lower_show_popup_window(const std::vector<T>& arguments) {
    auto popup = element_argument(arguments, 1, "invalid arguments to ShowPopupWindow");
    auto [owner, component, index] = lower_popup_owner(popup);
    const auto& entry = component->popup_windows[index];
    std::vector<L> lowered;
    // The argument order is a contract with whoever reads the call: popup index, close policy,
    // owner root, parent element. The reference to the open flag comes last because it is
    // optional, so four or five arguments tell the two cases apart.
    lowered.emplace_back(L::NumberLiteral{static_cast<double>(index)});
    lowered.emplace_back(L::EnumerationValue{entry.close_policy});
    lowered.push_back(std::move(owner));
    lowered.push_back(element_reference(entry.parent_element));
    if (entry.is_open) lowered.push_back(property_reference(*entry.is_open));
    return L::BuiltinFunctionCall{BuiltinFunctionKind::ShowPopupWindow, std::move(lowered), std::nullopt};
  }

  L lower_close_popup_window(const std::vector<T>& arguments) {
    auto popup = element_argument(arguments, 1, "invalid arguments to ClosePopupWindow");
    auto [owner, component, index] = lower_popup_owner(popup);
    // Closing takes only the index and the owner root, in the same relative order as for showing.
    // Index and owner come from the same lookup, so both calls name the same popup.
    std::vector<L> lowered;
    lowered.emplace_back(L::NumberLiteral{static_cast<double>(index)});
    lowered.push_back(std::move(owner));
    return L::BuiltinFunctionCall{BuiltinFunctionKind::ClosePopupWindow, std::move(lowered), std::nullopt};
  }

  L lower_restart_timer(const std::vector<T>& arguments) {
    auto timer = element_argument(arguments, 1, "invalid arguments to RestartTimer");
    auto component = enclosing_component(timer);
    // The level counts scopes from the current one out to the component that declares the timer.
    // The second timer of the direct parent component thus becomes level 1 with timer index 1.
    const std::size_t level = find_scope(ctx_, component).second;
    const auto& timers = component->timers;
    for (std::size_t i = 0; i < timers.size(); ++i) {
      auto element = timers[i].element.lock();
      // Entries are locked one by one up to the match, so an expired entry ahead of the wanted
      // timer is an error, not something to skip.
      if (!element) internal_error("called `Option::unwrap()` on a `None` value");
      if (element != timer) continue;
      std::vector<L> lowered;
      lowered.emplace_back(
          L::PropertyReference{MemberReference::relative(level, {{}, llr::LocalMemberIndex{llr::TimerIdx(i)}})});
      return L::BuiltinFunctionCall{BuiltinFunctionKind::RestartTimer, std::move(lowered), std::nullopt};
    }
    internal_error("called `Option::unwrap()` on a `None` value");
  }

  L lower_listview_ensure_row_visible(const std::vector<T>& arguments) {
    auto element = element_argument(arguments, 4, "invalid arguments to ListViewEnsureRowVisible");
    auto [scope, level] = find_scope(ctx_, enclosing_component(element));
    const auto& mapping = scope->mapping->element_mapping;
    // The mapping is keyed by the raw element pointer and belongs to the scope that declares the
    // element, so it is looked up there and not in the current scope. The element must have been
    // lowered as a repeated one, because its repeater index is what the call passes.
    auto found = mapping.find(element.get());
    if (found == mapping.end()) internal_error("called `Option::unwrap()` on a `None` value");
    const auto* repeated = std::get_if<LoweredElement::Repeated>(&found->second.value);
    if (repeated == nullptr) internal_error("ListViewEnsureRowVisible argument isn't a repeated element");
    std::vector<L> lowered;
    lowered.emplace_back(
        L::PropertyReference{MemberReference::relative(level, {{}, llr::LocalMemberIndex{repeated->repeated_index}})});
    // The element reference was replaced by the repeater reference above; the three remaining
    // arguments follow it in source order.
    for (std::size_t i = 1; i < 4; ++i) lower_append(lowered, arguments[i]);
    return L::BuiltinFunctionCall{BuiltinFunctionKind::ListViewEnsureRowVisible, std::move(lowered), std::nullopt};
  }

  // Lowers the three forms of a path: a list of elements, separate event and point lists, or a
  // command expression. Each result is wrapped in a cast to `PathData`, so users of the value see
  // one type whichever form was written.
  L compile_path(const Path& path) {
    const Type path_element = Type::structure(get(BuiltinStruct::PathElement));
    auto as_path = [](L value) { return L(L::Cast{std::move(value), Type::simple(TypeKind::PathData)}); };
    auto no_elements = [&] { return L::Array{path_element, {}, llr::ArrayOutput::Slice}; };
    if (const auto* elements = std::get_if<Path::Elements>(&path.value)) {
      std::vector<L> structures;
      structures.reserve(elements->elements.size());
      for (const auto& element : elements->elements) {
        const auto& native = element.element_type->native_class;
        if (!native->builtin_struct) internal_error("path elements should have a native_type");
        llr::StructFields values;
        values.reserve(element.element_type->properties.size());
        // The loop runs over the properties of the element type, not over the bindings, so each
        // structure has a value for each property. An unbound one gets its type's default, and a
        // type without a default is an error.
        for (const auto& [name, info] : element.element_type->properties) {
          auto binding = element.bindings.find(name);
          if (binding != element.bindings.end()) {
            values.emplace(name, lower(binding->second.expression));
            continue;
          }
          auto value = L::default_value_for_type(info.ty);
          if (!value) internal_error("called `Option::unwrap()` on a `None` value");
          values.emplace(name, std::move(*value));
        }
        structures.emplace_back(L::Struct{get(*native->builtin_struct), std::move(values)});
      }
      return as_path(L::Array{path_element, std::move(structures), llr::ArrayOutput::Slice});
    }
    if (const auto* events = std::get_if<Path::Events>(&path.value)) {
      // The types below are read from the first event and the first point, so neither list may be
      // empty. Either one being empty makes the path an empty element list.
      if (events->events.empty() || events->points.empty()) return as_path(no_elements());
      const Type event_type = events->events.front().ty();
      const Type point_type = events->points.front().ty();
      // An unnamed structure type made for this one value. Its field names have to match the keys
      // filled into `values` below.
      auto pair = std::make_shared<i_tarno_compiler::Struct>();
      pair->fields.emplace("events", Type::array(event_type));
      pair->fields.emplace("points", Type::array(point_type));
      llr::StructFields values;
      values.emplace("events", L::Array{event_type, lower_list(events->events), llr::ArrayOutput::Vector});
      values.emplace("points", L::Array{point_type, lower_list(events->points), llr::ArrayOutput::Vector});
      return as_path(L::Struct{std::move(pair), std::move(values)});
    }
    return as_path(lower(*std::get<Path::Commands>(path.value).commands));
  }

  L compound(L target_read, L value, char32_t op) {
    // Plain assignment drops the read of the target and returns the value. For `x += 2` the
    // operator is `+`, and the result is `x + 2`, to be stored in `x`.
    if (op == U'=') return value;
    return L::BinaryExpression{std::move(target_read), std::move(value), op};
  }

  // A field assignment `base.name op= value` becomes the assignment of a
  // whole new structure to `base`, built from a local copy of it; nested
  // fields are unwound one level per turn of the loop, each with its own
  // local.
  L lower_assignment(const T& target, const T& value, char32_t op) {
    const T* current_target = &target;
    const T* current_value = &value;
    std::deque<T> rewritten;  // stable addresses: `current_value` points into it
    // For `a.b.c += 1` the first turn stores `a.b` in local 0 and builds a copy with `c` set to
    // `local0.c + 1`; the target is now `a.b`. The second turn stores `a` in local 1 and replaces
    // its field `b` by that block. The loop ends at `a`, which is assigned as a whole.
    while (const auto* field = current_target->as<T::StructFieldAccess>()) {
      Type base_type = field->base->ty();
      if (!base_type.is(TypeKind::Struct)) internal_error("entered unreachable code");
      // The blocks nest, as the inner one becomes a field value of the outer, so their locals must
      // have different names. The counter lives in the shared state and goes on rising across
      // separate calls that use the same context state.
      std::string local = "struct_assignment" + std::to_string(ctx_.state.struct_assignment_counter++);
      auto read_field = [&](const std::string& name) {
        return T(T::StructFieldAccess{T::ReadLocalVariable{local, base_type}, name});
      };
      T::Struct replacement{base_type.shared_struct(), {}};
      // All fields of the structure are filled, since the whole value is replaced: the fields not
      // assigned are read back from the local copy.
      for (const auto& [name, field_type] : base_type.struct_record().fields) {
        if (name != field->name) {
          replacement.values.emplace(name, read_field(name));
        } else if (op == U'=') {
          replacement.values.emplace(name, *current_value);
        } else {
          replacement.values.emplace(name, T(T::BinaryExpression{read_field(name), *current_value, op, std::nullopt}));
        }
      }
      std::vector<T> statements;
      statements.emplace_back(T::StoreLocalVariable{local, *field->base});
      statements.emplace_back(std::move(replacement));
      rewritten.emplace_back(T::CodeBlock{std::move(statements)});
      current_value = &rewritten.back();
      current_target = field->base.get();
      // The operator has been worked into the innermost field, so the outer levels are plain
      // assignments. Keeping the old operator would apply it again to whole structures.
      op = U'=';
    }
    L lowered = lower(*current_value);
    if (const auto* property = current_target->as<T::PropertyReference>()) {
      auto member = ctx_.map_property_reference(property->reference);
      // The read gets a copy of the member before the original is moved into the assignment.
      L read = L::PropertyReference{member};
      return L::PropertyAssignment{std::move(member), compound(std::move(read), std::move(lowered), op)};
    }
    if (const auto* model = current_target->as<T::RepeaterModelReference>()) {
      auto repeated = model->element.lock();
      if (!repeated) internal_error("called `Option::unwrap()` on a `None` value");
      // Property 0 is the model data of the row. The level is taken out before `member` is moved
      // into the read, and `std::get` holds because `repeater_special_property` returns a relative
      // reference.
      auto member = repeater_special_property(repeated, ctx_, 0);
      auto level = std::get<MemberReference::Relative>(member.value).parent_level;
      return L::ModelDataAssignment{level,
                                    compound(L::PropertyReference{std::move(member)}, std::move(lowered), op)};
    }
    if (const auto* index = current_target->as<T::ArrayIndex>()) {
      L array = lower(*index->array);
      L position = lower(*index->index);
      // Array and index are copied here because both are needed again as the target. In `list[i]
      // += 1` the two expressions appear once in the read and once in the assignment.
      L read = L::ArrayIndex{array, position};
      return L::ArrayIndexAssignment{std::move(array), std::move(position),
                                     compound(std::move(read), std::move(lowered), op)};
    }
    internal_error("not a rvalue");
  }

  ExpressionLoweringCtx& ctx_;
};

}  // namespace

// During lowering, types come from the tree expressions through `ty()`. This context can't answer
// type queries, so code running under it must not ask for the type of a lowered property or
// argument.
const Type& ExpressionLoweringCtx::property_ty(const MemberReference&) const { internal_error("not implemented"); }

const Type& ExpressionLoweringCtx::arg_type(std::size_t) const { internal_error("not implemented"); }

MemberReference ExpressionLoweringCtx::map_property_reference(const NamedReference& reference) const {
  // A member declared in this scope's component or in a global is answered
  // without the element: either is the first answer the mapping gives.
  if (auto found = scope.mapping->member_mapping.find(reference); found != scope.mapping->member_mapping.end()) {
    return found->second;
  }
  if (auto found = state.global_members.find(reference); found != state.global_members.end()) return found->second;
  auto element = reference.element();
  auto component = enclosing_component(element);
  // The local `scope` hides the member of the same name, which is why `this->scope` is spelled
  // out. For a global it stays the current scope with level 0, since there is no parent to climb
  // to.
  const ExpressionLoweringScope* scope = &this->scope;
  std::size_t level = 0;
  if (!is_global_component(*component)) std::tie(scope, level) = find_scope(*this, component);
  // This scope's tables and the globals were searched above; an outer
  // scope's members were not.
  auto result = scope == &this->scope ? scope->mapping->map_unlisted_reference(reference, state, &element)
                                      : scope->mapping->map_property_reference(reference, state);
  // A mapping answers relative to its own scope, so the distance to that scope is added: a member
  // with parent level 0 found two scopes out ends at level 2. References of another kind don't
  // depend on where they are read and stay unchanged.
  if (auto* relative = std::get_if<MemberReference::Relative>(&result.value)) relative->parent_level += level;
  return result;
}

// A new `Lowerer` for each call costs nothing in continuity, as what must carry over between calls
// is kept in `ctx`.
L lower_expression(const T& expression, ExpressionLoweringCtx& ctx) { return Lowerer(ctx).lower(expression); }

namespace {

// Every field of `PropertyAnimation`: `bound` gives a field's value when the
// element binds it; "enabled" is otherwise on, the others their type's
// default.
L animation_parameters(const std::function<std::optional<L>(const std::string&)>& bound) {
  auto structure = get(BuiltinStruct::PropertyAnimation);
  llr::StructFields values;
  values.reserve(structure->fields.size());
  for (const auto& [field, type] : structure->fields) {
    // The order of the three steps matters: a bound value wins, then the special case for
    // "enabled", then the type's default, which is an error if the type has none.
    std::optional<L> value = bound(field);
    if (!value && field == "enabled") value = L(L::BoolLiteral{true});
    if (!value) value = L::default_value_for_type(type);
    if (!value) internal_error("called `Option::unwrap()` on a `None` value");
    values.emplace(field, std::move(*value));
  }
  return L::Struct{structure, std::move(values)};
}

}  // namespace

L lower_animation_element(const ElementRc& element, ExpressionLoweringCtx& ctx) {
  L parameters = animation_parameters([&](const std::string& field) -> std::optional<L> {
    const auto* binding = element->binding(field);
    if (binding == nullptr) return std::nullopt;
    return lower_expression(binding->expression, ctx);
  });
  // `animation_parameters` returns a structure literal, so the pointer is not null, and `at`
  // throws if the structure has no "enabled" field.
  auto& enabled = parameters.get_if<L::Struct>()->values.at("enabled");
  L reduced_motion = L::BuiltinFunctionCall{BuiltinFunctionKind::ReducedMotion, {}, std::nullopt};
  // The animation runs only if it is enabled and reduced motion is off: with "enabled" true and
  // reduced motion on, this gives `true & !true`, which is false. The old value is moved into the
  // new node before the assignment overwrites it.
  enabled = L::BinaryExpression{std::move(enabled), L::UnaryOp{std::move(reduced_motion), U'!'}, U'&'};
  return parameters;
}

// A static animation becomes one parameter structure. A transition becomes a code block that picks
// the parameters from the state at run time and also yields the time of the state change.
llr::Animation lower_animation(const PropertyAnimation& animation, ExpressionLoweringCtx& ctx) {
  if (const auto* animated = std::get_if<PropertyAnimation::Static>(&animation.value)) {
    return Animation{Animation::Static{lower_animation_element(animated->animation, ctx)}};
  }
  const auto& transition = std::get<PropertyAnimation::Transition>(animation.value);
  const Type state_type = transition.state_ref.ty();
  L state = lower_expression(transition.state_ref, ctx);
  // The first transition whose condition holds wins; none, the defaults.
  L choice = animation_parameters([](const std::string&) { return std::nullopt; });
  // Going backwards puts the first transition outermost. With two of them the result is `c0 ? a0 :
  // (c1 ? a1 : defaults)`, so `c0` is tested first.
  for (auto it = transition.animations.rbegin(); it != transition.animations.rend(); ++it) {
    // The condition is built around a read of the local "state", not the state reference itself,
    // so the reference is evaluated once however many transitions there are.
    L condition = lower_expression(it->condition(T::ReadLocalVariable{"state", state_type}), ctx);
    choice = L::Condition{std::move(condition), lower_animation_element(it->animation, ctx), std::move(choice)};
  }
  // The block's value is a pair: field "0" holds the chosen parameters and field "1" the state's
  // change time. These names must agree with the keys of `values`.
  auto pair = std::make_shared<i_tarno_compiler::Struct>();
  pair->fields.emplace("0", Type::structure(get(BuiltinStruct::PropertyAnimation)));
  pair->fields.emplace("1", Type::invalid());
  llr::StructFields values;
  values.emplace("0", std::move(choice));
  values.emplace("1", L::StructFieldAccess{L::ReadLocalVariable{"state", state_type}, "change-time"});
  std::vector<L> block;
  // The store has to come first, because the conditions in `choice` and the "change-time" access
  // both read this local.
  block.emplace_back(L::StoreLocalVariable{"state", std::move(state)});
  block.emplace_back(L::Struct{std::move(pair), std::move(values)});
  return Animation{Animation::Transition{L::CodeBlock{std::move(block)}}};
}

MemberReference repeater_special_property(const ElementRc& element, const ExpressionLoweringCtx& ctx,
                                          std::size_t property_index) {
  auto owner = enclosing_component(element);
  // Walks outwards from the current component through the parent elements until it reaches the
  // component that holds the repeated element, counting the steps. Running out of parents means
  // that the element does not enclose the current scope.
  ComponentRc component = ctx.scope.component;
  std::size_t steps = 0;
  while (component != owner) {
    auto parent = component->parent_element();
    if (!parent) internal_error("called `Option::unwrap()` on a `None` value");
    component = enclosing_component(parent);
    ++steps;
  }
  // The properties belong to the repeated component, one level inside `owner`, hence the minus
  // one: directly in the repeated component `steps` is 1 and the level 0, and one component deeper
  // they are 2 and 1. Zero steps would mean reading a row from outside the repetition, and the
  // unsigned subtraction would wrap around.
  if (steps == 0) internal_error("attempt to subtract with overflow");
  return MemberReference::relative(steps - 1, {{}, llr::LocalMemberIndex{llr::PropertyIdx(property_index)}});
}

}  // namespace i_tarno_compiler::llr
