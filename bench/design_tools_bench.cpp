// The preview's design tools on a large design: the outline built after every compile,
// and what the selection and the gestures cost on one pointer event.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "five_thousand_items.h"
#include "interpreter/api.h"
#include "lsp/preview/design/design_mode.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/design/element_gestures.h"
#include "lsp/preview/design/outline.h"
#include "lsp/preview/design/picking.h"
#include "lsp/preview/state/preview_state.h"

namespace {

// `groups` rows of a rectangle holding a nested rectangle and `per_group` - 2 texts and
// images: 1 + groups * per_group elements.
std::string generated_design(std::size_t groups, std::size_t per_group) {
  std::string text = "export component Big inherits Window {\n";
  for (std::size_t g = 0; g < groups; ++g) {
    text += fmt::format("  g{0} := Rectangle {{\n    x: {0}px; width: 40px; height: 20px;\n", g);
    text += "    Rectangle {\n";
    for (std::size_t i = 2; i < per_group; ++i)
      text += i % 2 == 0 ? fmt::format("      t{}-{} := Text {{ text: \"{}\"; }}\n", g, i, i)
                         : std::string("      Image { width: 4px; }\n");
    text += "    }\n  }\n";
  }
  return text + "}\n";
}

void BM_OutlineOfFiveThousandElements(benchmark::State& state) {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  cache.load_url("file:///w/big.tarno", 1, generated_design(100, 50), diagnostics);
  const auto* document = cache.get_document("file:///w/big.tarno");
  if (document == nullptr || document->components.empty()) {
    state.SkipWithError("the generated design did not load");
    return;
  }
  const auto& component = document->components.back();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto model = tarno_lsp::preview::outline::build_outline(component);
    rows = model->row_count();
    benchmark::DoNotOptimize(model);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OutlineOfFiveThousandElements)->Unit(benchmark::kMillisecond);

void BM_SelectionAtAPointInFiveThousandItems(benchmark::State& state) {
  std::optional<tarno_interpreter::ComponentInstance> built = tarno_bench::five_thousand_items_instance(state);
  if (!built) return;
  tarno_interpreter::ComponentInstance& instance = *built;
  *tarno_lsp::preview::borrow_mut()->component_instance = instance;
  namespace selection = tarno_lsp::preview::element_selection;
  // The instance's source index is built by the first query, once per instance.
  selection::select_element_at({55, 12}, true);
  if (!tarno_lsp::preview::borrow()->element_selection) state.SkipWithError("nothing selected");
  for (auto _ : state) {
    selection::unselect_element();
    selection::select_element_at({55, 12}, true);
  }
  *tarno_lsp::preview::borrow_mut()->component_instance = std::nullopt;
}
BENCHMARK(BM_SelectionAtAPointInFiveThousandItems)->Unit(benchmark::kMicrosecond);


// A drag over one outline row: every pointer move asks whether the drop may happen; only
// the first asks the compiler.
void BM_OutlineDragOverOneRow(benchmark::State& state) {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  const std::string text = generated_design(100, 50);
  cache.load_url("file:///w/big.tarno", 1, text, diagnostics);
  std::vector<i_tarno_editor_preview::ComponentInformation> known(1);
  known[0].name = "Path";
  namespace outline = tarno_lsp::preview::outline;
  outline::DropContext context{cache, known, [](const std::string&) {
                                 return std::optional<std::optional<std::int32_t>>(std::optional<std::int32_t>(1));
                               }};
  const auto row = static_cast<std::int32_t>(text.find("Rectangle {\n      t5-2"));
  const tarno_lsp::preview::DragItem item{tarno_lsp::preview::DragItem::Component{0}};
  tarno_lsp::preview::clear_verdict_caches();
  if (!outline::can_drop(context, item, "file:///w/big.tarno", row, outline::DropLocation::onto))
    state.SkipWithError("the drop is refused");
  for (auto _ : state)
    benchmark::DoNotOptimize(outline::can_drop(context, item, "file:///w/big.tarno", row, outline::DropLocation::onto));
}
BENCHMARK(BM_OutlineDragOverOneRow)->Unit(benchmark::kMicrosecond);

// A drag over the canvas of the 5,000 items: each pointer move finds the place under the
// pointer and asks whether the drop may happen there; only the first move of a place asks
// the compiler. `compiles/move` shows what the moves measured paid to it.
class CanvasDrag {
 public:
  explicit CanvasDrag(benchmark::State& state) : built_(tarno_bench::five_thousand_items_instance(state)) {
    if (!built_) return;
    const std::string url = "file:///nonexistent-tarno-bench/main.tarno";
    auto cache = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    i_tarno_compiler::BuildDiagnostics diagnostics;
    cache->load_url(url, 1, tarno_bench::kFiveThousandItems, diagnostics);
    auto preview = tarno_lsp::preview::borrow_mut();
    *preview->document_cache = cache;
    *preview->component_instance = *built_;
    preview->source_code[url] = tarno_lsp::preview::SourceCodeCacheEntry{1, tarno_bench::kFiveThousandItems};
    preview->known_components.assign(1, {});
    preview->known_components[0].name = "Rectangle";
    preview->known_components[0].is_builtin = true;
  }
  ~CanvasDrag() {
    auto preview = tarno_lsp::preview::borrow_mut();
    *preview->component_instance = std::nullopt;
    *preview->document_cache = nullptr;
    preview->element_selection.reset();
    preview->known_components.clear();
    preview->source_code.clear();
  }
  bool ready() const { return built_.has_value(); }

  // Times `move` over a pointer going back and forth by a pixel within one place.
  void run(benchmark::State& state, const std::function<bool(tarno_lsp::preview::Point)>& move) {
    tarno_lsp::preview::clear_verdict_caches();
    if (!move({60, 2})) {
      state.SkipWithError("the drop is refused");
      return;
    }
    const std::size_t before = tarno_lsp::preview::drop_location::edited_text_compile_count();
    float shift = 0;
    for (auto _ : state) {
      benchmark::DoNotOptimize(move({60 + shift, 2}));
      shift = shift == 0 ? 1 : 0;
    }
    state.counters["compiles/move"] = benchmark::Counter(
        static_cast<double>(tarno_lsp::preview::drop_location::edited_text_compile_count() - before),
        benchmark::Counter::kAvgIterations);
  }

 private:
  std::optional<tarno_interpreter::ComponentInstance> built_;
};

void BM_CanvasDragOfAnElementOverFiveThousandItems(benchmark::State& state) {
  CanvasDrag drag(state);
  if (!drag.ready()) return;
  // The first rectangle of a row, dragged about inside its row.
  const auto offset = std::string_view(tarno_bench::kFiveThousandItems).find("Rectangle { x: 1px");
  tarno_lsp::preview::element_selection::select_element_at_source_code_position(
      i_tarno_compiler::SourcePath::file("/nonexistent-tarno-bench/main.tarno"), static_cast<std::uint32_t>(offset),
      std::nullopt, tarno_lsp::preview::SelectionNotification::Never);
  if (!tarno_lsp::preview::borrow()->element_selection) {
    state.SkipWithError("nothing selected");
    return;
  }
  drag.run(state, [](tarno_lsp::preview::Point at) { return tarno_lsp::preview::can_move_selected_element(at, at); });
}
BENCHMARK(BM_CanvasDragOfAnElementOverFiveThousandItems)->Unit(benchmark::kMicrosecond);

void BM_CanvasDragOfALibraryComponentOverFiveThousandItems(benchmark::State& state) {
  CanvasDrag drag(state);
  if (!drag.ready()) return;
  drag.run(state, [](tarno_lsp::preview::Point at) { return tarno_lsp::preview::can_drop_component(0, at); });
}
BENCHMARK(BM_CanvasDragOfALibraryComponentOverFiveThousandItems)->Unit(benchmark::kMicrosecond);

}  // namespace
