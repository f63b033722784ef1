// The low-level program: use counting over a binding chain written backwards
// (the case a sweep to a fixed point makes quadratic), and property lookups,
// which must not allocate. Then the lowering of the gallery, with its three
// passes, from the document the pipeline leaves: in the preview's
// configuration and fully inlined, and the dropping of the preview's unit.
// Last, the pipeline's two deep chains lowered and written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "allocation_counter.h"
#include "compiler/llr/evaluation_context.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/llr/optim_passes/count_property_use.h"
#include "compiler/llr/serialize.h"
#include "compiler/llr/tests/hand_built_unit.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "gallery_document.h"
#include "generated_document.h"
#include "long_chains_document.h"

namespace {

using namespace i_tarno_compiler::llr;
using Clock = std::chrono::steady_clock;

void BM_CountPropertyUseReversedChain(benchmark::State& state) {
  const CompilationUnit pristine = testing::reversed_chain(10000);
  for (auto _ : state) {
    CompilationUnit unit = pristine;
    auto start = Clock::now();
    i_tarno_compiler::llr::count_property_use(unit);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_CountPropertyUseReversedChain)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PropertyInfoLookup(benchmark::State& state) {
  const CompilationUnit unit = testing::reversed_chain(1000);
  auto context = i_tarno_compiler::llr::EvaluationContext::for_sub_component(
      unit, i_tarno_compiler::llr::SubComponentIdx(0), nullptr);
  const MemberReference reference = testing::property(500);
  std::size_t before = allocation_count.load();
  for (auto _ : state) benchmark::DoNotOptimize(context.property_info(reference));
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PropertyInfoLookup);

// A document through the whole pipeline, once; the loader keeps it alive.
// `prepare`, if given, changes the checked document before the pipeline.
struct Compiled {
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader;
  i_tarno_compiler::CompilerConfiguration config;
  const i_tarno_compiler::Document* document = nullptr;
  std::string error;
};

using Prepare = std::function<void(i_tarno_compiler::Document&)>;

Compiled compile(const std::string& source, i_tarno_compiler::CompilerConfiguration config,
                 const Prepare& prepare = {}) {
  using namespace i_tarno_compiler;
  Compiled compiled;
  compiled.config = std::move(config);
  const auto path = i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/document.tarno");
  i_tarno_compiler::BuildDiagnostics diag;
  compiled.loader = std::make_unique<i_tarno_compiler::TypeLoader>(compiled.config, passes::run_import_passes, diag);
  i_tarno_compiler::RunPasses pipeline = [&prepare](i_tarno_compiler::Document& document,
                                                    i_tarno_compiler::TypeLoader& loader,
                                                    i_tarno_compiler::BuildDiagnostics& diag, bool keep_raw) {
    if (prepare) prepare(document);
    return passes::run_passes(document, loader, diag, keep_raw);
  };
  compiled.loader->run(compiled.loader->load_root_file(path, source, false, diag, pipeline));
  for (const auto& d : diag) {
    if (d.level == i_tarno_compiler::DiagnosticLevel::Error) {
      compiled.error = d.to_string();
      return compiled;
    }
  }
  compiled.document = compiled.loader->get_document(path);
  if (compiled.document == nullptr) compiled.error = "the document was not loaded";
  return compiled;
}

// Only the call is timed: the preview keeps the unit until the next edit,
// so dropping it is not part of the lowering. It is timed on its own below.
void lowering(benchmark::State& state, const std::string& source, bool fully_inlined) {
  auto config = tarno_bench::preview_configuration();
  if (fully_inlined) config.inline_all_elements = true;
  const Compiled gallery = compile(source, config);
  if (!gallery.error.empty()) {
    state.SkipWithError(gallery.error.c_str());
    return;
  }
  std::size_t before = allocation_count.load();
  for (auto _ : state) {
    auto start = Clock::now();
    CompilationUnit unit = lower_to_item_tree(*gallery.document, gallery.config);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(unit);
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_LowerGalleryPreview(benchmark::State& state) { lowering(state, tarno_bench::kGallery, false); }
void BM_LowerGalleryFullyInlined(benchmark::State& state) { lowering(state, tarno_bench::kGallery, true); }
// The preview engine's generated document of 4,000 elements.
void BM_LowerFourThousandElementsPreview(benchmark::State& state) {
  lowering(state, tarno_bench::generated_document(1334 * 5 + 6), false);
}
// The same rows with a text where each row's button is: against the above, what the
// widget's 1,334 instances cost the lowering.
void BM_LowerFourThousandElementsWithoutWidgetPreview(benchmark::State& state) {
  std::string text = tarno_bench::generated_document(1334 * 5 + 6);
  const std::string_view button = "Button { text:";
  const std::string_view label = "Text { text:";
  for (std::size_t at = text.find(button); at != std::string::npos; at = text.find(button, at + label.size()))
    text.replace(at, button.size(), label);
  lowering(state, text, false);
}
// The widget library's tab widget holding the argument's tabs of one text each, the
// shape whose build the preview's window waits for: the lowering should grow with the
// tabs as the pipeline's steps do.
void BM_LowerTabWidget(benchmark::State& state) {
  std::string text = "import { TabWidget } from \"std-widgets.tarno\";\n"
                     "export component Tabs inherits Window {\n    TabWidget {\n";
  for (std::int64_t tab = 0; tab < state.range(0); ++tab)
    text += "        Tab { title: \"t" + std::to_string(tab) + "\"; Text { text: \"x\"; } }\n";
  lowering(state, text + "    }\n}\n", false);
}
BENCHMARK(BM_LowerGalleryPreview)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerGalleryFullyInlined)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerFourThousandElementsPreview)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerFourThousandElementsWithoutWidgetPreview)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerTabWidget)->Arg(250)->Arg(1000)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the preview pays for an edit's old unit.
void BM_DropGalleryPreviewUnit(benchmark::State& state) {
  const Compiled gallery = compile(tarno_bench::kGallery, tarno_bench::preview_configuration());
  if (!gallery.error.empty()) {
    state.SkipWithError(gallery.error.c_str());
    return;
  }
  for (auto _ : state) {
    std::optional<CompilationUnit> unit = lower_to_item_tree(*gallery.document, gallery.config);
    auto start = Clock::now();
    unit.reset();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_DropGalleryPreviewUnit)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pipeline's long shapes, as its benchmarks build them: lowered with the
// three passes, then written for a device.
void lower_and_write(benchmark::State& state, const std::string& source, const Prepare& prepare = {}) {
  const Compiled compiled = compile(source, i_tarno_compiler::CompilerConfiguration{}, prepare);
  if (!compiled.error.empty()) {
    state.SkipWithError(compiled.error.c_str());
    return;
  }
  std::size_t before = allocation_count.load();
  for (auto _ : state) {
    auto body = i_tarno_compiler::llr::message_body(lower_to_item_tree(*compiled.document, compiled.config));
    if (!body) {
      state.SkipWithError("the unit could not be written");
      return;
    }
    benchmark::DoNotOptimize(body->data());
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(allocation_count.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_LowerAndWriteSumOf30000Terms(benchmark::State& state) {
  lower_and_write(state, tarno_bench::sum_of_terms_document(30000));
}
void BM_LowerAndWriteElseIfLadderOf10000Links(benchmark::State& state) {
  lower_and_write(state, tarno_bench::kLadderDocument, tarno_bench::replace_pick_with_ladder);
}
BENCHMARK(BM_LowerAndWriteSumOf30000Terms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerAndWriteElseIfLadderOf10000Links)->Unit(benchmark::kMillisecond);

}  // namespace
