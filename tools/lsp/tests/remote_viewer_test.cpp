// The language server with a remote viewer of the test's own on the
// loopback: the preview hosted by the editor asks for the connection and
// answers the pairing prompt, and the viewer then gets the documents, sealed,
// each change of them included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "helpers/testing/wait_limits.h"
#include "lsp/connector/tests/test_viewer.h"
#include "lsp_client.h"

namespace tarno_lsp {
namespace {

namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;
using testing::LspClient;
using testing::server_program;

// The state of the next connection-state notification to the editor-hosted preview.
std::string next_state(LspClient& client) {
  while (auto notification = client.receive_method("tarno/lsp_to_preview")) {
    auto message = preview::lsp_to_preview_from_json(notification->at("params"));
    if (!message) continue;
    if (auto* state = std::get_if<preview::lsp_to_preview::RemoteConnectionState>(&*message)) {
      return connector::testing::kind_name(state->state.kind) + " " + state->target;
    }
  }
  return "none";
}

TEST(LanguageServer, AViewerPairedForTheHostedPreviewGetsTheDesignAfterAChangeAndTheServerStillEnds) {
  boost::asio::io_context io;
  connector::testing::TestViewer viewer(io, {});
  const std::string label = "127.0.0.1:" + std::to_string(viewer.port());
  std::thread viewer_thread([&] { io.run(); });
  // The contents of the documents the viewer got, read on its own thread,
  // in the order they came.
  const auto received = [&] {
    std::promise<std::vector<std::string>> texts;
    boost::asio::post(io, [&] {
      std::vector<std::string> contents;
      for (const auto& message : viewer.received) {
        if (const auto* set = std::get_if<preview::lsp_to_preview::SetContents>(&message)) {
          contents.push_back(set->url.url + " " + std::to_string(set->url.version.value_or(-1)) + " " + set->contents);
        }
      }
      texts.set_value(std::move(contents));
    });
    return texts.get_future().get();
  };
  const auto paired = [&] {
    std::promise<bool> answer;
    boost::asio::post(io, [&] { answer.set_value(viewer.paired()); });
    return answer.get_future().get();
  };
  // Waits until the viewer holds `text`; what it holds then.
  const auto wait_for = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
    std::vector<std::string> contents;
    while (std::chrono::steady_clock::now() < deadline) {
      contents = received();
      if (std::find(contents.begin(), contents.end(), text) != contents.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return contents;
  };

  LspClient client(server_program());
  client.initialize();
  client.notify("tarno/preview_to_lsp", json::parse(R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})"));
  client.notify("textDocument/didOpen",
                json::object{{"textDocument", json::object{{"uri", "file:///a.tarno"},
                                                           {"languageId", "tarno"},
                                                           {"version", 1},
                                                           {"text", "export component A {}"}}}});
  client.notify("tarno/showPreview", json::array{"file:///a.tarno", "A"});
  client.notify("tarno/preview_to_lsp",
                json::parse(R"({"ConnectRemote":{"addresses":["127.0.0.1"],"port":)" + std::to_string(viewer.port()) + "}}"));
  EXPECT_EQ(next_state(client), "Connecting " + label);
  EXPECT_EQ(next_state(client), "PairingRequired " + label);
  client.notify("tarno/preview_to_lsp", json::parse(R"({"SubmitPairingCode":{"code":"123456"}})"));
  EXPECT_EQ(next_state(client), "Connected " + label);
  // Paired: every frame since is sealed, and the viewer opens each one.
  EXPECT_TRUE(paired());

  // The viewer joins a session under way: it asks for the state and is sent the design.
  boost::asio::post(io, [&] { viewer.send(preview::preview_to_lsp::RequestState{}); });
  EXPECT_THAT(wait_for("file:///a.tarno 1 export component A {}"),
              ::testing::Contains("file:///a.tarno 1 export component A {}"));

  // A keystroke in the editor: the viewer gets the changed design.
  client.notify("textDocument/didChange",
                json::object{{"textDocument", json::object{{"uri", "file:///a.tarno"}, {"version", 2}}},
                             {"contentChanges", json::array{json::object{{"text", "export component A { width: 5px; }"}}}}});
  EXPECT_THAT(wait_for("file:///a.tarno 2 export component A { width: 5px; }"),
              ::testing::Contains("file:///a.tarno 2 export component A { width: 5px; }"));
  EXPECT_TRUE(paired());

  client.request(9999, "shutdown", nullptr);
  EXPECT_TRUE(client.receive_response(9999));
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0);
  // The server's end closes the connection with the closing handshake.
  const auto closed = [&] {
    std::promise<bool> answer;
    boost::asio::post(io, [&] { answer.set_value(viewer.closes_seen > 0); });
    return answer.get_future().get();
  };
  const auto deadline = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (!closed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(closed());
  boost::asio::post(io, [&] { viewer.close(); });
  io.stop();
  viewer_thread.join();
}

}  // namespace
}  // namespace tarno_lsp
