// Lowering of one compiler expression into a low-level expression, in the
// context of the component whose bindings are lowered.
//
// Every named reference becomes a `MemberReference` through the mapping of
// the scope that owns its element, with one parent level per scope walked
// outward. The tree is only read; the result is built anew. Left-nested
// binary chains and else-if ladders are lowered along their long side
// without recursion; other nesting is bounded by the parser's limit.
#pragma once

#include <cstddef>

#include "compiler/expression_tree/expression_tree.h"
#include "compiler/llr/expression.h"
#include "compiler/llr/lowering_state.h"

namespace i_tarno_compiler::llr::lowering {

// One component of the chain of components whose expressions are lowered;
// `parent` is borrowed from the lowering of the enclosing component.
struct ExpressionLoweringScope {
  ComponentRc component;
  const LoweredSubComponentMapping* mapping = nullptr;
  const ExpressionLoweringScope* parent = nullptr;
};

class ExpressionLoweringCtx final : public expression::TypeResolutionContext {
 public:
  ExpressionLoweringCtx(LoweringState& state, ExpressionLoweringScope scope) : state(state), scope(scope) {}

  // Neither is answered during lowering: both stop.
  const langtype::Type& property_ty(const MemberReference& reference) const override;
  const langtype::Type& arg_type(std::size_t index) const override;

  // The reference as seen from this context's component.
  MemberReference map_property_reference(const NamedReference& reference) const;

  LoweringState& state;
  ExpressionLoweringScope scope;
};

expression::Expression lower_expression(const expression_tree::Expression& expression, ExpressionLoweringCtx& ctx);

// The animation parameters of a binding: a `PropertyAnimation` structure, or
// for state transitions the parameters the state change selects together
// with the instant of that change.
item_tree::Animation lower_animation(const expression_tree::PropertyAnimation& animation, ExpressionLoweringCtx& ctx);
// The `PropertyAnimation` one animation element binds, off while the
// platform asks for reduced motion.
expression::Expression lower_animation_element(const ElementRc& element, ExpressionLoweringCtx& ctx);

// The model data (`property_index` 0) or model index (1) of the repeated
// element, as seen from `ctx`.
MemberReference repeater_special_property(const ElementRc& element, const ExpressionLoweringCtx& ctx,
                                          std::size_t property_index);

}  // namespace i_tarno_compiler::llr::lowering
