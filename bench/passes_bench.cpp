// The full pipeline on a gallery document that uses every standard widget
// once, in the preview's configuration (no full inlining), against the
// import-time checks alone: the difference is what the lowering steps cost.
// The steps once more with the live preview's debug hooks, which give every
// element hooks and so a transform wrapper; and with full inlining and every
// resource embedded, as a device build asks.
// The widget library stays loaded between iterations, as in a preview
// session; only the gallery is loaded and lowered again.
//
// The pipeline's steps on the 10 000-line document of the import-time check,
// and on the two chains as deep as their text is long: a sum of 30 000 terms
// and an else-if ladder of 10 000 links (built as a tree, since the parser
// bounds how deeply a conditional nests).
//
// Then single steps on a document of 200 instances of a 50-element component,
// each instance given a child: the inlining, which copies 10 000 elements,
// and the unique ids, declaration moving and item indices over the 10 000
// elements it leaves. Each iteration lowers a fresh copy up to the step, and
// only the step itself is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/typeloader.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/named_reference_visitors.h"
#include "compiler/passes/generate_item_indices.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/inlining.h"
#include "compiler/passes/move_declarations.h"
#include "compiler/passes/run_passes.h"
#include "compiler/passes/unique_id.h"
#include "gallery_document.h"
#include "generated_document.h"
#include "large_document.h"
#include "long_chains_document.h"

namespace {

using namespace i_tarno_compiler;

std::unique_ptr<i_tarno_compiler::TypeLoader> preview_loader(i_tarno_compiler::BuildDiagnostics& diag) {
  return std::make_unique<i_tarno_compiler::TypeLoader>(tarno_bench::preview_configuration(), passes::run_import_passes,
                                                        diag);
}

// What a device build asks: every component inlined, every resource embedded.
CompilerConfiguration device_configuration() {
  CompilerConfiguration config = tarno_bench::preview_configuration();
  config.inline_all_elements = true;
  config.embed_resources = EmbedResourcesKind::EmbedAllResources;
  return config;
}

const i_tarno_compiler::SourcePath kPath = i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/gallery.tarno");

std::string first_error(const i_tarno_compiler::BuildDiagnostics& diag) {
  for (const i_tarno_compiler::Diagnostic& d : diag)
    if (d.level == i_tarno_compiler::DiagnosticLevel::Error) return d.to_string();
  return "";
}

// The import-time load of `source`, which brings in the widget library; the
// first error, if it reported one.
std::string load_checked(i_tarno_compiler::TypeLoader& loader, const i_tarno_compiler::SourcePath& path,
                         const std::string& source) {
  i_tarno_compiler::BuildDiagnostics diag;
  loader.invalidate_document(path);
  loader.run(loader.load_file(path, source, false, diag));
  return first_error(diag);
}

using Clock = std::chrono::steady_clock;

using Prepare = std::function<void(i_tarno_compiler::Document&)>;

// The pipeline lowers the library's components in place, so each run starts
// from a copy of a loader that has only checked them, as a preview's every
// build starts from a fresh loader. `observer` sees each step, and does what
// `observing` says there; `prepare`, if given, changes the checked document
// before the pipeline starts.
std::unique_ptr<i_tarno_compiler::TypeLoader> lowered_copy(
    const i_tarno_compiler::TypeLoader& pristine, const i_tarno_compiler::SourcePath& path, const std::string& source,
    passes::StepObserver observer, Clock::time_point* started, i_tarno_compiler::BuildDiagnostics& diag,
    const Prepare& prepare = {}, passes::Observing observing = passes::Observing::Trees) {
  std::unique_ptr<i_tarno_compiler::TypeLoader> copy = i_tarno_compiler::Snapshotter().snapshot_type_loader(pristine);
  copy->invalidate_document(path);
  i_tarno_compiler::RunPasses pipeline = [&](i_tarno_compiler::Document& document, i_tarno_compiler::TypeLoader& loader,
                                             i_tarno_compiler::BuildDiagnostics& diag, bool keep_raw) {
    if (prepare) prepare(document);
    if (started) *started = Clock::now();
    return passes::run_passes(document, loader, diag, keep_raw, observer, observing);
  };
  copy->run(copy->load_root_file(path, source, false, diag, pipeline));
  return copy;
}

void BM_GalleryImportChecksOnly(benchmark::State& state) {
  i_tarno_compiler::BuildDiagnostics diag;
  auto loader = preview_loader(diag);
  if (std::string error = load_checked(*loader, kPath, tarno_bench::kGallery); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) load_checked(*loader, kPath, tarno_bench::kGallery);
}

// The load of `source` and the whole pipeline on it, or (`steps_only`) the
// pipeline's own steps, from the style's globals to the item indices. The
// counters give the milliseconds of each step that took a tenth of one or
// more, named after the step that ends it.
void pipeline(benchmark::State& state, const CompilerConfiguration& config, const i_tarno_compiler::SourcePath& path,
              const std::string& source, bool steps_only, const Prepare& prepare = {},
              const std::vector<std::string_view>& always_reported = {}) {
  i_tarno_compiler::BuildDiagnostics diag;
  i_tarno_compiler::TypeLoader pristine(config, passes::run_import_passes, diag);
  if (std::string error = load_checked(pristine, path, source); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::map<std::string, double, std::less<>> milliseconds;
  Clock::time_point load_start, steps_start, end;
  passes::StepObserver observer = [&](std::string_view step) {
    const Clock::time_point previous = std::max(end, steps_start);
    end = Clock::now();
    auto entry = milliseconds.find(step);
    if (entry == milliseconds.end()) entry = milliseconds.emplace(std::string(step), 0.0).first;
    entry->second += std::chrono::duration<double, std::milli>(end - previous).count();
    return true;
  };
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics run_diag;
    load_start = Clock::now();
    end = {};
    auto copy = lowered_copy(pristine, path, source, observer, &steps_start, run_diag, prepare,
                             passes::Observing::TimeOnly);
    if (std::string error = first_error(run_diag); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - (steps_only ? steps_start : load_start)).count());
  }
  for (const auto& [step, total] : milliseconds)
    if (total >= 0.1 * static_cast<double>(state.iterations()) ||
        std::find(always_reported.begin(), always_reported.end(), step) != always_reported.end())
      state.counters[step] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

// The gallery's pipeline as the preview runs it, with its debug hooks if
// `debug_hooks`.
void gallery_pipeline(benchmark::State& state, bool steps_only, bool debug_hooks = false) {
  CompilerConfiguration config = tarno_bench::preview_configuration();
  if (debug_hooks) config.debug_hooks = std::pair<std::uint64_t, std::uint64_t>{1, 2};
  pipeline(state, config, kPath, tarno_bench::kGallery, steps_only);
}

// Where the steps' time goes: each step's share, as a counter in ms per run
// named after the step that ends it, the steps in between included.
void step_times(benchmark::State& state, const i_tarno_compiler::SourcePath& path, const std::string& source) {
  i_tarno_compiler::BuildDiagnostics diag;
  auto pristine = preview_loader(diag);
  if (std::string error = load_checked(*pristine, path, source); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::map<std::string, double, std::less<>> milliseconds;
  Clock::time_point previous;
  passes::StepObserver observer = [&](std::string_view step) {
    const Clock::time_point now = Clock::now();
    auto entry = milliseconds.find(step);
    if (entry == milliseconds.end()) entry = milliseconds.emplace(std::string(step), 0.0).first;
    entry->second += std::chrono::duration<double, std::milli>(now - previous).count();
    previous = now;
    return true;
  };
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics run_diag;
    lowered_copy(*pristine, path, source, observer, &previous, run_diag, {}, passes::Observing::TimeOnly);
  }
  for (const auto& [step, total] : milliseconds)
    state.counters[step] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void BM_GalleryStepTimes(benchmark::State& state) { step_times(state, kPath, tarno_bench::kGallery); }

// The preview engine's generated document of the argument's rows of a
// rectangle, a button and a text: 1334 rows are 4,000 elements, and the
// sizes around it show how each step grows.
// One row is the widget library's share of the steps (its components are lowered at
// every build, the document's own rows aside).
void BM_GeneratedRowsStepTimes(benchmark::State& state) {
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/generated.tarno"),
             tarno_bench::generated_document(static_cast<std::size_t>(state.range(0)) * 5 + 6));
}
// The same rows with a text where each row's button is: against the rows above, what
// the widget's instances cost (the analysis, layout and propagation follow each
// instance into the widget's own bindings).
void BM_GeneratedRowsWithoutWidgetStepTimes(benchmark::State& state) {
  std::string text = tarno_bench::generated_document(static_cast<std::size_t>(state.range(0)) * 5 + 6);
  const std::string_view button = "Button { text:";
  const std::string_view label = "Text { text:";
  for (std::size_t at = text.find(button); at != std::string::npos; at = text.find(button, at + label.size()))
    text.replace(at, button.size(), label);
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/generated.tarno"), text);
}

// Scroll views nested the argument's levels deep, each holding the next: the steps
// should grow with the depth, as the elements do.
void BM_NestedScrollViewsStepTimes(benchmark::State& state) {
  std::string nested = "Rectangle { width: 30px; height: 30px; }";
  for (std::int64_t level = 0; level < state.range(0); ++level) nested = "ScrollView { " + nested + " }";
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/nested.tarno"),
             "import { ScrollView } from \"std-widgets.tarno\";\nexport component Main inherits Window {\n    " + nested +
                 "\n}\n");
}

// The road benchmarks' 4,000 elements, rows of a button and a text.
void BM_RowsOfButtonAndTextStepTimes(benchmark::State& state) {
  std::string text = tarno_bench::rows_of_button_and_text();
  if (state.range(0) == 1)
    for (std::size_t at = text.find("Button {"); at != std::string::npos; at = text.find("Button {", at))
      text.replace(at, 8, "Text {");
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/rows.tarno"), text);
}

// The widget library's tab widget holding the argument's tabs of one text each: the
// steps, the binding analysis first, should grow with the tabs (2,000 tabs are a
// document of 64 KiB).
void BM_TabWidgetStepTimes(benchmark::State& state) {
  std::string text = "import { TabWidget } from \"std-widgets.tarno\";\nexport component Main inherits Window {\n"
                     "    TabWidget {\n";
  for (std::int64_t tab = 0; tab < state.range(0); ++tab)
    text += fmt::format("        Tab {{ title: \"t{}\"; Text {{ text: \"x\"; }} }}\n", tab);
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/tabs.tarno"), text + "    }\n}\n");
}

void BM_GalleryFullPipeline(benchmark::State& state) { gallery_pipeline(state, false); }
void BM_GalleryPipelineSteps(benchmark::State& state) { gallery_pipeline(state, true); }
void BM_GalleryPipelineStepsWithDebugHooks(benchmark::State& state) { gallery_pipeline(state, true, true); }
// Glyphs are pre-rendered only when textures are embedded, so no glyph is
// rendered here; the `resources` counter, always reported, is the whole
// embedding step, which would hold them.
void BM_GalleryPipelineStepsFullyInlinedAndEmbedded(benchmark::State& state) {
  pipeline(state, device_configuration(), kPath, tarno_bench::kGallery, true, {}, {"resources"});
}

// The walks about ten passes repeat, alone, over a document as the layout
// stage leaves it: every named reference, and every expression, with
// visitors that do nothing.
template <class Walk>
void lowered_walk(benchmark::State& state, const std::string& source, Walk walk) {
  i_tarno_compiler::BuildDiagnostics diag;
  auto pristine = preview_loader(diag);
  if (std::string error = load_checked(*pristine, kPath, source); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  passes::StepObserver observer = [](std::string_view step) { return step != "layout"; };
  i_tarno_compiler::BuildDiagnostics run_diag;
  auto copy = lowered_copy(*pristine, kPath, source, observer, nullptr, run_diag);
  i_tarno_compiler::Document* document = copy->get_document_mut(kPath);
  if (!document || run_diag.has_errors()) {
    state.SkipWithError("the document did not lower");
    return;
  }
  std::size_t visited = 0;
  for (auto _ : state)
    document->visit_all_used_components(
        [&](const i_tarno_compiler::ComponentRc& component) { walk(component, visited); });
  state.counters["visited"] = benchmark::Counter(static_cast<double>(visited), benchmark::Counter::kAvgIterations);
}

void BM_GalleryNamedReferenceWalk(benchmark::State& state) {
  lowered_walk(state, tarno_bench::kGallery, [](const i_tarno_compiler::ComponentRc& component, std::size_t& visited) {
    i_tarno_compiler::visit_all_named_references_dyn(component, [&](i_tarno_compiler::NamedReference&) { ++visited; });
  });
}

void count_expressions(const i_tarno_compiler::ComponentRc& component, std::size_t& visited) {
  i_tarno_compiler::visit_all_expressions_dyn(
      component, [&](i_tarno_compiler::Expression& root, i_tarno_compiler::TypeCallable) {
        i_tarno_compiler::visit_recursive_mut(root, [&](i_tarno_compiler::Expression&) { ++visited; });
      });
}

void BM_GalleryExpressionWalk(benchmark::State& state) {
  lowered_walk(state, tarno_bench::kGallery, count_expressions);
}

// The same walk over the generated rows: the nodes grow with the rows, and
// the time per node with them once the document no longer fits in the
// caches, as every step that walks the document does.
void BM_GeneratedRowsExpressionWalk(benchmark::State& state) {
  lowered_walk(state, tarno_bench::generated_document(static_cast<std::size_t>(state.range(0)) * 5 + 6),
               count_expressions);
}

// Components nested the argument's levels deep, each holding an instance of the one
// before: the instance paths grow as long as the nesting, and the steps should grow
// with the levels, not with the paths. Plain rectangles, and grid layouts with a
// padding (the chain of their layouts passes the limit from 100 levels on).
std::string nested_components_document(std::int64_t levels, std::string_view base, std::string_view body) {
  std::string text = fmt::format("component C0 inherits {} {{ {} Rectangle {{ }} }}\n", base, body);
  for (std::int64_t k = 1; k <= levels; ++k)
    text += fmt::format("component C{} inherits {} {{ {} C{} {{ }} }}\n", k, base, body, k - 1);
  return text + fmt::format("export component Top inherits Window {{ C{} {{ }} }}\n", levels);
}

void BM_NestedComponentsStepTimes(benchmark::State& state) {
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/nested-components.tarno"),
             nested_components_document(state.range(0), "Rectangle", ""));
}

void BM_NestedGridLayoutsStepTimes(benchmark::State& state) {
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/nested-grids.tarno"),
             nested_components_document(state.range(0), "GridLayout", "padding: 1px;"));
}

// A literal of a structure that doubles at each of the argument's levels, all its
// 2^levels fields left to their defaults, given to a callback: the steps should grow
// with the fields (16 levels are 65,536, within what a value may hold).
void BM_StructLiteralOfDoublingFieldsStepTimes(benchmark::State& state) {
  std::string text = "struct S0 { a: int }\n";
  for (std::int64_t level = 1; level <= state.range(0); ++level)
    text += fmt::format("struct S{0} {{ l: S{1}, r: S{1} }}\n", level, level - 1);
  text += fmt::format("export component Main inherits Window {{\n    callback c(S{0});\n    init => {{ self.c({{}}); }}\n}}\n",
                      state.range(0));
  step_times(state, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/doubling-struct.tarno"), text);
}

BENCHMARK(BM_GalleryImportChecksOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryFullPipeline)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryPipelineSteps)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryPipelineStepsWithDebugHooks)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryPipelineStepsFullyInlinedAndEmbedded)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryStepTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedRowsStepTimes)->Arg(1)->Arg(333)->Arg(667)->Arg(1334)->Arg(2668)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneratedRowsWithoutWidgetStepTimes)->Arg(1334)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedScrollViewsStepTimes)->Arg(30)->Arg(60)->Arg(120)->Arg(240)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedComponentsStepTimes)->Arg(250)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedGridLayoutsStepTimes)->Arg(60)->Arg(250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabWidgetStepTimes)->Arg(250)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructLiteralOfDoublingFieldsStepTimes)->Arg(12)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowsOfButtonAndTextStepTimes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryNamedReferenceWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GalleryExpressionWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeneratedRowsExpressionWalk)->Arg(333)->Arg(1334)->Arg(2668)->Unit(benchmark::kMicrosecond);

const i_tarno_compiler::SourcePath kLargePath =
    i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/large.tarno");

// The configuration of the import-time check of the same document.
void BM_LargeDocumentPipelineSteps(benchmark::State& state) {
  pipeline(state, CompilerConfiguration{}, kLargePath, tarno_bench::large_document(10000), true);
}

const i_tarno_compiler::SourcePath kChainPath =
    i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/chain.tarno");

void BM_SumOf30000TermsPipelineSteps(benchmark::State& state) {
  pipeline(state, CompilerConfiguration{}, kChainPath, tarno_bench::sum_of_terms_document(30000), true);
}

void BM_ElseIfLadderOf10000LinksPipelineSteps(benchmark::State& state) {
  pipeline(state, CompilerConfiguration{}, kChainPath, tarno_bench::kLadderDocument, true,
           tarno_bench::replace_pick_with_ladder);
}

BENCHMARK(BM_LargeDocumentPipelineSteps)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumOf30000TermsPipelineSteps)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElseIfLadderOf10000LinksPipelineSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

// A component of `elements` elements (its root, groups of four nested
// rectangles, and the one that holds the children), and `instances`
// instances of it, each with a child of its own.
std::string instances_document(std::size_t instances, std::size_t elements) {
  std::string text = "component Card inherits Rectangle {\n    in property <int> level;\n";
  std::size_t count = 2;  // the root and the holder of the children
  while (count < elements) {
    std::string group;
    std::size_t depth = 0;
    for (; depth < 4 && count < elements; ++depth, ++count)
      group += fmt::format("Rectangle {{ x: {}px; width: root.level * 1px; ", count);
    text += "    " + group + std::string(depth, '}') + "\n";
  }
  text += "    Rectangle { @children }\n}\nexport component Main inherits Window {\n";
  for (std::size_t i = 0; i < instances; ++i)
    text += fmt::format("    Card {{ level: {}; Text {{ text: \"{}\"; }} }}\n", i % 7, i);
  text += "}\n";
  return text;
}

const i_tarno_compiler::SourcePath kInstancesPath =
    i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/cards.tarno");

// Times `step` alone on a copy of the document lowered up to and including
// the step `last`, made anew for each iteration.
template <class Step>
void time_step(benchmark::State& state, std::string_view last, Step step) {
  const std::string source = instances_document(200, 50);
  i_tarno_compiler::BuildDiagnostics diag;
  i_tarno_compiler::TypeLoader pristine(CompilerConfiguration{}, passes::run_import_passes, diag);
  if (std::string error = load_checked(pristine, kInstancesPath, source); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  passes::StepObserver observer = [last](std::string_view step) { return step != last; };
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics run_diag;
    auto copy = lowered_copy(pristine, kInstancesPath, source, observer, nullptr, run_diag);
    i_tarno_compiler::Document* document = copy->get_document_mut(kInstancesPath);
    if (!document || run_diag.has_errors()) {
      state.SkipWithError("the document did not lower");
      return;
    }
    const Clock::time_point start = Clock::now();
    step(*document);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void BM_InlineTwoHundredInstances(benchmark::State& state) {
  time_step(state, "listview_check", [](i_tarno_compiler::Document& document) {
    i_tarno_compiler::BuildDiagnostics diag;
    passes::inline_components(document, passes::InliningScope::AllComponents, diag);
  });
}

void BM_IdsDeclarationsAndIndices(benchmark::State& state) {
  time_step(state, "inline_all", [](i_tarno_compiler::Document& document) {
    passes::assign_unique_id(document);
    document.visit_all_used_components(
        [](const i_tarno_compiler::ComponentRc& component) { passes::move_declarations(component); });
    document.visit_all_used_components([](const i_tarno_compiler::ComponentRc& component) {
      if (!component->is_global()) passes::generate_item_indices(component);
    });
  });
}

// The three steps of the one above, each alone.
void BM_UniqueIds(benchmark::State& state) {
  time_step(state, "inline_all", [](i_tarno_compiler::Document& document) { passes::assign_unique_id(document); });
}

void BM_MoveDeclarations(benchmark::State& state) {
  time_step(state, "unique_id", [](i_tarno_compiler::Document& document) {
    document.visit_all_used_components(
        [](const i_tarno_compiler::ComponentRc& component) { passes::move_declarations(component); });
  });
}

void BM_ItemIndices(benchmark::State& state) {
  time_step(state, "move_declarations", [](i_tarno_compiler::Document& document) {
    document.visit_all_used_components([](const i_tarno_compiler::ComponentRc& component) {
      if (!component->is_global()) passes::generate_item_indices(component);
    });
  });
}

BENCHMARK(BM_InlineTwoHundredInstances)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsDeclarationsAndIndices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniqueIds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveDeclarations)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemIndices)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
