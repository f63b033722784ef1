// The preview's design tools on a large design: the outline built after every compile,
// and what the selection and the gestures cost on one pointer event.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "five_thousand_items.h"
#include "interpreter/api.h"
#include "lsp/preview/element_gestures.h"
#include "lsp/preview/outline.h"
#include "lsp/preview/picking.h"
#include "lsp/preview/preview_state.h"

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

}  // namespace
