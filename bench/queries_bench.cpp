// Source queries on a generated 10 000-line document that imports the widget
// library, as an editor asks them while the cursor sits in a binding of the
// last of two thousand sibling elements: the token's meaning through the
// scope of its place, and the element under the cursor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "editor-preview/document_cache.h"
#include "editor-preview/token_info.h"

namespace {

using namespace i_tarno_compiler;
using i_tarno_editor_preview::DocumentCache;

constexpr const char* kUrl = "file:///bench/app.tarno";

// Rows of five lines each.
std::string generated_document(std::size_t lines) {
  std::string text = "import { Button, VerticalBox } from \"std-widgets.tarno\";\n"
                     "export component App inherits Window {\n"
                     "    in property <int> count;\n"
                     "    VerticalBox {\n";
  for (std::size_t row = 0; row * 5 + 6 < lines; ++row)
    text += fmt::format("        r{} := Rectangle {{\n            height: root.count * {}px;\n"
                        "            Button {{ text: \"row {}\"; }}\n            Text {{ text: r{}.height / 1px; }}\n"
                        "        }}\n",
                        row, row % 7 + 1, row, row);
  text += "    }\n}\n";
  return text;
}

struct Fixture {
  DocumentCache cache{i_tarno_editor_preview::CacheConfiguration{}};
  std::string text = generated_document(10000);
  // On `count` in the last row's binding.
  std::uint32_t cursor = static_cast<std::uint32_t>(text.rfind("root.count") + 5);

  Fixture() {
    diagnostics::BuildDiagnostics diag;
    cache.load_url(kUrl, 1, text, diag);
    if (diag.has_errors() || !cache.get_document(kUrl)) std::abort();
  }
  parser::SyntaxToken token() const {
    const parser::SyntaxNode& root = *cache.get_document(kUrl)->node;
    return {*root.cursor().token_at_offset(cursor).right_biased(), root.source_file()};
  }
};

void BM_TokenInfoInABinding(benchmark::State& state) {
  Fixture fixture;
  const parser::SyntaxToken token = fixture.token();
  for (auto _ : state) {
    auto info = i_tarno_editor_preview::token_info(fixture.cache.type_loader(), token);
    if (!info) std::abort();
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_TokenInfoInABinding)->Unit(benchmark::kMicrosecond);

void BM_ElementAtPositionInABinding(benchmark::State& state) {
  Fixture fixture;
  const auto [line, column] =
      fixture.cache.get_document(kUrl)->node->source_file()->line_column(fixture.cursor, diagnostics::ColumnUnit::Utf16);
  const i_tarno_common::protocol::Position position{static_cast<std::uint32_t>(line - 1),
                                                    static_cast<std::uint32_t>(column - 1)};
  for (auto _ : state) {
    auto element = fixture.cache.element_at_position(kUrl, position);
    if (!element) std::abort();
    benchmark::DoNotOptimize(element);
  }
}
BENCHMARK(BM_ElementAtPositionInABinding)->Unit(benchmark::kMicrosecond);

}  // namespace
