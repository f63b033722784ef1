// The test that picks a transition's animation by the state change: the
// state-tracking value records the state entered ("current-state") and the
// state left ("previous-state").
#include <string>
#include <utility>

#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

namespace {

Expression state_is(Expression state_ref, std::string field, std::int32_t state_id) {
  return Expression::BinaryExpression{Expression::StructFieldAccess{std::move(state_ref), std::move(field)},
                                      Expression::NumberLiteral{static_cast<double>(state_id), Unit::None}, U'=',
                                      std::nullopt};
}

}  // namespace

Expression TransitionPropertyAnimation::condition(Expression state_ref) const {
  switch (direction) {
    case TransitionDirection::In: return state_is(std::move(state_ref), "current-state", state_id);
    case TransitionDirection::Out: return state_is(std::move(state_ref), "previous-state", state_id);
    case TransitionDirection::InOut: {
      Expression entered = state_is(state_ref, "current-state", state_id);
      return Expression::BinaryExpression{
          std::move(entered), state_is(std::move(state_ref), "previous-state", state_id), U'|', std::nullopt};
    }
  }
  return Expression::Invalid{};
}

}  // namespace i_tarno_compiler
