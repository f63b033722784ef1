// The language server as an editor meets it: frames read per second, and the
// real executable over pipes from start to the initialize result, from
// didOpen to publishDiagnostics for a large document, and from one
// keystroke's didChange to its diagnostics.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include <boost/json/serialize.hpp>

#include "lsp/protocol/framing.h"
#include "lsp/protocol/json_rpc.h"
#include "lsp/protocol/transport.h"
#include "lsp_client.h"

namespace {

namespace json = boost::json;
using namespace tarno_lsp;

const std::filesystem::path program = TARNO_LSP_EXECUTABLE;

// `lines` lines of a component with bindings, about 40 bytes each.
std::string document(int lines) {
  std::string text = "export component Main inherits Rectangle {\n";
  for (int i = 2; i < lines; ++i) text += "    property <int> p" + std::to_string(i) + ": " + std::to_string(i) + " * 2;\n";
  return text + "}\n";
}

json::value did_open(const std::string& text) {
  return json::object{{"textDocument", json::object{{"uri", "file:///bench/main.tarno"}, {"languageId", "tarno"},
                                                    {"version", 1}, {"text", text}}}};
}

// A stream of didChange frames as an editor sends them while typing.
void BM_ReadFrames(benchmark::State& state) {
  std::string input;
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (int i = 0; i < 64; ++i) {
    protocol::append_frame(input, protocol::encode_message(protocol::Notification{
                                      "textDocument/didChange",
                                      json::object{{"textDocument", json::object{{"uri", "file:///a.tarno"}, {"version", i}}},
                                                   {"contentChanges", json::array{json::object{{"text", text}}}}},
                                      false}));
  }
  for (auto _ : state) {
    std::size_t at = 0;
    protocol::FrameReader reader([&](char* buffer, std::size_t size) -> std::ptrdiff_t {
      const std::size_t count = std::min(size, input.size() - at);
      std::memcpy(buffer, input.data() + at, count);
      at += count;
      return static_cast<std::ptrdiff_t>(count);
    });
    protocol::MessageQueue incoming;
    auto outgoing = std::make_shared<protocol::MessageQueue>();
    protocol::read_messages(reader, incoming, protocol::Sender(outgoing));
    benchmark::DoNotOptimize(incoming.pop());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ReadFrames)->Arg(100)->Arg(100000);

void BM_StartToInitializeResult(benchmark::State& state) {
  for (auto _ : state) {
    testing::LspClient client(program);
    client.request(1, "initialize", json::object{{"capabilities", json::object{}}});
    if (!client.receive_response(1)) state.SkipWithError("no initialize result");
    state.PauseTiming();
    client.notify("exit", nullptr);
    client.wait();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToInitializeResult)->Unit(benchmark::kMillisecond);

void BM_DidOpenToDiagnostics(benchmark::State& state) {
  testing::LspClient client(program);
  client.initialize();
  const std::string text = document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    client.notify("textDocument/didOpen", did_open(text));
    if (!client.receive_method("textDocument/publishDiagnostics")) state.SkipWithError("no diagnostics");
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  client.notify("exit", nullptr);
  client.wait();
}
BENCHMARK(BM_DidOpenToDiagnostics)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DidChangeToDiagnostics(benchmark::State& state) {
  testing::LspClient client(program);
  client.initialize();
  client.notify("textDocument/didOpen", did_open(document(static_cast<int>(state.range(0)))));
  client.receive_method("textDocument/publishDiagnostics");
  int version = 1;
  for (auto _ : state) {
    ++version;
    // One typed character in the middle of the document, as a ranged change.
    const json::value position = json::object{{"line", state.range(0) / 2}, {"character", 4}};
    client.notify("textDocument/didChange",
                  json::object{{"textDocument", json::object{{"uri", "file:///bench/main.tarno"}, {"version", version}}},
                               {"contentChanges", json::array{json::object{{"range", json::object{{"start", position}, {"end", position}}},
                                                                           {"text", version % 2 ? " " : "\t"}}}}});
    if (!client.receive_method("textDocument/publishDiagnostics")) state.SkipWithError("no diagnostics");
  }
  client.notify("exit", nullptr);
  client.wait();
}
BENCHMARK(BM_DidChangeToDiagnostics)->Arg(10000)->Unit(benchmark::kMillisecond);

// Resident set of a process, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// 10 000 notifications in one burst: the resident set before and after.
void BM_NotificationBurst(benchmark::State& state) {
  testing::LspClient client(program);
  client.initialize();
  client.notify("textDocument/didOpen", did_open(document(100)));
  client.receive_method("textDocument/publishDiagnostics");
  const long before = resident_kib(client.pid());
  std::string burst;
  for (int i = 0; i < 10000; ++i) {
    const std::string body = json::serialize(json::object{
        {"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", json::object{{"id", i}}}});
    protocol::append_frame(burst, body);
  }
  long after_first = -1;
  for (auto _ : state) {
    client.send_raw(burst);
    // A request behind the burst: its answer means the burst was handled.
    client.request(1, "textDocument/hover", json::object{});
    if (!client.receive_response(1)) state.SkipWithError("no answer after the burst");
    if (after_first < 0) after_first = resident_kib(client.pid());
  }
  state.counters["rss_before_kib"] = static_cast<double>(before);
  state.counters["rss_after_first_kib"] = static_cast<double>(after_first);
  state.counters["rss_after_kib"] = static_cast<double>(resident_kib(client.pid()));
  client.notify("exit", nullptr);
  client.wait();
}
BENCHMARK(BM_NotificationBurst)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
