// Parsing runs on every keystroke in the editor: lexing and building the tree of
// a typical file must stay well below a frame, and of any text grow no faster
// than the text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>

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

namespace {

// Texts a careless or hostile editor buffer holds: random bytes, and openers of
// comments and strings that never end, each of which the lexer must not read
// to the end of the text again.
enum class HostileText : std::int64_t {
  random_bytes = 0,
  random_comment_and_string_bytes = 1,
  comment_openers = 2,
  escaped_quotes = 3,
  template_strings_then_braces = 4,
};

std::string hostile_text(HostileText kind, std::size_t size) {
  std::string text;
  std::mt19937 random(20270102);
  switch (kind) {
    case HostileText::random_bytes: {
      std::uniform_int_distribution<int> byte(0, 255);
      while (text.size() < size) text += static_cast<char>(byte(random));
      break;
    }
    case HostileText::random_comment_and_string_bytes: {
      constexpr std::string_view kBytes = "/*\"\\{} a\n";
      std::uniform_int_distribution<std::size_t> pick(0, kBytes.size() - 1);
      while (text.size() < size) text += kBytes[pick(random)];
      break;
    }
    case HostileText::comment_openers:
      while (text.size() < size) text += "/*";
      break;
    case HostileText::escaped_quotes:
      while (text.size() < size) text += "\"\\";
      break;
    case HostileText::template_strings_then_braces:
      while (text.size() < size / 2) text += "\"\\{";
      while (text.size() < size) text += '}';
      break;
  }
  return text;
}

void BM_LexHostile(benchmark::State& state) {
  const std::string text =
      hostile_text(static_cast<HostileText>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(i_tarno_compiler::lex(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexHostile)->ArgsProduct({{0, 1, 2, 3, 4}, {64 << 10, 600'000}})->Unit(benchmark::kMillisecond);

void BM_ParseHostile(benchmark::State& state) {
  const std::string text =
      hostile_text(static_cast<HostileText>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diags;
    benchmark::DoNotOptimize(i_tarno_compiler::parse(text, std::nullopt, diags));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseHostile)->ArgsProduct({{0, 1, 2, 3, 4}, {64 << 10, 600'000}})->Unit(benchmark::kMillisecond);

}  // namespace
