// The preview's property editing and element placement on the sizes their budgets name:
// listing the properties of an element with 100 of them, finding where a dragged
// component would go on one pointer move over a design of 5,000 items, and writing a
// model property of 1,000 rows as code and as table cells.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/model/model.h"
#include "editor-preview/document_cache.h"
#include "five_thousand_items.h"
#include "interpreter/api.h"
#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/design/element_selection.h"
#include "lsp/preview/design/picking.h"
#include "lsp/preview/panels/fuzzy_matcher.h"
#include "lsp/preview/panels/properties.h"
#include "lsp/preview/panels/property_panel.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/panels/value_texts.h"

namespace {

// A component of 100 declared properties, half of them bound where it is used.
std::string hundred_properties() {
  std::string text = "component Wide inherits Rectangle {\n";
  for (int i = 0; i < 100; ++i) text += fmt::format("    in property <int> p{};\n", i);
  text += "}\nexport component Main {\n    Wide {\n";
  for (int i = 0; i < 100; i += 2) text += fmt::format("        // value {0}\n        p{0}: {0};\n", i);
  return text + "    }\n}\n";
}

void BM_PropertyListingOfAHundredProperties(benchmark::State& state) {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  const std::string text = hundred_properties();
  cache.load_url("file:///w/wide.tarno", 1, text, diagnostics);
  auto element = cache.element_at_offset("file:///w/wide.tarno", text.find("Wide {"));
  if (!element) {
    state.SkipWithError("no element");
    return;
  }
  std::size_t listed = 0;
  for (auto _ : state) {
    auto list = tarno_lsp::preview::get_properties(*element, 0);
    listed = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_PropertyListingOfAHundredProperties)->Unit(benchmark::kMicrosecond);

// The same element as the property panel shows it: listed, evaluated, mapped and grouped.
void BM_PropertyPanelOfAHundredProperties(benchmark::State& state) {
  i_tarno_editor_preview::DocumentCache cache(i_tarno_editor_preview::CacheConfiguration{});
  i_tarno_compiler::BuildDiagnostics diagnostics;
  const std::string text = hundred_properties();
  cache.load_url("file:///w/wide.tarno", 1, text, diagnostics);
  const auto offset = static_cast<std::uint32_t>(text.find("Wide {"));
  std::size_t declarations = 0;
  for (auto _ : state) {
    auto panel = tarno_lsp::preview::map_properties_to_ui(
        cache, tarno_lsp::preview::query_properties(cache, "file:///w/wide.tarno", offset), nullptr);
    if (!panel) {
      state.SkipWithError("no panel");
      return;
    }
    declarations = panel->declarations.size();
    benchmark::DoNotOptimize(panel);
  }
  state.counters["listed"] = static_cast<double>(declarations);
}
BENCHMARK(BM_PropertyPanelOfAHundredProperties)->Unit(benchmark::kMicrosecond);

// A model property of 1,000 rows of three members, as the simulation data holds one.
tarno_interpreter::Value thousand_rows() {
  using tarno_interpreter::Value;
  std::vector<Value> rows;
  for (int i = 0; i < 1000; ++i)
    rows.push_back(Value(tarno_interpreter::Struct{
        {"name", Value::string(fmt::format("row {}", i))},
        {"count", Value::number(i)},
        {"tint", Value(i_tarno_core::graphics::Brush(i_tarno_core::graphics::Color{255, 128, 0, 255}))}}));
  return Value(tarno_interpreter::ModelValue(i_tarno_core::model::VecModel<Value>::make(std::move(rows))));
}

void BM_GetCodeOfAThousandRows(benchmark::State& state) {
  const std::optional<tarno_interpreter::Value> value = thousand_rows();
  std::size_t length = 0;
  for (auto _ : state) {
    std::string code = tarno_lsp::preview::get_code(value);
    length = code.size();
    benchmark::DoNotOptimize(code);
  }
  state.counters["bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_GetCodeOfAThousandRows)->Unit(benchmark::kMicrosecond);

void BM_TableOfAThousandRows(benchmark::State& state) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->fields = {{"name", i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::String)},
                    {"count", i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Int32)},
                    {"tint", i_tarno_compiler::Type::simple(i_tarno_compiler::TypeKind::Color)}};
  const i_tarno_compiler::Type type = i_tarno_compiler::Type::array(i_tarno_compiler::Type::structure(record));
  const std::optional<tarno_interpreter::Value> value = thousand_rows();
  std::size_t rows = 0;
  for (auto _ : state) {
    tarno_lsp::preview::ValueMapping mapping;
    tarno_lsp::preview::map_value_and_type(type, value, mapping);
    rows = mapping.rows.size();
    benchmark::DoNotOptimize(mapping);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TableOfAThousandRows)->Unit(benchmark::kMicrosecond);

// A structure of 32,768 int fields, each level two members of the one below.
std::pair<i_tarno_compiler::Type, tarno_interpreter::Value> wide_struct() {
  using i_tarno_compiler::Type;
  using tarno_interpreter::Value;
  auto leaf = std::make_shared<i_tarno_compiler::Struct>();
  leaf->fields = {{"a", Type::simple(i_tarno_compiler::TypeKind::Int32)}};
  Type type = Type::structure(leaf);
  Value value(tarno_interpreter::Struct{{"a", Value::number(1)}});
  for (int level = 0; level < 15; ++level) {
    auto record = std::make_shared<i_tarno_compiler::Struct>();
    record->fields = {{"l", type}, {"r", type}};
    type = Type::structure(record);
    value = Value(tarno_interpreter::Struct{{"l", value}, {"r", value}});
  }
  return {type, value};
}

// What showing a property of such a structure costs the editing UI: its editor chosen
// (a table, for it has no image) and its one cell, which is its code.
void BM_DataViewEntryOfAWideStructure(benchmark::State& state) {
  const auto [type, held] = wide_struct();
  const std::optional<tarno_interpreter::Value> value = held;
  std::size_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarno_lsp::preview::is_too_complex(type, value));
    tarno_lsp::preview::ui::PropertyValue cell =
        tarno_lsp::preview::map_value_and_type_to_property_value(type, value, "");
    length = cell.code.size();
    benchmark::DoNotOptimize(cell);
  }
  state.counters["code_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_DataViewEntryOfAWideStructure)->Unit(benchmark::kMillisecond);

// The table the data view's editor opens for it: a column per field.
void BM_TableOfAWideStructure(benchmark::State& state) {
  const auto [type, held] = wide_struct();
  const std::optional<tarno_interpreter::Value> value = held;
  std::size_t cells = 0;
  for (auto _ : state) {
    tarno_lsp::preview::ValueMapping mapping;
    tarno_lsp::preview::map_value_and_type(type, value, mapping);
    cells = mapping.cell_count;
    benchmark::DoNotOptimize(mapping);
  }
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_TableOfAWideStructure)->Unit(benchmark::kMillisecond);

void BM_DropLocationInFiveThousandItems(benchmark::State& state) {
  std::optional<tarno_interpreter::ComponentInstance> built = tarno_bench::five_thousand_items_instance(state);
  if (!built) return;
  tarno_interpreter::ComponentInstance& instance = *built;
  namespace drop = tarno_lsp::preview::drop_location;
  const drop::DropSearchInput input = drop::instance_input(instance, [](const std::string&) {
    return std::optional<std::optional<std::int32_t>>(std::optional<std::int32_t>(1));
  });
  const auto root = tarno_lsp::preview::element_selection::root_element(instance);
  float x = 40;
  if (!drop::find_drop_location(input, root, {x, 12}, "Button")) state.SkipWithError("no drop location");
  for (auto _ : state) {
    // One pointer move after the other along a row.
    x = x >= 380 ? 40 : x + 1;
    benchmark::DoNotOptimize(drop::find_drop_location(input, root, {x, 12}, "Button"));
  }
}
BENCHMARK(BM_DropLocationInFiveThousandItems)->Unit(benchmark::kMicrosecond);

// The part of one search that the canvas's picking costs: the candidates under the point.
void BM_CandidatesUnderThePointInFiveThousandItems(benchmark::State& state) {
  std::optional<tarno_interpreter::ComponentInstance> built = tarno_bench::five_thousand_items_instance(state);
  if (!built) return;
  tarno_interpreter::ComponentInstance& instance = *built;
  namespace selection = tarno_lsp::preview::element_selection;
  // The instance's source index is built by the first query, once per instance.
  (void)selection::collect_all_element_nodes_covering({40, 12}, instance);
  float x = 40;
  for (auto _ : state) {
    x = x >= 380 ? 40 : x + 1;
    benchmark::DoNotOptimize(selection::collect_all_element_nodes_covering({x, 12}, instance));
  }
}
BENCHMARK(BM_CandidatesUnderThePointInFiveThousandItems)->Unit(benchmark::kMicrosecond);

// 10,000 palette entries as their search texts, filtered as the colour picker does on
// one keystroke: a fixed query joined with the typed word.
void BM_FuzzySearchOverTenThousandEntries(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i)
    texts.push_back(i % 3 == 0 ? fmt::format("Colors.shade{} %kind:Color %is_brush:yes", i)
                               : fmt::format("Theme{}.accent-{} %kind:Brush %is_brush:yes", i / 7, i));
  std::size_t kept = 0;
  for (auto _ : state) {
    auto rows = tarno_lsp::preview::fuzzy_filter(texts, "!^Colors. '%is_brush:yes acc7");
    kept = rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_FuzzySearchOverTenThousandEntries)->Unit(benchmark::kMicrosecond);

}  // namespace
