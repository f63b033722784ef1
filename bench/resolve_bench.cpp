// The import-time check of one large document, as the language server runs it
// on every keystroke: the widget library stays loaded, and only the edited
// document is invalidated and checked again (parsed, built, its bindings
// resolved and the import passes run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "large_document.h"

namespace {

using namespace i_tarno_compiler;

const i_tarno_compiler::SourcePath& document_path() {
  static const i_tarno_compiler::SourcePath path = i_tarno_compiler::SourcePath::file("/bench/large.tarno");
  return path;
}

void check_again_and_again(benchmark::State& state, i_tarno_compiler::ImportPasses import_passes) {
  const std::string text = tarno_bench::large_document(10000);
  i_tarno_compiler::BuildDiagnostics first;
  i_tarno_compiler::TypeLoader loader(CompilerConfiguration{}, import_passes, first);
  if (!loader.run(loader.load_file(document_path(), text, false, first))) std::abort();
  if (first.has_errors()) {
    for (const auto& d : first) fmt::print(stderr, "{}\n", d.to_string());
    std::abort();
  }
  for (auto _ : state) {
    loader.invalidate_document(document_path());
    i_tarno_compiler::BuildDiagnostics diag;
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
  check_again_and_again(
      state, [](i_tarno_compiler::Document&, i_tarno_compiler::TypeLoader&, i_tarno_compiler::BuildDiagnostics&) {});
}
BENCHMARK(BM_LoadOfLargeDocumentWithoutPasses)->Unit(benchmark::kMillisecond);

}  // namespace
