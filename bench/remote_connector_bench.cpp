// The remote connector against a paired viewer on the loopback, both on one
// event loop as in the server: a large document reaching the viewer, a burst
// of small messages, and the reconnection after a dropped connection.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "lsp/connector/tests/test_viewer.h"

namespace {

namespace lsp_connector = tarno_lsp::connector;
namespace to_viewer = i_tarno_live_preview::protocol::lsp_to_preview;

struct Paired {
  Paired() {
    connector.connect({"127.0.0.1"}, viewer.port());
    connected = connector.run_until([&] { return viewer.paired() && connector.last_state() == "Connected " + label(); });
  }
  std::string label() const { return connector.label(viewer.port()); }
  // The real limits: pings every 5 s, the 3 s wait between attempts.
  lsp_connector::testing::Connector connector{lsp_connector::Timings{}};
  lsp_connector::testing::TestViewer viewer{connector.io, {}};
  bool connected = false;
};

// A document of 100 KB in lines of source text.
std::string document() {
  std::string text;
  while (text.size() < 100 * 1024) text += "    Rectangle { width: 10px; height: 20px; background: #336699; }\n";
  return text;
}

void SetContentsOf100KbReachesTheViewer(benchmark::State& state) {
  Paired paired;
  if (!paired.connected) return state.SkipWithError("no pairing");
  const std::string text = document();
  std::int32_t version = 0;
  for (auto _ : state) {
    paired.connector.remote->send(to_viewer::SetContents{{"file:///big.tarno", ++version}, text});
    if (!paired.connector.run_until([&] { return !paired.viewer.received.empty(); })) {
      return state.SkipWithError("the document did not arrive");
    }
    paired.viewer.received.clear();
  }
}
BENCHMARK(SetContentsOf100KbReachesTheViewer)->Unit(benchmark::kMillisecond);

void ABurstOfAThousandSmallMessagesLeavesInOrder(benchmark::State& state) {
  Paired paired;
  if (!paired.connected) return state.SkipWithError("no pairing");
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < 1000; ++i) {
      paired.connector.remote->send(to_viewer::HighlightFromEditor{"file:///a.tarno", i});
    }
    if (!paired.connector.run_until([&] { return paired.viewer.received.size() == 1000; })) {
      return state.SkipWithError("the burst did not arrive");
    }
    for (std::uint32_t i = 0; i < 1000; ++i) {
      if (std::get<to_viewer::HighlightFromEditor>(paired.viewer.received[i]).offset != i) {
        return state.SkipWithError("the burst arrived out of order");
      }
    }
    paired.viewer.received.clear();
  }
}
BENCHMARK(ABurstOfAThousandSmallMessagesLeavesInOrder)->Unit(benchmark::kMillisecond);

// From the drop to the new session's Connected, the reconnect token paired
// again on both sides; the first attempt starts without waiting.
void ReconnectionAfterADrop(benchmark::State& state) {
  Paired paired;
  if (!paired.connected) return state.SkipWithError("no pairing");
  paired.connector.code.reset();
  for (auto _ : state) {
    const int upgrades = paired.viewer.upgrades;
    const std::size_t shown = paired.connector.states.size();
    paired.viewer.drop();
    if (!paired.connector.run_until([&] {
          return paired.viewer.upgrades == upgrades + 1 && paired.connector.states.size() >= shown + 3 &&
                 paired.connector.last_state() == "Connected " + paired.label();
        })) {
      return state.SkipWithError("no reconnection");
    }
  }
}
BENCHMARK(ReconnectionAfterADrop)->Unit(benchmark::kMillisecond);

// Peak resident memory since the last reset, in MiB (Linux resets it through clear_refs).
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Frames of 15 MiB from a viewer as fast as it can send them, twenty and sixty: how far the
// process's peak memory grows (counter `peak_MiB`, the viewer's own copies included). The reader
// waits while a few frames wait for the session, so both hold a few frames, not all of them.
void FramesOf15MiBHoldAFewInMemory(benchmark::State& state) {
  constexpr std::size_t kFrame = 15u << 20;
  for (auto _ : state) {
    lsp_connector::testing::Connector connector{lsp_connector::Timings{}};
    connector.code.reset();
    connector.accept_unpaired = true;
    lsp_connector::testing::ViewerBehaviour unpaired;
    unpaired.code.reset();
    lsp_connector::testing::TestViewer viewer{connector.io, unpaired};
    connector.connect({"127.0.0.1"}, viewer.port());
    if (!connector.run_until([&] { return connector.last_state() == "Connected " + connector.label(viewer.port()); }))
      return state.SkipWithError("no connection");
    reset_peak();
    const double before = peak_mib();
    for (std::int64_t frame = 0; frame < state.range(0); ++frame) {
      // A message the session reads and drops: an unpaired viewer's debug text.
      viewer.send(i_tarno_live_preview::protocol::preview_to_lsp::DebugMessage{std::nullopt, std::string(kFrame, 'x')});
      if (!connector.run_until([&] { return viewer.unsent() == 0; })) return state.SkipWithError("the frames stalled");
    }
    connector.run_until([] { return false; }, std::chrono::milliseconds(200));
    state.counters["peak_MiB"] = peak_mib() - before;
  }
}
BENCHMARK(FramesOf15MiBHoldAFewInMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(20)->Arg(60);

}  // namespace
