// The interpreter's front door on the example project and on generated designs: building
// for preview (load, every pass, lowering) cold and from a loader holding the widget
// library already, instantiating the result, a repeater of many rows, nested repeaters
// past the document's budget of instances and a frame of them, and re-reading after a write
// that dirties many bindings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "allocation_counter.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "generated_document.h"
#include "growing_documents.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "interpreter/api.h"
#include "interpreter/build_cache.h"
#include "interpreter/eval.h"
#include "interpreter/json.h"
#include "renderers/software/fonts/vector_font.h"
#include "renderers/software/tests/software_window.h"

namespace {

using namespace tarno_interpreter;
using i_tarno_compiler::SourcePath;

std::filesystem::path todo_main() { return std::filesystem::path(TARNO_EXAMPLES_DIR) / "todo" / "main.tarno"; }

std::string read(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

BuildResult build_todo() {
  return build_from_source(read(todo_main()), SourcePath::file(todo_main()), {});
}

// The platform is installed once for the program: contexts are per thread.
void ensure_platform() {
  static const bool installed = i_tarno_core::testing::TestPlatform::install() != nullptr;
  benchmark::DoNotOptimize(installed);
}

// The generated document's one component; none, with the benchmark skipped, when it does
// not build.
std::optional<ComponentDefinition> build_document(benchmark::State& state, const std::string& source) {
  BuildResult result = build_from_source(source, SourcePath::file("/nonexistent-tarno-bench/main.tarno"), {});
  if (result.components.empty()) {
    state.SkipWithError("the document did not build");
    return std::nullopt;
  }
  return result.components.begin()->second;
}

// A new instance with every repeater and conditional instantiated.
ComponentInstance instantiated(const ComponentDefinition& definition) {
  ComponentInstance instance = definition.create(i_tarno_core::testing::TestWindowAdapter::make());
  const auto& tree = instance.item_tree();
  tree.vtable()->ensure_instantiated(tree.borrow());
  return instance;
}

// How long the owner of a build of a tab widget of the argument's tabs waits once it asks
// the build to stop (the preview closed during it): the stop is asked at a point that moves
// through the build from one iteration to the next, so the counters give the mean and the
// longest wait over the build's steps, beside the whole build without a stop.
void BM_StopOfATabWidgetBuild(benchmark::State& state) {
  std::string text = "import { TabWidget } from \"std-widgets.tarno\";\nexport component Main inherits Window {\n"
                     "    TabWidget {\n";
  for (std::int64_t tab = 0; tab < state.range(0); ++tab)
    text += fmt::format("        Tab {{ title: \"t{}\"; Text {{ text: \"x\"; }} }}\n", tab);
  text += "    }\n}\n";
  const SourcePath path = SourcePath::file("/nonexistent-tarno-bench/tabs.tarno");
  using Clock = std::chrono::steady_clock;
  const auto whole_start = Clock::now();
  const BuildResult whole = build_from_source(text, path, {});
  const double whole_ms = std::chrono::duration<double, std::milli>(Clock::now() - whole_start).count();
  if (whole.components.empty()) {
    state.SkipWithError("the document did not build");
    return;
  }
  double longest = 0, total = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    std::stop_source stop;
    i_tarno_compiler::CompilerConfiguration config;
    config.stop = stop.get_token();
    std::thread build([&] { benchmark::DoNotOptimize(build_from_source(text, path, config)); });
    // Eleven points from the start of the build to its end.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(whole_ms * double(round++ % 11) / 10.0));
    const auto asked = Clock::now();
    stop.request_stop();
    build.join();
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    state.SetIterationTime(waited / 1000.0);
    longest = std::max(longest, waited);
    total += waited;
  }
  state.counters["whole_build_ms"] = whole_ms;
  state.counters["longest_wait_ms"] = longest;
  state.counters["mean_wait_ms"] = total / double(std::max<std::int64_t>(round, 1));
}
BENCHMARK(BM_StopOfATabWidgetBuild)->Arg(4000)->UseManualTime()->Iterations(22)->Unit(benchmark::kMillisecond);

// Every build loads the widget library again with the document.
void BM_BuildTodoCold(benchmark::State& state) {
  for (auto _ : state) {
    BuildResult result = build_todo();
    if (result.components.empty()) state.SkipWithError("the example did not build");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BuildTodoCold)->Unit(benchmark::kMillisecond);

// The build of the front door from a loader that holds the widget library already, as an
// editing session keeps one: a copy of it loads the example's own files, runs every pass
// on the document and lowers it. The kept loader ran no pass on a root, which changes the
// library's components, so each build works on a copy.
class LibraryLoadedBuild {
 public:
  LibraryLoadedBuild() : path_(SourcePath::file(todo_main())), source_(read(todo_main())) {
    // As the front door configures a build for preview.
    config_.debug_info = true;
    config_.inline_all_elements = false;
    i_tarno_compiler::BuildDiagnostics diag;
    library_ = i_tarno_compiler::prepare_for_compile(diag, config_, path_, i_tarno_compiler::passes::run_import_passes);
    const SourcePath importer = SourcePath::file(todo_main().parent_path() / "library-only.tarno");
    loaded_ = library_->run(library_->load_file(
                  importer, R"(import { Button, LineEdit, ScrollView } from "std-widgets.tarno";)", false, diag)) &&
              !diag.has_errors();
  }

  // False when the document did not build.
  bool build() {
    if (!loaded_) return false;
    std::unique_ptr<i_tarno_compiler::TypeLoader> loader =
        i_tarno_compiler::Snapshotter().snapshot_type_loader(*library_);
    if (!loader) return false;
    i_tarno_compiler::BuildDiagnostics diag;
    i_tarno_compiler::RunPasses pipeline = [](i_tarno_compiler::Document& document, i_tarno_compiler::TypeLoader& owner,
                                              i_tarno_compiler::BuildDiagnostics& diagnostics, bool keep_raw) {
      return i_tarno_compiler::passes::run_passes(document, owner, diagnostics, keep_raw);
    };
    std::optional<std::unique_ptr<i_tarno_compiler::TypeLoader>> raw =
        loader->run(loader->load_root_file(path_, source_, true, diag, std::move(pipeline)));
    if (!raw || diag.has_errors()) return false;
    const i_tarno_compiler::Document* document = loader->get_document(path_);
    if (document == nullptr) return false;
    i_tarno_compiler::llr::CompilationUnit unit = i_tarno_compiler::llr::lower_to_item_tree(*document, config_);
    benchmark::DoNotOptimize(unit);
    return !unit.public_components.empty();
  }

 private:
  SourcePath path_;
  std::string source_;
  i_tarno_compiler::CompilerConfiguration config_;
  std::unique_ptr<i_tarno_compiler::TypeLoader> library_;
  bool loaded_ = false;
};

void BM_BuildTodoLibraryLoaded(benchmark::State& state) {
  LibraryLoadedBuild session;
  if (!session.build()) {
    state.SkipWithError("the example did not build");
    return;
  }
  for (auto _ : state) {
    if (!session.build()) state.SkipWithError("the example did not build again");
  }
}
BENCHMARK(BM_BuildTodoLibraryLoaded)->Unit(benchmark::kMillisecond);

// The front door as the preview calls it after a keystroke: the widget library and the
// example's other files kept from the previous build, the edited main file compiled.
void BM_BuildTodoKeptImports(benchmark::State& state) {
  BuildCache cache;
  const std::string source = read(todo_main());
  int edits = 0;
  for (auto _ : state) {
    BuildResult result =
        build_from_source(source + "// " + std::to_string(++edits), SourcePath::file(todo_main()), {}, cache);
    if (result.components.empty()) state.SkipWithError("the example did not build");
  }
  if (!cache.holds(SourcePath::file(todo_main().parent_path() / "types.tarno")))
    state.SkipWithError("the example's imports were not kept");
}
BENCHMARK(BM_BuildTodoKeptImports)->Unit(benchmark::kMillisecond);

// A keystroke that leaves the example's main file unparsable, without the cache (argument
// 0) and through the cache of the previous builds (1), which takes its widget library.
void BM_BuildTodoThatDoesNotParse(benchmark::State& state) {
  BuildCache cache;
  const std::string source = read(todo_main());
  if (build_from_source(source, SourcePath::file(todo_main()), {}, cache).components.empty())
    return state.SkipWithError("the example did not build");
  const std::string broken = source + "\nexport component Broken { property <int> x: }\n";
  for (auto _ : state) {
    BuildResult result = state.range(0) != 0
                             ? build_from_source(broken, SourcePath::file(todo_main()), {}, cache)
                             : build_from_source(broken, SourcePath::file(todo_main()), {});
    if (!result.has_errors()) state.SkipWithError("the broken text built");
  }
}
BENCHMARK(BM_BuildTodoThatDoesNotParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The road benchmarks' 4,000 elements (1,333 rows of a button and a text under one
// vertical box) built as the preview builds an edit outside a literal: the first row's
// button text written as a sum of two texts and back, the widget library kept from the
// previous build, with the preview's configuration. With argument 1 the binding
// analysis walks every instance in full, without the summaries of their components.
void BM_BuildRowsOfButtonAndTextKeptImports(benchmark::State& state) {
  const std::string as_written = tarno_bench::rows_of_button_and_text();
  std::string as_sum = as_written;
  as_sum.replace(as_sum.find("\"row 0\""), 7, "\"ro\" + \"w 0\"");
  i_tarno_compiler::CompilerConfiguration config;
  config.embed_resources = i_tarno_compiler::EmbedResourcesKind::ListAllResources;
  config.binding_analysis_switch = true;
  config.no_native_menu = true;
  config.uses_mock_data = true;
  config.binding_analysis_instance_summaries = state.range(0) == 0;
  const SourcePath path = SourcePath::file("/nonexistent-tarno-bench/rows.tarno");
  BuildCache cache;
  if (build_from_source(as_written, path, config, cache).components.empty())
    return state.SkipWithError("the rows did not build");
  int edits = 0;
  for (auto _ : state) {
    BuildResult result = build_from_source(++edits % 2 == 1 ? as_sum : as_written, path, config, cache);
    if (result.components.empty()) state.SkipWithError("the rows did not build again");
    // Torn down untimed: the preview frees the previous build in a pause.
    state.PauseTiming();
    { BuildResult dropped = std::move(result); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildRowsOfButtonAndTextKeptImports)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A tab widget of the argument's tabs of one text each, the whole of what the edit's road
// to the preview's frame takes once the edit has reached it: the build as the preview
// makes it (on a type loader of its own, the preview's configuration; off the window's
// thread), the instance, and its first frame drawn whole by the software renderer into
// 640 x 480, which the window's thread waits for. Each part is a counter in ms; the time
// is their sum.
void BM_BuildAndFirstFrameOfATabWidget(benchmark::State& state) {
  ensure_platform();
  std::string text = "import { TabWidget } from \"std-widgets.tarno\";\n"
                     "export component Tabs inherits Window {\n    TabWidget {\n";
  for (std::int64_t tab = 0; tab < state.range(0); ++tab)
    text += fmt::format("        Tab {{ title: \"t{}\"; Text {{ text: \"x\"; }} }}\n", tab);
  text += "    }\n}\n";
  i_tarno_compiler::CompilerConfiguration config;
  config.embed_resources = i_tarno_compiler::EmbedResourcesKind::ListAllResources;
  config.binding_analysis_switch = true;
  config.no_native_menu = true;
  config.uses_mock_data = true;
  const SourcePath path = SourcePath::file("/nonexistent-tarno-bench/tabs.tarno");
  if (build_from_source(text, path, config).components.empty()) return state.SkipWithError("the tabs did not build");
  constexpr std::uint32_t width = 640, height = 480;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  double build_ms = 0, instance_ms = 0, frame_ms = 0;
  int edits = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    BuildResult result = build_from_source(text + "// " + std::to_string(++edits) + "\n", path, config);
    if (result.components.empty()) return state.SkipWithError("the tabs did not build again");
    const auto built = Clock::now();
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    ComponentInstance instance = result.components.begin()->second.create(adapter);
    (void)adapter->window().show();
    const auto made = Clock::now();
    benchmark::DoNotOptimize(adapter->software().render<PremultipliedRgbaColor>(pixels, width));
    const auto drawn = Clock::now();
    build_ms += ms(built - start);
    instance_ms += ms(made - built);
    frame_ms += ms(drawn - made);
    // Torn down untimed: the preview frees the previous build in a pause.
    state.PauseTiming();
    (void)adapter->window().hide();
    { ComponentInstance dropped = std::move(instance); }
    { BuildResult dropped = std::move(result); }
    state.ResumeTiming();
  }
  const auto per_iteration = benchmark::Counter::kAvgIterations;
  state.counters["build_ms"] = benchmark::Counter(build_ms, per_iteration);
  state.counters["instance_ms"] = benchmark::Counter(instance_ms, per_iteration);
  state.counters["frame_ms"] = benchmark::Counter(frame_ms, per_iteration);
}
BENCHMARK(BM_BuildAndFirstFrameOfATabWidget)->Arg(250)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_InstantiateTodo(benchmark::State& state) {
  ensure_platform();
  BuildResult result = build_todo();
  if (result.components.empty()) {
    state.SkipWithError("the example did not build");
    return;
  }
  const ComponentDefinition definition = result.components.begin()->second;
  for (auto _ : state) {
    ComponentInstance instance = definition.create(i_tarno_core::testing::TestWindowAdapter::make());
    benchmark::DoNotOptimize(instance);
  }
}
BENCHMARK(BM_InstantiateTodo)->Unit(benchmark::kMillisecond);

// The preview's generated document of 1334 rows (4,000 elements: a rectangle, a button and
// a text per row), instantiated as a keystroke's build installs it: the instance, its items,
// properties and bindings (argument 0), and with the first frame that lays it out and draws
// it into an 800 x 600 window (1), which evaluates the bindings the layout reads.
void BM_InstantiateFourThousandElements(benchmark::State& state) {
  ensure_platform();
  const std::optional<ComponentDefinition> definition =
      build_document(state, tarno_bench::generated_document(1334 * 5 + 6));
  if (!definition) return;
  constexpr std::uint32_t width = 800, height = 600;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  const bool frame = state.range(0) != 0;
  for (auto _ : state) {
    if (!frame) {
      ComponentInstance instance = instantiated(*definition);
      benchmark::DoNotOptimize(instance);
      // Torn down untimed: the preview frees the previous design in a pause.
      state.PauseTiming();
      { ComponentInstance dropped = std::move(instance); }
      state.ResumeTiming();
      continue;
    }
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    std::optional<ComponentInstance> instance(definition->create(adapter));
    (void)adapter->window().show();
    benchmark::DoNotOptimize(adapter->software().render<PremultipliedRgbaColor>(pixels, width));
    state.PauseTiming();
    (void)adapter->window().hide();
    instance.reset();
    adapter.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InstantiateFourThousandElements)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 rows of a three-item row component, instantiated.
void BM_RepeaterOfTenThousandRows(benchmark::State& state) {
  ensure_platform();
  constexpr const char* source = R"tarno(
component Row inherits Rectangle {
    in property <int> number;
    Rectangle { width: 10px; }
    Text { text: number; }
}
export component Main inherits Window {
    in property <int> count: 10000;
    for index in count: Row { number: index; }
}
)tarno";
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  const std::size_t before = allocation_count.load();
  for (auto _ : state) {
    ComponentInstance instance = instantiated(*definition);
    benchmark::DoNotOptimize(instance);
  }
  // Per row, its freeing included.
  state.counters["allocations"] = static_cast<double>(allocation_count.load() - before) /
                                  static_cast<double>(state.iterations()) / 10000;
}
BENCHMARK(BM_RepeaterOfTenThousandRows)->Unit(benchmark::kMillisecond);

// 3,000 rows of 3,000 rows each: the document's budget of instances cuts the nine million
// down, so this is the cost of instantiating a document up to its budget.
void BM_NestedRepeatersPastTheBudget(benchmark::State& state) {
  ensure_platform();
  constexpr const char* source = R"tarno(
export component Main inherits Window {
    for i in 3000: Rectangle { for j in 3000: Rectangle {} }
}
)tarno";
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  for (auto _ : state) {
    ComponentInstance instance = instantiated(*definition);
    benchmark::DoNotOptimize(instance);
  }
}
BENCHMARK(BM_NestedRepeatersPastTheBudget)->Unit(benchmark::kMillisecond);

// The frame of a design at the document's budget of instances (3,000 rows of 3,000 rows
// each, cut to 100,000), drawn whole by the software renderer into a 640 x 480 buffer, as
// the preview draws it after such a keystroke; its budget is 250 ms. "first" is the frame
// after the instance was made, which instantiates the rows and lays them out, "again"
// the next one. A first argument of 1 gives every rectangle a background, so that all are
// filled; a second of 1 draws through the partial renderer into a reused buffer, as the
// desktop preview does (its "again" frame has nothing to redraw).
void frame_at_the_budget(benchmark::State& state, bool first) {
  ensure_platform();
  constexpr std::uint32_t width = 640, height = 480;
  const std::string fill = state.range(0) != 0 ? "background: #336699;" : "";
  const std::string source = fmt::format(R"tarno(
export component Main inherits Window {{
    width: 640px;
    height: 480px;
    for i in 3000: Rectangle {{ {0} for j in 3000: Rectangle {{ {0} }} }}
}}
)tarno",
                                         fill);
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  auto made = [&] {
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(state.range(1) != 0 ? i_tarno_renderer_software::RepaintBufferKind::reused_buffer
                                                                     : i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    ComponentInstance instance = definition->create(adapter);
    (void)adapter->window().show();
    return std::pair(adapter, std::move(instance));
  };
  auto shown = made();
  if (!first) (void)shown.first->software().render<PremultipliedRgbaColor>(pixels, width);
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      // A shown window lives until it is hidden: without this every iteration's design stayed.
      (void)shown.first->window().hide();
      shown = made();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown.first->software().render<PremultipliedRgbaColor>(pixels, width));
  }
  (void)shown.first->window().hide();
}
void BM_FirstFrameAtTheInstanceBudget(benchmark::State& state) { frame_at_the_budget(state, true); }
BENCHMARK(BM_FirstFrameAtTheInstanceBudget)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
void BM_FrameAgainAtTheInstanceBudget(benchmark::State& state) { frame_at_the_budget(state, false); }
BENCHMARK(BM_FrameAgainAtTheInstanceBudget)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The frame of a text at a font size no screen shows (the argument, in px) in a 640 x 480
// window: glyphs are drawn at most 32,767 px large and only where the window shows them,
// so the frame costs the window's pixels. The counters are the size the layout gives the
// text, which follows the font size itself.
void BM_FrameOfAHugeText(benchmark::State& state) {
  ensure_platform();
  constexpr std::uint32_t width = 640, height = 480;
  const std::string source = fmt::format(R"tarno(
export component Main inherits Window {{
    width: 640px;
    height: 480px;
    out property <length> text-width: text.preferred-width;
    out property <length> text-height: text.preferred-height;
    text := Text {{ x: -100px; y: -100px; text: "Hello"; font-size: {}px; }}
}}
)tarno",
                                         state.range(0));
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
  adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
  ComponentInstance instance = definition->create(adapter);
  (void)adapter->window().show();
  for (auto _ : state)
    benchmark::DoNotOptimize(adapter->software().render<PremultipliedRgbaColor>(pixels, width));
  state.counters["text_width_px"] = instance.get_property("text-width").value().number_or(-1);
  state.counters["text_height_px"] = instance.get_property("text-height").value().number_or(-1);
}
BENCHMARK(BM_FrameOfAHugeText)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The documents of "growing_documents.h": a popup opened from each of 3,000 rows
// (argument 0), 60 nested scroll views (1), a path of 2,500 arcs (2), 2,000 texts at font
// sizes to 2,000 px (3), 50 gradients of 3,000 stops (4) and 2,000 rectangles of a
// 100,000 px radius with a border (5), 1,000 stroked translucent texts at font sizes to
// 2,000 px (6), the same in translucent strokes (7), 3,000 equal and 300 distinct blurred
// shadows (8, 9), 50 conic gradients of 3,000 stops (10) and 200 translucent SVG images
// 100,000 px square (11) and a tab widget of 2,000 tabs (12); each frame is held to 250 ms. "first" is the instance made and
// its first frame, drawn whole by the software renderer into a 640 x 480 buffer; "again"
// the next frame of the same instance.
void frame_of_growing_document(benchmark::State& state, bool first) {
  ensure_platform();
  constexpr std::uint32_t width = 640, height = 480;
  const auto build_start = std::chrono::steady_clock::now();
  const std::optional<ComponentDefinition> definition =
      build_document(state, tarno_bench::growing_document(static_cast<tarno_bench::GrowingDocumentKind>(state.range(0))));
  if (!definition) return;
  state.counters["build_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - build_start).count();
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  using Shown = std::pair<std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter>, ComponentInstance>;
  auto made = [&] {
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    ComponentInstance instance = definition->create(adapter);
    (void)adapter->window().show();
    return Shown(adapter, std::move(instance));
  };
  std::optional<Shown> shown = made();
  if (!first) (void)shown->first->software().render<PremultipliedRgbaColor>(pixels, width);
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      (void)shown->first->window().hide();
      shown.reset();
      state.ResumeTiming();
      // The instance is part of it: rows made with it open their popups.
      shown = made();
    }
    benchmark::DoNotOptimize(shown->first->software().render<PremultipliedRgbaColor>(pixels, width));
  }
  state.counters["popups"] = static_cast<double>(shown->first->window().inner().active_popups().size());
  state.counters["glyph_runs_mib"] = static_cast<double>(i_tarno_renderer_software::coverage_runs_cache_weight()) / (1 << 20);
  state.counters["outlines_mib"] = static_cast<double>(i_tarno_renderer_software::large_glyph_cache_weight()) / (1 << 20);
  (void)shown->first->window().hide();
}
void BM_FirstFrameOfAGrowingDocument(benchmark::State& state) { frame_of_growing_document(state, true); }
BENCHMARK(BM_FirstFrameOfAGrowingDocument)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);
void BM_FrameAgainOfAGrowingDocument(benchmark::State& state) { frame_of_growing_document(state, false); }
BENCHMARK(BM_FrameAgainOfAGrowingDocument)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

// The frame after each resize of a growing document's window between 640 x 480 and
// 800 x 600, as a user drags its corner: the glyphs' tiles already made are kept.
void BM_FrameAfterAResizeOfAGrowingDocument(benchmark::State& state) {
  ensure_platform();
  const std::optional<ComponentDefinition> definition =
      build_document(state, tarno_bench::growing_document(static_cast<tarno_bench::GrowingDocumentKind>(state.range(0))));
  if (!definition) return;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{800} * 600);
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({640, 480});
  adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
  ComponentInstance instance = definition->create(adapter);
  (void)adapter->window().show();
  (void)adapter->software().render<PremultipliedRgbaColor>(pixels, 640);
  bool large = false;
  for (auto _ : state) {
    large = !large;
    adapter->resize(large ? i_tarno_core::item_rendering::PhysicalSize{800, 600}
                          : i_tarno_core::item_rendering::PhysicalSize{640, 480});
    benchmark::DoNotOptimize(adapter->software().render<PremultipliedRgbaColor>(pixels, large ? 800 : 640));
  }
  state.counters["glyph_runs_mib"] = static_cast<double>(i_tarno_renderer_software::coverage_runs_cache_weight()) / (1 << 20);
  state.counters["outlines_mib"] = static_cast<double>(i_tarno_renderer_software::large_glyph_cache_weight()) / (1 << 20);
  (void)adapter->window().hide();
}
BENCHMARK(BM_FrameAfterAResizeOfAGrowingDocument)->Arg(3)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

// Window-sized blurred shadows drawn whole by the software renderer: 3,000 distinct ones
// (first argument 0: seven radii, blurs of 20 to 200 px, thirteen offsets), 300 distinct
// ones (1), 3,000 equal ones blurred 100 px (2) and, for what the shadows add, the
// rectangles of the first without them (3), in a window of 640 x 480 (second
// argument 0) or 1920 x 1080 (1); the third argument 1 times the instance's first frame
// (nothing kept yet), 0 every later frame. Each frame is held to 250 ms. Every shadow and
// rectangle blended, 3,000 distinct ones took 1.3 s a frame (3.0 s at 1920 x 1080; first
// frames 1.37 s and 3.0 s), 3,000 equal ones 346 ms and the rectangles alone 136 ms
// (734 ms); with the frame's budget of 100,000,000 translucent pixels, past which the rest
// is left out, 37 ms (23 ms; first frames 91 ms and 37 ms), 47 ms and 17 ms (16 ms).
void BM_FrameOfBlurredShadows(benchmark::State& state) {
  ensure_platform();
  const bool large = state.range(1) != 0, first = state.range(2) != 0;
  const std::uint32_t width = large ? 1920 : 640, height = large ? 1080 : 480;
  std::string body;
  switch (state.range(0)) {
    case 0:
      body = "    for i in 3000: Rectangle { border-radius: mod(i, 7) * 10px; background: #ffffff10; "
             "drop-shadow-blur: (20 + mod(i, 181)) * 1px; drop-shadow-offset-x: mod(i, 13) * 1px - 6px; "
             "drop-shadow-color: #203060c0; }\n";
      break;
    case 1: body = tarno_bench::growing_document_body(tarno_bench::GrowingDocumentKind::distinct_blurred_shadows); break;
    case 3: body = "    for i in 3000: Rectangle { border-radius: mod(i, 7) * 10px; background: #ffffff10; }\n"; break;
    default: body = tarno_bench::growing_document_body(tarno_bench::GrowingDocumentKind::equal_blurred_shadows); break;
  }
  const std::optional<ComponentDefinition> definition =
      build_document(state, tarno_bench::growing_document_window(body));
  if (!definition) return;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  using Shown = std::pair<std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter>, ComponentInstance>;
  auto made = [&] {
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    ComponentInstance instance = definition->create(adapter);
    (void)adapter->window().show();
    return Shown(adapter, std::move(instance));
  };
  std::optional<Shown> shown = made();
  // Later frames: past the frames that meet each shadow again and keep what fits.
  if (!first)
    for (int frame = 0; frame < 6; ++frame) (void)shown->first->software().render<PremultipliedRgbaColor>(pixels, width);
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      (void)shown->first->window().hide();
      shown.reset();
      shown = made();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(shown->first->software().render<PremultipliedRgbaColor>(pixels, width));
  }
  state.counters["shadows_kept"] = static_cast<double>(shown->first->software().shadow_cache().entries());
  state.counters["shadows_kept_mib"] = static_cast<double>(shown->first->software().shadow_cache().bytes()) / (1 << 20);
  (void)shown->first->window().hide();
}
BENCHMARK(BM_FrameOfBlurredShadows)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// A list view over 10,000 rows: only the rows in view are instantiated.
void BM_ListViewOfTenThousandRows(benchmark::State& state) {
  ensure_platform();
  constexpr const char* source = R"tarno(
import { ListView } from "std-widgets.tarno";
component Row inherits Rectangle {
    in property <int> number;
    height: 20px;
    Rectangle { width: 10px; }
    Text { text: number; }
}
export component Main inherits Window {
    width: 200px;
    height: 400px;
    in property <int> count: 10000;
    ListView {
        for index in count: Row { number: index; }
    }
}
)tarno";
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  for (auto _ : state) {
    ComponentInstance instance = instantiated(*definition);
    const auto& tree = instance.item_tree();
    benchmark::DoNotOptimize(instance);
    state.PauseTiming();
    std::size_t rows = 0;
    for (const auto& node : i_tarno_core::item_tree::item_tree_nodes(tree)) {
      if (!node.is_dynamic()) continue;
      const auto range = tree.vtable()->get_subtree_range(tree.borrow(), node.dyn_index);
      rows += range.end - range.start;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListViewOfTenThousandRows)->Unit(benchmark::kMillisecond);

// Rows of a repeater of one text each, as many as the document's budget of items lets one
// repeater make: 29,998 of them loose in the window, all drawn one over the other (first
// argument 0), in a vertical layout (1), or 100,000 rows in a list view, of which only
// those in view are made (2); 29,998 texts of five words in a two-column grid, word-wrapped
// (3) or not (4). "first" is the instance made and its first frame, drawn
// whole by the software renderer into a 640 x 480 buffer, as the preview shows a new
// design in one turn of its event loop; "again" the next frame of the same instance.
std::string text_rows_document(std::int64_t kind) {
  if (kind == 3 || kind == 4)
    return fmt::format(R"tarno(
export component Main inherits Window {{
    width: 640px;
    height: 480px;
    GridLayout {{
        for i in 29998: Text {{ text: "row " + i + " some words to wrap"; {} col: mod(i, 2); row: i / 2; }}
    }}
}}
)tarno",
                       kind == 3 ? "wrap: word-wrap;" : "");
  if (kind == 2)
    return R"tarno(
import { ListView } from "std-widgets.tarno";
export component Main inherits Window {
    width: 640px;
    height: 480px;
    ListView {
        for i in 100000: Text { text: "row " + i; }
    }
}
)tarno";
  if (kind == 1)
    return R"tarno(
export component Main inherits Window {
    width: 640px;
    height: 480px;
    VerticalLayout {
        for i in 29998: Text { text: "row " + i; }
    }
}
)tarno";
  return R"tarno(
export component Main inherits Window {
    width: 640px;
    height: 480px;
    for i in 29998: Text { text: "row " + i; }
}
)tarno";
}

void frame_of_text_rows(benchmark::State& state, bool first) {
  ensure_platform();
  constexpr std::uint32_t width = 640, height = 480;
  const std::optional<ComponentDefinition> definition = build_document(state, text_rows_document(state.range(0)));
  if (!definition) return;
  using i_tarno_renderer_software::PremultipliedRgbaColor;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  using Shown = std::pair<std::shared_ptr<i_tarno_renderer_software::SoftwareWindowAdapter>, ComponentInstance>;
  auto made = [&] {
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({width, height});
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
    ComponentInstance instance = definition->create(adapter);
    (void)adapter->window().show();
    return Shown(adapter, std::move(instance));
  };
  std::optional<Shown> shown = made();
  if (!first) (void)shown->first->software().render<PremultipliedRgbaColor>(pixels, width);
  double made_ms = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      (void)shown->first->window().hide();
      shown.reset();
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      shown = made();
      made_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const std::size_t before = allocation_count.load();
    benchmark::DoNotOptimize(shown->first->software().render<PremultipliedRgbaColor>(pixels, width));
    allocations += allocation_count.load() - before;
  }
  // The part of the time the instance takes, its rows made; the allocations of the frame.
  if (first) state.counters["made_ms"] = made_ms / static_cast<double>(state.iterations());
  state.counters["frame_allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  std::size_t rows = 0;
  const auto& tree = shown->second.item_tree();
  for (const auto& node : i_tarno_core::item_tree::item_tree_nodes(tree)) {
    if (!node.is_dynamic()) continue;
    const auto range = tree.vtable()->get_subtree_range(tree.borrow(), node.dyn_index);
    rows += range.end - range.start;
  }
  state.counters["rows"] = static_cast<double>(rows);
  (void)shown->first->window().hide();
}
void BM_FirstFrameOfTextRows(benchmark::State& state) { frame_of_text_rows(state, true); }
BENCHMARK(BM_FirstFrameOfTextRows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
void BM_FrameAgainOfTextRows(benchmark::State& state) { frame_of_text_rows(state, false); }
BENCHMARK(BM_FrameAgainOfTextRows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// One write dirtying 1,000 bindings, then the reads that evaluate them again.
void BM_ThousandDirtyBindings(benchmark::State& state) {
  ensure_platform();
  std::string source = "export component Main inherits Window {\n    in property <int> base;\n";
  for (int index = 0; index < 1000; ++index) source += fmt::format("    out property <int> p{}: base + {};\n", index, index);
  source += "}\n";
  const std::optional<ComponentDefinition> definition = build_document(state, source);
  if (!definition) return;
  ComponentInstance instance = definition->create(i_tarno_core::testing::TestWindowAdapter::make());
  std::vector<std::string> names;
  for (int index = 0; index < 1000; ++index) names.push_back(fmt::format("p{}", index));
  double base = 0;
  for (auto _ : state) {
    (void)instance.set_property("base", Value(++base));
    for (const std::string& name : names) benchmark::DoNotOptimize(instance.get_property(name));
  }
}
BENCHMARK(BM_ThousandDirtyBindings)->Unit(benchmark::kMicrosecond);

// A design of 5,000 items (1,000 rows of five), its source index built by a first query:
// the rectangles of an element inside every row, and the elements under a point.
struct HighlightDesign {
  static constexpr const char* kSource = R"tarno(
component Row inherits Rectangle {
    in property <int> number;
    height: 10px;
    Rectangle { x: 1px; width: 5px; height: 5px; }
    Rectangle { x: 7px; width: 5px; height: 5px; }
    inner := Rectangle { x: 13px; width: 5px; height: 5px; }
    Text { x: 19px; text: number; }
}
export component Main inherits Window {
    width: 400px;
    height: 400px;
    for index in 999: Row { x: mod(index, 20) * 20px; y: floor(index / 20) * 10px; number: index; }
}
)tarno";
  HighlightDesign() {
    ensure_platform();
    BuildResult result = build_from_source(kSource, path, {});
    if (result.components.empty()) return;
    instance.emplace(result.components.begin()->second.create(i_tarno_core::testing::TestWindowAdapter::make()));
    inner = static_cast<std::uint32_t>(std::string_view(kSource).find("Rectangle { x: 13px"));
    benchmark::DoNotOptimize(instance->component_positions(path, inner));
  }
  SourcePath path = SourcePath::file("/nonexistent-tarno-bench/main.tarno");
  std::optional<ComponentInstance> instance;
  std::uint32_t inner = 0;
};

void BM_HighlightPositionsOfAThousandOccurrences(benchmark::State& state) {
  HighlightDesign design;
  if (!design.instance) {
    state.SkipWithError("the document did not build");
    return;
  }
  for (auto _ : state) {
    std::vector<HighlightedRect> rects = design.instance->component_positions(design.path, design.inner);
    if (rects.size() != 999) state.SkipWithError("not one rectangle per row");
    benchmark::DoNotOptimize(rects);
  }
}
BENCHMARK(BM_HighlightPositionsOfAThousandOccurrences)->Unit(benchmark::kMicrosecond);

void BM_HighlightCandidatesAtAPoint(benchmark::State& state) {
  HighlightDesign design;
  if (!design.instance) {
    state.SkipWithError("the document did not build");
    return;
  }
  for (auto _ : state) {
    std::vector<ElementCandidate> candidates = element_candidates_at(design.instance->item_tree(), {55, 12});
    if (candidates.empty()) state.SkipWithError("nothing under the point");
    benchmark::DoNotOptimize(candidates);
  }
}
BENCHMARK(BM_HighlightCandidatesAtAPoint)->Unit(benchmark::kMicrosecond);

// A model value whose JSON text is about 1 MB: 10,000 rows of a structure of a text, two
// numbers, a flag and a colour.
struct JsonModel {
  JsonModel() {
    auto record = std::make_shared<i_tarno_compiler::Struct>();
    record->fields = {{"title", Type::simple(TypeKind::String)},
                      {"count", Type::simple(TypeKind::Int32)},
                      {"ratio", Type::simple(TypeKind::Float32)},
                      {"done", Type::simple(TypeKind::Bool)},
                      {"tint", Type::simple(TypeKind::Color)}};
    type = Type::array(Type::structure(record));
    std::vector<Value> rows;
    for (int row = 0; row < 10000; ++row) {
      rows.push_back(Value(Struct{{"title", Value::string(fmt::format("The task number {} of the long list", row))},
                                  {"count", Value(static_cast<double>(row))},
                                  {"ratio", Value(row / 7.0)},
                                  {"done", Value::boolean(row % 2 == 0)},
                                  {"tint", Value(i_tarno_core::graphics::Brush(
                                               i_tarno_core::graphics::Color{10, 20, 30, 255}))}}));
    }
    value = Value(eval::model_from_vec(std::move(rows)));
    text = boost::json::serialize(*value_to_json(value));
  }
  using Type = i_tarno_compiler::Type;
  using TypeKind = i_tarno_compiler::TypeKind;
  Type type;
  Value value;
  std::string text;
};

void BM_JsonExportOfAMegabyteModel(benchmark::State& state) {
  JsonModel model;
  for (auto _ : state) {
    auto json = value_to_json(model.value);
    if (!json) state.SkipWithError("the model was not written");
    std::string text = boost::json::serialize(*json);
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(model.text.size());
}
BENCHMARK(BM_JsonExportOfAMegabyteModel)->Unit(benchmark::kMillisecond);

void BM_JsonImportOfAMegabyteModel(benchmark::State& state) {
  JsonModel model;
  for (auto _ : state) {
    auto value = value_from_json(model.type, boost::json::parse(model.text));
    if (!value) state.SkipWithError("the model was not read");
    benchmark::DoNotOptimize(value);
  }
  state.counters["bytes"] = static_cast<double>(model.text.size());
}
BENCHMARK(BM_JsonImportOfAMegabyteModel)->Unit(benchmark::kMillisecond);

}  // namespace
