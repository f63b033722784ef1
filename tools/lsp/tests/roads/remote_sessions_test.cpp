// A remote viewer's session through the real executable over pipes, as the
// preview the editor hosts drives it: a viewer on the loopback that drops the
// connection, is shown another design, answers garbage or stops reading, and
// a device on a serial line unplugged while the design is on its way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "editor-preview/tests/pty_device.h"
#include "helpers/testing/wait_limits.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/connector/tests/test_viewer.h"
#include "lsp/tests/lsp_client.h"

namespace tarno_lsp {
namespace remote_sessions {
namespace {

namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;
namespace frames = i_tarno_live_preview::serial;
using connector::testing::TestViewer;
using connector::testing::ViewerBehaviour;
using testing::LspClient;
using testing::server_program;

// The next connection state the hosted preview is told, as "Kind target".
std::string next_state(LspClient& client) {
  // Notifications that do not parse or carry another kind of message are skipped, and each call
  // uses up everything through the state it returns. No connection state can slip by unseen, then,
  // and consecutive calls check the exact sequence. A state with an error reads "Kind target:
  // error"; "none" comes back when receive_method has no further notification to give.
  while (auto notification = client.receive_method("tarno/lsp_to_preview")) {
    auto message = preview::lsp_to_preview_from_json(notification->at("params"));
    if (!message) continue;
    if (auto* state = std::get_if<preview::lsp_to_preview::RemoteConnectionState>(&*message)) {
      std::string text = connector::testing::kind_name(state->state.kind) + " " + state->target;
      if (state->error) text += ": " + *state->error;
      return text;
    }
  }
  return "none";
}

void open(LspClient& client, const std::string& uri, const std::string& text, int version = 1) {
  client.notify("textDocument/didOpen",
                json::object{{"textDocument", json::object{{"uri", uri}, {"languageId", "tarno"}, {"version", version}, {"text", text}}}});
}
void change(LspClient& client, const std::string& uri, const std::string& text, int version) {
  client.notify("textDocument/didChange",
                json::object{{"textDocument", json::object{{"uri", uri}, {"version", version}}},
                             {"contentChanges", json::array{json::object{{"text", text}}}}});
}

// The protocol wants the shutdown request answered before the exit notification; a server that
// leaves in that order ends with status 0. The id 9999 keeps clear of the 42 used by the hover
// request below. On a wrong status the server's standard error is printed with the failure.
void shut_down_and_wait(LspClient& client) {
  client.request(9999, "shutdown", nullptr);
  EXPECT_TRUE(client.receive_response(9999, tarno_testing::event_limit));
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0) << client.error_output();
}

// A test viewer on its own thread, asked from the test's thread.
struct ViewerThread {
  // Members are initialised in the order they are declared below, not the order written here, so
  // the thread starts running io only once the viewer exists. io.run() returns when no work is
  // left, so the thread lives on the operations the viewer keeps pending.
  explicit ViewerThread(ViewerBehaviour behaviour = {}) : viewer(io, std::move(behaviour)), thread([this] { io.run(); }) {}
  ~ViewerThread() {
    boost::asio::post(io, [this] { viewer.close(); });
    io.stop();
    // The thread uses io and the viewer, so it has to be over before those members are destroyed,
    // and destroying a std::thread that is still joinable would end the program.
    thread.join();
  }
  // Runs f on the thread that runs io and blocks the caller until the result is back, which is why
  // the posted lambda may capture locals by reference. f has to return a value, hence the `return
  // true` in callers that only want an effect. Called from the viewer's own thread it would wait
  // forever for itself.
  template <typename F>
  auto on_viewer(F f) {
    std::promise<decltype(f(viewer))> answer;
    boost::asio::post(io, [&] { answer.set_value(f(viewer)); });
    return answer.get_future().get();
  }
  // Waits until `done` holds on the viewer's thread.
  bool wait_for(const std::function<bool(TestViewer&)>& done) {
    // Polls about every 10 ms until the deadline. Each look is made through on_viewer, so the
    // viewer's list of received messages is never read while its own thread appends to it.
    const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (on_viewer([&](TestViewer& v) { return done(v); })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Whether the viewer was sent `contents` for `url`.
  std::function<bool(TestViewer&)> holds(const std::string& url, const std::string& contents) {
    // Captures copies, as the returned function outlives the arguments. It searches everything
    // received so far and removes nothing, so a match may have arrived before the wait began, and
    // several waits may run in any order over the same messages.
    return [=](TestViewer& v) {
      for (const auto& message : v.received) {
        const auto* set = std::get_if<preview::lsp_to_preview::SetContents>(&message);
        if (set && set->url.url == url && set->contents == contents) return true;
      }
      return false;
    };
  }
  // The form in which the server names this viewer as the target of a connection state, so tests
  // can compare whole state texts.
  std::string label() { return "127.0.0.1:" + std::to_string(viewer.port()); }
  boost::asio::io_context io;
  TestViewer viewer;
  std::thread thread;
};

// Only sends the request; how the connection goes is read afterwards with next_state.
void connect(LspClient& client, ViewerThread& viewer) {
  client.notify("tarno/preview_to_lsp",
                json::parse(R"({"ConnectRemote":{"addresses":["127.0.0.1"],"port":)" + std::to_string(viewer.viewer.port()) + "}}"));
}

// No test creates these files, so their contents reach the server through didOpen and didChange
// alone.
const std::string kA = "file:///nonexistent-tarno/a.tarno";
const std::string kB = "file:///nonexistent-tarno/b.tarno";

// The initialize exchange has to come before any other message. Switching to the embedded target
// then makes the server send its preview messages as the tarno/lsp_to_preview notifications that
// next_state reads.
LspClient& hosted(LspClient& client) {
  client.initialize();
  client.notify("tarno/preview_to_lsp", json::parse(R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})"));
  return client;
}

// Takes a first connection through its full sequence and leaves the client just after "Connected",
// so the next state a test reads is one it caused itself. ASSERT_EQ needs a function returning
// void.
void pair(LspClient& client, ViewerThread& viewer) {
  connect(client, viewer);
  ASSERT_EQ(next_state(client), "Connecting " + viewer.label());
  ASSERT_EQ(next_state(client), "PairingRequired " + viewer.label() + ": Enter the code shown on the viewer within 300s");
  client.notify("tarno/preview_to_lsp", json::parse(R"({"SubmitPairingCode":{"code":"123456"}})"));
  ASSERT_EQ(next_state(client), "Connected " + viewer.label());
}

TEST(RemoteSessions, ADroppedViewerIsReconnectedWithoutACodeAndGetsTheEditsMadeMeanwhile) {
  ViewerThread viewer;
  LspClient client(server_program());
  hosted(client);
  open(client, kA, "export component A {}");
  client.notify("tarno/showPreview", json::array{kA, "A"});
  pair(client, viewer);
  viewer.on_viewer([](TestViewer& v) { v.drop(); return true; });
  // Any connection state in between would show up here, so these three lines also prove that no
  // PairingRequired comes before the second "Connected".
  EXPECT_EQ(next_state(client), "Disconnected " + viewer.label());
  EXPECT_EQ(next_state(client), "Reconnecting " + viewer.label());
  EXPECT_EQ(next_state(client), "Connected " + viewer.label());
  // Version 2 follows the 1 that open() sends by default. The edit is made once the link is up
  // again, so its arrival shows that the new connection carries contents.
  change(client, kA, "export component A { width: 7px; }", 2);
  EXPECT_TRUE(viewer.wait_for(viewer.holds(kA, "export component A { width: 7px; }")));
  shut_down_and_wait(client);
}

TEST(RemoteSessions, AnotherDesignShownWhileConnectedReachesTheViewer) {
  ViewerThread viewer;
  LspClient client(server_program());
  hosted(client);
  open(client, kA, "export component A {}");
  open(client, kB, "export component B { width: 3px; }");
  client.notify("tarno/showPreview", json::array{kA, "A"});
  pair(client, viewer);
  // The viewer asks for the state itself. Waiting for the first design before showing the second
  // puts the switch after a completed delivery.
  viewer.on_viewer([](TestViewer& v) { v.send(preview::preview_to_lsp::RequestState{}); return true; });
  EXPECT_TRUE(viewer.wait_for(viewer.holds(kA, "export component A {}")));
  client.notify("tarno/showPreview", json::array{kB, "B"});
  EXPECT_TRUE(viewer.wait_for([](TestViewer& v) {
    for (const auto& message : v.received) {
      const auto* show = std::get_if<preview::lsp_to_preview::ShowPreview>(&message);
      if (show && show->component.url == kB) return true;
    }
    return false;
  }));
  EXPECT_TRUE(viewer.wait_for(viewer.holds(kB, "export component B { width: 3px; }")));
  // An edit to the second design has to follow as well, not just the text it had when it was
  // shown.
  change(client, kB, "export component B { width: 4px; }", 2);
  EXPECT_TRUE(viewer.wait_for(viewer.holds(kB, "export component B { width: 4px; }")));
  shut_down_and_wait(client);
}

TEST(RemoteSessions, AViewerAnsweringGarbageIsLetGoAndTheServerGoesOn) {
  ViewerThread viewer;
  LspClient client(server_program());
  hosted(client);
  open(client, kA, "export component A {}");
  client.notify("tarno/showPreview", json::array{kA, "A"});
  pair(client, viewer);
  viewer.on_viewer([](TestViewer& v) { v.send_raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}); return true; });
  // A frame that does not open ends the session, and the viewer is dialled again.
  EXPECT_EQ(next_state(client), "Disconnected " + viewer.label());
  EXPECT_EQ(next_state(client), "Reconnecting " + viewer.label());
  EXPECT_EQ(next_state(client), "Connected " + viewer.label());
  change(client, kA, "export component A { width: 9px; }", 2);
  EXPECT_TRUE(viewer.wait_for(viewer.holds(kA, "export component A { width: 9px; }")));
  shut_down_and_wait(client);
}

TEST(RemoteSessions, AViewerThatStopsReadingDoesNotHoldTheServer) {
  ViewerBehaviour behaviour;
  // Set before the viewer is built, since the behaviour is handed over in the constructor.
  behaviour.reads = false;
  ViewerThread viewer(behaviour);
  LspClient client(server_program());
  hosted(client);
  open(client, kA, "export component A {}");
  client.notify("tarno/showPreview", json::array{kA, "A"});
  pair(client, viewer);
  const std::string big(60000, 'x');
  const auto started = std::chrono::steady_clock::now();
  // Twenty full texts of about 60,000 bytes, some 1.2 MB in all, with versions 2 to 21. The
  // trailing number makes each text differ from the one before.
  for (int i = 0; i < 20; ++i) change(client, kA, "export component A { } // " + big + std::to_string(i), 2 + i);
  // The server still answers an editor's request at once.
  client.request(42, "textDocument/hover", json::object{{"textDocument", json::object{{"uri", kA}}}, {"position", json::object{{"line", 0}, {"character", 20}}}});
  EXPECT_TRUE(client.receive_response(42));
  // The clock was started before the first change, so the five seconds cover the changes queued
  // ahead of the hover request as well as the request itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The stalled connection is let go at the write limit and dialled again.
  EXPECT_EQ(next_state(client), "Disconnected " + viewer.label());
  EXPECT_EQ(next_state(client), "Reconnecting " + viewer.label());
  shut_down_and_wait(client);
}

// The line's end the server must not hold: a device unplugged is one whose
// end is closed, which a server started after the pty would otherwise inherit.
std::unique_ptr<i_tarno_editor_preview::testing::PtyDevice> own_device() {
  // FD_CLOEXEC takes effect at exec, so the first device has to be made before the LspClient that
  // starts the server.
  auto device = std::make_unique<i_tarno_editor_preview::testing::PtyDevice>();
  ::fcntl(device->master, F_SETFD, FD_CLOEXEC);
  ::fcntl(device->slave, F_SETFD, FD_CLOEXEC);
  return device;
}

TEST(RemoteSessions, ASerialDeviceUnpluggedMidTransferIsToldAndAnotherConnects) {
  auto device = own_device();
  LspClient client(server_program());
  hosted(client);
  // 400 lines of about 423 bytes give a design of roughly 170,000 bytes, enough for the transfer
  // to be still under way when the first Store frame is seen.
  std::string big = "export component Main inherits Window { VerticalLayout {\n";
  for (int i = 0; i < 400; ++i) big += "  Text { text: \"" + std::to_string(i) + std::string(400, 'y') + "\"; }\n";
  big += "} }\n";
  open(client, kA, big);
  client.notify("tarno/showPreview", json::array{kA, "Main"});
  client.notify("tarno/preview_to_lsp", json::object{{"ConnectSerial", json::object{{"port", device->path}}}});
  // The server speaks first on the line; the device answers with a Hello carrying the protocol
  // version the server was built with.
  const auto hello = device->next(tarno_testing::event_limit);
  ASSERT_TRUE(hello);
  device->write(frames::encode_frame(frames::device::Hello{false, frames::kProtocolVersion, "1.19.1", "pty board", 1}));
  // The first stored frame, then the line goes.
  bool storing = false;
  // Frames other than Store are passed over. If the line goes quiet, next() yields nothing and
  // `storing` stays false, which the assertion below reports.
  while (auto message = device->next(tarno_testing::event_limit)) {
    if ((storing = std::holds_alternative<frames::host::Store>(*message))) break;
  }
  ASSERT_TRUE(storing);
  const auto unplugged = std::chrono::steady_clock::now();
  device.reset();
  std::string state;
  // States from the connecting phase may still be queued, so up to four are read, stopping at the
  // first text that begins with "Failed".
  for (int i = 0; i < 4 && state.find("Failed") != 0; ++i) state = next_state(client);
  EXPECT_THAT(state, ::testing::StartsWith("Failed "));
  EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::seconds(5));
  // A Hello on a second line shows that the failed session no longer occupies the server.
  auto second = own_device();
  client.notify("tarno/preview_to_lsp", json::object{{"ConnectSerial", json::object{{"port", second->path}}}});
  const auto again = second->next(tarno_testing::event_limit);
  EXPECT_TRUE(again && std::holds_alternative<frames::host::Hello>(*again));
  shut_down_and_wait(client);
}

}  // namespace
}  // namespace remote_sessions
}  // namespace tarno_lsp
