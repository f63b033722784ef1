// The editing UI of the preview: compiling its embedded sources and creating
// the root cold, as the preview did at start, and the same in its steps;
// loading the form the build stored and creating the root, as it does now; a
// whole frame of the 1280 × 800 window with every panel and the console shown,
// drawn by the software renderer; and 10,000 console messages appended and then
// filtered through the console's callback.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/llr/deserialize.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"
#include "compiler/syntax/parser/parser.h"

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/stored_ui.h"
#include "lsp/preview/ui/ui_sources.h"
#include "renderers/software/tests/software_window.h"

namespace {

using namespace tarno_lsp::preview::ui;

// The platform is installed once for the program: contexts are per thread.
void ensure_platform() {
  static const bool installed = i_tarno_core::testing::TestPlatform::install() != nullptr;
  benchmark::DoNotOptimize(installed);
}

const tarno_interpreter::ComponentDefinition& definition() {
  static const UiBuild build = compile_preview_ui();
  return *build.root;
}

void settle(const std::shared_ptr<i_tarno_core::window::WindowAdapter>& adapter) {
  i_tarno_core::context::current_context()->update_timers_and_animations();
  adapter->window().inner().ensure_tree_instantiated();
}

void BM_CompileAndCreateEditingUi(benchmark::State& state) {
  ensure_platform();
  for (auto _ : state) {
    UiBuild build = compile_preview_ui();
    if (!build.root) {
      state.SkipWithError("the editing UI did not compile");
      return;
    }
    auto ui = PreviewUi::create_from(*build.root, i_tarno_core::testing::TestWindowAdapter::make());
    benchmark::DoNotOptimize(ui);
  }
}
BENCHMARK(BM_CompileAndCreateEditingUi)->Unit(benchmark::kMillisecond);

// The same from the form the build stored, as the preview starts now.
void BM_LoadAndCreateEditingUi(benchmark::State& state) {
  ensure_platform();
  for (auto _ : state) {
    UiBuild build = load_preview_ui();
    if (!build.root) {
      state.SkipWithError("the editing UI did not load");
      return;
    }
    auto ui = PreviewUi::create_from(*build.root, i_tarno_core::testing::TestWindowAdapter::make());
    benchmark::DoNotOptimize(ui);
  }
}
BENCHMARK(BM_LoadAndCreateEditingUi)->Unit(benchmark::kMillisecond);

// Reading the stored form alone.
void BM_ReadStoredEditingUi(benchmark::State& state) {
  for (auto _ : state) {
    auto unit = i_tarno_compiler::llr::read_stored_unit(stored::bytes(), ui_sources_key());
    if (!unit) {
      state.SkipWithError("the stored form does not read");
      return;
    }
    benchmark::DoNotOptimize(unit);
  }
}
BENCHMARK(BM_ReadStoredEditingUi)->Unit(benchmark::kMillisecond);

// The start's build in its steps, each timed alone on what the steps before it made,
// with what it made freed untimed (the preview keeps it): the parse of every source; the
// load of the root with its imports, the widget library and the passes; the same for a
// document that only uses the library, the library's share of it; the lowering; the root
// instance, whose items are made at the first layout; that layout and the first frame.

// The editing UI's configuration as the interpreter's builds adjust it.
i_tarno_compiler::CompilerConfiguration build_configuration() {
  i_tarno_compiler::CompilerConfiguration config = ui_configuration();
  config.debug_info = true;
  config.inline_all_elements = false;
  return config;
}

struct Loaded {
  std::unique_ptr<i_tarno_compiler::TypeLoader> loader;
  std::optional<std::unique_ptr<i_tarno_compiler::TypeLoader>> raw;
  const i_tarno_compiler::Document* document = nullptr;
};

Loaded load(std::string_view name, std::string source) {
  i_tarno_compiler::BuildDiagnostics diag;
  const i_tarno_compiler::SourcePath path = ui_path(name);
  Loaded loaded;
  loaded.loader = i_tarno_compiler::prepare_for_compile(diag, build_configuration(), path,
                                                        i_tarno_compiler::passes::run_import_passes);
  i_tarno_compiler::RunPasses pipeline = [](i_tarno_compiler::Document& document, i_tarno_compiler::TypeLoader& owner,
                                            i_tarno_compiler::BuildDiagnostics& diagnostics, bool keep_raw) {
    return i_tarno_compiler::passes::run_passes(document, owner, diagnostics, keep_raw);
  };
  loaded.raw = loaded.loader->run(loaded.loader->load_root_file(path, std::move(source), true, diag, pipeline));
  if (!diag.has_errors()) loaded.document = loaded.loader->get_document(path);
  return loaded;
}

// Times `make` alone: what it made is freed untimed.
template <class Make>
void time_making(benchmark::State& state, Make make) {
  for (auto _ : state) {
    std::optional<decltype(make())> made(make());
    benchmark::DoNotOptimize(made);
    state.PauseTiming();
    made.reset();
    state.ResumeTiming();
  }
}

void BM_EditingUiStepParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const UiFile& file : ui_files()) {
      if (!file.name.ends_with(".tarno")) continue;
      i_tarno_compiler::BuildDiagnostics diag;
      benchmark::DoNotOptimize(i_tarno_compiler::parse(std::string(file.contents), ui_path(file.name), diag));
    }
  }
}
BENCHMARK(BM_EditingUiStepParse)->Unit(benchmark::kMillisecond);

// Argument: the editing UI's root (0) or a document that only uses the widget library (1).
void BM_EditingUiStepLoadAndPasses(benchmark::State& state) {
  const bool library_only = state.range(0) != 0;
  const std::string source = library_only
                                 ? "import { Button } from \"std-widgets.tarno\";\nexport component L { Button { } }\n"
                                 : std::string(*ui_file(kRootSource));
  for (auto _ : state) {
    Loaded loaded = load(library_only ? "library-only.tarno" : kRootSource, source);
    if (loaded.document == nullptr) {
      state.SkipWithError("the document did not compile");
      return;
    }
    state.PauseTiming();
    loaded = Loaded();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditingUiStepLoadAndPasses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EditingUiStepLowering(benchmark::State& state) {
  const Loaded loaded = load(kRootSource, std::string(*ui_file(kRootSource)));
  if (loaded.document == nullptr) {
    state.SkipWithError("the editing UI did not compile");
    return;
  }
  const i_tarno_compiler::CompilerConfiguration config = build_configuration();
  time_making(state, [&] { return i_tarno_compiler::llr::lower_to_item_tree(*loaded.document, config); });
}
BENCHMARK(BM_EditingUiStepLowering)->Unit(benchmark::kMillisecond);

void BM_EditingUiStepInstance(benchmark::State& state) {
  ensure_platform();
  time_making(state, [] { return PreviewUi::create_from(definition(), i_tarno_core::testing::TestWindowAdapter::make()); });
}
BENCHMARK(BM_EditingUiStepInstance)->Unit(benchmark::kMillisecond);

void BM_EditingUiStepFirstLayoutAndFrame(benchmark::State& state) {
  ensure_platform();
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(1280 * 800);
  for (auto _ : state) {
    state.PauseTiming();
    auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({1280, 800});
    std::optional<tl::expected<PreviewUi, std::string>> ui = PreviewUi::create_from(definition(), adapter);
    state.ResumeTiming();
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
    settle(adapter);
    benchmark::DoNotOptimize(adapter->software().render(std::span(pixels), 1280));
    state.PauseTiming();
    ui.reset();
    adapter.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditingUiStepFirstLayoutAndFrame)->Unit(benchmark::kMillisecond);

void BM_FullWindowFrame(benchmark::State& state) {
  ensure_platform();
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({1280, 800});
  auto ui = PreviewUi::create_from(definition(), adapter);
  ui->apply_user_settings({false, true, true, true, true, true});
  for (int i = 0; i < 20; ++i)
    ui->api().push_log_message({"file:///main.tarno", "message " + std::to_string(i), i + 1, 1, LogMessageLevel::Warning});
  adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
  settle(adapter);
  // Every frame draws the whole window, not only what changed.
  adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(1280 * 800);
  for (auto _ : state) {
    auto region = adapter->software().render(std::span(pixels), 1280);
    benchmark::DoNotOptimize(region);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_FullWindowFrame)->Unit(benchmark::kMillisecond);

void BM_AppendAndFilterConsoleMessages(benchmark::State& state) {
  ensure_platform();
  auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
  auto ui = PreviewUi::create_from(definition(), adapter);
  ui->set_show_console(state.range(1) != 0);
  adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
  settle(adapter);
  Api api = ui->api();
  // The console's filter keeps the messages that hold the text.
  api.on_filter_log_messages([](Model messages, std::string text) {
    std::vector<tarno_interpreter::Value> kept;
    for (std::size_t row = 0; row < messages.row_count(); ++row) {
      auto data = messages.row_data(row);
      if (!data) continue;
      auto message = tarno_interpreter::ValueConversion<LogMessage>::from_value(tarno_interpreter::Value(*data));
      if (message && message->message.find(text) != std::string::npos) kept.push_back(std::move(*data));
    }
    return i_tarno_core::model::VecModel<tarno_interpreter::Value>::make(std::move(kept));
  });
  std::vector<LogMessage> messages;
  for (int i = 0; i < 10000; ++i)
    messages.push_back({"file:///main.tarno", "unknown property number " + std::to_string(i), i + 1, 5,
                        i % 3 == 0 ? LogMessageLevel::Error : LogMessageLevel::Warning});
  for (auto _ : state) {
    api.set_log_messages(Model());
    if (state.range(0) != 0) {
      api.push_log_messages(messages);
    } else {
      for (const LogMessage& message : messages) api.push_log_message(message);
    }
    settle(adapter);
    Model filtered = api.invoke_filter_log_messages()(api.log_messages(), "number 99");
    benchmark::DoNotOptimize(filtered);
  }
}
// Arguments: the messages one by one (0) or at once (1); the console closed (0) or open (1).
BENCHMARK(BM_AppendAndFilterConsoleMessages)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);


}  // namespace
