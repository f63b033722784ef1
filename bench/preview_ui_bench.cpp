// The editing UI of the preview: compiling its embedded sources and creating
// the root cold, as the preview does at start; a whole frame of the 1280 × 800
// window with every panel and the console shown, drawn by the software
// renderer; and 10,000 console messages appended and then filtered through
// the console's callback.
#include <benchmark/benchmark.h>

#include <string>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/preview_ui.h"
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
