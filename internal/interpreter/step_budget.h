// How much work one evaluation, and the evaluations of one turn of the event loop, may do:
// a document can ask for billions of steps (a function that doubles itself), and the
// preview must stay responsive whatever it says. Counted and enforced by the evaluator,
// whose entry point keeps the state these functions read and change (eval.cpp).
#pragma once

#include <cstddef>
#include <memory>

#include "compiler/llr/item_tree.h"

namespace tarno_interpreter::eval {

using CompilationUnit = i_tarno_compiler::llr::CompilationUnit;

// The most steps (expression nodes evaluated) one evaluation may take: a binding, a
// handler, or init code, with the functions, callbacks and bindings it runs. Doubling
// functions and callbacks ask for billions; past the budget the evaluation ends, gives
// void (the property's default), and says once where it began.
inline constexpr std::size_t kEvaluationStepBudget = 1'000'000;

// The most steps the evaluations of one turn of the event loop (its timers, events and the
// frame it draws) take together, so that several evaluations near their own budget do not
// hold the UI thread for long. Past it an evaluation gives void; a binding is evaluated
// again in the next turn. Said once a turn.
inline constexpr std::size_t kFrameStepBudget = 2'000'000;

// Evaluations that begin in `unit` neither count against the frame's budget nor stop at
// it: for a program the developer trusts (the editing UI around a design), whose work the
// design must not starve. For as long as the unit lives.
void spare_from_frame_budget(const std::shared_ptr<const CompilationUnit>& unit);

// The frame's budget of this thread, kFrameStepBudget unless a test gives a smaller one
// to reach it with small documents; while it lives.
class FrameStepBudgetForTesting {
 public:
  explicit FrameStepBudgetForTesting(std::size_t steps);
  ~FrameStepBudgetForTesting();
  FrameStepBudgetForTesting(const FrameStepBudgetForTesting&) = delete;
  FrameStepBudgetForTesting& operator=(const FrameStepBudgetForTesting&) = delete;

 private:
  std::size_t before_;
};

// Counts `steps` more against the running evaluation's budget, for one step whose work
// grows with its data (a text of many bytes made).
void charge_steps(std::size_t steps);

// The steps a popup shown counts for making its instance, past its own few expression
// nodes: a popup that shows itself again from its init code makes an instance at each show,
// each about a thousand steps of work that no expression node counts.
inline constexpr std::size_t kStepsPerPopupShown = 1'000;
inline constexpr std::size_t kStepsPerPopupItem = 100;

// Counts `steps` for work about to be done, or, where fewer are left, ends the running
// evaluation there as its next step would, before the work is done.
void charge_steps_before(std::size_t steps);

}  // namespace tarno_interpreter::eval
