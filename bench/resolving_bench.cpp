// Resolving a large component: 5 000 elements with 20 000 bindings (ids,
// properties of the root and of the element itself, colours, arithmetic and
// conditions), loaded through the type loader with the import-time passes,
// as the language server does on every change of the document.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"

namespace {

using namespace i_tarno_compiler;

constexpr std::size_t kElements = 5000;

std::string generated_component() {
  std::string text = "export component Big inherits Window {\n  in property <int> counter;\n";
  for (std::size_t i = 0; i < kElements; ++i) {
    std::size_t previous = i == 0 ? 0 : i - 1;
    text += fmt::format(
        "  e{0} := Rectangle {{\n"
        "    x: {0}px;\n"
        "    y: e{1}.y + 1px;\n"
        "    width: root.counter * 2px;\n"
        "    background: root.counter > {0} ? red : blue;\n"
        "  }}\n",
        i, previous);
  }
  return text + "}\n";
}

void BM_ResolveFiveThousandElementsWithTwentyThousandBindings(benchmark::State& state) {
  const std::string source = generated_component();
  const auto path = i_tarno_compiler::SourcePath::file("/bench/big.tarno");
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diag;
    i_tarno_compiler::TypeLoader loader(CompilerConfiguration{}, passes::run_import_passes, diag);
    if (!loader.run(loader.load_file(path, source, false, diag))) std::abort();
    diagnostics = diag.size();
    benchmark::DoNotOptimize(loader.documents.size());
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["bindings"] = static_cast<double>(kElements * 4);
}
BENCHMARK(BM_ResolveFiveThousandElementsWithTwentyThousandBindings)->Unit(benchmark::kMillisecond);

}  // namespace
