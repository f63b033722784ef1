// The roads of a design from the editor to a preview that is no child of the
// server, through the real executable over pipes: the preview hosted by the
// editor itself, and a device on a serial line (a pty of the test's own).
// Each is shown the design, then an edit in the editor, and receives the
// changed design.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "editor-preview/tests/pty_device.h"
#include "helpers/testing/wait_limits.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/connector/remote.h"
#include "lsp/tests/lsp_client.h"

namespace tarno_lsp {
namespace {

namespace json = boost::json;
namespace preview = i_tarno_live_preview::protocol;
namespace frames = i_tarno_live_preview::serial;
using testing::LspClient;
using testing::server_program;

constexpr std::string_view kUri = "file:///nonexistent-tarno/main.tarno";
constexpr std::string_view kRed = "export component Main inherits Window { Rectangle { background: red; } }";
constexpr std::string_view kBlue = "export component Main inherits Window { Rectangle { background: blue; } }";

void open_and_show(LspClient& client) {
  client.notify("textDocument/didOpen",
                json::object{{"textDocument",
                              json::object{{"uri", kUri}, {"languageId", "tarno"}, {"version", 1}, {"text", kRed}}}});
  client.notify("tarno/showPreview", json::array{kUri, "Main"});
}

void change(LspClient& client, std::string_view text) {
  client.notify("textDocument/didChange",
                json::object{{"textDocument", json::object{{"uri", kUri}, {"version", 2}}},
                             {"contentChanges", json::array{json::object{{"text", text}}}}});
}

// The next message of kind `M` to the editor-hosted preview that `wanted`
// accepts; none when the server sent none within the wait.
template <typename M>
std::optional<M> next_to_hosted(LspClient& client, const std::function<bool(const M&)>& wanted = nullptr) {
  while (auto notification = client.receive_method("tarno/lsp_to_preview", tarno_testing::event_limit)) {
    auto message = preview::lsp_to_preview_from_json(notification->at("params"));
    if (!message) continue;
    if (auto* found = std::get_if<M>(&*message); found && (!wanted || wanted(*found))) return std::move(*found);
  }
  return std::nullopt;
}

void shut_down_and_wait(LspClient& client) {
  client.request(9999, "shutdown", nullptr);
  EXPECT_TRUE(client.receive_response(9999, tarno_testing::event_limit));
  client.notify("exit", nullptr);
  EXPECT_EQ(client.wait(), 0) << client.error_output();
}

// Everything a keystroke changes reaches the preview the editor hosts: the
// component to show, then the document's new text at its new version.
TEST(PreviewRoads, TheEditorHostedPreviewReceivesTheDesignAfterAChange) {
  LspClient client(server_program());
  client.initialize();
  client.notify("tarno/preview_to_lsp", json::parse(R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})"));
  open_and_show(client);
  const auto opened = next_to_hosted<preview::lsp_to_preview::SetContents>(client);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->url, (preview::VersionedUrl{std::string(kUri), 1}));
  EXPECT_EQ(opened->contents, kRed);
  const auto shown = next_to_hosted<preview::lsp_to_preview::ShowPreview>(client);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->component.url, kUri);
  EXPECT_EQ(shown->component.component, "Main");

  change(client, kBlue);
  const auto changed = next_to_hosted<preview::lsp_to_preview::SetContents>(client);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->url, (preview::VersionedUrl{std::string(kUri), 2}));
  EXPECT_EQ(changed->contents, kBlue);
  shut_down_and_wait(client);
}

// The host frames the device reads until it is told to show a design: the
// number of that `Show` and the design's blob id; none when none came.
struct ShownDesign {
  std::uint32_t number = 0;
  std::uint64_t design = 0;
  std::string component;
  std::vector<std::uint64_t> stored;
};
std::optional<ShownDesign> next_show(i_tarno_editor_preview::testing::PtyDevice& device) {
  ShownDesign seen;
  while (auto message = device.next(tarno_testing::event_limit)) {
    if (auto* store = std::get_if<frames::host::Store>(&*message)) seen.stored.push_back(store->id);
    if (auto* show = std::get_if<frames::host::Show>(&*message)) {
      seen.number = show->number;
      seen.design = show->design;
      seen.component = show->component;
      return seen;
    }
  }
  return std::nullopt;
}

// A device on a serial line, asked for by the preview: the server greets it,
// compiles the design for it and sends it; an edit in the editor sends the
// new design, which the device has not seen before; the preview's Disconnect
// ends the session.
TEST(PreviewRoads, ADeviceOnASerialLineReceivesTheDesignAfterAChange) {
  i_tarno_editor_preview::testing::PtyDevice device;
  LspClient client(server_program());
  client.initialize();
  client.notify("tarno/preview_to_lsp", json::parse(R"({"PreviewTypeChanged":{"target":"embedded-wasm"}})"));
  open_and_show(client);
  client.notify("tarno/preview_to_lsp", json::object{{"ConnectSerial", json::object{{"port", device.path}}}});

  const auto hello = device.next(tarno_testing::event_limit);
  ASSERT_TRUE(hello);
  ASSERT_TRUE(std::holds_alternative<frames::host::Hello>(*hello));
  device.write(frames::encode_frame(frames::device::Hello{false, frames::kProtocolVersion, std::string(connector::kProgramVersion), "pty board", 1}));

  const auto first = next_show(device);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->component, "Main");
  EXPECT_THAT(first->stored, ::testing::Contains(first->design));
  device.write(frames::encode_frame(frames::device::Showing{first->number, 8192}));
  // The preview learns the device is connected.
  const auto connected = next_to_hosted<preview::lsp_to_preview::RemoteConnectionState>(
      client, [](const preview::lsp_to_preview::RemoteConnectionState& state) {
        return state.state.kind == preview::RemoteConnectionStateKind::Connected && !state.error;
      });
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->target, device.path);

  change(client, kBlue);
  const auto second = next_show(device);
  ASSERT_TRUE(second);
  EXPECT_GT(second->number, first->number);
  EXPECT_NE(second->design, first->design);
  EXPECT_THAT(second->stored, ::testing::Contains(second->design));

  // The preview's Disconnect lets the device go with a farewell, and the
  // preview learns the connection ended.
  client.notify("tarno/preview_to_lsp", "DisconnectRemote");
  bool farewell = false;
  while (auto message = device.next(tarno_testing::event_limit)) {
    if ((farewell = std::holds_alternative<frames::host::Goodbye>(*message))) break;
  }
  EXPECT_TRUE(farewell);
  EXPECT_TRUE(next_to_hosted<preview::lsp_to_preview::RemoteConnectionState>(
      client, [](const preview::lsp_to_preview::RemoteConnectionState& state) {
        return state.state.kind == preview::RemoteConnectionStateKind::Disconnected;
      }));
  shut_down_and_wait(client);
}

}  // namespace
}  // namespace tarno_lsp
