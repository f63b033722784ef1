// The language server as an editor meets it: frames read per second, and the
// real executable over pipes from start to the initialize result, from
// didOpen to publishDiagnostics for a large document, from didOpen of a
// hostile one to the next answer, from didOpen of one whose bindings convert
// structures to its first hover, from one keystroke's didChange to its
// diagnostics, and the resident set those edits and a hundred and sixty small
// documents leave.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <boost/json/serialize.hpp>

#include "common/protocol/framing.h"
#include "common/protocol/json_rpc.h"
#include "common/protocol/transport.h"
#include "lsp_client.h"

namespace {

namespace json = boost::json;
using namespace tarno_lsp;
namespace protocol = i_tarno_common::protocol;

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
    testing::LspClient client(testing::server_program());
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
  testing::LspClient client(testing::server_program());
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

// Texts of 64 KiB a careless or hostile editor buffer holds, each with work
// that once grew with the square of its length: a syntax error at every
// character, block comments and strings that never end, and chains of
// operators over names that do not resolve, or over strings that convert to
// no number; then, of 64 to 94 KB, 2,500 nested components, 3,000 two-way
// links in one chain, 2,500 components each inheriting the one before, and
// 16 k distinct unknown names.
std::string hostile_document(std::int64_t kind) {
  constexpr std::size_t kSize = 64 << 10;
  auto repeated = [&](std::string head, std::string_view unit, std::string_view tail) {
    while (head.size() + unit.size() + tail.size() <= kSize) head += unit;
    return head + std::string(tail);
  };
  switch (kind) {
    case 0: return repeated("component A { x: ", "@", "");
    case 1: return repeated("", "/*", "");
    case 2: return repeated("", "\"\\", "");
    case 3: return repeated("export component A { property <int> p: ", "a + ", "a; }");
    case 4: return repeated("export component A { property <int> p: ", "\"a\" - ", "1; }");
    case 5: {
      std::string text = "component C0 {}\n";
      for (int k = 1; k <= 2500; ++k) text += "component C" + std::to_string(k) + " { C" + std::to_string(k - 1) + " {} }\n";
      return text;
    }
    case 6: {
      std::string text = "export component A {\n    property <int> p0: 1;\n";
      for (int k = 1; k < 3000; ++k)
        text += "    property <int> p" + std::to_string(k) + " <=> p" + std::to_string(k - 1) + ";\n";
      return text + "}\n";
    }
    case 7: {
      std::string text = "component C0 {}\n";
      for (int k = 1; k <= 2500; ++k)
        text += "component C" + std::to_string(k) + " inherits C" + std::to_string(k - 1) + " {}\n";
      return text;
    }
    case 8: {
      // Names of three letters, each unknown and unlike the others.
      std::string text = "export component A { property <int> p: ";
      for (int k = 0; text.size() + 8 <= kSize; ++k) {
        text += static_cast<char>('a' + k % 26);
        text += static_cast<char>('a' + k / 26 % 26);
        text += static_cast<char>('a' + k / 676 % 26);
        text += '+';
      }
      return text + "a; }";
    }
  }
  std::abort();
}

// From didOpen of a hostile text to the answer to the first request after it.
void BM_HostileDidOpenToAnswer(benchmark::State& state) {
  testing::LspClient client(testing::server_program());
  client.initialize();
  const std::string text = hostile_document(state.range(0));
  std::int64_t id = 0;
  for (auto _ : state) {
    client.notify("textDocument/didOpen", did_open(text));
    client.request(++id, "textDocument/documentSymbol",
                   json::object{{"textDocument", json::object{{"uri", "file:///bench/main.tarno"}}}});
    if (!client.receive_response(id)) state.SkipWithError("no answer");
  }
  client.notify("exit", nullptr);
  client.wait();
}
BENCHMARK(BM_HostileDidOpenToAnswer)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// Two families of structures nested `range(0)` levels deep, each level holding
// two of the level below, whose fields differ at every level (the first has a
// field more at the bottom), and `range(1)` bindings that each give a value of
// the first to a property of the second: each conversion rebuilds the second
// down to its leaves, 10 fields at two levels and 22 at three; 1,500 bindings
// of two levels make 15,000 of the file's budget of 25,000, 1,000 of three
// 22,000. 45 to 70 KB.
std::string converted_structures_document(std::int64_t depth, std::int64_t bindings) {
  std::string text = "struct A0 { a: int, x: int }\nstruct B0 { a: int }\n";
  for (std::int64_t k = 1; k <= depth; ++k) {
    const std::string level = std::to_string(k), below = std::to_string(k - 1);
    text += "struct A" + level + " { l: A" + below + ", r: A" + below + " }\n";
    text += "struct B" + level + " { l: B" + below + ", r: B" + below + " }\n";
  }
  const std::string top = std::to_string(depth);
  text += "export component Main inherits Window {\n    in property <A" + top + "> source;\n";
  for (std::int64_t i = 0; i < bindings; ++i)
    text += "    property <B" + top + "> converted" + std::to_string(i) + ": root.source;\n";
  return text + "    Text { text: root.source.l.a; }\n}\n";
}

// From didOpen of that document in a server just started to the answer to
// its first hover, on `source` in the last line but one.
void BM_ConvertedStructuresDidOpenToFirstHover(benchmark::State& state) {
  const std::string text = converted_structures_document(state.range(0), state.range(1));
  const std::int64_t hover_line = state.range(0) * 2 + 4 + state.range(1);
  for (auto _ : state) {
    state.PauseTiming();
    testing::LspClient client(testing::server_program());
    client.initialize();
    state.ResumeTiming();
    client.notify("textDocument/didOpen", did_open(text));
    client.request(1, "textDocument/hover",
                   json::object{{"textDocument", json::object{{"uri", "file:///bench/main.tarno"}}},
                                {"position", json::object{{"line", hover_line}, {"character", 25}}}});
    const auto answer = client.receive_response(1);
    state.PauseTiming();
    const json::value* result = answer ? answer->as_object().if_contains("result") : nullptr;
    if (result == nullptr || !result->is_object()) state.SkipWithError("no hover");
    client.notify("exit", nullptr);
    client.wait();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ConvertedStructuresDidOpenToFirstHover)->Args({2, 1500})->Args({3, 1000})->Unit(benchmark::kMillisecond);

// A field of a process's status in /proc, in KiB: "VmRSS" (resident now)
// or "VmHWM" (the most it was resident).
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}
long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }

void BM_DidChangeToDiagnostics(benchmark::State& state) {
  testing::LspClient client(testing::server_program());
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
  // What the server holds for the document after all those edits, and the
  // most it ever held: old versions must not pile up.
  state.counters["rss_kib"] = static_cast<double>(resident_kib(client.pid()));
  state.counters["hwm_kib"] = static_cast<double>(status_kib(client.pid(), "VmHWM"));
  client.notify("exit", nullptr);
  client.wait();
}
BENCHMARK(BM_DidChangeToDiagnostics)->Arg(10000)->Unit(benchmark::kMillisecond);

// 10 000 notifications in one burst: the resident set before and after.
void BM_NotificationBurst(benchmark::State& state) {
  testing::LspClient client(testing::server_program());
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

// A small document of the kind an editor keeps open by the hundred: a
// window of widgets from the library, with one number that edits change.
std::string widget_document(int index, int version) {
  const std::string n = std::to_string(index);
  const std::string v = std::to_string(version);
  return "import { Button, LineEdit, VerticalBox, ComboBox, SpinBox } from \"std-widgets.tarno\";\n"
         "export component Doc" +
         n +
         " inherits Window {\n"
         "    in-out property <int> counter: " +
         v +
         ";\n"
         "    VerticalBox {\n"
         "        Button { text: \"doc " +
         n +
         "\"; clicked => { root.counter += 1; } }\n"
         "        LineEdit { text: \"v\" + root.counter; }\n"
         "        ComboBox { model: [\"a\", \"b\"]; }\n"
         "        SpinBox { value: root.counter; }\n"
         "        Rectangle { width: 10px * root.counter; background: red; }\n"
         "    }\n"
         "}\n";
}

// `range(0)` documents opened one after another, each edited and asked
// about as an editor does while one types in it, every answer awaited: the
// resident set must grow with the documents, not with the edits or the
// library they share. Counters in KiB: the server with one document, at the
// end, its peak, and what each further document added.
void BM_ManyOpenDocuments(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  constexpr int kEdits = 10;
  for (auto _ : state) {
    testing::LspClient client(testing::server_program());
    client.initialize();
    std::int64_t id = 1;
    long first = -1;
    for (int index = 0; index < documents; ++index) {
      const std::string uri = "file:///bench/many/doc" + std::to_string(index) + ".tarno";
      client.notify("textDocument/didOpen",
                    json::object{{"textDocument", json::object{{"uri", uri},
                                                               {"languageId", "tarno"},
                                                               {"version", 1},
                                                               {"text", widget_document(index, 1)}}}});
      for (int version = 2; version < 2 + kEdits; ++version) {
        client.notify(
            "textDocument/didChange",
            json::object{{"textDocument", json::object{{"uri", uri}, {"version", version}}},
                         {"contentChanges", json::array{json::object{{"text", widget_document(index, version)}}}}});
        // In the button's text binding.
        const json::object document{{"uri", uri}};
        const json::object at{{"textDocument", document}, {"position", json::object{{"line", 5}, {"character", 24}}}};
        const std::pair<const char*, json::object> requests[] = {
            {"textDocument/completion", at},
            {"textDocument/hover", at},
            {"textDocument/documentSymbol", {{"textDocument", document}}}};
        for (const auto& [method, params] : requests) {
          client.request(++id, method, params);
          if (!client.receive_response(id)) state.SkipWithError("no answer");
        }
      }
      if (index == 0) first = resident_kib(client.pid());
    }
    const long last = resident_kib(client.pid());
    state.counters["rss_first_kib"] = static_cast<double>(first);
    state.counters["rss_kib"] = static_cast<double>(last);
    state.counters["hwm_kib"] = static_cast<double>(status_kib(client.pid(), "VmHWM"));
    state.counters["kib_per_document"] = static_cast<double>(last - first) / std::max(1, documents - 1);
    client.notify("exit", nullptr);
    client.wait();
  }
}
BENCHMARK(BM_ManyOpenDocuments)->Arg(160)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
