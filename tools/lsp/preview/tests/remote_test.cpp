// The remote preview panel's requests, and the list of discovered viewers it shows.
#include "lsp/preview/remote/remote.h"

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "lsp/preview/bindings.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/ui/preview_ui.h"
#include "live_preview.h"
#include "lsp/preview/ui/ui_sources.h"
#include "lsp/preview/ui_setup.h"

namespace tarno_lsp::preview::remote {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::testing::on_fresh_thread;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

using testing::SentToLsp;

// The editing UI under the test platform, with the panel's handlers installed.
struct RemotePanel {
  // As members are built in this order, the platform is installed before the window adapter is
  // made, and the UI exists before the API and the host that are made from it.
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> platform = i_tarno_core::testing::TestPlatform::install();
  ui::PreviewUi live = *ui::PreviewUi::create_from(testing::editing_ui_definition(), i_tarno_core::testing::TestWindowAdapter::make());
  std::shared_ptr<ui::Api> api = std::make_shared<ui::Api>(live.api());
  std::shared_ptr<EditingUiHost> host = std::make_shared<EditingUiHost>(live);
  std::shared_ptr<SentToLsp> to_lsp = std::make_shared<SentToLsp>();

  RemotePanel() {
    attach_editing_ui(host);
    borrow_mut()->to_lsp = to_lsp;
    set_start_up_state(*api);
    bind_editing_ui(*api);
  }
  // Discovery lives behind a free function, so it is dropped here while the UI members still
  // exist; otherwise one started by a test would stay behind after its panel.
  ~RemotePanel() { remote_discovery().reset(); }

  // Reads one column of the list, in row order. Strings come back as they are and other values as
  // debug text, so a port reads "Value::Number(4242.0)" and a flag "Value::Bool(true)". Each row
  // must be a struct that has the field.
  std::vector<std::string> rows(std::string_view field = "id") const {
    std::vector<std::string> result;
    auto model = api->remote_discovered_viewers();
    for (std::size_t i = 0; i < model.row_count(); ++i) {
      const Value* value = model.row_data(i)->get_if<Struct>()->get_field(field);
      if (const auto* text = value->get_if<i_tarno_core::string::SharedString>()) {
        result.emplace_back(text->as_str());
      } else {
        result.push_back(tarno_interpreter::debug_string(*value));
      }
    }
    return result;
  }
};

TEST(RemotePanel, ManualEntries) {
  struct Case {
    const char* entered;
    std::string expected;  // the message sent, or the error shown
  };
  // White space around an entry is ignored, and a port may carry a plus sign. Serial names are
  // told apart before the host and port rules apply: COM in either case needs digits and nothing
  // after them, so "com12" is a serial port while "com", "COMx" and "COM3a" are hosts lacking a
  // port. Debug text doubles backslashes, so the three typed in \\.\COM7 come out as six.
  const Case cases[] = {
      {"192.168.1.42:9000", "ConnectRemote { addresses: [\"192.168.1.42\"], port: 9000 }"},
      {"  localhost:+80 ", "ConnectRemote { addresses: [\"localhost\"], port: 80 }"},
      {"[::1]:1234", "ConnectRemote { addresses: [\"[::1]\"], port: 1234 }"},
      {"", "Enter a host and port"},
      {"   ", "Enter a host and port"},
      {"::1", "IPv6 addresses must be bracketed, e.g. [::1]:1234"},
      {"a:b:c", "Too many `:` characters; expected host:port"},
      {"host", "Missing `:port`"},
      {"[::1]", "Missing `:port`"},
      {"[::1]x", "Missing `:port`"},
      {"com", "Missing `:port`"},
      {"COMx", "Missing `:port`"},
      {"COM3a", "Missing `:port`"},
      {":80", "Host is empty"},
      {"[]:80", "Host is empty"},
      {"host:", "Port must be a number between 1 and 65535"},
      {"host:0", "Port must be a number between 1 and 65535"},
      {"host:65536", "Port must be a number between 1 and 65535"},
      {"host:-1", "Port must be a number between 1 and 65535"},
      {"host:+", "Port must be a number between 1 and 65535"},
      {"[::1]:abc", "Port must be a number between 1 and 65535"},
      // A host with white space inside can name nothing.
      {"my host:80", "Host must not contain white space"},
      {"my\thost:80", "Host must not contain white space"},
      {"/dev/ttyACM0", "ConnectSerial { port: \"/dev/ttyACM0\" }"},
      {" COM3 ", "ConnectSerial { port: \"COM3\" }"},
      {"com12", "ConnectSerial { port: \"com12\" }"},
      {"\\\\.\\COM7", "ConnectSerial { port: \"\\\\\\\\.\\\\COM7\" }"},
  };
  on_fresh_thread([&] {
    RemotePanel panel;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.entered);
      // One panel serves all the cases, so the message list and the error text are emptied first;
      // a leftover from the previous entry could otherwise pass for this one's result.
      panel.to_lsp->sent.clear();
      panel.api->set_remote_connection_message("");
      panel.api->invoke_remote_connect_manual()(c.entered);
      panel.platform->drain();
      // The table does not mark which kind of result it expects. An entry that is sent where an
      // error is expected still fails, since the message's debug text differs from the error text.
      if (!panel.to_lsp->sent.empty()) {
        EXPECT_EQ(panel.to_lsp->texts(), std::vector<std::string>{c.expected});
        continue;
      }
      EXPECT_EQ(panel.api->remote_connection_message(), c.expected);
      EXPECT_EQ(panel.api->remote_connection_state(), ui::RemoteConnectionState::failed);
    }
  });
}

TEST(RemotePanel, ErrorsDoNotDisturbALiveConnection) {
  on_fresh_thread([] {
    RemotePanel panel;
    panel.api->set_remote_connection_state(ui::RemoteConnectionState::connected);
    panel.api->set_remote_connection_target("desk");
    // Both requests are bad: the first has no port and the second uses port 0, below the lowest
    // valid port of 1. While connected, neither may touch the state or the target, and neither is
    // sent.
    panel.api->invoke_remote_connect_manual()("nonsense");
    panel.api->invoke_remote_connect()(tarno_interpreter::ModelValue(), 0);
    panel.platform->drain();
    EXPECT_EQ(panel.api->remote_connection_state(), ui::RemoteConnectionState::connected);
    EXPECT_EQ(panel.api->remote_connection_target(), "desk");
    EXPECT_TRUE(panel.to_lsp->sent.empty());

    panel.api->set_remote_connection_state(ui::RemoteConnectionState::disconnected);
    // With no connection to protect, the same kind of error is shown. 70000 exceeds 65535, so the
    // state becomes failed, the reason is given and the old target "desk" is cleared.
    panel.api->invoke_remote_connect()(tarno_interpreter::ModelValue(), 70000);
    panel.platform->drain();
    EXPECT_EQ(panel.api->remote_connection_state(), ui::RemoteConnectionState::failed);
    EXPECT_EQ(panel.api->remote_connection_message(), "Discovered viewer has an invalid port");
    EXPECT_EQ(panel.api->remote_connection_target(), "");
  });
}

TEST(RemotePanel, ConnectionRequestsGoToTheServer) {
  on_fresh_thread([] {
    RemotePanel panel;
    auto addresses = i_tarno_core::model::VecModel<Value>::make({Value::string("10.0.0.5"), Value::string("[fe80::1%3]")});
    panel.api->invoke_remote_connect()(addresses, 4242);
    // An empty address list is passed on as it is; only the port is judged on this path.
    panel.api->invoke_remote_connect()(i_tarno_core::model::VecModel<Value>::make({}), 1);
    // The leading space survives in the expected message: a port picked from the list is sent
    // unchanged, whereas a typed entry is trimmed.
    panel.api->invoke_remote_connect_serial()(" /dev/ttyUSB0");
    panel.api->invoke_remote_disconnect()();
    panel.api->invoke_remote_cancel_pairing()();
    panel.api->invoke_remote_accept_unpaired()();
    // A code is trimmed and must then be 4 to 12 digits. The first two sit on those limits with 4
    // and 12 digits; those with 3 or 13 digits, a letter or nothing at all are dropped without a
    // message, so only two submissions appear below.
    for (const char* code : {"1234", " 123456789012 ", "123", "1234567890123", "12a4", ""}) {
      panel.api->invoke_remote_submit_pairing_code()(code);
    }
    EXPECT_EQ(panel.to_lsp->texts(), (std::vector<std::string>{
                                      "ConnectRemote { addresses: [\"10.0.0.5\", \"[fe80::1%3]\"], port: 4242 }",
                                      "ConnectRemote { addresses: [], port: 1 }",
                                      "ConnectSerial { port: \" /dev/ttyUSB0\" }",
                                      "DisconnectRemote",
                                      "CancelPairing",
                                      "AcceptUnpairedConnection",
                                      "SubmitPairingCode { code: \"1234\" }",
                                      "SubmitPairingCode { code: \"123456789012\" }",
                                  }));
  });
}

// The full name is what identifies a viewer in the list, so calling this twice with one name
// describes the same viewer again. The default properties announce the protocol spoken here; pass
// an empty map to get a viewer judged incompatible.
mdns::ResolvedService resolved_viewer(std::string full_name, std::map<std::string, std::string> txt = {
                                                                 {"protocols", std::string(kProtocol)}}) {
  mdns::ResolvedService service;
  service.service_type = std::string(kServiceType);
  service.full_name = std::move(full_name);
  service.host_name = "desk.local.";
  service.port = 4242;
  in_addr v4;
  ::inet_pton(AF_INET, "10.0.0.5", &v4);
  // An address is stored with the index of its interface, here 2.
  service.addresses.insert({v4, 2});
  service.txt_properties = std::move(txt);
  return service;
}

TEST(RemoteViewers, Compatibility) {
  struct Case {
    std::map<std::string, std::string> txt;
    std::string expected;
  };
  // The announced protocols are split at commas and trimmed, and one whole entry must match: "foo,
  // tarno-preview.1.19.overrides-1 " passes, while "tarno-preview.1.19", a mere prefix, does not.
  // A missing version is reported as unknown, and a missing protocol list gets a message of its
  // own.
  const Case cases[] = {
      {{{"protocols", "foo, tarno-preview.1.19.overrides-1 "}}, ""},
      {{{"protocols", "tarno-preview.1.19"}},
       "Viewer runs Tarno unknown (protocols tarno-preview.1.19); this LSP speaks tarno-preview.1.19.overrides-1 "
       "(Tarno 1.19.1)"},
      {{{"protocols", "a, b"}, {"tarno", "1.18.0"}},
       "Viewer runs Tarno 1.18.0 (protocols a, b); this LSP speaks tarno-preview.1.19.overrides-1 (Tarno 1.19.1)"},
      {{}, "Viewer pre-dates protocol versioning; this LSP speaks tarno-preview.1.19.overrides-1 (Tarno 1.19.1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(incompatibility(c.txt), c.expected);
}

TEST(RemoteViewers, DialableAddresses) {
  std::set<mdns::ScopedAddress> addresses;
  // Parses the text and pairs it with an interface index, where 0 means that no interface is
  // known.
  const auto v6 = [](const char* text, std::uint32_t index) {
    in6_addr address;
    ::inet_pton(AF_INET6, text, &address);
    return mdns::ScopedAddress{address, index};
  };
  in_addr v4;
  ::inet_pton(AF_INET, "10.0.0.5", &v4);
  addresses.insert({v4, 0});
  addresses.insert(v6("fe80::1", 3));
  addresses.insert(v6("fe80::2", 0));
  addresses.insert(v6("2001:db8::7", 0));
  // Four addresses give three. A link-local one can be dialled only through a known interface, so
  // fe80::2 with index 0 is left out and fe80::1 carries its zone as %3. IPv4 comes first and
  // link-local last, although fe80::1 was inserted before the global address.
  EXPECT_EQ(dialable_addresses(addresses), (std::vector<std::string>{"10.0.0.5", "[2001:db8::7]", "[fe80::1%3]"}));
}

TEST(RemoteViewers, ResolvedRemovedAndPrunedRows) {
  on_fresh_thread([] {
    RemotePanel panel;
    apply_resolved(*panel.api, resolved_viewer("Desk._tarno-preview._tcp.local."));
    // Nothing stands before the service type in this name, so the row falls back to the host name.
    // With no properties it is incompatible, yet it is still listed.
    apply_resolved(*panel.api, resolved_viewer("._tarno-preview._tcp.local.", {}));
    // The same full name again must update the first row in place, so two rows are expected and
    // not three.
    apply_resolved(*panel.api, resolved_viewer("Desk._tarno-preview._tcp.local."));
    EXPECT_EQ(panel.rows("name"), (std::vector<std::string>{"Desk", "desk.local."}));
    EXPECT_EQ(panel.rows("compatible"), (std::vector<std::string>{"Value::Bool(true)", "Value::Bool(false)"}));
    EXPECT_EQ(panel.rows("port")[0], "Value::Number(4242.0)");

    apply_serial_ports(*panel.api, {{"/dev/ttyACM0", "USB serial device", std::nullopt, 1, 2}});
    apply_serial_ports(*panel.api, {{"/dev/ttyACM0", "renamed", std::nullopt, 1, 2}});
    EXPECT_EQ(panel.rows("name")[2], "USB: USB serial device (/dev/ttyACM0)") << "a port that stays is not rewritten";
    EXPECT_EQ(panel.rows("id")[2], "serial:/dev/ttyACM0");

    apply_removed(*panel.api, "Desk._tarno-preview._tcp.local.");
    // Removing a viewer that was never listed must leave the other rows alone.
    apply_removed(*panel.api, "Gone._tarno-preview._tcp.local.");
    EXPECT_EQ(panel.rows(), (std::vector<std::string>{"._tarno-preview._tcp.local.", "serial:/dev/ttyACM0"}));

    const std::int32_t seen = now_secs();
    // The time is passed in, so the limit can be tested without waiting. At exactly
    // kStaleAfterSeconds the viewer stays, and one second later it goes; the age must exceed the
    // limit, not merely reach it.
    prune_stale(*panel.api, seen + kStaleAfterSeconds);
    EXPECT_EQ(panel.rows().size(), 2u) << "seen exactly a minute ago stays";
    prune_stale(*panel.api, seen + kStaleAfterSeconds + 1);
    EXPECT_EQ(panel.rows(), std::vector<std::string>{"serial:/dev/ttyACM0"}) << "serial rows never age";

    // Each call carries the complete result of a scan: a port absent from it loses its row, so an
    // empty scan removes the last one.
    apply_serial_ports(*panel.api, {});
    EXPECT_TRUE(panel.rows().empty());
  });
}

TEST(RemoteViewers, TheListHoldsAtMostSixtyFourViewers) {
  on_fresh_thread([] {
    RemotePanel panel;
    // Ten viewers too many are offered, V0 to V73. The first 64 are kept and later ones are
    // refused, so the last row is V63; nothing older is evicted to make room.
    for (std::size_t i = 0; i < kMaxViewers + 10; ++i) {
      apply_resolved(*panel.api, resolved_viewer("V" + std::to_string(i) + "._tarno-preview._tcp.local."));
    }
    // The limit covers the whole list: with 64 rows present, a serial port is not added either.
    apply_serial_ports(*panel.api, {{"/dev/ttyACM0", "USB serial device", std::nullopt, 1, 2}});
    auto rows = panel.rows();
    ASSERT_EQ(rows.size(), kMaxViewers);
    EXPECT_EQ(rows.back(), "V63._tarno-preview._tcp.local.");
    apply_resolved(*panel.api, resolved_viewer("V0._tarno-preview._tcp.local."));
    EXPECT_EQ(panel.rows().size(), kMaxViewers) << "a known viewer is still refreshed";
  });
}

TEST(RemoteViewers, WithoutAnMdnsDaemonUsbPortsAreStillListed) {
  on_fresh_thread([] {
    RemotePanel panel;
    DiscoveryServices services;
    // Creating the daemon fails on purpose, and the port listing is replaced too, so the outcome
    // does not depend on the network or on devices plugged into the machine.
    services.create_daemon = [] { return tl::expected<std::shared_ptr<mdns::Daemon>, std::string>(tl::unexpect, "no"); };
    services.list_serial_ports = [] {
      return std::vector<serial_ports::UsbSerialPort>{{"/dev/ttyACM0", "Board", std::nullopt, 1, 2}};
    };
    // The discovery with these services must be in place before the start handler is invoked,
    // since that is the object the test then expects to be running.
    remote_discovery() = std::make_shared<RemoteDiscovery>(services);
    // This row is there to be cleared: starting discovery must empty the list, so "Old" may not
    // appear beside the USB port at the end.
    apply_resolved(*panel.api, resolved_viewer("Old._tarno-preview._tcp.local."));
    panel.api->set_remote_connection_state(ui::RemoteConnectionState::failed);
    panel.api->set_remote_connection_message("broken");
    panel.api->invoke_remote_start_discovery()();
    EXPECT_EQ(panel.api->remote_connection_state(), ui::RemoteConnectionState::disconnected);
    EXPECT_EQ(panel.api->remote_connection_message(), "");
    // Discovery counts as running even though the daemon could not be made, and the old failure
    // has been wiped rather than replaced by a new one.
    EXPECT_TRUE(remote_discovery()->running());
    // A second start while running must be harmless: the list still ends up with a single USB row.
    panel.api->invoke_remote_start_discovery()();
    // The scan posts its first list at once; the list was emptied before it.
    const std::vector<std::string> usb{"serial:/dev/ttyACM0"};
    // The scan's result arrives through the platform's queue, so each round has to drain it. The
    // wait ends as soon as the row shows and is limited to 100 rounds of 20 ms, about two seconds,
    // after which the check below reports what is there.
    for (int i = 0; i < 100 && panel.rows() != usb; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      panel.platform->drain();
    }
    EXPECT_EQ(panel.rows(), usb);
    EXPECT_EQ(panel.rows("name"), std::vector<std::string>{"USB: Board (/dev/ttyACM0)"});
    panel.api->invoke_remote_stop_discovery()();
    EXPECT_FALSE(remote_discovery()->running());
    EXPECT_EQ(panel.rows().size(), 1u) << "stopping keeps the rows";
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::remote
