// Costs of the text machinery: parsing styled text.
#include <benchmark/benchmark.h>

#include <string>

#include "common/styled_text.h"

// About 100 KB of styled text: paragraphs with emphasis, links, lists and both HTML tags.
static std::string styled_document() {
  std::string text;
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += "Some *emphasised* and **strong** text with a [link](https://example.org/" + std::to_string(i) +
            ") and `code`, <u>underlined</u> and <font color=\"#336699\">coloured</font> words.\n";
    if (i % 8 == 0) text += "\n- first item\n- second ~~item~~\n\n";
  }
  return text;
}

static void BM_ParseStyledText100KB(benchmark::State& state) {
  std::string text = styled_document();
  for (auto _ : state) {
    auto result = i_tarno_common::parse_interpolated(text, {});
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStyledText100KB)->Unit(benchmark::kMillisecond);
