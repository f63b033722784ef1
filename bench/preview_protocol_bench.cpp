// The preview messages on their roads: a 100 KB document as one JSON line to
// the preview child and back (budget 1 ms), and the compact form of remote
// viewers both ways (budget 200 MB/s).
#include <benchmark/benchmark.h>

#include <string>

#include "live-preview/protocol/preview_to_lsp.h"

namespace {

using namespace i_tarno_live_preview::protocol;

std::string document(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "export component Row inherits Rectangle { width: 100px; Text { text: \"é\"; } }\n";
  text.resize(size);
  return text;
}

void BM_SetContentsJsonRoundTrip(benchmark::State& state) {
  const LspToPreviewMessage message = lsp_to_preview::SetContents{{"file:///w/app.tarno", 7}, document(100'000)};
  for (auto _ : state) {
    auto text = to_json_text(message);
    auto read = lsp_to_preview_from_json_text(*text);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_SetContentsJsonRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SetContentsJsonWrite(benchmark::State& state) {
  const LspToPreviewMessage message = lsp_to_preview::SetContents{{"file:///w/app.tarno", 7}, document(100'000)};
  for (auto _ : state) benchmark::DoNotOptimize(to_json_text(message));
}
BENCHMARK(BM_SetContentsJsonWrite)->Unit(benchmark::kMicrosecond);

void BM_SetContentsJsonRead(benchmark::State& state) {
  const auto text = *to_json_text(lsp_to_preview::SetContents{{"file:///w/app.tarno", 7}, document(100'000)});
  for (auto _ : state) benchmark::DoNotOptimize(lsp_to_preview_from_json_text(text));
}
BENCHMARK(BM_SetContentsJsonRead)->Unit(benchmark::kMicrosecond);

void BM_CompactEncode(benchmark::State& state) {
  const LspToPreviewMessage message = lsp_to_preview::SetContents{{"file:///w/app.tarno", 7}, document(1'000'000)};
  for (auto _ : state) benchmark::DoNotOptimize(encode_compact(message));
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_CompactEncode);

void BM_CompactDecode(benchmark::State& state) {
  const auto bytes = *encode_compact(lsp_to_preview::SetContents{{"file:///w/app.tarno", 7}, document(1'000'000)});
  for (auto _ : state) benchmark::DoNotOptimize(decode_lsp_to_preview(bytes));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CompactDecode);

// Many small fields: the per-value cost of the form.
void BM_CompactDecodeSmallValues(benchmark::State& state) {
  preview_to_lsp::RequestState request;
  for (int i = 0; i < 10'000; ++i) request.settings.push_back("preview-settings-" + std::to_string(i) + ".json");
  const auto bytes = *encode_compact(request);
  for (auto _ : state) benchmark::DoNotOptimize(decode_compact(bytes));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_CompactDecodeSmallValues);

}  // namespace
