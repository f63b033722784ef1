// The two chains as deep as their text is long that the compiler benchmarks
// share: a sum of 30 000 terms, and an else-if ladder of 10 000 links (built
// as a tree in place of a function's body, since the parser bounds how
// deeply a conditional nests).
#pragma once

#include <string>
#include <utility>

#include "compiler/object_tree/component.h"

namespace tarno_bench {

inline std::string sum_of_terms_document(int terms) {
  std::string source = "export component App inherits Window { in property <float> f; out property <float> sum: f";
  for (int i = 0; i < terms; ++i) source += " + f";
  return source + "; }";
}

// `pick` is the function the ladder replaces.
inline constexpr const char* kLadderDocument =
    "export component App inherits Window { in property <float> n; out property <float> r: pick(n);"
    " function pick(v: float) -> float { return v; } }";

inline constexpr int kLadderLinks = 10000;

// `pick` becomes: if v == 0 { return 0; } else if v == 1 { return 1; } ...
// else { return -1; }
inline void replace_pick_with_ladder(i_tarno_compiler::Document& document) {
  using i_tarno_compiler::Box;
  using i_tarno_compiler::Expression;
  using i_tarno_compiler::Unit;
  auto number = [](double value) { return Expression(Expression::NumberLiteral{value, Unit::None}); };
  const Expression v =
      Expression::FunctionParameterReference{0, i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Float32)};
  Expression chain = Expression::ReturnStatement{Box<Expression>(number(-1))};
  for (int i = kLadderLinks; i-- > 0;) {
    Expression test = Expression::BinaryExpression{v, number(i), U'=', std::nullopt};
    chain = Expression::Condition{std::move(test), Expression::ReturnStatement{Box<Expression>(number(i))},
                                  std::move(chain), std::nullopt};
  }
  document.components.back()->root_element->bindings.at("pick").expression = std::move(chain);
}

}  // namespace tarno_bench
