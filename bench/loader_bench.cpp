// Loading a document that imports the embedded widget library of one style:
// cold, into a new loader; and again after everything was invalidated, as
// the language server does after an edit that every document sees.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"

namespace {

using namespace i_tarno_compiler;

constexpr const char* kApp = R"(import { Button, LineEdit, ListView, VerticalBox } from "std-widgets.tarno";
export component App inherits Window {
    VerticalBox {
        Button { text: "Hello"; }
        LineEdit { }
        ListView { }
    }
}
)";

// The path is built on the first call and shared afterwards, so a reload names the same document
// as the load before it.
const i_tarno_compiler::SourcePath& app_path() {
  static const i_tarno_compiler::SourcePath path = i_tarno_compiler::SourcePath::file("/bench/app.tarno");
  return path;
}

// Drives the load to its end and aborts the program if the run yields false, so no benchmark goes
// on to time a failed load. Messages left in `diag` are not checked here.
void load(i_tarno_compiler::TypeLoader& loader, i_tarno_compiler::BuildDiagnostics& diag) {
  if (!loader.run(loader.load_file(app_path(), kApp, false, diag))) std::abort();
}

void BM_ColdLoadOfStdWidgets(benchmark::State& state) {
  // Kept outside the loop because the loader and its diagnostics die with each iteration; the
  // counters thus show the last load, not a sum.
  std::size_t documents = 0;
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diag;
    // Building and destroying the loader both fall inside the timed loop. Declared after `diag`,
    // it is destroyed before it.
    i_tarno_compiler::TypeLoader loader(CompilerConfiguration{}, passes::run_import_passes, diag);
    load(loader, diag);
    documents = loader.documents.size();
    diagnostics = diag.size();
    benchmark::DoNotOptimize(loader.documents.size());
  }
  state.counters["documents"] = static_cast<double>(documents);
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_ColdLoadOfStdWidgets)->Unit(benchmark::kMillisecond);

void BM_ReloadAfterInvalidatingEverything(benchmark::State& state) {
  i_tarno_compiler::BuildDiagnostics first;
  i_tarno_compiler::TypeLoader loader(CompilerConfiguration{}, passes::run_import_passes, first);
  // This first load is not timed; it fills the loader, so even the first iteration measures a
  // reload.
  load(loader, first);
  for (auto _ : state) {
    loader.invalidate_all_documents();
    // Fresh for each reload, so messages cannot pile up across iterations.
    i_tarno_compiler::BuildDiagnostics diag;
    load(loader, diag);
    benchmark::DoNotOptimize(loader.documents.size());
  }
}
BENCHMARK(BM_ReloadAfterInvalidatingEverything)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_SnapshotOfTheLoadedLoader(benchmark::State& state) {
  i_tarno_compiler::BuildDiagnostics diag;
  i_tarno_compiler::TypeLoader loader(CompilerConfiguration{}, passes::run_import_passes, diag);
  load(loader, diag);
  for (auto _ : state) {
    // A new snapshotter per iteration carries nothing over from the previous copy; the time
    // includes destroying the copy.
    i_tarno_compiler::Snapshotter snapshotter;
    auto copy = snapshotter.snapshot_type_loader(loader);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SnapshotOfTheLoadedLoader)->Unit(benchmark::kMillisecond);

}  // namespace
