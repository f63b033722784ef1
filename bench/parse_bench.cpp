// Parsing runs on every keystroke in the editor: lexing and building the tree of
// a typical file must stay well below a frame.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"

namespace {

using namespace i_tarno_compiler;

// A file of `components` small components with bindings, callbacks and children.
std::string sample_source(int components) {
  std::string text = "import { Button } from \"std-widgets.tarno\";\n";
  for (int i = 0; i < components; ++i) {
    text += "export component Panel" + std::to_string(i) +
            " inherits Rectangle {\n"
            "    in-out property <int> count: 0;\n"
            "    callback clicked(int) -> bool;\n"
            "    width: 100px + 5% * parent.width;\n"
            "    background: count > 3 ? #ff0000 : @linear-gradient(90deg, red 0%, blue 100%);\n"
            "    for item[index] in [1, 2, 3]: Text { text: \"item \\{item} of \\{index}\"; }\n"
            "    if count == 0: Rectangle { height: 10px; }\n"
            "    function add(a: int, b: int) -> int { let c = a + b; return c * 2; }\n"
            "    clicked(x) => { count += x; root.visible = !root.visible; return true; }\n"
            "    states [ pressed when count > 1 : { width: 5px; } ]\n"
            "}\n";
  }
  return text;
}

void BM_Lex(benchmark::State& state) {
  std::string text = sample_source(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(i_tarno_compiler::lex(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->Arg(10)->Arg(100);

void BM_Parse(benchmark::State& state) {
  std::string text = sample_source(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diags;
    benchmark::DoNotOptimize(i_tarno_compiler::parse(text, std::nullopt, diags));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Arg(10)->Arg(100);

}  // namespace

// Broken text the editor hands over mid-edit: member forms whose lookahead scans
// run far ahead ("match" with no brace, a long dotted name after ":=").
void BM_ParseLongLookahead(benchmark::State& state) {
  auto n = static_cast<int>(state.range(0));
  std::string text = "component C { match";
  for (int i = 0; i < n; ++i) text += " a +";
  text += " }\ncomponent D { x := a";
  for (int i = 0; i < n; ++i) text += ".b";
  text += " }\n";
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diags;
    benchmark::DoNotOptimize(i_tarno_compiler::parse(text, std::nullopt, diags));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLongLookahead)->Arg(1000)->Arg(10000)->Arg(100000);
