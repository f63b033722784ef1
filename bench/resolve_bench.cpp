// The import-time check of one large document, as the language server runs it
// on every keystroke: the widget library stays loaded, and only the edited
// document is invalidated and checked again (parsed, built, its bindings
// resolved and the import passes run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "compiler/passes/import_passes.h"
#include "compiler/typeloader.h"

namespace {

using namespace i_tarno_compiler;

// About 10 000 lines: cards of 50 lines each with the usual binding forms
// (arithmetic with units, conditionals, string templates, code blocks with
// locals and return, arrays, object literals, image URLs, colours), used by
// an exported window.
std::string generated_document(std::size_t lines) {
  std::string text = "import { Button, LineEdit, VerticalBox } from \"std-widgets.tarno\";\n";
  std::size_t cards = 0;
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 8 < lines) {
    text += fmt::format(R"(component Card{0} inherits Rectangle {{
    in property <int> value: {0};
    in-out property <string> label: "card {0}";
    property <length> pad: 4px * 2 + 1px;
    property <length> inner: 100px - 2 * 4px;
    property <float> ratio: 10px / 4px;
    property <duration> delay: 1.5s / 2;
    property <angle> turn: 0.25turn + 10deg;
    property <bool> big: (10 > 3 && 4 <= 5) || !(1 == 2);
    property <[int]> numbers: [1, 2, 3, 4, 5];
    property <{{a: int, b: string}}> record: {{ b: "x", a: 1 }};
    property <image> icon: @image-url("icon{0}.png");
    property <string> caption: "a\{{1 + 2}}b\{{3.5}}c";
    property <brush> tint: 1 == 2 ? #ff0000 : #00ff00;
    property <float> share: 50% + 10%;
    callback clicked(int) -> string;
    clicked(x) => {{
        let y = 3;
        let z: length = 5px;
        if 1 < 2 {{
            return "a";
        }} else if 2 < 3 {{
            return "b";
        }}
        return "v" + 2;
    }}
    function twice(n: int) -> int {{
        let k = 2;
        return k * 2;
    }}
    background: 1 > 3 ? #ff0000 : #00ff00;
    border-radius: 4px;
    width: 100%;
    HorizontalLayout {{
        padding: 4px;
        spacing: 2px + 2px;
        Text {{
            text: "label \{{1}}";
            color: #333;
            font-size: 12px;
        }}
        Rectangle {{
            width: 20px;
            height: 20px * 1.5;
            background: #abcdef;
        }}
        Button {{
            text: "Go";
        }}
    }}
}}
)",
                        cards++);
  }
  text += "export component App inherits Window {\n    VerticalBox {\n";
  for (std::size_t i = 0; i < cards; i += 40) text += fmt::format("        Card{} {{ }}\n", i);
  text += "        LineEdit { }\n    }\n}\n";
  return text;
}

const source_path::SourcePath& document_path() {
  static const source_path::SourcePath path = source_path::SourcePath::file("/bench/large.tarno");
  return path;
}

void check_again_and_again(benchmark::State& state, typeloader::ImportPasses import_passes) {
  const std::string text = generated_document(10000);
  diagnostics::BuildDiagnostics first;
  typeloader::TypeLoader loader(CompilerConfiguration{}, import_passes, first);
  if (!loader.run(loader.load_file(document_path(), text, false, first))) std::abort();
  if (first.has_errors()) {
    for (const auto& d : first) fmt::print(stderr, "{}\n", d.to_string());
    std::abort();
  }
  for (auto _ : state) {
    loader.invalidate_document(document_path());
    diagnostics::BuildDiagnostics diag;
    if (!loader.run(loader.load_file(document_path(), text, false, diag))) std::abort();
    benchmark::DoNotOptimize(diag.size());
  }
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
}

void BM_ImportTimeCheckOfLargeDocument(benchmark::State& state) { check_again_and_again(state, passes::run_import_passes); }
BENCHMARK(BM_ImportTimeCheckOfLargeDocument)->Unit(benchmark::kMillisecond);

// The same load without the import passes: what parsing and building the
// document cost, so that the passes' own share can be read off.
void BM_LoadOfLargeDocumentWithoutPasses(benchmark::State& state) {
  check_again_and_again(state, [](object_tree::Document&, typeloader::TypeLoader&, diagnostics::BuildDiagnostics&) {});
}
BENCHMARK(BM_LoadOfLargeDocumentWithoutPasses)->Unit(benchmark::kMillisecond);

}  // namespace
