// The remote preview panel of the real editing UI with the engine's remote
// handlers behind it: a discovered viewer double-clicked, the pairing code
// typed, consent given and the connection ended, each reaching the language
// server as its message.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "lsp/preview/bindings.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/remote/remote.h"
#include "lsp/preview/ui/preview_ui.h"
#include "lsp/preview/ui_setup.h"
#include "live_preview.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::remote {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::items::AccessibleRole;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::testing::Harness;
using ui::testing::HarnessWindowAdapter;
using ViewerList = i_tarno_core::model::VecModel<Value>;

using testing::SentToLsp;

// The whole editing UI in a window that measures text, the engine's remote
// handlers installed, and the window's pointer and keys.
struct Window {
  // Members are built in the order written, and later ones use earlier ones: the UI is created on
  // the adapter, and the API and the host are made from the UI. The platform comes first, so that
  // it is installed before any window exists. Keep this order when adding members.
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<HarnessWindowAdapter> adapter = HarnessWindowAdapter::make();
  ui::PreviewUi live = *ui::PreviewUi::create_from(testing::editing_ui_definition(), adapter);
  std::shared_ptr<ui::Api> api = std::make_shared<ui::Api>(live.api());
  std::shared_ptr<EditingUiHost> host = std::make_shared<EditingUiHost>(live);
  std::shared_ptr<SentToLsp> to_lsp = std::make_shared<SentToLsp>();
  ui::testing::Pointer<Window> pointer{*this};

  Window() {
    attach_editing_ui(host);
    // The recorder goes into the shared preview state, which is where a test's view of the
    // handlers' messages comes from: it keeps them in `sent` and answers none of them.
    borrow_mut()->to_lsp = to_lsp;
    set_start_up_state(*api);
    bind_editing_ui(*api);
    // Clicks are aimed at the centres of the rectangles found in the window, so it is given a size
    // before any test looks for an item.
    adapter->window().dispatch_event({i_tarno_core::window::WindowEvent::Resized{{1280, 800}}});
    settle();
  }
  // The discovery object is reached through a free function and is not a member, so it would not
  // go with the window by itself. The body of a destructor runs before the members are destroyed,
  // so the UI still exists while it is dropped.
  ~Window() { remote_discovery().reset(); }

  // Call this after setting a property through `api` and before searching for items. Queued work
  // runs first, then timers and animations, and the item tree is instantiated last so that it
  // reflects what those two changed.
  void settle() {
    platform->drain();
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter->inner().ensure_tree_instantiated();
  }
  std::vector<ui::testing::Shown> items() const { return ui::testing::shown_items(live.instance()); }
  std::optional<ui::testing::Shown> find(AccessibleRole role, std::string_view label) const {
    return ui::testing::find_shown(live.instance(), role, label);
  }
  void dispatch(decltype(i_tarno_core::window::WindowEvent::kind) kind) {
    adapter->window().dispatch_event({std::move(kind)});
  }
  // The amount is dropped: this runs pending work but does not itself move a clock.
  void advance(int) { settle(); }
  void click(i_tarno_core::LogicalPosition at) { pointer.click(at); }
  void type(std::string_view text) {
    ui::testing::type_in(*adapter, text);
    settle();
  }
  // Gives false, without settling, when nothing with this label could be pressed. Tests assert on
  // the result, so a missing button stops them there and not at a later message check.
  bool press(std::string_view label) {
    if (!ui::testing::press_shown(live.instance(), label)) return false;
    settle();
    return true;
  }
};

// Builds a row by hand with the fields that the discovered list carries. The addresses are
// themselves a model, not a plain string, and the row is stamped with the current time so that it
// counts as freshly seen.
Value viewer_row(const std::string& name, const std::string& address, int port) {
  return Value(Struct{{"id", Value::string(name + "._tarno-preview._tcp.local.")},
                      {"host", Value::string("viewer.local")},
                      {"incompatibility-reason", Value::string("")},
                      {"name", Value::string(name)},
                      {"serial-port", Value::string("")},
                      {"addresses", Value(ViewerList::make({Value::string(address)}))},
                      {"last-seen", Value::number(now_secs())},
                      {"port", Value::number(port)},
                      {"compatible", Value::boolean(true)}});
}

// The test plays the server by setting the connection state through the API, because the recorder
// sends nothing back. Messages accumulate and are never cleared, so the expected count climbs from
// 1 to 4 and each step also proves that the previous one sent nothing extra.
TEST(RemotePanelUi, FindPairConnectAndDisconnect) {
  on_fresh_thread([] {
    Window window;
    window.api->set_preview_mode(ui::PreviewMode::remote);
    window.settle();
    ASSERT_TRUE(window.find(AccessibleRole::text, "Searching for a device…"));

    // A viewer found by discovery joins the list the engine keeps.
    auto* viewers = window.api->remote_discovered_viewers().as<ViewerList>();
    // The cast yields null if the API holds another kind of model. Pushing into that very model,
    // and not setting a new one, checks that the panel follows changes to the list.
    ASSERT_NE(viewers, nullptr);
    viewers->push(viewer_row("Kitchen phone", "127.0.0.1", 47011));
    window.settle();
    auto row = window.find(AccessibleRole::text, "Kitchen phone");
    ASSERT_TRUE(row);
    window.click(Harness::centre(row->rect));
    // Both clicks use the rectangle found before the first one, and together they must give
    // exactly one request.
    window.click(Harness::centre(row->rect));
    EXPECT_EQ(window.to_lsp->texts(), (std::vector<std::string>{
                                       "ConnectRemote { addresses: [\"127.0.0.1\"], port: 47011 }"}));

    // The language server asks for the code the device shows.
    window.api->set_remote_connection_target("Kitchen phone");
    window.api->set_remote_pairing_code_length(6);
    window.api->set_remote_connection_state(ui::RemoteConnectionState::pairing_required);
    window.settle();
    // Five of the six digits must send nothing, so the count stays at 1. The sixth completes
    // 481516 and submits it without any button being pressed.
    window.type("48151");
    EXPECT_EQ(window.to_lsp->sent.size(), 1u);
    window.type("6");
    ASSERT_EQ(window.to_lsp->sent.size(), 2u);
    EXPECT_EQ(window.to_lsp->texts()[1], "SubmitPairingCode { code: \"481516\" }");

    // A device without pairing needs consent.
    window.api->set_remote_connection_state(ui::RemoteConnectionState::unpaired_warning);
    window.settle();
    ASSERT_TRUE(window.press("Connect anyway"));
    ASSERT_EQ(window.to_lsp->sent.size(), 3u);
    EXPECT_EQ(window.to_lsp->texts()[2], "AcceptUnpairedConnection");

    // Connected: back in the local view the preview area names the device.
    window.api->set_remote_connection_state(ui::RemoteConnectionState::connected);
    // The target set before pairing is still in place, and it supplies the name in the text looked
    // for below.
    window.api->set_preview_mode(ui::PreviewMode::local);
    window.settle();
    ASSERT_TRUE(window.find(AccessibleRole::text, "Previewing on Kitchen phone"));
    ASSERT_TRUE(window.press("Disconnect"));
    ASSERT_EQ(window.to_lsp->sent.size(), 4u);
    EXPECT_EQ(window.to_lsp->texts()[3], "DisconnectRemote");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::remote
