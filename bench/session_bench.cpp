// The document cache on a generated 10 000-line document that imports the
// widget library: a cold load into a fresh cache, the check after a
// one-character edit, the element under a position, and the memory the cache
// then holds (the "rss_mib" counter: resident set of the process).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "editor-preview/document_cache.h"
#include "generated_document.h"

namespace {

using namespace i_tarno_editor_preview;
using i_tarno_compiler::BuildDiagnostics;

const std::string kUrl = "file:///bench/app.tarno";

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void load_or_abort(DocumentCache& cache, std::string text) {
  BuildDiagnostics diagnostics;
  cache.load_url(kUrl, 1, std::move(text), diagnostics);
  if (diagnostics.has_errors()) {
    for (const auto& d : diagnostics) std::fprintf(stderr, "%s\n", d.to_string().c_str());
    std::abort();
  }
}

void BM_ColdLoadUrl(benchmark::State& state) {
  const std::string text = tarno_bench::generated_document(10000);
  for (auto _ : state) {
    state.PauseTiming();
    auto cache = std::make_unique<DocumentCache>(CacheConfiguration{});
    state.ResumeTiming();
    load_or_abort(*cache, text);
    state.PauseTiming();
    state.counters["rss_mib"] = resident_mib();
    cache.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdLoadUrl)->Unit(benchmark::kMillisecond);

// The editor changes one digit of a binding and the document is checked again:
// its imports stay loaded. The session frees the old document once it has
// answered; the second form counts that too.
void recheck(benchmark::State& state, bool count_freeing) {
  std::string text = tarno_bench::generated_document(10000);
  DocumentCache cache{CacheConfiguration{}};
  load_or_abort(cache, text);
  const std::size_t digit = text.rfind("* ") + 2;
  char next = '1';
  for (auto _ : state) {
    text[digit] = next;
    next = next == '9' ? '1' : static_cast<char>(next + 1);
    cache.invalidate_url(kUrl);
    load_or_abort(cache, text);
    if (!count_freeing) state.PauseTiming();
    cache.release_retired_documents();
    if (!count_freeing) state.ResumeTiming();
  }
  state.counters["rss_mib"] = resident_mib();
}
void BM_RecheckAfterOneCharacterEdit(benchmark::State& state) { recheck(state, false); }
BENCHMARK(BM_RecheckAfterOneCharacterEdit)->Unit(benchmark::kMillisecond);
void BM_RecheckAndFreeTheOldDocument(benchmark::State& state) { recheck(state, true); }
BENCHMARK(BM_RecheckAndFreeTheOldDocument)->Unit(benchmark::kMillisecond);

void BM_ElementAtPosition(benchmark::State& state) {
  const std::string text = tarno_bench::generated_document(10000);
  DocumentCache cache{CacheConfiguration{}};
  load_or_abort(cache, text);
  // In the binding of the last row's Text.
  const i_tarno_common::protocol::LineIndex lines(text);
  const auto position =
      lines.position_of(text, text.rfind(".height / 1px"), i_tarno_common::protocol::PositionEncoding::Utf16);
  for (auto _ : state) {
    auto found = cache.element_at_position(kUrl, position);
    if (!found) std::abort();
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ElementAtPosition)->Unit(benchmark::kMicrosecond);

}  // namespace
