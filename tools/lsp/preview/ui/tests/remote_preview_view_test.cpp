// The remote preview panel alone in a window, driven through `Api` the way the
// engine drives it: what it shows in each connection state, the device list
// from the discovered viewers, the connection it asks for, and the pairing code
// that is sent only at its full length.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/model.h"
#include "lsp/preview/ui/tests/ui_harness.h"

namespace tarno_lsp::preview::ui {
namespace {

using i_tarno_core::items::AccessibleRole;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using testing::Harness;
using i_tarno_core::testing::on_fresh_thread;
using Rows = i_tarno_core::model::VecModel<Value>;

// The window compiled for most of the tests. Its out properties mirror state inside the panel, so
// a test can read it by name, as in harness.text("pairing-code"), and connect-to-device forwards
// to the panel's own function for indices that no click could produce. Api is exported again so
// that the test sets and listens on the same global the panel uses. These names are looked up as
// strings at run time, so renaming one here breaks the tests without a C++ compile error.
constexpr const char* kRemoteViewHarness = R"tarno(
import { Api } from "api.tarno";
import { RemotePreviewView } from "remote-preview-view.tarno";
export { Api }
export component Harness inherits Window {
    out property <int> selected-index: panel.selected-index;
    out property <string> manual-address: panel.manual-address;
    out property <string> pairing-code: panel.pairing-code;
    out property <string> device-name: panel.device-name;
    out property <bool> landscape: panel.landscape;
    public function connect-to-device(index: int) { panel.connect-to-device(index); }
    panel := RemotePreviewView { width: 100%; height: 100%; }
}
)tarno";

struct Viewer {
  std::string name;
  std::vector<std::string> addresses;
  std::string host = "viewer.local";
  std::string serial_port = {};
  int port = 9000;
  bool compatible = true;
  std::string reason = {};
};

// Builds the struct the UI reads, keyed by the field names of the markup, which the C++ compiler
// cannot check. The id joins name, host and serial port, so two viewers equal in all three would
// share one id. "last-seen" is the same for every viewer, so no test here can depend on it.
Value viewer_value(const Viewer& viewer) {
  std::vector<Value> addresses;
  for (const std::string& address : viewer.addresses) addresses.push_back(Value::string(address));
  return Value(Struct{{"id", Value::string(viewer.name + viewer.host + viewer.serial_port)},
                      {"host", Value::string(viewer.host)},
                      {"incompatibility-reason", Value::string(viewer.reason)},
                      {"name", Value::string(viewer.name)},
                      {"serial-port", Value::string(viewer.serial_port)},
                      {"addresses", Value(Rows::make(std::move(addresses)))},
                      {"last-seen", Value::number(1)},
                      {"port", Value::number(viewer.port)},
                      {"compatible", Value::boolean(viewer.compatible)}});
}

// Keeps the order of the list, which makes a viewer's position the row index that selected-index
// and connect-to-device use. An empty list gives a model without rows, not a missing model.
Model viewers(const std::vector<Viewer>& list) {
  std::vector<Value> rows;
  for (const Viewer& viewer : list) rows.push_back(viewer_value(viewer));
  return Rows::make(std::move(rows));
}

// What the panel asked the engine for, in order.
struct EngineCalls {
  // One line per callback, a verb and then its arguments, so a single vector comparison checks the
  // kind, the order and the number of requests. The callbacks hold a pointer to this object, so it
  // must not be copied or moved while the panel can still call them.
  std::vector<std::string> log;
  explicit EngineCalls(const Api& api) {
    api.on_remote_connect([this](Model addresses, std::int32_t port) {
      std::string text = "connect";
      for (std::size_t i = 0; i < addresses.row_count(); ++i)
        text += " " + std::string(addresses.row_data(i)->get_if<i_tarno_core::string::SharedString>()->as_str());
      log.push_back(text + " port " + std::to_string(port));
    });
    api.on_remote_connect_serial([this](std::string port) { log.push_back("serial " + port); });
    api.on_remote_connect_manual([this](std::string address) { log.push_back("manual " + address); });
    api.on_remote_submit_pairing_code([this](std::string code) { log.push_back("code " + code); });
    api.on_remote_cancel_pairing([this] { log.push_back("cancel"); });
    api.on_remote_accept_unpaired([this] { log.push_back("accept"); });
    api.on_remote_disconnect([this] { log.push_back("disconnect"); });
  }
};

// Filled by position in the cases below. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct StateCase {
  const char* name;
  RemoteConnectionState state;
  // Empty stands for an engine that gave no message; the panel then shows its own wording or
  // nothing extra, depending on the state.
  std::string message;
  std::vector<std::string> expected;  // every text shown, in order
  bool address_field;                  // the manual address row and the "Connect" row
};

class RemotePanelStates : public ::testing::TestWithParam<StateCase> {};

// Each state shows its title, its status line or its prompt; the manual
// address and "Connect" give way to the pairing answers.
TEST_P(RemotePanelStates, ShowTheirSections) {
  const StateCase& c = GetParam();
  // The lambda takes the case by reference, which is fine only while the test body is still
  // waiting for it.
  on_fresh_thread([&] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    // Everything is set before the one advance, so the texts read below belong to the finished
    // state and not to a step on the way. The viewer is the same in each case and never selected,
    // so the name in titles and status lines must come from the connection target.
    api.set_remote_discovered_viewers(viewers({{"Kitchen phone", {"10.0.0.7"}}}));
    api.set_remote_connection_target("Desk tablet");
    api.set_remote_connection_message(c.message);
    api.set_remote_pairing_code_length(6);
    api.set_remote_connection_state(c.state);
    harness.advance();
    std::vector<std::string> texts = harness.texts();
    // The title (and the subtitle while connected) first; the device rows, the
    // note and the sections follow.
    EXPECT_EQ(texts, c.expected);
    // Only the presence of the button is compared. It is there while connecting and connected too;
    // whether it can be pressed is tested in RowsSelectAndConnect.
    EXPECT_EQ(harness.find(AccessibleRole::button, "Connect").has_value(), c.address_field);
  });
}

// Expected right after the device row in each state, so a new wording in the panel needs a change
// only here. The compiler joins the literals as they are, so the space before each closing quote
// is part of the text.
const std::string kNote =
    "Connecting sends this project's .tarno files, images and fonts to the device over the local network. "
    "Pairing encrypts them. A microcontroller on USB receives the compiled design instead.";

// The pairs with and without a message show its two uses. When pairing, "Wrong code, try again" is
// added after the prompt, which stays; when failed, "Enter a host and port" takes the place of the
// fallback "Connection failed". The connected case alone has a subtitle, which moves "Devices"
// from the second text to the third.
INSTANTIATE_TEST_SUITE_P(
    States, RemotePanelStates,
    ::testing::Values(
        StateCase{"Disconnected", RemoteConnectionState::disconnected, "",
                  {"Select a discovered device to connect.", "Devices", "Kitchen phone", kNote}, true},
        StateCase{"Connecting", RemoteConnectionState::connecting, "",
                  {"Select a discovered device to connect.", "Devices", "Kitchen phone", kNote,
                   "Connecting to Desk tablet…"},
                  true},
        StateCase{"Reconnecting", RemoteConnectionState::reconnecting, "",
                  {"Select a discovered device to connect.", "Devices", "Kitchen phone", kNote,
                   "Lost the connection to Desk tablet. Reconnecting…"},
                  true},
        StateCase{"PairingRequired", RemoteConnectionState::pairing_required, "",
                  {"Pairing with Desk tablet.", "Devices", "Kitchen phone", kNote,
                   "Desk tablet is showing a pairing code. Enter it here to connect."},
                  false},
        StateCase{"PairingWithMessage", RemoteConnectionState::pairing_required, "Wrong code, try again",
                  {"Pairing with Desk tablet.", "Devices", "Kitchen phone", kNote,
                   "Desk tablet is showing a pairing code. Enter it here to connect.", "Wrong code, try again"},
                  false},
        StateCase{"UnpairedWarning", RemoteConnectionState::unpaired_warning, "",
                  {"Connect to Desk tablet?", "Devices", "Kitchen phone", kNote,
                   "Desk tablet has pairing disabled. The connection will not be encrypted."},
                  false},
        StateCase{"Connected", RemoteConnectionState::connected, "",
                  {"Connected to Desk tablet.", "Live preview is running on the connected device.", "Devices",
                   "Kitchen phone", kNote},
                  true},
        StateCase{"FailedWithoutMessage", RemoteConnectionState::failed, "",
                  {"Select a discovered device to connect.", "Devices", "Kitchen phone", kNote,
                   "Connection failed"},
                  true},
        StateCase{"FailedWithMessage", RemoteConnectionState::failed, "Enter a host and port",
                  {"Select a discovered device to connect.", "Devices", "Kitchen phone", kNote,
                   "Enter a host and port"},
                  true}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// The first advance runs before any viewers are set, so the panel's initial value has to count as
// an empty list.
TEST(RemotePanel, WithoutViewersItSearchesAndShowsTheHelp) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    harness.advance();
    EXPECT_TRUE(harness.shows("Searching for a device…"));
    EXPECT_TRUE(harness.shows("Tarno Viewer"));
    // The first viewer replaces the help by the list; emptying it brings the help back.
    api.set_remote_discovered_viewers(viewers({{"", {"192.168.1.9", "[fe80::1%2]"}, "pi.local", "", 8123}}));
    harness.advance();
    EXPECT_FALSE(harness.shows("Tarno Viewer"));
    EXPECT_TRUE(harness.shows("Select a discovered device to connect."));
    // The viewer has no name, so the row is labelled by its first address and the port. Neither
    // the second address nor the host pi.local takes part in the label.
    EXPECT_TRUE(harness.shows("192.168.1.9:8123"));
    // A model without rows has to bring back both the help and the searching title, as at the
    // start.
    api.set_remote_discovered_viewers(viewers({}));
    harness.advance();
    EXPECT_TRUE(harness.shows("Tarno Viewer"));
    EXPECT_TRUE(harness.shows("Searching for a device…"));
  });
}

// A row shows the name, else the first address (or the host) and the port,
// and why an incompatible viewer cannot be used.
TEST(RemotePanel, RowsFollowTheirViewers) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    api.set_remote_discovered_viewers(viewers({
        {"Kitchen phone", {"10.0.0.7"}},
        {"", {}, "laptop.local", "", 7000},
        {"Old tablet", {"10.0.0.8"}, "t.local", "", 9000, false, "Viewer pre-dates protocol versioning"},
        {"USB: Pico (/dev/ttyACM0)", {}, "", "/dev/ttyACM0", 0},
    }));
    harness.advance();
    std::vector<std::string> texts = harness.texts();
    // Skips the title and "Devices". Four viewers give five texts, because the incompatible one
    // adds its reason as a line of its own. The second viewer has no address, so its host is shown
    // as laptop.local:7000; the serial one has a name, so its port 0 does not appear.
    std::vector<std::string> rows(texts.begin() + 2, texts.begin() + 7);
    EXPECT_EQ(rows, (std::vector<std::string>{"Kitchen phone", "laptop.local:7000", "Old tablet",
                                              "Viewer pre-dates protocol versioning", "USB: Pico (/dev/ttyACM0)"}));
  });
}

// Selecting names the device in the title; a click empties a typed address,
// typing keeps the selection; "Connect" follows the selection and the
// address, the address winning.
TEST(RemotePanel, RowsSelectAndConnect) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    EngineCalls calls(api);
    api.set_remote_discovered_viewers(viewers({
        {"Kitchen phone", {"10.0.0.7", "[fe80::2%3]"}, "k.local", "", 9100},
        {"Old tablet", {"10.0.0.8"}, "t.local", "", 9000, false, "Viewer runs Tarno 1.0"},
        {"USB: Pico (/dev/ttyACM0)", {"10.9.9.9"}, "", "/dev/ttyACM0", 0},
    }));
    // Differs from all viewer names, so device-name reveals its source: the engine's target while
    // nothing is selected, the row's name after a click.
    api.set_remote_connection_target("engine name");
    harness.advance();
    // Searches anew at each use, because the result is a copy of what was found; a kept one would
    // go on reporting the old enabled flag.
    auto connect = [&] { return *harness.find(AccessibleRole::button, "Connect"); };
    // Neither a row is selected nor an address typed, so there is nothing to connect to.
    EXPECT_FALSE(connect().enabled);
    EXPECT_EQ(harness.text("device-name"), "engine name");

    harness.click(Harness::centre(harness.find(AccessibleRole::text, "Kitchen phone")->rect));
    EXPECT_EQ(harness.number("selected-index"), 0);
    EXPECT_EQ(harness.text("device-name"), "Kitchen phone");
    EXPECT_TRUE(connect().enabled);
    ASSERT_TRUE(harness.press("Connect"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"connect 10.0.0.7 [fe80::2%3] port 9100"}));

    // An incompatible row is selected but neither enables "Connect" nor connects.
    calls.log.clear();
    auto old = Harness::centre(harness.find(AccessibleRole::text, "Old tablet")->rect);
    // The first click of the pair moves the selection from row 0 to row 1, which turns "Connect"
    // off again; the double click, which connects on a usable row, must send nothing here.
    harness.double_click(old);
    EXPECT_EQ(harness.number("selected-index"), 1);
    EXPECT_FALSE(connect().enabled);
    EXPECT_TRUE(calls.log.empty());

    // A serial device goes by its port even with addresses.
    harness.double_click(Harness::centre(harness.find(AccessibleRole::text, "USB: Pico (/dev/ttyACM0)")->rect));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"serial /dev/ttyACM0"}));

    // Typing an address keeps the selection; "Connect" sends the text, which a
    // click on a row empties again.
    calls.log.clear();
    auto field = harness.find_role(AccessibleRole::text_input);
    // The search may find nothing, so this has to pass before the field's rectangle is read.
    ASSERT_TRUE(field);
    harness.click(Harness::centre(field->rect));
    harness.type("pi:9");
    // The serial device in row 2 is still selected, so "manual pi:9" below proves that the typed
    // text beats a selection that could be dialled itself.
    EXPECT_EQ(harness.number("selected-index"), 2);
    EXPECT_EQ(harness.text("manual-address"), "pi:9");
    ASSERT_TRUE(harness.press("Connect"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"manual pi:9"}));
    harness.click(Harness::centre(harness.find(AccessibleRole::text, "Kitchen phone")->rect));
    EXPECT_EQ(harness.text("manual-address"), "");
    EXPECT_EQ(harness.number("selected-index"), 0);
  });
}

// Calls the function directly, since a click can reach neither a missing row nor, while pairing, a
// normal connect.
TEST(RemotePanel, ConnectToDeviceRefusesWhatCannotBeDialled) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    EngineCalls calls(api);
    api.set_remote_discovered_viewers(viewers({
        {"No address", {}, "n.local", "", 9000},
        {"Kitchen phone", {"10.0.0.7"}, "k.local", "", 9100},
    }));
    harness.advance();
    // With two viewers the valid indices are 0 and 1: -1, 2 and 7 name no row, and row 0 has
    // neither an address nor a serial port.
    for (int index : {-1, 0, 2, 7}) harness.call("connect-to-device", {Value::number(index)});
    EXPECT_TRUE(calls.log.empty());
    // Row 1 can be dialled, so here it is the state alone that refuses it: an attempt is running
    // or waits for an answer.
    for (RemoteConnectionState state : {RemoteConnectionState::connecting, RemoteConnectionState::pairing_required,
                                        RemoteConnectionState::unpaired_warning}) {
      api.set_remote_connection_state(state);
      harness.call("connect-to-device", {Value::number(1)});
    }
    EXPECT_TRUE(calls.log.empty());
    // Reconnecting does not block a new choice. The log holds exactly one entry afterwards, so
    // none of the refused calls was kept and sent later.
    api.set_remote_connection_state(RemoteConnectionState::reconnecting);
    harness.call("connect-to-device", {Value::number(1)});
    EXPECT_EQ(calls.log, (std::vector<std::string>{"connect 10.0.0.7 port 9100"}));
  });
}

// The code goes out once, at exactly the reported length, and the field empties.
TEST(RemotePanel, ThePairingCodeIsSentAtItsLength) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    EngineCalls calls(api);
    api.set_remote_connection_target("Desk tablet");
    api.set_remote_pairing_code_length(6);
    api.set_remote_connection_state(RemoteConnectionState::pairing_required);
    harness.advance();
    // The field has the focus as soon as it is shown.
    harness.type("12345");
    // Five digits of six: the code stays in the field and nothing goes out.
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(harness.text("pairing-code"), "12345");
    // The sixth digit sends the code without a button. The field empties at the same moment, so
    // the next digit starts a new code instead of sending a longer one.
    harness.type("6");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"code 123456"}));
    EXPECT_EQ(harness.text("pairing-code"), "");
    harness.type("7");
    EXPECT_EQ(harness.text("pairing-code"), "7");
    EXPECT_EQ(calls.log.size(), 1u);
    // The field takes digits only.
    harness.type("x");
    EXPECT_EQ(harness.text("pairing-code"), "7");
    // "Cancel" empties the field before asking the engine.
    ASSERT_TRUE(harness.press("Cancel"));
    EXPECT_EQ(harness.text("pairing-code"), "");
    EXPECT_EQ(calls.log.back(), "cancel");
    // A shorter code length is honoured the next time.
    api.set_remote_pairing_code_length(4);
    // The state is still pairing_required, because EngineCalls only logs the cancel, so the prompt
    // is still there and typing still reaches its field.
    harness.type("9876");
    EXPECT_EQ(calls.log.back(), "code 9876");
  });
}

TEST(RemotePanel, TheUnpairedWarningAsksForConsent) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 700);
    Api api = harness.api();
    EngineCalls calls(api);
    api.set_remote_connection_target("Desk tablet");
    api.set_remote_connection_state(RemoteConnectionState::unpaired_warning);
    harness.advance();
    auto cancel = harness.find(AccessibleRole::button, "Cancel");
    auto anyway = harness.find(AccessibleRole::button, "Connect anyway");
    // Both must be found before their rectangles are compared.
    ASSERT_TRUE(cancel && anyway);
    EXPECT_LT(cancel->rect.x, anyway->rect.x);
    // Accepting does not close the prompt by itself. The state belongs to the engine, which only
    // logs here, so "Cancel" can still be pressed afterwards.
    ASSERT_TRUE(harness.press("Connect anyway"));
    ASSERT_TRUE(harness.press("Cancel"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"accept", "cancel"}));
  });
}

// Pins the boundary: 1000 by 600 is landscape, while equal sides of 700 are not.
TEST(RemotePanel, ASquarePanelIsPortrait) {
  on_fresh_thread([] {
    Harness harness(kRemoteViewHarness, 1000, 600);
    EXPECT_EQ(harness.get("landscape"), Value::boolean(true));
    harness.dispatch(i_tarno_core::window::WindowEvent::Resized{{700, 700}});
    harness.advance();
    EXPECT_EQ(harness.get("landscape"), Value::boolean(false));
  });
}

// Needs no mirrored properties, since the notice is judged only by its texts and its button.
constexpr const char* kNoticeHarness = R"tarno(
import { Api } from "api.tarno";
import { RemotePreviewNotice } from "remote-preview-view.tarno";
export { Api }
export component Harness inherits Window {
    RemotePreviewNotice { width: 100%; height: 100%; }
}
)tarno";

// Over the local preview: the device, the engine's message, and "Disconnect".
TEST(RemotePreviewNotice, NamesTheDeviceAndDisconnects) {
  on_fresh_thread([] {
    Harness harness(kNoticeHarness, 600, 400);
    Api api = harness.api();
    EngineCalls calls(api);
    api.set_remote_connection_target("Desk tablet");
    harness.advance();
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Previewing on Desk tablet", "Disconnect to view here."}));
    // The message goes between the two fixed lines; while it is empty it leaves no blank text
    // behind.
    api.set_remote_connection_message("Slow network");
    harness.advance();
    EXPECT_EQ(harness.texts(), (std::vector<std::string>{"Previewing on Desk tablet", "Slow network",
                                                         "Disconnect to view here."}));
    // Pressed twice to show that the notice neither hides nor disables its button after the first
    // request; it waits for the engine to change the state.
    ASSERT_TRUE(harness.press("Disconnect"));
    ASSERT_TRUE(harness.press("Disconnect"));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"disconnect", "disconnect"}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::ui
