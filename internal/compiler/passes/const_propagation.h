// Constant propagation: reads of properties that never change become their
// values, operators and casts of literals are evaluated, conditions on a
// literal keep one branch, and calls of functions whose body is known become
// the body with the arguments put in. Bindings whose expression is then
// constant are marked so, for the lowering that follows.
//
// Every rewrite keeps what the expression gives at run time. The walk keeps
// its own stack: a chain of 30 000 operators is 30 000 levels. It calls
// itself only to simplify another property's binding or an inlined body,
// and both are bounded: a property met again while its value is being
// worked out stays a read (a loop the analysis let through as a warning),
// and a body larger than a fixed budget is not inlined.
#pragma once

#include <memory>

#include "compiler/expression_tree/binding_analysis_summary.h"
#include "compiler/object_tree/forward.h"

namespace i_tarno_compiler::passes {

// The component with its repeated and conditional sub-components, popups and
// menu item trees. Runs only while no error was reported: it relies on the
// analysis having found the binding loops.
void const_propagation(const ComponentRc& component, const BindingAnalysisSummary& analysis);

// The same over the components of one document in turn, each property's constant value
// worked out once for all of them: components nested in one another (layouts in layouts)
// would each work out again the values of all those below.
class ConstPropagation {
 public:
  explicit ConstPropagation(const BindingAnalysisSummary& analysis);
  ~ConstPropagation();
  ConstPropagation(const ConstPropagation&) = delete;
  ConstPropagation& operator=(const ConstPropagation&) = delete;

  void run(const ComponentRc& component);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace i_tarno_compiler::passes
