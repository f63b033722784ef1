// The property panel and the colour picker of the editing UI: the panel of an
// element with 50 properties made ready (rows created, laid out and drawn)
// after the selection, and one pointer move of a drag in the picker's colour
// area, with the colour it sets and the frame it redraws.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/ui_sources.h"
#include "renderers/software/tests/software_window.h"

namespace {

using namespace tarno_lsp::preview::ui;
using i_tarno_core::window::WindowEvent;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

void ensure_platform() {
  static const bool installed = i_tarno_core::testing::TestPlatform::install() != nullptr;
  benchmark::DoNotOptimize(installed);
}

// The editing UI's root, or null when it does not compile (its errors are printed).
const tarno_interpreter::ComponentDefinition* definition() {
  static const UiBuild build = [] {
    UiBuild built = compile_preview_ui();
    if (!built.root)
      for (const auto& diagnostic : built.diagnostics) std::fprintf(stderr, "%s\n", diagnostic.to_string().c_str());
    return built;
  }();
  return build.root ? &*build.root : nullptr;
}

void settle(const std::shared_ptr<i_tarno_core::window::WindowAdapter>& adapter) {
  i_tarno_core::context::current_context()->update_timers_and_animations();
  adapter->window().inner().ensure_tree_instantiated();
}

Value strings(std::vector<std::string> rows) {
  std::vector<Value> values;
  for (const auto& row : rows) values.push_back(Value::string(row));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(values))));
}

// 50 properties of every kind the panel edits, in one group.
Model fifty_properties(const Struct& blank) {
  std::vector<Value> rows;
  for (int i = 0; i < 50; ++i) {
    Struct value = blank;
    switch (i % 7) {
      case 0:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Float"));
        value.set_field("value-float", Value::number(i));
        value.set_field("code", Value::string(std::to_string(i) + "px"));
        value.set_field("visual-items", strings({"px", "cm", "mm", "in", "pt", "phx", "rem"}));
        break;
      case 1:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "String"));
        value.set_field("value-string", Value::string("text " + std::to_string(i)));
        break;
      case 2:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Boolean"));
        value.set_field("value-bool", Value::boolean(i % 2 == 0));
        break;
      case 3:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Enum"));
        value.set_field("value-string", Value::string("TextHorizontalAlignment"));
        value.set_field("visual-items", strings({"left", "center", "right"}));
        break;
      case 4:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Color"));
        value.set_field("code", Value::string("#4080c0"));
        value.set_field("value-brush",
                        tarno_interpreter::ValueConversion<Color>::to_value(Color{0x40, 0x80, 0xc0, 255}));
        break;
      case 5:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Integer"));
        value.set_field("value-int", Value::number(i));
        break;
      default:
        value.set_field("kind", Value::enumeration("PropertyValueKind", "Code"));
        value.set_field("code", Value::string("root.width / 2"));
        break;
    }
    rows.push_back(Value(Struct{{"name", Value::string("property-" + std::to_string(i))},
                                {"type-name", Value::string("length")},
                                {"value", Value(value)},
                                {"display-priority", Value::number(i)}}));
  }
  Struct group{{"group-name", Value::string("Properties")},
               {"properties", Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(rows)))}};
  return i_tarno_core::model::VecModel<Value>::make({Value(group)});
}

// A new selection with its listing, until the panel's rows are drawn.
void BM_PropertyPanelOfFiftyReady(benchmark::State& state) {
  ensure_platform();
  if (!definition()) {
    state.SkipWithError("the editing UI did not compile");
    return;
  }
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({1280, 800});
  // With 2, the frame is drawn into the buffer of the last one, as the desktop window's
  // software renderer draws while its buffer is kept: only what changed.
  if (state.range(0) == 2)
    adapter->software().set_repaint_buffer_kind(i_tarno_renderer_software::RepaintBufferKind::reused_buffer);
  auto ui = PreviewUi::create_from(*definition(), adapter);
  ui->apply_user_settings({false, false, true, false, false, false});
  adapter->window().dispatch_event({WindowEvent::Resized{{1280, 800}}});
  settle(adapter);
  Api api = ui->api();
  // A record with every field at its default, from the sample listing the UI starts with.
  Struct blank = *api.properties()
                      .row_data(0)
                      ->get_if<Struct>()
                      ->get_field("properties")
                      ->get_if<tarno_interpreter::ModelValue>()
                      ->row_data(0)
                      ->get_if<Struct>()
                      ->get_field("value")
                      ->get_if<Struct>();
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(1280 * 800);
  int offset = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Model listing = fifty_properties(blank);
    api.set_current_element({"Main", "", 0, "", 0, ""});
    api.set_properties(i_tarno_core::model::VecModel<Value>::make({}));
    settle(adapter);
    (void)adapter->software().render(std::span(pixels), 1280);
    state.ResumeTiming();
    api.set_current_element({"Main", "", ++offset, "file:///main.tarno", 1, "Rectangle"});
    api.set_properties(listing);
    settle(adapter);
    // With 0, the rows are only created, not laid out nor drawn; with 1, the whole window
    // is drawn anew.
    if (state.range(0) != 0) {
      auto region = adapter->software().render(std::span(pixels), 1280);
      benchmark::DoNotOptimize(region);
    }
  }
}
BENCHMARK(BM_PropertyPanelOfFiftyReady)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

std::string read_harness() {
  std::ifstream in(std::string(TARNO_PREVIEW_UI_CASES) + "/picker-harness.tarno");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One pointer move of a drag in the colour area: the saturation and value it
// sets, the brush the picker builds, and the redrawn frame.
void BM_ColorAreaDragMove(benchmark::State& state) {
  ensure_platform();
  static const auto result =
      tarno_interpreter::build_from_source(read_harness(), ui_path("picker-harness.tarno"), ui_configuration());
  if (result.has_errors()) {
    state.SkipWithError("the picker did not compile");
    return;
  }
  auto adapter = i_tarno_renderer_software::SoftwareWindowAdapter::make({240, 400});
  auto instance = result.components.at("PickerHarness").create(adapter);
  adapter->window().dispatch_event({WindowEvent::Resized{{240, 400}}});
  settle(adapter);
  std::vector<i_tarno_renderer_software::PremultipliedRgbaColor> pixels(240 * 400);
  (void)adapter->software().render(std::span(pixels), 240);
  adapter->window().dispatch_event({WindowEvent::PointerPressed{{100, 100}}});
  settle(adapter);
  float x = 20;
  for (auto _ : state) {
    x = x >= 220 ? 20 : x + 1;
    adapter->window().dispatch_event({WindowEvent::PointerMoved{{x, 60 + (x - 20) / 2}}});
    settle(adapter);
    auto region = adapter->software().render(std::span(pixels), 240);
    benchmark::DoNotOptimize(region);
  }
}
BENCHMARK(BM_ColorAreaDragMove)->Unit(benchmark::kMillisecond);

}  // namespace
