// The language requests on a generated 10 000-line document that imports the
// widget library, as the server answers them: hover, definition, highlights
// and code actions at a use of an element id in the middle, the outline, the
// semantic tokens of the whole document and formatting it. Beside them: the
// rename of a component that 100 files use, and the host-language scan of a
// workspace of 5000 Rust files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "editor-preview/editor_text.h"
#include "generated_document.h"
#include "lsp/language/definition.h"
#include "lsp/language/document_symbols.h"
#include "lsp/language/formatting.h"
#include "lsp/language/highlights.h"
#include "lsp/language/host_language_search.h"
#include "lsp/language/hover_request.h"
#include "lsp/language/rename.h"
#include "lsp/language/request_table.h"
#include "lsp/language/semantic_tokens.h"
#include "lsp_context.h"

namespace {

using namespace tarno_lsp;
namespace protocol = i_tarno_common::protocol;

const std::string kUrl = "file:///bench/app.tarno";

struct Server {
  boost::asio::io_context io;
  Context context = tarno_bench::make_lsp_context(io);
  // The middle row's "Text { text: rN.height / 1px; }": the cursor on `rN`.
  i_tarno_common::protocol::Position middle;

  Server() {
    const std::string text = tarno_bench::generated_document(10000);
    context.editor_session.load_document(text, kUrl, 1);
    if (context.editor_session.document_cache().get_document(kUrl) == nullptr) std::abort();
    middle = {4 + 5 * 1000 + 3, 26};
  }
  explicit Server(std::nullptr_t) {}
};

Server& server() {
  static Server instance;
  return instance;
}

bool answered(const language::RequestResult& answer) { return answer && !answer->is_null(); }
bool answered(const language::RequestAnswer& answer) {
  if (!answer) return false;
  const auto* value = std::get_if<boost::json::value>(&*answer);
  return value == nullptr || !value->is_null();
}

template <class Request>
void run(benchmark::State& state, Request request) {
  Server& s = server();
  for (auto _ : state) {
    auto answer = request(s);
    if (!answered(answer)) {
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

void BM_CodeActions(benchmark::State& state) {
  static const language::RequestHandler table = language::register_request_handlers();
  run(state, [](Server& s) {
    // In the middle row's "Button { text: \"rowN\"; }", on the string: it can be translated.
    const boost::json::object position{{"line", s.middle.line - 1}, {"character", 29}};
    return (*table.find("textDocument/codeAction"))(
        boost::json::object{{"textDocument", {{"uri", kUrl}}},
                            {"range", {{"start", position}, {"end", position}}},
                            {"context", {{"diagnostics", boost::json::array{}}}}},
        s.context);
  });
}
BENCHMARK(BM_CodeActions)->Unit(benchmark::kMillisecond);

void BM_DocumentSymbols(benchmark::State& state) {
  run(state, [](Server& s) { return language::document_symbols({kUrl}, s.context); });
}
BENCHMARK(BM_DocumentSymbols)->Unit(benchmark::kMillisecond);

// The outline and the body of the response the writer thread makes of it.
void BM_DocumentSymbolsEncoded(benchmark::State& state) {
  Server& s = server();
  for (auto _ : state) {
    auto answer = language::document_symbols({kUrl}, s.context);
    if (!answered(answer)) {
      state.SkipWithError("no answer");
      return;
    }
    benchmark::DoNotOptimize(
        protocol::encode_message(protocol::Response::success(protocol::RequestId(std::int64_t{1}), std::move(*answer))));
  }
}
BENCHMARK(BM_DocumentSymbolsEncoded)->Unit(benchmark::kMillisecond);

void BM_SemanticTokens(benchmark::State& state) {
  Server& s = server();
  for (auto _ : state) {
    auto data = language::get_semantic_tokens(s.context.editor_session.document_cache(), kUrl);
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

// A megabyte that is not formatted: rows written without the formatter's blanks, so
// about every tenth byte moves and the editor gets some 150,000 edits.
const std::string& unformatted_megabyte() {
  static const std::string text = [] {
    std::string text = "import { Button } from \"std-widgets.tarno\";\n";
    for (int i = 0; text.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      text += "export component Row" + n + " inherits Rectangle{\n  in property< int >count" + n +
              ";\n  width:100px;height : parent.height/2+ 4px;\n  HorizontalLayout{\n"
              "    for item[i] in [1,2,3]:Text{ text: item*2; color: i==0?red:blue; }\n"
              "    Button { clicked => {\n      count" + n + "+=1;\n    } }\n  }\n}\n\n";
    }
    return text;
  }();
  return text;
}

const std::string kUnformattedUrl = "file:///bench/unformatted.tarno";

bool unformatted_loaded() {
  static const bool loaded = [] {
    server().context.editor_session.load_document(unformatted_megabyte(), kUnformattedUrl, 1);
    return server().context.editor_session.document_cache().get_document(kUnformattedUrl) != nullptr;
  }();
  return loaded;
}

void BM_FormattingUnformattedMegabyte(benchmark::State& state) {
  if (!unformatted_loaded()) {
    state.SkipWithError("the document did not load");
    return;
  }
  run(state, [](Server& s) { return language::format_document({kUnformattedUrl, boost::json::object{}}, s.context); });
}
BENCHMARK(BM_FormattingUnformattedMegabyte)->Unit(benchmark::kMillisecond);

// The editor applies that formatting and sends its edits back in one change, from
// the end of the text backwards: the server's copy of the text takes them all.
void BM_ApplyFormattingEditsOfAMegabyte(benchmark::State& state) {
  auto answer = unformatted_loaded()
                    ? language::format_document({kUnformattedUrl, boost::json::object{}}, server().context)
                    : language::RequestResult(nullptr);
  if (!answered(answer) || answer->as_array().empty()) {
    state.SkipWithError("no edits");
    return;
  }
  std::vector<protocol::TextDocumentContentChangeEvent> edits;
  for (const boost::json::value& edit : answer->as_array()) {
    auto range = protocol::decode_range(edit.at("range"));
    if (!range) std::abort();
    edits.push_back({*range, std::string(edit.at("newText").as_string())});
  }
  std::reverse(edits.begin(), edits.end());
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = unformatted_megabyte();
    std::vector<protocol::TextDocumentContentChangeEvent> changes = edits;
    state.ResumeTiming();
    i_tarno_editor_preview::apply_edits(text, changes, i_tarno_editor_preview::ColumnUnit::Utf16);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["edits"] = double(edits.size());
}
BENCHMARK(BM_ApplyFormattingEditsOfAMegabyte)->Unit(benchmark::kMillisecond);

// A component declared in one file and used, imported, three times in each of 100 others.
void BM_RenameComponentUsedIn100Files(benchmark::State& state) {
  static Server s(nullptr);
  static bool loaded = false;
  const std::string library = "file:///bench/rename/card.tarno";
  if (!loaded) {
    s.context.editor_session.load_document("export component Card inherits Rectangle { in property <int> n; }\n",
                                           library, 1);
    for (int i = 0; i < 100; ++i) {
      s.context.editor_session.load_document(
          "import { Card } from \"card.tarno\";\nexport component Use" + std::to_string(i) +
              " inherits Window {\n    Card { n: 1; }\n    Card { n: 2; }\n    Card { n: 3; }\n}\n",
          "file:///bench/rename/use" + std::to_string(i) + ".tarno", 1);
    }
    loaded = true;
  }
  for (auto _ : state) {
    auto answer = language::rename({library, {0, 18}, "Tile"}, s.context);
    if (!answer || answer->is_null()) {
      state.SkipWithError("no rename");
      return;
    }
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_RenameComponentUsedIn100Files)->Unit(benchmark::kMillisecond);

// The walk and the scan of 5000 Rust files of a few lines, one accessor in each.
void BM_HostLanguageScan5000Files(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tarno_language_bench_" + std::to_string(::getpid()));
  for (int i = 0; i < 5000; ++i) {
    const fs::path directory = root / ("crate" + std::to_string(i / 100)) / "src";
    fs::create_directories(directory);
    std::ofstream(directory / ("f" + std::to_string(i) + ".rs"))
        << "fn f" << i << "(ui: &App) {\n    let n = ui.get_foo_bar();\n    ui.set_count(n + 1);\n}\n";
  }
  const auto accessors = language::accessor_map({"foo-bar", language::HostLanguageMemberKind::Property}, "baz");
  const std::vector<language::WorkspaceFolder> folders{{"file://" + root.string(), "bench"}};
  for (auto _ : state) {
    auto files = language::collect_files(folders);
    if (!files) {
      state.SkipWithError("no files");
      break;
    }
    std::size_t edits = 0;
    for (const auto& file : *files)
      edits += language::scan_host_file(file, {}, accessors, i_tarno_compiler::ColumnUnit::Utf16).size();
    if (edits != 5000) {
      state.SkipWithError("wrong count");
      break;
    }
  }
  fs::remove_all(root);
}
BENCHMARK(BM_HostLanguageScan5000Files)->Unit(benchmark::kMillisecond);

}  // namespace
