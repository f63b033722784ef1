// The remote preview panel of the real editing UI, taken the whole road: its
// requests reach the server's real remote connector, which dials a viewer of
// the test's own on the loopback and pairs with it; the connector's states
// come back through the preview's message dispatcher into the panel, where the
// user types the code the viewer asks for or consents to a viewer that does
// not pair. Once connected the viewer receives the design, sealed when
// paired, and the panel's Disconnect ends the connection; a paired viewer is
// connected again without a new code. A device on a serial line takes the
// same road.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "editor-preview/serial_compile.h"
#include "editor-preview/tests/pty_device.h"
#include "lsp/connector/remote.h"
#include "lsp/connector/tests/test_viewer.h"
#include "lsp/preview/bindings.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/remote/remote.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/tests/live_preview.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui/tests/ui_harness.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview::remote {
namespace {

namespace asio = boost::asio;
namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::items::AccessibleRole;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::testing::Harness;
using ui::testing::HarnessWindowAdapter;
using ViewerList = i_tarno_core::model::VecModel<Value>;

// The local preview as the server's router sees it: the connection states it
// is sent go to the preview's own dispatcher, as the child's standard input
// would carry them.
class PanelPreview final : public protocol::LspToPreview {
 public:
  void send(const protocol::LspToPreviewMessage& message) override {
    if (std::holds_alternative<protocol::lsp_to_preview::RemoteConnectionState>(message)) lsp_to_preview(message);
  }
  protocol::PreviewTarget preview_target() const override { return protocol::PreviewTarget::ChildProcess; }
  asio::awaitable<void> shutdown() override { co_return; }
};

// The server's side: the panel's remote requests become the connector's
// operations, as the server's handling of preview messages makes them.
class ServerSide final : public PreviewToLsp {
 public:
  explicit ServerSide(asio::io_context& io) : io(io) {
    i_tarno_editor_preview::LspToPreviews::TargetMap targets;
    targets.emplace(protocol::PreviewTarget::ChildProcess, std::make_unique<PanelPreview>());
    router = std::make_shared<i_tarno_editor_preview::LspToPreviews>(std::move(targets),
                                                                     protocol::PreviewTarget::ChildProcess);
    // A device is sent the design compiled for it, as by the server.
    connector::RemoteLspToPreview::Options options;
    options.serial.host_version = std::string(connector::kProgramVersion);
    options.serial.compile = i_tarno_editor_preview::serial::compile_for_device;
    router->set_remote(std::make_unique<connector::RemoteLspToPreview>(
        io.get_executor(), [](protocol::PreviewToLspMessage) {}, router, std::move(options)));
  }
  tl::expected<void, std::string> send(const protocol::PreviewToLspMessage& message) override {
    sent.push_back(protocol::debug_text(message));
    auto* remote = router->remote();
    if (const auto* connect = std::get_if<protocol::preview_to_lsp::ConnectRemote>(&message)) {
      asio::co_spawn(io, discard(remote->connect(connect->addresses, connect->port)), asio::detached);
    } else if (const auto* code = std::get_if<protocol::preview_to_lsp::SubmitPairingCode>(&message)) {
      remote->submit_pairing_code(code->code);
    } else if (std::holds_alternative<protocol::preview_to_lsp::AcceptUnpairedConnection>(message)) {
      remote->accept_unpaired_connection();
    } else if (const auto* serial = std::get_if<protocol::preview_to_lsp::ConnectSerial>(&message)) {
      asio::co_spawn(io, remote->connect_serial(serial->port), asio::detached);
    } else if (std::holds_alternative<protocol::preview_to_lsp::DisconnectRemote>(message)) {
      asio::co_spawn(io, remote->disconnect(), asio::detached);
    }
    return {};
  }
  static asio::awaitable<void> discard(asio::awaitable<tl::expected<void, std::string>> task) {
    (void)co_await std::move(task);
  }

  asio::io_context& io;
  std::shared_ptr<i_tarno_editor_preview::LspToPreviews> router;
  std::vector<std::string> sent;
};

struct Road {
  ui::testing::Pointer<Road> pointer{*this};

  explicit Road(connector::testing::ViewerBehaviour behaviour = {}) : viewer(io, std::move(behaviour)) {
    attach_editing_ui(host);
    borrow_mut()->to_lsp = server;
    set_start_up_state(*api);
    bind_editing_ui(*api);
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
    settle();
  }
  // The server's side holds this road's io context: the state must not outlive it with it.
  ~Road() {
    remote_discovery().reset();
    borrow_mut()->to_lsp.reset();
  }

  asio::io_context io;
  connector::testing::TestViewer viewer;
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<HarnessWindowAdapter> adapter = HarnessWindowAdapter::make();
  ui::PreviewUi live = *ui::PreviewUi::create_from(testing::editing_ui_definition(), adapter);
  std::shared_ptr<ui::Api> api = std::make_shared<ui::Api>(live.api());
  std::shared_ptr<EditingUiHost> host = std::make_shared<EditingUiHost>(live);
  std::shared_ptr<ServerSide> server = std::make_shared<ServerSide>(io);

  void settle() {
    platform->drain();
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter->inner().ensure_tree_instantiated();
  }
  // Runs the connector, the viewer and the UI, all on this thread, until
  // `done` holds or 30 s have passed.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (io.poll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      io.restart();
      settle();
    }
    return done();
  }
  bool in_state(ui::RemoteConnectionState state) const { return api->remote_connection_state() == state; }

  std::optional<ui::testing::Shown> find(AccessibleRole role, std::string_view label) const {
    return ui::testing::find_shown(live.instance(), role, label);
  }
  void dispatch(decltype(i_tarno_core::window::WindowEvent::kind) kind) {
    adapter->window().dispatch_event({std::move(kind)});
  }
  void advance(int) { settle(); }
  void click(i_tarno_core::LogicalPosition at) { pointer.click(at); }
  void type(std::string_view text) {
    ui::testing::type_in(*adapter, text);
    settle();
  }
  bool press(std::string_view label) {
    if (!ui::testing::press_shown(live.instance(), label)) return false;
    settle();
    return true;
  }
};

Value discovered(const std::string& name, std::uint16_t port) {
  return Value(Struct{{"id", Value::string(name + "._tarno-preview._tcp.local.")},
                      {"host", Value::string("viewer.local")},
                      {"incompatibility-reason", Value::string("")},
                      {"name", Value::string(name)},
                      {"serial-port", Value::string("")},
                      {"addresses", Value(ViewerList::make({Value::string("127.0.0.1")}))},
                      {"last-seen", Value::number(now_secs())},
                      {"port", Value::number(port)},
                      {"compatible", Value::boolean(true)}});
}

// A viewer that pairs by the code the user types, and one that does not pair
// and is accepted by the user's consent.
TEST(RemotePanelRoad, FindAnswerTheViewerReceiveTheDesignAndDisconnectThroughTheRealConnector) {
  struct Case {
    std::string name;
    std::optional<std::string> code;  // of the viewer; none: it does not pair
    ui::RemoteConnectionState prompt;
    std::string answer;  // the panel's message for the prompt
  };
  const Case cases[] = {
      {"paired", "123456", ui::RemoteConnectionState::pairing_required, "SubmitPairingCode { code: \"123456\" }"},
      {"unpaired", std::nullopt, ui::RemoteConnectionState::unpaired_warning, "AcceptUnpairedConnection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_fresh_thread([&] {
      connector::testing::ViewerBehaviour behaviour;
      behaviour.code = c.code;
      Road road(behaviour);
      const std::string target = "127.0.0.1:" + std::to_string(road.viewer.port());
      road.api->set_preview_mode(ui::PreviewMode::remote);
      road.settle();

      // The viewer, as discovery lists it, double-clicked.
      auto* viewers = road.api->remote_discovered_viewers().as<ViewerList>();
      ASSERT_NE(viewers, nullptr);
      viewers->push(discovered("Kitchen phone", road.viewer.port()));
      road.settle();
      auto row = road.find(AccessibleRole::text, "Kitchen phone");
      ASSERT_TRUE(row);
      road.click(Harness::centre(row->rect));
      road.click(Harness::centre(row->rect));

      // The connector's prompt reaches the panel, which answers it as the user does.
      ASSERT_TRUE(road.run_until([&] { return road.in_state(c.prompt); }))
          << "state " << static_cast<int>(road.api->remote_connection_state());
      EXPECT_EQ(road.api->remote_connection_target(), target);
      if (c.code) {
        EXPECT_EQ(road.api->remote_pairing_code_length(), 6);
        road.type(*c.code);
      } else {
        ASSERT_TRUE(road.press("Connect anyway"));
      }
      ASSERT_TRUE(road.run_until([&] { return road.in_state(ui::RemoteConnectionState::connected) && road.viewer.paired(); }))
          << "state " << static_cast<int>(road.api->remote_connection_state()) << ": "
          << road.api->remote_connection_message();
      EXPECT_EQ(road.server->sent,
                (std::vector<std::string>{
                    "ConnectRemote { addresses: [\"127.0.0.1\"], port: " + std::to_string(road.viewer.port()) + " }",
                    c.answer}));

      // Connected: the design the server sends reaches the viewer, which
      // opens every sealed frame when paired.
      protocol::lsp_to_preview::SetContents design;
      design.url = {"file:///a.tarno", 1};
      design.contents = "export component A {}";
      road.server->router->send(design);
      ASSERT_TRUE(road.run_until([&] {
        for (const auto& message : road.viewer.received) {
          const auto* contents = std::get_if<protocol::lsp_to_preview::SetContents>(&message);
          if (contents && contents->contents == "export component A {}") return true;
        }
        return false;
      }));

      // Back in the local view the preview area names the device; its
      // Disconnect ends the connection on both sides.
      road.api->set_preview_mode(ui::PreviewMode::local);
      road.settle();
      ASSERT_TRUE(road.find(AccessibleRole::text, "Previewing on " + target));
      ASSERT_TRUE(road.press("Disconnect"));
      EXPECT_TRUE(road.run_until([&] {
        return road.in_state(ui::RemoteConnectionState::disconnected) && road.viewer.closes_seen > 0;
      }));
      if (!c.code) return;

      // Paired once: the next connection to the viewer is made by the token
      // it was given, without asking the user again.
      road.api->set_preview_mode(ui::PreviewMode::remote);
      road.settle();
      row = road.find(AccessibleRole::text, "Kitchen phone");
      ASSERT_TRUE(row);
      road.click(Harness::centre(row->rect));
      road.click(Harness::centre(row->rect));
      bool asked = false;
      EXPECT_TRUE(road.run_until([&] {
        asked = asked || road.in_state(ui::RemoteConnectionState::pairing_required);
        return road.in_state(ui::RemoteConnectionState::connected) && road.viewer.paired();
      }));
      EXPECT_FALSE(asked);
      ASSERT_EQ(road.viewer.hellos.size(), 2u);
      EXPECT_TRUE(road.viewer.hellos.back());
    });
  }
}

// A device on a serial line, listed among the viewers: double-clicked, it is
// greeted by the connector, shows the design it is sent, is named over the
// local preview and is let go by the panel's Disconnect with a farewell.
TEST(RemotePanelRoad, ADeviceOnASerialLineIsConnectedShownTheDesignAndDisconnected) {
  on_fresh_thread([] {
    namespace frames = i_tarno_live_preview::serial;
    i_tarno_editor_preview::testing::PtyDevice device;
    Road road;
    road.api->set_preview_mode(ui::PreviewMode::remote);
    road.settle();
    apply_serial_ports(*road.api, {{device.path, "Board", std::nullopt, 1, 2}});
    road.settle();
    auto row = road.find(AccessibleRole::text, "USB: Board (" + device.path + ")");
    ASSERT_TRUE(row);
    road.click(Harness::centre(row->rect));
    road.click(Harness::centre(row->rect));
    ASSERT_TRUE(road.run_until([&] { return road.in_state(ui::RemoteConnectionState::connecting); }));
    EXPECT_EQ(road.server->sent, std::vector<std::string>{"ConnectSerial { port: \"" + device.path + "\" }"});

    const auto hello = device.next(std::chrono::seconds(30));
    ASSERT_TRUE(hello);
    ASSERT_TRUE(std::holds_alternative<frames::host::Hello>(*hello));
    device.write(frames::encode_frame(
        frames::device::Hello{false, frames::kProtocolVersion, std::string(connector::kProgramVersion), "pty board", 1}));
    ASSERT_TRUE(road.run_until([&] { return road.in_state(ui::RemoteConnectionState::connected); }))
        << "state " << static_cast<int>(road.api->remote_connection_state()) << ": "
        << road.api->remote_connection_message();

    // The design the server sends is compiled for the device and shown.
    const std::string url = "file:///nonexistent-tarno/main.tarno";
    protocol::lsp_to_preview::SetContents design;
    design.url = {url, 1};
    design.contents = "export component Main inherits Window { Rectangle { background: red; } }";
    road.server->router->send(design);
    road.server->router->send(protocol::lsp_to_preview::ShowPreview{{url, "Main"}});
    std::optional<frames::host::Show> shown;
    while (auto message = device.next(std::chrono::seconds(30))) {
      if (auto* show = std::get_if<frames::host::Show>(&*message)) {
        shown = *show;
        break;
      }
    }
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->component, "Main");

    road.api->set_preview_mode(ui::PreviewMode::local);
    road.settle();
    ASSERT_TRUE(road.find(AccessibleRole::text, "Previewing on " + device.path));
    ASSERT_TRUE(road.press("Disconnect"));
    ASSERT_TRUE(road.run_until([&] { return road.in_state(ui::RemoteConnectionState::disconnected); }));
    bool farewell = false;
    while (auto message = device.next(std::chrono::seconds(30))) {
      if ((farewell = std::holds_alternative<frames::host::Goodbye>(*message))) break;
    }
    EXPECT_TRUE(farewell);
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::remote
