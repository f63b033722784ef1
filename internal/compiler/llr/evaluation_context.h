// Where a low-level expression is evaluated, and what a member reference means
// there: its type, binding, animation, analysis, use count and function.
//
// A `MemberReference` is relative to a sub-component instance and the chain
// of instances that own its repeaters and popups, or to a global. A context
// borrows the unit and its parent links: it is valid only while the walk
// that built it runs. `ContextMap` moves an expression written in one
// context into another, as the passes do when they inline a binding of a
// nested instance, of a global, or a function body.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/function_ref.h"
#include "compiler/llr/expression.h"
#include "compiler/llr/item_tree.h"
#include "compiler/llr/member_reference.h"
#include "compiler/object_tree/element.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler::llr {

struct EvaluationScope {
  struct SubComponent {
    SubComponentIdx index;
  };
  struct Global {
    GlobalIdx index;
  };
  // A constant expression: no member may be referenced.
  struct None {};
  using Value = std::variant<SubComponent, Global, None>;
  Value value;
};

// One link of the chain of enclosing instances. It lives in the frame of the
// walk that entered the child context.
struct ParentScope {
  // Absent for popup windows and menus.
  std::optional<RepeatedElementIdx> repeater_index;
  SubComponentIdx sub_component;
  const ParentScope* parent = nullptr;
};

class EvaluationContext;

// How an expression written in one context is made valid in another.
struct ContextMap {
  struct Identity {};
  // Written in the sub-component reached from the destination by going
  // `parent` links up, then down `path`.
  struct InSubComponent {
    llr::SubComponentPath path;
    std::size_t parent = 0;
  };
  struct InGlobal {
    GlobalIdx global;
  };
  using Value = std::variant<Identity, InSubComponent, InGlobal>;
  Value value;

  static ContextMap identity() { return {Identity{}}; }

  // The context the expression was written in, given its destination.
  EvaluationContext map_context(const EvaluationContext& destination) const;
  // Rewrites every member reference of `expression` in place, without
  // recursion per level.
  void map_expression(Expression& expression) const;
  // The same for the references of one node, not its children: for a walk
  // that does more at each node than map it.
  void map_node(Expression& node) const;
  // This map followed by the nested instances of `path`; extending a global
  // map is a broken invariant.
  ContextMap deeper_in_sub_component(std::span<const SubComponentInstanceIdx> path) const;
};

struct PropertyInfoResult {
  // Written out, so that making one writes the empty markers and the three
  // pointers only, not the room of the absent maps: every lookup makes one.
  PropertyInfoResult() {}  // NOLINT(modernize-use-equals-default)
  std::optional<std::pair<const BindingExpression*, ContextMap>> binding;
  std::optional<std::pair<const Expression*, ContextMap>> animation;
  // Borrowed from the declaration; none for members that are neither
  // properties nor callbacks.
  const Type* ty = nullptr;
  const PropertyAnalysis* analysis = nullptr;
  // The cell the use counter increments.
  std::size_t* use_count = nullptr;
};

struct FunctionInfo {
  const Function* function = nullptr;
  ContextMap map;
};

class EvaluationContext final : public TypeResolutionContext {
 public:
  EvaluationContext(const CompilationUnit& unit, EvaluationScope scope, const ParentScope* parent,
                    std::span<const Type> argument_types)
      : compilation_unit(&unit), current_scope(scope), parent(parent), argument_types(argument_types) {}

  static EvaluationContext for_sub_component(const CompilationUnit& unit, SubComponentIdx index,
                                             const ParentScope* parent) {
    return EvaluationContext(unit, {EvaluationScope::SubComponent{index}}, parent, {});
  }
  static EvaluationContext for_global(const CompilationUnit& unit, GlobalIdx index) {
    return EvaluationContext(unit, {EvaluationScope::Global{index}}, nullptr, {});
  }
  // The body of a function of `scope`: no parent, its arguments typed.
  static EvaluationContext for_function_body(const CompilationUnit& unit, EvaluationScope scope,
                                             std::span<const Type> arguments) {
    return EvaluationContext(unit, scope, nullptr, arguments);
  }

  // Stops on a reference that cannot be typed (a timer, a repeater, a missing
  // parent link, a native property its class lacks).
  const Type& property_ty(const MemberReference& reference) const override;
  const Type& arg_type(std::size_t index) const override;

  // Empty when a parent link the reference needs is missing. Allocates only
  // to return a map for a binding found down a nested-instance path.
  PropertyInfoResult property_info(const MemberReference& reference) const { return lookup_property(reference, true); }
  // The same without the animation: for the walks that count reads and
  // writes, which need an animation only where they meet an assignment.
  PropertyInfoResult property_info_without_animation(const MemberReference& reference) const {
    return lookup_property(reference, false);
  }
  // The use-count cell of `property_info`, without looking for the binding,
  // animation and analysis.
  std::size_t* use_count(const MemberReference& reference) const;
  // None unless the reference names an existing function.
  std::optional<FunctionInfo> function_info(const MemberReference& reference) const;

  const CompilationUnit* compilation_unit;
  EvaluationScope current_scope;
  const ParentScope* parent;
  std::span<const Type> argument_types;

 private:
  PropertyInfoResult lookup_property(const MemberReference& reference, bool with_animation) const;
};

// The position of `T` among the alternatives of an expression node.
template <class T, std::size_t I = 0>
constexpr std::size_t variant_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Expression::Value>, T>) {
    return I;
  } else {
    return variant_index<T, I + 1>();
  }
}

// The member a node reads, calls or writes itself (its children's not
// counted), if any.
inline MemberReference* member_reference_of(Expression& node) {
  // Tests of the kind, not a visit: most nodes are none of these.
  if (auto* read = node.get_if<Expression::PropertyReference>()) return &read->reference;
  if (auto* call = node.get_if<Expression::CallBackCall>()) return &call->callback;
  if (auto* call = node.get_if<Expression::FunctionCall>()) return &call->function;
  if (auto* assignment = node.get_if<Expression::PropertyAssignment>()) return &assignment->property;
  if (auto* access = node.get_if<Expression::LayoutCacheAccess>()) return &access->layout_cache_prop;
  if (auto* access = node.get_if<Expression::GridRepeaterCacheAccess>()) return &access->layout_cache_prop;
  return nullptr;
}

inline const MemberReference* member_reference_of(const Expression& node) {
  return member_reference_of(const_cast<Expression&>(node));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

// Whether the node has no sub-expression and names no member: the walks
// over references and the inliner leave such a node as it is, so they need
// not put it on their stacks. Literals and local reads are most of the
// leaves of every tree.
inline bool is_inert_leaf(const Expression& node) {
  using X = Expression;
  switch (node.value.index()) {
    case variant_index<X::StringLiteral>():
    case variant_index<X::NumberLiteral>():
    case variant_index<X::BoolLiteral>():
    case variant_index<X::KeysLiteral>():
    case variant_index<X::FunctionParameterReference>():
    case variant_index<X::ReadLocalVariable>():
    case variant_index<X::EnumerationValue>():
    case variant_index<X::EmptyComponentFactory>():
    case variant_index<X::EmptyDataTransfer>():
    case variant_index<X::DashArray>():
      return true;
    default:
      return false;
  }
}

// Every member `expression` reads, calls or writes, with the context it is
// resolved in, in no particular order: the walks that ask count them. An
// assignment to an animated property also reports what the animation reads,
// in the animation's own context.
void visit_property_references(
    const Expression& expression, const EvaluationContext& context,
    i_tarno_common::FunctionRef<void(const MemberReference&, const EvaluationContext&)> visitor);

}  // namespace i_tarno_compiler::llr
