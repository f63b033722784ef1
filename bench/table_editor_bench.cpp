// The table editor of simulation data: opening a table of 10,000 rows of 10
// cells (loading it through `Api` and instantiating the grid), and one edited
// cell written back to the engine as the whole table and re-read, with an
// engine that answers at once.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/model/model.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/ui_sources.h"

namespace {

using namespace tarno_lsp::preview::ui;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using Rows = i_tarno_core::model::VecModel<Value>;

// Their product is 100,000 cells. The fill loop numbers them row by row and the edit benchmark
// wraps its row index at kRows, so changing either constant changes both benchmarks.
constexpr int kRows = 10000, kColumns = 10;

// Api and TableData are exported because the C++ side uses both by name. The editor exists only
// while showing-table-editor holds, so each close followed by an open builds the grid anew. C++
// calls open and close by their names as strings, so a rename here must be repeated there.
constexpr const char* kHarness = R"tarno(
import { Api, WindowGlobal } from "api.tarno";
import { TableData } from "table-data.tarno";
import { TableEditor } from "table-editor.tarno";
import { WindowManager } from "window-manager.tarno";
export { Api, TableData }
export component Harness inherits Window {
    public function open() {
        WindowManager.show-preview-data-table-editor("<MAIN>", { name: "rows", has-getter: true, has-setter: true, edit-mode: 2 });
    }
    public function close() { WindowManager.hide-floating-widgets(); }
    init => {
        WindowGlobal.window-width = 1280px;
        WindowGlobal.window-height = 800px;
    }
    if WindowManager.showing-table-editor: TableEditor { x: 0; y: 0; }
}
)tarno";

void ensure_platform() {
  // A function-local static runs the installation on the first call alone, however many benchmarks
  // build a Bench.
  static const bool installed = i_tarno_core::testing::TestPlatform::install() != nullptr;
  benchmark::DoNotOptimize(installed);
}

// The callbacks set in make capture this, so a Bench must stay at its address for as long as the
// instance can call them. Members are destroyed in reverse order, which lets the instance go
// before the adapter it was created with.
struct Bench {
  std::shared_ptr<i_tarno_core::testing::TestWindowAdapter> adapter = i_tarno_core::testing::TestWindowAdapter::make();
  std::optional<tarno_interpreter::ComponentInstance> instance;
  Value table;
  // Counts calls of the write callback. The edit benchmark compares it with its own counter at the
  // end.
  int writes = 0;

  // On false the benchmark is already marked as skipped and instance may be empty, so the caller
  // has to return at once. Both callbacks are in place before any caller can open the editor.
  bool make(benchmark::State& state) {
    ensure_platform();
    tarno_interpreter::BuildResult built =
        tarno_interpreter::build_from_source(kHarness, ui_path("harness.tarno"), ui_configuration());
    // The harness exports one component, so any other count means the build went wrong. The check
    // also keeps begin() below from being dereferenced on an empty set.
    if (built.components.size() != 1) {
      state.SkipWithError("the harness does not build");
      return false;
    }
    instance = built.components.begin()->second.create(adapter);
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
    Api api(*instance);
    // The struct returned by the callback serves as a template: each cell copies it and overwrites
    // three fields, leaving the others as they came.
    Value blank = Value(api.invoke_get_property_value()("", ""));
    std::vector<Value> headers;
    for (int c = 0; c < kColumns; ++c) headers.push_back(Value::string("field" + std::to_string(c)));
    std::vector<Value> rows;
    for (int r = 0; r < kRows; ++r) {
      std::vector<Value> cells;
      for (int c = 0; c < kColumns; ++c) {
        Value cell = blank;
        auto& fields = *cell.get_if<Struct>();
        // Row 12, column 3 gets "123"; the numbers run from 0 to 99999, so no two cells start with
        // the same text.
        fields.set_field("display-string", Value::string(std::to_string(r * kColumns + c)));
        fields.set_field("code", Value::string(std::to_string(r * kColumns + c)));
        fields.set_field("accessor-path", Value::string("field" + std::to_string(c)));
        cells.push_back(std::move(cell));
      }
      rows.push_back(Value(Rows::make(std::move(cells))));
    }
    table = Value(Struct{{"headers", Value(Rows::make(std::move(headers)))},
                         {"values", Value(Rows::make(std::move(rows)))},
                         {"is-array", Value::boolean(true)}});
    // The engine hands out the table it holds; the rows it is sent are taken as they are.
    api.on_get_property_value_table([this](std::string, std::string) { return *table.get_if<Struct>(); });
    api.on_set_property_value_table([this](std::string, std::string, Model rows, bool) {
      ++writes;
      // Only the row count is read. No cell is visited, so the callback adds next to nothing to
      // the measured edit.
      benchmark::DoNotOptimize(rows.row_count());
      return std::string();
    });
    return true;
  }
  // Invoking open or close only changes state. This step runs timers first, then instantiates the
  // tree from the state they leave, so that the cost of the grid falls inside the measurement.
  void settle() {
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter->window().inner().ensure_tree_instantiated();
  }
  void call(std::string_view name) { (void)instance->invoke(name, {}); }
};

void BM_OpenTableOf10000Rows(benchmark::State& state) {
  Bench bench;
  if (!bench.make(state)) return;
  for (auto _ : state) {
    bench.call("open");
    bench.settle();
    // Closing and settling are untimed, yet needed: without them the next open would find the
    // editor already showing.
    state.PauseTiming();
    bench.call("close");
    bench.settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenTableOf10000Rows)->Unit(benchmark::kMillisecond);

void BM_EditOneCellOf10000Rows(benchmark::State& state) {
  Bench bench;
  if (!bench.make(state)) return;
  bench.call("open");
  bench.settle();
  int edit = 0;
  for (auto _ : state) {
    // Row, column and new text. The row wraps while the text keeps counting: edit 10,007 writes
    // "10007" to row 7.
    std::vector<Value> arguments{Value::number(edit % kRows), Value::number(3),
                                 Value::string(std::to_string(edit))};
    auto answer = bench.instance->invoke_global("TableData", "set-cell-code", arguments);
    if (!answer) {
      state.SkipWithError("set-cell-code cannot be called");
      return;
    }
    bench.settle();
    ++edit;
  }
  // Both counters start at zero, so equality means one write for each edit and none from opening
  // the table.
  if (bench.writes != edit) state.SkipWithError("an edit did not reach the engine");
}
BENCHMARK(BM_EditOneCellOf10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
