// The canvas, the library and the outline of the editing UI: the outline of
// a 5,000-element design built from the engine's rows, the library rebuilt
// for one keystroke of its search (the engine's narrowed catalogue replacing
// the full one), and a pointer move over the canvas with a selection frame
// shown, drawn as its dirty region by the software renderer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/ui_sources.h"
#include "renderers/software/tests/software_window.h"

namespace {

using namespace tarno_lsp::preview::ui;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using i_tarno_core::window::WindowEvent;

// The platform is installed once for the program; its clock drives the timers.
i_tarno_core::testing::TestPlatformState& ensure_platform() {
  static const std::shared_ptr<i_tarno_core::testing::TestPlatformState> state =
      i_tarno_core::testing::TestPlatform::install();
  return *state;
}

const tarno_interpreter::ComponentDefinition& definition() {
  static const UiBuild build = compile_preview_ui();
  return *build.root;
}

void settle(const std::shared_ptr<i_tarno_core::window::WindowAdapter>& adapter) {
  i_tarno_core::context::current_context()->update_timers_and_animations();
  adapter->window().inner().ensure_tree_instantiated();
}

Model vec(std::vector<Value> rows) { return i_tarno_core::model::VecModel<Value>::make(std::move(rows)); }

// 5,000 rows as the engine lists an expanded tree: levels 0 to 4, every
// fifth element with an id.
Model outline_rows() {
  std::vector<Value> rows;
  rows.reserve(5000);
  for (int i = 0; i < 5000; ++i)
    rows.push_back(Value(Struct{{"element-id", Value::string(i % 5 == 0 ? "item-" + std::to_string(i) : "")},
                                {"element-type", Value::string(i % 2 ? "Rectangle" : "HorizontalLayout")},
                                {"uri", Value::string("file:///main.tarno")},
                                {"level", Value::number(i == 0 ? 0 : 1 + i % 4)},
                                {"offset", Value::number(10 * i)},
                                {"has-children", Value::boolean(i % 4 != 3)},
                                {"is-expanded", Value::boolean(true)},
                                {"flag", Value::boolean(true)}}));
  return vec(std::move(rows));
}

void BM_OutlineOf5000Elements(benchmark::State& state) {
  ensure_platform();
  auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
  auto ui = PreviewUi::create_from(definition(), adapter);
  ui->set_show_outline(true);
  adapter->window().dispatch_event({WindowEvent::Resized{{1280, 800}}});
  settle(adapter);
  const Model rows = outline_rows();
  for (auto _ : state) {
    ui->api().set_outline(rows);
    settle(adapter);
    state.PauseTiming();
    ui->api().set_outline(vec({}));
    settle(adapter);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OutlineOf5000Elements)->Unit(benchmark::kMillisecond);

Model catalogue(int categories, int per_category) {
  std::vector<Value> sections;
  for (int c = 0; c < categories; ++c) {
    std::vector<Value> items;
    for (int i = 0; i < per_category; ++i)
      items.push_back(Value(Struct{{"source-url", Value::string("")},
                                   {"name", Value::string("Component" + std::to_string(c * per_category + i))},
                                   {"defined-at", Value::string("")},
                                   {"index", Value::number(c * per_category + i)},
                                   {"is-previewed", Value::boolean(false)},
                                   {"is-currently-shown", Value::boolean(false)},
                                   {"is-user-component", Value::boolean(false)}}));
    sections.push_back(Value(Struct{{"category", Value::string("Category " + std::to_string(c))},
                                    {"file-url", Value::string("")},
                                    {"components", Value(vec(std::move(items)))}}));
  }
  return vec(std::move(sections));
}

// One keystroke: the engine answers the search with a narrowed catalogue
// (here 3 of 60 entries) and the panel rebuilds its rows; the next keystroke
// clears the search again.
void BM_LibraryFilterKeystroke(benchmark::State& state) {
  ensure_platform();
  auto adapter = i_tarno_core::testing::TestWindowAdapter::make();
  auto ui = PreviewUi::create_from(definition(), adapter);
  ui->set_show_library(true);
  adapter->window().dispatch_event({WindowEvent::Resized{{1280, 800}}});
  const Model full = catalogue(6, 10);
  const Model narrowed = catalogue(1, 3);
  ui->api().set_known_components(full);
  settle(adapter);
  bool narrow = true;
  for (auto _ : state) {
    ui->api().set_known_components(narrow ? narrowed : full);
    settle(adapter);
    narrow = !narrow;
  }
}
BENCHMARK(BM_LibraryFilterKeystroke)->Unit(benchmark::kMillisecond);

constexpr const char* kDesign = R"tarno(
export component Design inherits Rectangle {
    preferred-width: 400px;
    preferred-height: 300px;
    background: #c04040;
}
)tarno";

// Lives for the program: the compiler's trees go with the process.
const tarno_interpreter::BuildResult& design_build() {
  static auto* build = new tarno_interpreter::BuildResult(tarno_interpreter::build_from_source(
      kDesign, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/design.tarno"), ui_configuration()));
  return *build;
}

// The pointer moves back and forth over the design with the selection frame
// of one element shown; each move draws only the region it dirtied.
void BM_PointerMoveWithSelectionFrame(benchmark::State& state) {
  i_tarno_core::testing::TestPlatformState& platform = ensure_platform();
  if (design_build().components.empty()) return state.SkipWithError("the design did not compile");
  const tarno_interpreter::ComponentDefinition& design = design_build().components.begin()->second;
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({1280, 800});
  auto ui = PreviewUi::create_from(definition(), adapter);
  adapter->window().dispatch_event({WindowEvent::Resized{{1280, 800}}});
  // The canvas is up before the engine hands it a design, so that it sizes
  // the design (400 by 300 at 440, 273) when the design comes.
  settle(adapter);
  std::vector<tarno_interpreter::ComponentInstance> designs;
  Api api = ui->api();
  api.set_resize_to_preferred_size(true);
  api.set_preview_area(ComponentFactory([&designs, &design](const i_tarno_core::FactoryContext& context) {
    designs.push_back(design.create_embedded(context.parent_item_tree.downgrade(), context.parent_item_tree_index));
    return designs.back().item_tree();
  }));
  api.on_highlight_positions([](std::string, std::int32_t) {
    return vec({Value(Struct{{"x", Value::number(40)}, {"y", Value::number(30)}, {"width", Value::number(120)},
                             {"height", Value::number(60)}, {"rotation", Value::number(0)}})});
  });
  api.set_current_element({"", "", 7, "file:///design.tarno", 1, "Rectangle"});
  settle(adapter);
  platform.now += std::chrono::milliseconds(5);
  settle(adapter);
  // The buffer keeps the previous frame, as a backend's does, so that a frame
  // draws only what changed; the first frame draws everything.
  adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::reused_buffer);
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(1280 * 800);
  (void)adapter->software().render(std::span(pixels), 1280);
  float x = 600;
  double drawn = 0;
  for (auto _ : state) {
    x = x > 700 ? 600 : x + 3;
    adapter->window().dispatch_event({WindowEvent::PointerMoved{{x, 400}}});
    settle(adapter);
    auto region = adapter->software().render(std::span(pixels), 1280);
    for (const auto& box : region.boxes_in_use()) drawn += double(box.max_x - box.min_x) * double(box.max_y - box.min_y);
    benchmark::DoNotOptimize(region);
  }
  // Pixels drawn per move: a full window is 1,024,000.
  state.counters["drawn_px"] = benchmark::Counter(drawn, benchmark::Counter::kAvgIterations);
  // The frames drawn in part must add up to the whole window drawn afresh.
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> whole(pixels.size());
  adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::new_buffer);
  (void)adapter->software().render(std::span(whole), 1280);
  if (std::memcmp(whole.data(), pixels.data(), whole.size() * sizeof(whole[0])) != 0)
    state.SkipWithError("the frames drawn in part differ from the whole window");
}
BENCHMARK(BM_PointerMoveWithSelectionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
