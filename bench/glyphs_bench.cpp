// Pre-rendering the glyphs of one font for devices: DejaVu Sans (from
// fonts-dejavu-core) at 12, 14, 16 and 24 pixels, every printable ASCII
// character, rasterised on the worker pool. Apart: finding and reading the
// platform's fallback fonts, which every pre-rendering compilation does once.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "compiler/passes/embed_glyphs.h"

namespace {

namespace embed_glyphs = i_tarno_compiler::passes;
namespace sharedfonts = i_tarno_common::sharedfonts;

void BM_DejaVuSansPrintableAsciiAtFourSizes(benchmark::State& state) {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.empty()) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  const sharedfonts::Font font{sharedfonts::FontBlob::from_bytes(std::move(bytes)), 0, {}};
  embed_glyphs::CharacterSet characters;
  for (char32_t c = 32; c <= 126; ++c) characters.insert(c);
  const std::int16_t sizes[] = {12, 14, 16, 24};
  for (auto _ : state) {
    auto rendered = embed_glyphs::embed_font("DejaVu Sans", font, {}, characters, sizes, {}, std::nullopt);
    benchmark::DoNotOptimize(rendered);
  }
}
BENCHMARK(BM_DejaVuSansPrintableAsciiAtFourSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FallbackFonts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(embed_glyphs::get_fallback_fonts());
}
BENCHMARK(BM_FallbackFonts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
