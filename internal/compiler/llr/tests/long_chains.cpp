/*
 * Compiles a small fixed component whose output binding is swapped for a chain of conditions,
 * built in a loop so that its depth costs no recursion.
 */
#include "compiler/llr/tests/long_chains.h"

namespace i_tarno_compiler::llr::testing {

i_tarno_compiler::testing::CompiledSource lowered_ladder(int rungs) {
  using T = i_tarno_compiler::Expression;
  return i_tarno_compiler::testing::lower_prepared_source(
      "export component App inherits Window { in property <float> n; out property <float> r: 0; }",
      [rungs](Document& document) {
        const auto& root = document.components.back()->root_element;
        T chain = T::NumberLiteral{-1, Unit::None};
        // Works from the innermost rung outwards, so the last one added tests 0: two rungs give n
        // = 0 ? 0 : (n = 1 ? 1 : -1).
        for (int i = rungs; i-- > 0;) {
          T test = T::BinaryExpression{T::PropertyReference{NamedReference::make(root, "n")},
                                       T::NumberLiteral{static_cast<double>(i), Unit::None}, U'=', std::nullopt};
          chain = T::Condition{std::move(test), T::NumberLiteral{static_cast<double>(i), Unit::None}, std::move(chain),
                               std::nullopt};
        }
        root->bindings.at("r").expression = std::move(chain);
      });
}

}  // namespace i_tarno_compiler::llr::testing
