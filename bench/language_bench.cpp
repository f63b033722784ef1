// The language requests on a generated 10 000-line document that imports the
// widget library, as the server answers them: hover, definition and
// highlights at a use of an element id in the middle, the outline, the
// semantic tokens of the whole document and formatting it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "generated_document.h"
#include "live-preview/lsp_to_preview.h"
#include "lsp/context.h"
#include "lsp/language/definition.h"
#include "lsp/language/document_symbols.h"
#include "lsp/language/formatting.h"
#include "lsp/language/highlights.h"
#include "lsp/language/hover_request.h"
#include "lsp/language/semantic_tokens/semantic_tokens.h"

namespace {

namespace preview = i_tarno_live_preview::protocol;
using namespace tarno_lsp;

const std::string kUrl = "file:///bench/app.tarno";

class NoPreview final : public preview::LspToPreview {
 public:
  void send(const preview::LspToPreviewMessage&) override {}
  preview::PreviewTarget preview_target() const override { return preview::PreviewTarget::ChildProcess; }
  boost::asio::awaitable<void> shutdown() override { co_return; }
};

struct Server {
  boost::asio::io_context io;
  Context context = make_context();
  // The middle row's "Text { text: rN.height / 1px; }": the cursor on `rN`.
  i_tarno_common::protocol::Position middle;

  Server() {
    const std::string text = tarno_bench::generated_document(10000);
    context.editor_session.load_document(text, kUrl, 1);
    if (context.editor_session.document_cache().get_document(kUrl) == nullptr) std::abort();
    middle = {4 + 5 * 1000 + 3, 26};
  }

  Context make_context() {
    i_tarno_editor_preview::LspToPreviews::TargetMap targets;
    targets.emplace(preview::PreviewTarget::ChildProcess, std::make_unique<NoPreview>());
    auto router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                          preview::PreviewTarget::ChildProcess);
    return Context{i_tarno_editor_preview::EditorSession(i_tarno_editor_preview::ColumnUnit::Utf16, {},
                                                         {{std::nullopt, std::nullopt, router}}, {}),
                   ServerNotifier(protocol::Sender(std::make_shared<protocol::MessageQueue>()),
                                  std::make_shared<PendingRequests>(), io.get_executor()),
                   boost::json::object{}, std::make_shared<bool>(false), io.get_executor()};
  }
};

Server& server() {
  static Server instance;
  return instance;
}

template <class Request>
void run(benchmark::State& state, Request request) {
  Server& s = server();
  for (auto _ : state) {
    auto answer = request(s);
    if (!answer || answer->is_null()) {
      state.SkipWithError("no answer");
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
}

void BM_Hover(benchmark::State& state) {
  run(state, [](Server& s) { return language::hover_request({kUrl, s.middle}, s.context); });
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMillisecond);

void BM_Definition(benchmark::State& state) {
  run(state, [](Server& s) { return language::goto_definition({kUrl, s.middle}, s.context); });
}
BENCHMARK(BM_Definition)->Unit(benchmark::kMillisecond);

void BM_Highlights(benchmark::State& state) {
  run(state, [](Server& s) { return language::document_highlight({kUrl, s.middle}, s.context); });
}
BENCHMARK(BM_Highlights)->Unit(benchmark::kMillisecond);

void BM_DocumentSymbols(benchmark::State& state) {
  run(state, [](Server& s) { return language::document_symbols({kUrl}, s.context); });
}
BENCHMARK(BM_DocumentSymbols)->Unit(benchmark::kMillisecond);

void BM_SemanticTokens(benchmark::State& state) {
  Server& s = server();
  for (auto _ : state) {
    auto data = language::semantic_tokens::get_semantic_tokens(s.context.editor_session.document_cache(), kUrl);
    if (!data) {
      state.SkipWithError("no tokens");
      return;
    }
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_SemanticTokens)->Unit(benchmark::kMillisecond);

void BM_Formatting(benchmark::State& state) {
  run(state, [](Server& s) { return language::format_document({kUrl, boost::json::object{}}, s.context); });
}
BENCHMARK(BM_Formatting)->Unit(benchmark::kMillisecond);

}  // namespace
