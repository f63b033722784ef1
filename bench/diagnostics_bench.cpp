// Printing diagnostics as the command line shows them: many errors on one
// long line, as a minified or generated file gives, must print in time
// linear in the errors and the text; and so must their positions in UTF-16
// columns, as an editor gets them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/syntax/diagnostics.h"

namespace {

using namespace i_tarno_compiler;

// `errors` errors spread over one line of `bytes` bytes, a few characters
// of which are two bytes long.
i_tarno_compiler::BuildDiagnostics errors_on_one_line(std::size_t bytes, std::size_t errors) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += "width: 10px; text: \"\xC3\xA9\"; ";
  auto file = std::make_shared<const i_tarno_compiler::SourceFileInner>(
      i_tarno_compiler::SourcePath::file("/bench/one-line.tarno"), std::move(text));
  i_tarno_compiler::BuildDiagnostics diags;
  const std::size_t size = file->text()->size();
  for (std::size_t i = 0; i < errors; ++i)
    diags.push_error_with_span("unknown property", {file, {(i * 7919) % size / 4 * 4, 5}});
  return diags;
}

void BM_PrintManyErrorsOnOneLongLine(benchmark::State& state) {
  const auto errors = static_cast<std::size_t>(state.range(0));
  const i_tarno_compiler::BuildDiagnostics diags = errors_on_one_line(2'400'000, errors);
  for (auto _ : state) benchmark::DoNotOptimize(diags.to_styled_string(false));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * errors));
}
BENCHMARK(BM_PrintManyErrorsOnOneLongLine)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The line and UTF-16 column of each error, on a fresh file each time: the
// checkpoints it builds on first use are part of the cost.
void BM_Utf16PositionsOfManyErrorsOnOneLongLine(benchmark::State& state) {
  const auto errors = static_cast<std::size_t>(state.range(0));
  const i_tarno_compiler::BuildDiagnostics diags = errors_on_one_line(2'400'000, errors);
  const std::string text = *diags.begin()->location.source_file->text();
  for (auto _ : state) {
    state.PauseTiming();
    auto file = std::make_shared<const i_tarno_compiler::SourceFileInner>(
        i_tarno_compiler::SourcePath::file("/bench/one-line.tarno"), text);
    state.ResumeTiming();
    std::size_t columns = 0;
    for (const i_tarno_compiler::Diagnostic& d : diags)
      columns += file->line_column(d.location.span.offset, i_tarno_compiler::ColumnUnit::Utf16).second;
    benchmark::DoNotOptimize(columns);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * errors));
}
BENCHMARK(BM_Utf16PositionsOfManyErrorsOnOneLongLine)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
