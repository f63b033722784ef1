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

namespace i_tarno_compiler::llr {

// One component of the chain of components whose expressions are lowered;
// `parent` is borrowed from the lowering of the enclosing component.
struct ExpressionLoweringScope {
  ComponentRc component;
  const LoweredSubComponentMapping* mapping = nullptr;
  const ExpressionLoweringScope* parent = nullptr;
};

class ExpressionLoweringCtx final : public llr::TypeResolutionContext {
 public:
  ExpressionLoweringCtx(LoweringState& state, ExpressionLoweringScope scope) : state(state), scope(scope) {}

  // Neither is answered during lowering: both stop.
  const Type& property_ty(const MemberReference& reference) const override;
  const Type& arg_type(std::size_t index) const override;

  // The reference as seen from this context's component.
  MemberReference map_property_reference(const NamedReference& reference) const;

  LoweringState& state;
  ExpressionLoweringScope scope;
};

llr::Expression lower_expression(const i_tarno_compiler::Expression& expression, ExpressionLoweringCtx& ctx);

// The animation parameters of a binding: a `PropertyAnimation` structure, or
// for state transitions the parameters the state change selects together
// with the instant of that change.
llr::Animation lower_animation(const PropertyAnimation& animation, ExpressionLoweringCtx& ctx);
// The `PropertyAnimation` one animation element binds, off while the
// platform asks for reduced motion.
llr::Expression lower_animation_element(const ElementRc& element, ExpressionLoweringCtx& ctx);

// The model data (`property_index` 0) or model index (1) of the repeated
// element, as seen from `ctx`.
MemberReference repeater_special_property(const ElementRc& element, const ExpressionLoweringCtx& ctx,
                                          std::size_t property_index);

}  // namespace i_tarno_compiler::llr
