// The live preview as the user meets it, timed on the screen of a private X
// server: "Show Preview" to the to-do design's first frame inside the editing
// UI (a cold start, the preview child included), a keystroke in the editor
// (in a literal, or outside one) to the changed frame, the same in a literal of a
// design of 4,000 elements, a click in design mode to the drawn selection frame, and
// the processor time of an idle preview.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp_client.h"
#include "growing_documents.h"
#include "peer_programs.h"
#include "preview_road.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using tarno_lsp::testing::Area;
using tarno_lsp::testing::LspClient;
using tarno_lsp::testing::PrivateXServer;
using tarno_lsp::testing::Screen;

// A design the editor opens and previews, and the text literal its keystrokes edit:
// written in place, and outside a literal as a sum of two texts (both alternating
// between two texts one letter apart).
struct Design {
  fs::path folder;
  std::string url;
  std::string text;
  std::string component;
  std::string literal;
  std::string literal_edited;
  std::string sum_odd;
  std::string sum_even;
  // The part of the design's top that the edited text shows in: this wide, or all
  // of its width when 0, and this high.
  int watched_width;
  int watched_height;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const Design& todo_design() {
  static const Design design = [] {
    const fs::path todo = fs::path(TARNO_EXAMPLES_DIR) / "todo";
    return Design{todo,
                  "file://" + (todo / "main.tarno").lexically_normal().string(),
                  read_file(todo / "main.tarno"),
                  "MainWindow",
                  "\"Tasks\"",
                  "\"Taskz\"",
                  "\"Tas\" + \"kz\"",
                  "\"Ta\" + \"sks\"",
                  120,
                  40};
  }();
  return design;
}

// 1,333 rows of a button and a text under one vertical box, the widget library imported,
// in a scroll view or not, written to a folder of its own; the first row's button is
// edited, at the top of the design. The window's background is the one the screen is
// searched for, and its size one that is found where the design's top rows show.
Design make_rows_design(bool scroll_view) {
  const fs::path folder = fs::temp_directory_path() /
                          ("tarno-road-rows-" + std::to_string(::getpid()) + (scroll_view ? "-scrolled" : ""));
  fs::create_directories(folder);
  // Removed when the benchmarks end.
  static struct Removal {
    std::vector<fs::path> folders;
    ~Removal() {
      std::error_code ignored;
      for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
    }
  } removal;
  removal.folders.push_back(folder);
  std::string text = "import { Button, ScrollView, VerticalBox } from \"std-widgets.tarno\";\n"
                     "export component Rows inherits Window {\n    background: #f7f7f9;\n    preferred-width: 400px;\n    preferred-height: 600px;\n";
  text += scroll_view ? "    ScrollView {\n    VerticalBox {\n" : "    VerticalBox {\n";
  for (int row = 0; row < 1333; ++row)
    text += "        Button { text: \"row " + std::to_string(row) + "\"; }\n        Text { text: \"text " +
            std::to_string(row) + "\"; }\n";
  text += scroll_view ? "    }\n    }\n}\n" : "    }\n}\n";
  std::ofstream(folder / "rows.tarno", std::ios::binary) << text;
  return Design{folder,
                "file://" + (folder / "rows.tarno").lexically_normal().string(),
                text,
                "Rows",
                "\"row 0\"",
                "\"row 0z\"",
                "\"row \" + \"0z\"",
                "\"ro\" + \"w 0\"",
                0,
                60};
}

const Design& rows_design(bool scroll_view) {
  static const Design designs[2] = {make_rows_design(false), make_rows_design(true)};
  return designs[scroll_view ? 1 : 0];
}

PrivateXServer& x_server() {
  static PrivateXServer server(1600, 1200);
  return server;
}

// The program the running benchmark drives: this build's, or a peer's.
std::string program_under_test = TARNO_LSP_EXECUTABLE;

// The editor's session with the design open, before "Show Preview".
std::unique_ptr<LspClient> open_session(const Design& design = todo_design()) {
  auto client =
      std::make_unique<LspClient>(program_under_test, tarno_lsp::testing::road_environment(x_server().name()));
  const std::string root = "file://" + design.folder.lexically_normal().string();
  json::value params = json::parse(R"({"processId":null,"capabilities":{"workspace":{"applyEdit":true},)"
                                   R"("window":{"showDocument":{"support":true}}}})");
  params.as_object()["rootUri"] = root;
  client->request(1000, "initialize", std::move(params));
  (void)client->receive_response(1000);
  client->notify("initialized", json::object{});
  client->notify("textDocument/didOpen", json::object{{"textDocument", json::object{{"uri", design.url},
                                                                                    {"languageId", "tarno"},
                                                                                    {"version", 1},
                                                                                    {"text", design.text}}}});
  return client;
}

void show_preview(LspClient& client, const Design& design = todo_design()) {
  client.request(1, "workspace/executeCommand",
                 json::object{{"command", "tarno/showPreview"}, {"arguments", json::array{design.url, design.component}}});
}

void end_session(LspClient& client) {
  client.request(9999, "shutdown", nullptr);
  // The server waits for the editor's answers to its requests (the
  // show-document requests of selections) before it takes the shutdown.
  while (auto message = client.receive(seconds(10))) {
    const json::object& object = message->as_object();
    if (object.contains("method") && object.contains("id")) {
      client.send(json::object{{"jsonrpc", "2.0"}, {"id", object.at("id")}, {"result", nullptr}});
    } else if (!object.contains("method") && object.contains("id") && object.at("id") == 9999) {
      break;
    }
  }
  client.notify("exit", nullptr);
  (void)client.wait();
}

// The preview window and its design, once both are on the screen.
struct Shown {
  ::Window window = 0;
  Area design;
};

std::optional<Shown> wait_for_design(milliseconds limit, bool moved = false) {
  PrivateXServer& x = x_server();
  Shown shown;
  std::optional<Area> design;
  const bool found = tarno_lsp::testing::wait_for(
      [&] {
        if (shown.window == 0) shown.window = x.find_window("Tarno Live-Preview");
        if (shown.window == 0) return false;
        if (!moved) {
          // Read back only while all of it is on the screen.
          XMoveWindow(x.display(), shown.window, 0, 0);
          moved = true;
        }
        const Screen screen = x.screenshot(shown.window);
        if (!screen.rgba.empty()) design = tarno_lsp::testing::design_area(screen);
        return design.has_value();
      },
      limit, milliseconds(1));
  if (!found) return std::nullopt;
  shown.design = *design;
  return shown;
}

// Waits until the rectangle's pixels differ from `before`; false after `limit`.
bool wait_for_change(::Window window, int x, int y, int width, int height, const Screen& before,
                     milliseconds limit = seconds(10)) {
  return tarno_lsp::testing::wait_for(
      [&] {
        const Screen now = x_server().screenshot(window, x, y, width, height);
        return !now.rgba.empty() && now.rgba != before.rgba;
      },
      limit, milliseconds(0));
}

void report_missing(benchmark::State& state) {
  state.SkipWithError(("no X server: " + x_server().why()).c_str());
}

void BM_ShowPreviewToFirstFrameCold(benchmark::State& state) {
  if (!x_server().display()) return report_missing(state);
  for (auto _ : state) {
    state.PauseTiming();
    x_server().park_pointer();
    auto client = open_session();
    state.ResumeTiming();
    const auto start = Clock::now();
    show_preview(*client);
    const std::optional<Shown> shown = wait_for_design(seconds(30));
    const auto took = Clock::now() - start;
    state.PauseTiming();
    if (!shown) state.SkipWithError("the design did not show");
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    end_session(*client);
    state.ResumeTiming();
    if (!shown) break;
  }
}
BENCHMARK(BM_ShowPreviewToFirstFrameCold)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One preview, shown once for the benchmarks that follow it.
struct Session {
  std::unique_ptr<LspClient> client;
  Shown shown;
};

std::optional<Session> shown_session(const Design& design = todo_design()) {
  x_server().park_pointer();
  Session session{open_session(design), {}};
  show_preview(*session.client, design);
  std::optional<Shown> shown = wait_for_design(seconds(60));
  if (!shown) {
    end_session(*session.client);
    return std::nullopt;
  }
  session.shown = *shown;
  return session;
}

// With argument 1 the edit is outside a literal: the title is written as a sum of two
// texts, so the build compiles the document.
void keystrokes(benchmark::State& state, const Design& design) {
  if (!x_server().display()) return report_missing(state);
  const bool outside_literal = state.range(0) == 1;
  std::optional<Session> session = shown_session(design);
  if (!session) {
    state.SkipWithError("the design did not show");
    return;
  }
  const std::string& text = design.text;
  const Area& area = session->shown.design;
  const int width = design.watched_width == 0 ? area.width : std::min(area.width, design.watched_width);
  const int height = std::min(area.height, design.watched_height);
  std::int64_t version = 1;
  for (auto _ : state) {
    // The title alternates between two texts, one letter apart.
    std::string changed = text;
    const std::size_t at = changed.find(design.literal);
    if (outside_literal)
      changed.replace(at, design.literal.size(), version % 2 == 1 ? design.sum_odd : design.sum_even);
    else if (version % 2 == 1)
      changed.replace(at, design.literal.size(), design.literal_edited);
    const Screen before = x_server().screenshot(session->shown.window, area.x, area.y, width, height);
    const auto start = Clock::now();
    session->client->notify(
        "textDocument/didChange",
        json::object{{"textDocument", json::object{{"uri", design.url}, {"version", ++version}}},
                     {"contentChanges", json::array{json::object{{"text", changed}}}}});
    const bool seen = wait_for_change(session->shown.window, area.x, area.y, width, height, before);
    const auto took = Clock::now() - start;
    if (!seen) {
      state.SkipWithError("the frame did not change");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  end_session(*session->client);
}
void BM_KeystrokeToChangedFrame(benchmark::State& state) { keystrokes(state, todo_design()); }

BENCHMARK(BM_KeystrokeToChangedFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ClickToSelectionFrame(benchmark::State& state) {
  if (!x_server().display()) return report_missing(state);
  std::optional<Session> session = shown_session();
  if (!session) {
    state.SkipWithError("the design did not show");
    return;
  }
  PrivateXServer& x = x_server();
  const ::Window window = session->shown.window;
  const Area& design = session->shown.design;
  // The header's design-mode button and the design's title, its first line of text, as
  // the screen shows them.
  const Screen first = x.screenshot(window);
  const std::vector<Area> boxes = tarno_lsp::testing::header_boxes(first);
  const std::optional<std::pair<int, int>> title = tarno_lsp::testing::first_line_middle(first, design);
  if (boxes.size() <= tarno_lsp::testing::design_mode_button || !title) {
    state.SkipWithError("no design-mode button or no title on the screen");
    end_session(*session->client);
    return;
  }
  x.click(window, boxes[tarno_lsp::testing::design_mode_button].centre_x(),
          boxes[tarno_lsp::testing::design_mode_button].centre_y());
  // Design mode is on once a click on the title selects it.
  std::optional<json::value> shown;
  for (int i = 0; i < 60 && !shown; ++i) {
    x.click(window, title->first, title->second);
    shown = session->client->receive_method("window/showDocument", milliseconds(500));
  }
  if (!shown) {
    state.SkipWithError("design mode did not select");
    end_session(*session->client);
    return;
  }
  session->client->send(json::object{{"jsonrpc", "2.0"}, {"id", shown->at("id")}, {"result", nullptr}});
  // Unselected by a click on the canvas beside the design, then the title
  // clicked: the frame around it is drawn.
  const int frame_x = design.x, frame_y = design.y, frame_width = design.width, frame_height = 60;
  for (auto _ : state) {
    state.PauseTiming();
    // The show-document request of the last selection is answered.
    while (auto message = session->client->receive(milliseconds(1))) {
      if (message->as_object().contains("method") && message->as_object().contains("id"))
        session->client->send(json::object{{"jsonrpc", "2.0"}, {"id", message->at("id")}, {"result", nullptr}});
    }
    Screen before = x.screenshot(window, frame_x, frame_y, frame_width, frame_height);
    x.click(window, design.x - 20, design.y + design.height / 2);
    const bool unselected = wait_for_change(window, frame_x, frame_y, frame_width, frame_height, before, seconds(5));
    // Past the double-click time: the next click is a click of its own.
    std::this_thread::sleep_for(milliseconds(600));
    before = x.screenshot(window, frame_x, frame_y, frame_width, frame_height);
    state.ResumeTiming();
    const auto start = Clock::now();
    x.click(window, title->first, title->second);
    const bool seen =
        unselected && wait_for_change(window, frame_x, frame_y, frame_width, frame_height, before, seconds(5));
    const auto took = Clock::now() - start;
    if (!seen) {
      state.SkipWithError(unselected ? "no selection frame was drawn" : "the selection was not cleared");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  end_session(*session->client);
}
BENCHMARK(BM_ClickToSelectionFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The preview child's processor time over a second in which nothing happens.
void BM_IdlePreviewProcessorTime(benchmark::State& state) {
  if (!x_server().display()) return report_missing(state);
  std::optional<Session> session = shown_session();
  if (!session) {
    state.SkipWithError("the design did not show");
    return;
  }
  const std::optional<pid_t> child = tarno_lsp::testing::preview_child_of(session->client->pid());
  if (!child) {
    state.SkipWithError("no preview child");
    end_session(*session->client);
    return;
  }
  // The first frames' work settles first.
  std::this_thread::sleep_for(seconds(1));
  long ticks = 0;
  for (auto _ : state) {
    const long before = tarno_lsp::testing::cpu_ticks(*child);
    std::this_thread::sleep_for(seconds(1));
    ticks += tarno_lsp::testing::cpu_ticks(*child) - before;
  }
  state.counters["child_cpu_ms_per_s"] =
      benchmark::Counter(1000.0 * double(ticks) / double(::sysconf(_SC_CLK_TCK)) / double(state.iterations()));
  end_session(*session->client);
}
BENCHMARK(BM_IdlePreviewProcessorTime)->Iterations(3)->Unit(benchmark::kMillisecond);

// The keystrokes of the to-do design in the first row's button of 4,000 elements: with
// a first argument 1 outside a literal, which compiles the design, as any edit but one
// inside a literal does; with a second argument 1 the rows in a scroll view.
void BM_KeystrokeToChangedFrameFourThousandElements(benchmark::State& state) {
  keystrokes(state, rows_design(state.range(1) == 1));
}
BENCHMARK(BM_KeystrokeToChangedFrameFourThousandElements)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// The documents of "growing_documents.h", sent by the editor in place of the empty window
// they are written in: a popup opened from each of 3,000 rows (argument 0), 60 nested
// scroll views (1), a path of 2,500 arcs (2) and a tab widget of 2,000 tabs (12). The figure is the editor's change to the
// changed frame, which the preview builds, instantiates and lays out first; "back_ms" the
// empty window's text sent next to its frame, and "child_cpu_ms_per_s" what the preview's
// process spends in the second after the frame, which stays low unless it draws frame
// after frame.
Design make_growing_design() {
  const fs::path folder = fs::temp_directory_path() / ("tarno-road-growing-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  static struct Removal {
    fs::path folder;
    ~Removal() {
      std::error_code ignored;
      if (!folder.empty()) fs::remove_all(folder, ignored);
    }
  } removal;
  removal.folder = folder;
  const std::string text = tarno_bench::growing_document_window("");
  std::ofstream(folder / "main.tarno", std::ios::binary) << text;
  return Design{folder, "file://" + (folder / "main.tarno").lexically_normal().string(), text, "Main", "", "", "", "",
                0, 400};
}

void BM_GrowingDocumentToChangedFrame(benchmark::State& state) {
  if (!x_server().display()) return report_missing(state);
  static const Design design = make_growing_design();
  std::optional<Session> session = shown_session(design);
  if (!session) {
    state.SkipWithError("the design did not show");
    return;
  }
  const std::optional<pid_t> child = tarno_lsp::testing::preview_child_of(session->client->pid());
  const std::string grown =
      tarno_bench::growing_document(static_cast<tarno_bench::GrowingDocumentKind>(state.range(0)));
  const Area& area = session->shown.design;
  const int width = area.width, height = std::min(area.height, design.watched_height);
  std::int64_t version = 1;
  const auto send = [&](const std::string& text) {
    session->client->notify(
        "textDocument/didChange",
        json::object{{"textDocument", json::object{{"uri", design.url}, {"version", ++version}}},
                     {"contentChanges", json::array{json::object{{"text", text}}}}});
  };
  double back_seconds = 0;
  long ticks = 0, building_ticks = 0;
  for (auto _ : state) {
    Screen before = x_server().screenshot(session->shown.window, area.x, area.y, width, height);
    const long child_before = child ? tarno_lsp::testing::cpu_ticks(*child) : 0;
    auto start = Clock::now();
    send(grown);
    const bool seen = wait_for_change(session->shown.window, area.x, area.y, width, height, before);
    const auto took = Clock::now() - start;
    state.PauseTiming();
    if (child) building_ticks += tarno_lsp::testing::cpu_ticks(*child) - child_before;
    if (!seen) {
      state.SkipWithError("the grown document did not show");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    if (child) {
      const long at = tarno_lsp::testing::cpu_ticks(*child);
      std::this_thread::sleep_for(seconds(1));
      ticks += tarno_lsp::testing::cpu_ticks(*child) - at;
    }
    before = x_server().screenshot(session->shown.window, area.x, area.y, width, height);
    start = Clock::now();
    send(design.text);
    const bool back = wait_for_change(session->shown.window, area.x, area.y, width, height, before);
    back_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.ResumeTiming();
    if (!back) {
      state.SkipWithError("the empty design did not show again");
      break;
    }
  }
  const auto iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["back_ms"] = 1000 * back_seconds / iterations;
  state.counters["child_cpu_ms_per_s"] = 1000.0 * double(ticks) / double(::sysconf(_SC_CLK_TCK)) / iterations;
  state.counters["child_cpu_ms"] = 1000.0 * double(building_ticks) / double(::sysconf(_SC_CLK_TCK)) / iterations;
  end_session(*session->client);
}
BENCHMARK(BM_GrowingDocumentToChangedFrame)
    ->DenseRange(0, 2)
    ->Arg(12)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same benchmarks of each peer program, after this build's.
const bool peers_registered = [] {
  struct Road {
    const char* name;
    void (*run)(benchmark::State&);
    int iterations;
    bool manual_time;
    // The benchmark's arguments, none when negative.
    int arg = -1;
    int second_arg = -1;
  };
  static constexpr Road roads[] = {
      {"BM_ShowPreviewToFirstFrameCold", BM_ShowPreviewToFirstFrameCold, 5, true},
      {"BM_KeystrokeToChangedFrame", BM_KeystrokeToChangedFrame, 20, true, 0},
      {"BM_KeystrokeToChangedFrame", BM_KeystrokeToChangedFrame, 20, true, 1},
      {"BM_ClickToSelectionFrame", BM_ClickToSelectionFrame, 20, true},
      {"BM_IdlePreviewProcessorTime", BM_IdlePreviewProcessorTime, 3, false},
      {"BM_KeystrokeToChangedFrameFourThousandElements", BM_KeystrokeToChangedFrameFourThousandElements, 10, true, 0, 0},
      {"BM_KeystrokeToChangedFrameFourThousandElements", BM_KeystrokeToChangedFrameFourThousandElements, 10, true, 1, 0},
      {"BM_KeystrokeToChangedFrameFourThousandElements", BM_KeystrokeToChangedFrameFourThousandElements, 10, true, 0, 1},
  };
  for (const std::string& peer : tarno_bench::peer_programs()) {
    for (const Road& road : roads) {
      benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
          (std::string(road.name) + "/" + peer).c_str(), [road, peer](benchmark::State& state) {
            const std::string own = std::exchange(program_under_test, peer);
            road.run(state);
            program_under_test = own;
          });
      registered->Iterations(road.iterations)->Unit(benchmark::kMillisecond);
      if (road.manual_time) registered->UseManualTime();
      if (road.second_arg >= 0) registered->Args({road.arg, road.second_arg});
      else if (road.arg >= 0) registered->Arg(road.arg);
    }
  }
  return true;
}();

}  // namespace
