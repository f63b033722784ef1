// Chains the source writes flat are as deep as they are long once resolved:
// the full pipeline must take them without one call per level. The parser
// bounds how deeply a conditional nests in the text, so the long ladders are
// built as trees and put in place of a binding before the pipeline runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "compiler/tests/compile_driver.h"
#include "compiler/tests/object_model_util.h"

namespace i_tarno_compiler::testing {
namespace {

std::string repeated_text(std::string_view text, int count) {
  std::string result;
  for (int i = 0; i < count; ++i) result += text;
  return result;
}

// if v == 0 { branch(0) } else if v == 1 { branch(1) } ... else { branch(-1) }
Expression ladder(int links, const Expression& v, const std::function<Expression(double)>& branch) {
  Expression chain = branch(-1);
  for (int i = links; i-- > 0;) {
    Expression test = Expression::BinaryExpression{v, number(i), U'=', std::nullopt};
    chain = Expression::Condition{std::move(test), branch(i), std::move(chain), std::nullopt};
  }
  return chain;
}

// Replaces the binding `name` of the root element of the document's last
// component.
std::function<void(i_tarno_compiler::Document&)> replace_binding(std::string name,
                                                                 std::function<Expression(const ElementRc&)> make) {
  return [name = std::move(name), make = std::move(make)](i_tarno_compiler::Document& document) {
    const ElementRc& root = document.components.back()->root_element;
    root->bindings.at(name).expression = make(root);
  };
}

Expression read(const ElementRc& element, std::string_view name) {
  return Expression::PropertyReference{NamedReference::make(element, name)};
}

// f0 calls f1 twice, f1 calls f2 twice, and so on: inlined in full, f0 would
// be 2^30 nodes.
std::string doubling_calls(int depth) {
  std::string text = "function f" + std::to_string(depth) + "(v: int) -> int { v + 1 }";
  for (int i = depth; i-- > 0;) {
    std::string next = "f" + std::to_string(i + 1) + "(v)";
    text += " function f" + std::to_string(i) + "(v: int) -> int { " + next + " + " + next + " }";
  }
  return text;
}

TEST(DeepPipeline, LongChainsGoThroughEveryStep) {
  struct Case {
    const char* name;
    std::string source;
    std::function<void(i_tarno_compiler::Document&)> prepare;
  };
  const Case cases[] = {
      {"a sum of 30000 terms",
       "export component App inherits Window { in property <float> f; out property <float> sum: f" +
           repeated_text(" + f", 30000) + "; }",
       {}},
      {"10000 statements that may each return",
       "export component App inherits Window { in property <int> n; out property <int> r: pick(n);"
       " function pick(v: int) -> int { " +
           repeated_text("if v > n { return v; } ", 10000) + "v } }",
       {}},
      {"30 functions each calling the next twice",
       "export component App inherits Window { out property <int> r: f0(1); " + doubling_calls(30) + " }",
       {}},
      {"a conditional ladder of 10000 links",
       "export component App inherits Window { in property <float> n; out property <float> r: 0; }",
       replace_binding(
           "r",
           [](const ElementRc& root) { return ladder(10000, read(root, "n"), [](double i) { return number(i); }); })},
      {"an else-if ladder of 10000 links where every branch returns",
       "export component App inherits Window { in property <float> n; out property <float> r: pick(n);"
       " function pick(v: float) -> float { return v; } }",
       replace_binding("pick",
                       [](const ElementRc&) {
                         Expression v = Expression::FunctionParameterReference{0, Type::simple(TypeKind::Float32)};
                         return ladder(10000, v, [](double i) {
                           return Expression::ReturnStatement{Box<Expression>(number(i))};
                         });
                       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompiledSource lowered = c.prepare ? lower_prepared_source(c.source, c.prepare) : lower_source(c.source);
    EXPECT_EQ(describe_diagnostics(lowered), "");
  }
}

}  // namespace
}  // namespace i_tarno_compiler::testing
