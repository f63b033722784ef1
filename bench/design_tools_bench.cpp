// The preview's design tools on a large design: the outline built after every compile,
// and what the selection and the gestures cost on one pointer event.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "editor-preview/document_cache.h"
#include "lsp/preview/outline.h"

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
  i_tarno_compiler::diagnostics::BuildDiagnostics diagnostics;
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

}  // namespace
