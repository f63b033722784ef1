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

// Filled field by field: the compiler takes the moved-from URL of a braced
// temporary for uninitialised when the variant is made from it.
LspToPreviewMessage contents_message(std::size_t size) {
  lsp_to_preview::SetContents contents;
  contents.url.url = "file:///w/app.tarno";
  contents.url.version = 7;
  contents.contents = document(size);
  return contents;
}

void BM_SetContentsJsonRoundTrip(benchmark::State& state) {
  const LspToPreviewMessage message = contents_message(100'000);
  for (auto _ : state) {
    auto text = to_json_text(message);
    auto read = lsp_to_preview_from_json_text(*text);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_SetContentsJsonRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SetContentsJsonWrite(benchmark::State& state) {
  const LspToPreviewMessage message = contents_message(100'000);
  for (auto _ : state) benchmark::DoNotOptimize(to_json_text(message));
}
BENCHMARK(BM_SetContentsJsonWrite)->Unit(benchmark::kMicrosecond);

void BM_SetContentsJsonRead(benchmark::State& state) {
  const auto text = *to_json_text(contents_message(100'000));
  for (auto _ : state) benchmark::DoNotOptimize(lsp_to_preview_from_json_text(text));
}
BENCHMARK(BM_SetContentsJsonRead)->Unit(benchmark::kMicrosecond);

void BM_CompactEncode(benchmark::State& state) {
  const LspToPreviewMessage message = contents_message(1'000'000);
  for (auto _ : state) benchmark::DoNotOptimize(encode_compact(message));
  state.SetBytesProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_CompactEncode);

void BM_CompactDecode(benchmark::State& state) {
  const auto bytes = *encode_compact(contents_message(1'000'000));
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

#include <random>

#include "live-preview/protocol/pairing.h"
#include "live-preview/serial/frames.h"

namespace {

namespace pairing = i_tarno_live_preview::protocol::pairing;

// Sealing and opening the frames of a paired session (budget 300 MB/s).
void BM_SealFrame(benchmark::State& state) {
  pairing::SecretBytes<32> key;
  key.bytes[0] = 1;
  pairing::SealingState seal(key);
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    auto frame = payload;
    benchmark::DoNotOptimize(seal.seal(frame));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealFrame)->Arg(1 << 10)->Arg(1 << 16);

void BM_OpenFrame(benchmark::State& state) {
  pairing::SecretBytes<32> key;
  key.bytes[0] = 1;
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 7);
  std::vector<std::vector<std::uint8_t>> frames;
  pairing::SealingState seal(key);
  for (int i = 0; i < 64; ++i) {
    frames.push_back(payload);
    (void)seal.seal(frames.back());
  }
  std::size_t at = 0;
  pairing::SealingState open(key);
  for (auto _ : state) {
    auto frame = frames[at % frames.size()];
    open.set_counter(at % frames.size());
    benchmark::DoNotOptimize(open.open(frame));
    ++at;
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenFrame)->Arg(1 << 10)->Arg(1 << 16);

// The editor's whole share of one pairing: start, finish against the
// viewer's element, the confirmation check (budget 5 ms of CPU).
void BM_PairingHandshake(benchmark::State& state) {
  const std::string_view code = "123456";
  const std::span<const std::uint8_t> secret(reinterpret_cast<const std::uint8_t*>(code.data()), code.size());
  auto viewer = pairing::Handshake::start(pairing::kCodePrefix, secret);  // any valid point stands for the viewer's
  pairing::Element element = viewer->element();
  element[0] = pairing::kViewerSide;
  for (auto _ : state) {
    auto editor = pairing::Handshake::start(pairing::kCodePrefix, secret);
    auto keys = std::move(*editor).finish(element);
    benchmark::DoNotOptimize(keys->confirms(keys->viewer_confirmation.bytes));
  }
}
BENCHMARK(BM_PairingHandshake)->Unit(benchmark::kMicrosecond);

// A 1 MB design deflated once and cut into its frames (budget 30 ms).
void BM_StoreFramesOfADesign(benchmark::State& state) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> blob(1'000'000);
  // Half predictable, half noise: a compiled design compresses somewhat.
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = i % 2 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i / 64);
  for (auto _ : state) {
    i_tarno_live_preview::serial::StoreFrames frames(i_tarno_live_preview::serial::blob_id(blob), blob, false);
    while (auto frame = frames.next()) benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_StoreFramesOfADesign)->Unit(benchmark::kMillisecond);

}  // namespace
