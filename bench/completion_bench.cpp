// Completion requests on a generated 10 000-line document that imports the
// widget library, beside 100 files exporting a component, a global and a
// struct each, with a client that takes snippets (so the items of other
// files and their import edits are built too). Each place is measured on its
// own; the aggregates give the median and the slowest repetition.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include "common/protocol/text_position.h"
#include "generated_document.h"
#include "lsp/language/completion_request.h"
#include "lsp_context.h"

namespace {

using namespace tarno_lsp;

// The places asked for, each marked with `‸` in the text appended to the
// generated document.
constexpr std::string_view kTail =
    "component Places {\n"
    "    in property <int> level;\n"
    "    callback clicked(count: int);\n"
    "    clicked(count) => { level = ‸; }\n"
    "    Rectangle {\n"
    "        width: ‸;\n"
    "        ‸\n"
    "        height: root.‸;\n"
    "    }\n"
    "    property <‸int> typed;\n"
    "}\n"
    "import { X } from \"lib/‸\";\n";

struct Place {
  std::string name;
  i_tarno_common::protocol::Position position;
};

struct Server {
  boost::asio::io_context io;
  Context context = tarno_bench::make_lsp_context(io);
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("tarno-completion-bench-{}", ::getpid());
  std::string url;
  std::vector<Place> places;

  Server() {
    std::filesystem::create_directories(dir / "lib");
    context.init_param = boost::json::parse(R"({"capabilities":{"textDocument":{"completion":{"completionItem":)"
                                            R"({"snippetSupport":true}}}}})");
    for (int i = 0; i < 100; ++i) {
      const std::string text = fmt::format(
          "export component Widget{0} inherits Rectangle {{ in property <int> value{0}; }}\n"
          "export global Settings{0} {{ in property <string> name{0}; }}\n"
          "export struct Record{0} {{ id: int, label: string }}\n",
          i);
      const auto path = dir / "lib" / fmt::format("file{}.tarno", i);
      std::ofstream(path) << text;
      context.editor_session.load_document(text, "file://" + path.string(), 1);
    }
    std::string text = tarno_bench::generated_document(10000) + std::string(kTail);
    const std::string_view mark = "‸";
    std::vector<std::size_t> offsets;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.erase(at, mark.size());
      offsets.push_back(at);
    }
    const char* names[] = {"code_block", "binding", "element_body", "after_dot", "type", "path"};
    const i_tarno_common::protocol::LineIndex lines(text);
    for (std::size_t i = 0; i < offsets.size(); ++i)
      places.push_back(
          {names[i], lines.position_of(text, offsets[i], i_tarno_common::protocol::PositionEncoding::Utf16)});
    url = "file://" + (dir / "app.tarno").string();
    std::ofstream(dir / "app.tarno") << text;
    context.editor_session.load_document(text, url, 1);
    if (context.editor_session.document_cache().get_document(url) == nullptr) std::abort();
  }
  ~Server() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

Server& server() {
  static Server instance;
  return instance;
}

void BM_Completion(benchmark::State& state) {
  Server& s = server();
  const Place& place = s.places[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(place.name);
  std::size_t items = 0;
  for (auto _ : state) {
    auto answer = language::completion_request({s.url, place.position}, s.context);
    if (!answer || !answer->is_array() || answer->as_array().empty()) {
      state.SkipWithError("no items");
      return;
    }
    items = answer->as_array().size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_Completion)
    ->DenseRange(0, 5)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace
