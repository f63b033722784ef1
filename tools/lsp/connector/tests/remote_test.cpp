/*
 * Runs the remote connector against scripted websocket viewers and pseudo-terminal devices, and
 * checks the states it tells, the messages it passes to the server and the lines it logs. A
 * Connector bundles the event loop, the connector and the lists states and to_server, and a
 * TestViewer plays the other side on the same loop. Work on that loop moves only while a test
 * turns it, mostly through run_until, which also types the pairing codes. A test therefore sets up
 * its answers first, starts an attempt and then waits on a condition. To show that nothing more
 * happens, it runs the loop for a fixed time with a condition that stays false.
 */
#include "lsp/connector/remote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <boost/beast/websocket/rfc6455.hpp>

#include "editor-preview/tests/pty_device.h"
#include "lsp/connector/tests/test_viewer.h"
#include "lsp/session/logging.h"
#include "live-preview/serial/frames.h"

namespace tarno_lsp::connector {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestViewer;
using testing::ViewerBehaviour;
using testing::Connector;
using testing::fast_timings;
namespace to_viewer = preview::lsp_to_preview;
namespace from_viewer = preview::preview_to_lsp;
using Kind = preview::RemoteConnectionStateKind;

// Log lines of the connector, kept for the test.
struct LogLines {
  // The logger is looked up by name and shared, so its sinks and level are saved before they are
  // replaced. The pattern puts the level in front of the text, so a test can look for "error
  // Cannot seal outbound frame"; the debug level is needed for lines such as the one about ignored
  // pairing input.
  LogLines() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
    sink->set_pattern("%l %v");
    logger = tarno_lsp::logger("tarno_lsp");
    saved_sinks = logger->sinks();
    saved_level = logger->level();
    logger->sinks() = {sink};
    logger->set_level(spdlog::level::debug);
  }
  // The sink writes into stream by reference, so it has to leave the logger before the members are
  // destroyed. Tests declare the log after the Connector, so it goes first, and what is logged
  // while the connector is torn down reaches the saved sinks.
  ~LogLines() {
    logger->sinks() = saved_sinks;
    logger->set_level(saved_level);
  }
  std::string text() const { return stream.str(); }
  std::ostringstream stream;
  std::shared_ptr<spdlog::logger> logger;
  std::vector<spdlog::sink_ptr> saved_sinks;
  spdlog::level::level_enum saved_level;
};

// A port on the loopback where nobody listens.
std::uint16_t closed_port() {
  // Port 0 lets the system pick a free port. The acceptor closes on return, so a later connect to
  // the returned number is refused at once instead of waiting for a timeout.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

std::vector<std::string> debug_texts(const std::vector<preview::PreviewToLspMessage>& messages) {
  // Messages are compared by their debug text, so one matcher checks order, number and content
  // together and a mismatch prints readably.
  std::vector<std::string> texts;
  for (const auto& message : messages) texts.push_back(preview::debug_text(message));
  return texts;
}

// Walks through a whole paired session: run_until types the code when PairingRequired is told,
// then messages go both ways and the connector filters what the viewer sends.
TEST(RemoteConnector, PairsByCodeAndSealedFramesCarryWhatEachSideMaySend) {
  Connector c;
  TestViewer viewer(c.io, {});
  c.connect({"127.0.0.1"}, viewer.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + c.label(viewer.port())); })) << c.last_state();
  EXPECT_THAT(c.states, ElementsAre("Connecting " + c.label(viewer.port()),
                                    "PairingRequired " + c.label(viewer.port()) + ": Enter the code shown on the viewer within 300s",
                                    "Connected " + c.label(viewer.port())));
  // outcome is an optional around an expected: the first half says that the attempt has ended, the
  // second that it ended without an error.
  ASSERT_TRUE(c.outcome && *c.outcome);
  // Exactly the protocol identifier is offered, and no header of the program's own.
  EXPECT_THAT(viewer.offered_protocols, ElementsAre(std::string(kProtocolIdentifier)));
  EXPECT_THAT(viewer.user_agents, ElementsAre(""));
  ASSERT_EQ(c.remote->shared().tokens->size(), 1u);

  // Sending contents makes this document one of the preview's own, which decides below whose
  // diagnostics are let through.
  c.remote->send(to_viewer::SetContents{preview::VersionedUrl{"file:///shown.tarno", 3}, "component A {}"});
  ASSERT_TRUE(c.run_until([&] { return viewer.received.size() == 1; }));
  EXPECT_EQ(
      preview::debug_text(viewer.received[0]),
      preview::debug_text(to_viewer::SetContents{preview::VersionedUrl{"file:///shown.tarno", 3}, "component A {}"}));

  // Four messages go in and two come out. The diagnostics for a document the preview was not given
  // and the workspace edit are dropped. The state request passes, but loses its file list and the
  // settings name that has a path in it. The diagnostics for the shown document pass whole.
  viewer.send(from_viewer::Diagnostics{"file:///elsewhere.tarno", 1, {}});
  viewer.send(from_viewer::SendWorkspaceEdit{std::nullopt, {}});
  viewer.send(from_viewer::RequestState{{"file:///etc/passwd"}, {"preview-settings.json", "../../.profile"}});
  viewer.send(from_viewer::Diagnostics{"file:///shown.tarno", 3, {}});
  ASSERT_TRUE(c.run_until([&] { return c.to_server.size() == 2; }));
  // A document the preview was told to forget is no longer its own.
  c.remote->send(to_viewer::ForgetFile{"file:///shown.tarno"});
  // Waiting until the viewer has the second message means the forget has been handled, so the
  // diagnostics sent next cannot overtake it.
  ASSERT_TRUE(c.run_until([&] { return viewer.received.size() == 2; }));
  viewer.send(from_viewer::Diagnostics{"file:///shown.tarno", 3, {}});
  // A dropped message leaves nothing to wait for, so the loop runs for 50 ms to give a wrongly
  // passed one time to show up.
  c.run_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_THAT(debug_texts(c.to_server),
              ElementsAre("RequestState { files: [], settings: [\"preview-settings.json\"] }",
                          "Diagnostics { uri: \"file:///shown.tarno\", version: Some(3), diagnostics: [0 diagnostics] }"));
}

// The viewer allows three attempts. With one wrong code the first prompt gets 654321 and the
// second gets the right code, which ends in Connected. With three wrong codes the third rejection
// is final and no fourth prompt comes.
TEST(RemoteConnector, AWrongCodeIsAskedForAgainAndTooManyEndTheAttemptForGood) {
  for (const int wrong : {1, 3}) {
    SCOPED_TRACE(wrong);
    Connector c;
    c.wrong_codes.assign(wrong, "654321");
    TestViewer viewer(c.io, {});
    c.connect({"127.0.0.1"}, viewer.port());
    const std::string label = c.label(viewer.port());
    // Both endings are accepted by the wait, so either round stops at its own last state and the
    // checks below tell them apart.
    ASSERT_TRUE(c.run_until([&] {
      return c.outcome.has_value() && (c.last_state().starts_with("Connected") || c.last_state().starts_with("Failed"));
    })) << c.last_state();
    EXPECT_EQ(c.states[1], "PairingRequired " + label + ": Enter the code shown on the viewer within 300s");
    // The second prompt says why it is there: one of the three attempts is spent, so 2 are left.
    EXPECT_EQ(c.states[2], "PairingRequired " + label + ": Incorrect code. 2 attempts left, 300s remaining");
    if (wrong == 1) {
      EXPECT_TRUE(*c.outcome);
      EXPECT_EQ(c.last_state(), "Connected " + label);
    } else {
      EXPECT_EQ(c.outcome->error(), "Too many incorrect pairing codes");
      EXPECT_EQ(c.last_state(), "Failed " + label + ": Too many incorrect pairing codes");
      // A failed pairing leaves no token behind that could later be presented in place of a code.
      EXPECT_TRUE(c.remote->shared().tokens->empty());
    }
  }
}

// A viewer can turn out to speak another protocol in two ways: it accepts the upgrade without
// choosing the offered subprotocol, or it refuses with a Tarno-Version header. Both must read as a
// version mismatch, while a refusal without that header is told as its HTTP status.
TEST(RemoteConnector, UpgradeFailuresTellAVersionMismatchFromOtherRefusals) {
  const std::string speaks_not = "Version mismatch: viewer does not speak tarno-preview.1.19.overrides-1 (this LSP is Tarno 1.19.1)";
  struct Case {
    std::string what;
    ViewerBehaviour behaviour;
    std::string error;
  };
  ViewerBehaviour none;
  none.upgrade = ViewerBehaviour::Upgrade::NoSubprotocol;
  ViewerBehaviour other;
  other.upgrade = ViewerBehaviour::Upgrade::OtherSubprotocol;
  // With no Tarno-Protocols header the error has to say "protocol unknown"; the case with both
  // headers puts the header's value in that place.
  ViewerBehaviour old_version;
  old_version.upgrade = ViewerBehaviour::Upgrade::Refuse;
  old_version.refusal_headers = {{"Tarno-Version", "9.0.0"}};
  ViewerBehaviour both;
  both.upgrade = ViewerBehaviour::Upgrade::Refuse;
  both.refusal_status = 426;
  both.refusal_headers = {{"Tarno-Version", "1.20.0"}, {"Tarno-Protocols", "tarno-preview.1.20"}};
  ViewerBehaviour plain;
  plain.upgrade = ViewerBehaviour::Upgrade::Refuse;
  plain.refusal_status = 403;
  const Case cases[] = {
      {"no subprotocol chosen", none, speaks_not},
      {"another subprotocol chosen", other, speaks_not},
      {"refused with a version only",
       old_version,
       "Version mismatch: viewer runs Tarno 9.0.0 (protocol unknown), LSP speaks tarno-preview.1.19.overrides-1 (Tarno 1.19.1)"},
      {"refused with both headers",
       both,
       "Version mismatch: viewer runs Tarno 1.20.0 (protocol tarno-preview.1.20), LSP speaks "
       "tarno-preview.1.19.overrides-1 (Tarno 1.19.1)"},
      {"refused without a version", plain, "HTTP error: 403 Forbidden"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Connector c;
    TestViewer viewer(c.io, test.behaviour);
    // A refused address first: a version text still wins over its failure.
    c.connect({"127.0.0.1", "localhost"}, viewer.port());
    ASSERT_TRUE(c.run_until([&] { return c.outcome.has_value(); }));
    ASSERT_FALSE(*c.outcome);
    EXPECT_EQ(c.outcome->error(), test.error);
    // The returned error and the told state carry the same text, and the state is labelled with
    // the first address although two were given.
    EXPECT_EQ(c.last_state(), "Failed " + c.label(viewer.port()) + ": " + test.error);
  }
}

TEST(RemoteConnector, AddressesAreTriedInTurnAndTheFirstFailureIsTold) {
  Connector c;
  LogLines log;
  // With no addresses the port does not matter. The call ends before an attempt begins, so no
  // state is told and the generation stays at 0.
  c.connect({}, 1);
  ASSERT_TRUE(c.run_until([&] { return c.outcome.has_value(); }));
  EXPECT_EQ(c.outcome->error(), "No address to connect to");
  EXPECT_TRUE(c.states.empty());
  EXPECT_EQ(*c.remote->shared().generation, 0u);

  // Names under .invalid do not resolve, so both addresses fail, each for its own reason. The
  // refusal comes first and is the one told; the log line about host.invalid shows that the second
  // address was still tried.
  const std::uint16_t port = closed_port();
  c.connect({"127.0.0.1", "host.invalid"}, port);
  ASSERT_TRUE(c.run_until([&] { return c.outcome.has_value(); }));
  ASSERT_FALSE(*c.outcome);
  EXPECT_EQ(c.outcome->error(), "Connection refused");
  EXPECT_EQ(c.last_state(), "Failed 127.0.0.1:" + std::to_string(port) + ": Connection refused");
  EXPECT_THAT(log.text(), HasSubstr("Attempting to connect to remote preview server at host.invalid:"));
}

// Whether a socket can listen on the IPv6 loopback here.
bool ipv6_loopback() {
  boost::asio::io_context io;
  // The calls that can fail without IPv6 take an error code, so such a machine gives false here
  // instead of an exception. Port 0 makes the answer depend on the address alone.
  boost::asio::ip::tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(boost::asio::ip::tcp::v6(), error);
  if (!error) acceptor.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("::1"), 0), error);
  return !error;
}

TEST(RemoteConnector, ABracketedIpv6AddressIsDialledAsTheAddressInside) {
  if (!ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback to listen on";
  Connector c;
  ViewerBehaviour behaviour;
  behaviour.address = "::1";
  TestViewer viewer(c.io, behaviour);
  // As the typed address [::1]:port and a discovered viewer's address reach the server.
  const std::string label = "[::1]:" + std::to_string(viewer.port());
  // The brackets belong to the notation with a port and not to the address, so they have to come
  // off before dialling, while the label still shows exactly one pair.
  c.connect({"[::1]"}, viewer.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + label); })) << c.last_state();
  EXPECT_EQ(viewer.upgrades, 1);
}

TEST(RemoteConnector, AnUnpairedViewerIsAskedForOnlyTheStateAndSeesPlainFrames) {
  Connector c;
  // With no code on either side the viewer accepts without pairing, and run_until confirms the
  // UnpairedWarning because accept_unpaired is set. No keys are made, so both sides exchange plain
  // frames.
  c.code.reset();
  c.accept_unpaired = true;
  ViewerBehaviour unpaired;
  unpaired.code.reset();
  TestViewer viewer(c.io, unpaired);
  c.connect({"127.0.0.1"}, viewer.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + c.label(viewer.port())); })) << c.last_state();
  EXPECT_TRUE(c.has_state("UnpairedWarning " + c.label(viewer.port())));
  // The viewer handles a Ping without recording it, so the one received message is the
  // ShowPreview.
  c.remote->send(to_viewer::Ping{});
  c.remote->send(to_viewer::ShowPreview{{"file:///a.tarno", "A"}});
  ASSERT_TRUE(c.run_until([&] { return viewer.received.size() == 1; }));
  // The filter is stricter here than for a paired viewer: diagnostics are dropped even for the
  // document just shown, and the settings name that passes when paired is removed too. The state
  // request is sent last, so its arrival means that the two messages before it were already
  // handled.
  viewer.send(from_viewer::Diagnostics{"file:///a.tarno", 1, {}});
  viewer.send(from_viewer::DebugMessage{std::nullopt, "hello"});
  viewer.send(from_viewer::RequestState{{"file:///etc/passwd"}, {"preview-settings.json"}});
  ASSERT_TRUE(c.run_until([&] { return !c.to_server.empty(); }));
  c.run_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_THAT(debug_texts(c.to_server), ElementsAre("RequestState { files: [], settings: [] }"));
}

TEST(RemoteConnector, ADroppedViewerIsReconnectedWithItsTokenWithoutAsking) {
  Connector c;
  TestViewer viewer(c.io, {});
  c.connect({"127.0.0.1"}, viewer.port());
  const std::string label = c.label(viewer.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + label); }));
  ASSERT_EQ(c.remote->shared().tokens->size(), 1u);
  const auto token = c.remote->shared().tokens->begin()->second.id;
  c.code.reset();  // nobody types a code any more
  // drop cuts the TCP connection without a websocket close, which the connector has to take as a
  // loss and answer by dialling again.
  viewer.drop();
  // The first Connected stays in the list, so the wait asks for a second upgrade and looks at the
  // last state. The three states from before the drop are skipped below, and no further
  // PairingRequired may follow them.
  ASSERT_TRUE(c.run_until([&] { return viewer.upgrades == 2 && c.states.back() == "Connected " + label; }))
      << c.last_state();
  EXPECT_THAT(std::vector<std::string>(c.states.begin() + 3, c.states.end()),
              ElementsAre("Disconnected " + label, "Reconnecting " + label, "Connected " + label));
  // The first hello has no token because none existed yet. The second presents the one from the
  // pairing, which lets the viewer send a token challenge instead of asking for a code.
  ASSERT_EQ(viewer.hellos.size(), 2u);
  EXPECT_FALSE(viewer.hellos[0]);
  EXPECT_EQ(viewer.hellos[1], std::optional(token));
  // The token stays, and the new keys count their frames from zero.
  EXPECT_EQ(c.remote->shared().tokens->begin()->second.id, token);
  // A message that opens at the viewer shows that both ends have switched to the keys of the
  // second handshake.
  c.remote->send(to_viewer::Quit{});
  EXPECT_TRUE(c.run_until([&] { return viewer.received.size() == 1; }));
}

// Each way a connection dies ends its session and starts the reconnection.
TEST(RemoteConnector, ADeadConnectionIsFoundAndReconnected) {
  // behave changes the viewer before it starts, and act does something once it is connected. The
  // told states are the same in every case, so log holds the line that shows the cause.
  struct Case {
    std::string what;
    std::function<void(ViewerBehaviour&)> behave;
    std::function<void(Connector&, TestViewer&)> act;
    std::string log;
  };
  const Case cases[] = {
      {"a viewer that answers no ping", [](ViewerBehaviour& b) { b.answer_pings = false; },
       [](Connector&, TestViewer&) {}, "Remote viewer answered no ping for "},
      {"a viewer that stops reading", [](ViewerBehaviour& b) { b.reads = false; },
       [](Connector& c, TestViewer&) {
         // 32 << 20 is 33554432 bytes, far more than the small receive buffer of a viewer that has
         // stopped reading takes in, so the write cannot finish and has to be given up.
         c.remote->send(to_viewer::SetContents{preview::VersionedUrl{"file:///big", 1}, std::string(32 << 20, 'x')});
       },
       "Error sending message to remote preview server: "},
      {"a frame sent twice", [](ViewerBehaviour&) {},
       [](Connector&, TestViewer& v) {
         // last_frame holds the bytes as they were sent, already sealed. The first copy opens and
         // moves the frame count on, so the identical second copy no longer fits.
         v.send(from_viewer::DebugMessage{std::nullopt, "once"});
         v.send_raw(v.last_frame);
       },
       "Dropping a frame from the remote viewer that failed to open"},
      {"a frame too short to be sealed", [](ViewerBehaviour&) {},
       [](Connector&, TestViewer& v) {
         // Raw bytes go around the sealing, so the connector gets exactly these three.
         v.send_raw({1, 2, 3});
       },
       "Dropping a frame from the remote viewer that failed to open"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Connector c;
    LogLines log;
    ViewerBehaviour behaviour;
    test.behave(behaviour);
    TestViewer viewer(c.io, behaviour);
    c.connect({"127.0.0.1"}, viewer.port());
    const std::string label = c.label(viewer.port());
    ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + label); }));
    test.act(c, viewer);
    ASSERT_TRUE(c.run_until([&] { return c.has_state("Reconnecting " + label); })) << c.last_state();
    EXPECT_TRUE(c.has_state("Disconnected " + label));
    EXPECT_THAT(log.text(), HasSubstr(test.log));
    // Reconnecting is told before the new attempt has succeeded; the second upgrade shows that the
    // viewer was really reached again.
    EXPECT_TRUE(c.run_until([&] { return viewer.upgrades == 2; }));
  }
}

TEST(RemoteConnector, ANewerViewerReplacesTheOlderOneQuietlyAndAFailedAttemptLeavesItUp) {
  Connector c;
  LogLines log;
  TestViewer first(c.io, {});
  TestViewer second(c.io, {});
  const std::string first_label = c.label(first.port());
  const std::string second_label = c.label(second.port());
  c.connect({"127.0.0.1"}, first.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + first_label); }));

  // This attempt fails while the first viewer is still connected, so the failure goes to outcome
  // and the log, and the last state remains Connected.
  const std::uint16_t refused = closed_port();
  c.connect({"127.0.0.1"}, refused);
  ASSERT_TRUE(c.run_until([&] { return c.outcome.has_value(); }));
  EXPECT_EQ(c.last_state(), "Connected " + first_label);
  EXPECT_THAT(log.text(), HasSubstr("Connect attempt to 127.0.0.1:" + std::to_string(refused) + " failed but " +
                                    first_label + " is still connected: Connection refused"));

  // States are compared from here on, so a Disconnected or Reconnecting for the first viewer would
  // show up as an extra element.
  const std::size_t before = c.states.size();
  c.connect({"127.0.0.1"}, second.port());
  // closes_seen counts proper websocket closes, so this also checks that the first connection was
  // closed and not just broken off.
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + second_label) && first.closes_seen == 1; }));
  // A viewer that answers its pings stays up however long it runs.
  c.run_until([] { return false; }, std::chrono::milliseconds(1000));
  EXPECT_THAT(std::vector<std::string>(c.states.begin() + before, c.states.end()),
              ElementsAre("Connecting " + second_label,
                          "PairingRequired " + second_label + ": Enter the code shown on the viewer within 300s",
                          "Connected " + second_label));
  EXPECT_THAT(log.text(), HasSubstr("Closing previous connection to remote preview server"));
  // A connection closed on purpose must not start the reconnection, so the first viewer sees a
  // single upgrade.
  EXPECT_EQ(first.upgrades, 1);
  EXPECT_EQ(*c.remote->shared().connected, second_label);
}

TEST(RemoteConnector, AnAttemptOvertakenByANewerOneReportsNothing) {
  Connector c;
  LogLines log;
  ViewerBehaviour slow;
  // The delay keeps the first attempt waiting for its upgrade well past the 20 ms below, so the
  // second attempt starts while the first is still open.
  slow.upgrade_delay = std::chrono::milliseconds(150);
  TestViewer first(c.io, slow);
  TestViewer second(c.io, {});
  std::optional<tl::expected<void, std::string>> first_outcome;
  // Connector::connect has a single outcome, so the first attempt is started by hand with its own.
  // The lambda captures nothing because it is a temporary that is gone after this statement, while
  // its parameters are kept in the coroutine.
  c.start([](RemoteLspToPreview& remote, std::uint16_t port,
             std::optional<tl::expected<void, std::string>>& outcome) -> boost::asio::awaitable<void> {
    std::vector<std::string> addresses{"127.0.0.1"};
    outcome = co_await remote.connect(std::move(addresses), port);
  }(*c.remote, first.port(), first_outcome));
  c.run_until([] { return false; }, std::chrono::milliseconds(20));
  c.connect({"127.0.0.1"}, second.port());
  ASSERT_TRUE(c.run_until([&] { return first_outcome.has_value() && c.has_state("Connected " + c.label(second.port())); }));
  EXPECT_EQ(first_outcome->error(), "Connection superseded");
  EXPECT_THAT(log.text(), HasSubstr("Discarding connection to " + c.label(first.port()) + ": superseded"));
  // The overtaken attempt has told its Connecting and nothing after it; its end reaches its caller
  // and the log alone.
  EXPECT_THAT(c.states, ElementsAre("Connecting " + c.label(first.port()), "Connecting " + c.label(second.port()),
                                    ::testing::StartsWith("PairingRequired " + c.label(second.port())),
                                    "Connected " + c.label(second.port())));
}

TEST(RemoteConnector, AnExhaustedCounterRefusesFurtherFramesAndTheConnectionStays) {
  Connector c;
  LogLines log;
  TestViewer viewer(c.io, {});
  c.connect({"127.0.0.1"}, viewer.port());
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + c.label(viewer.port())); }));
  // A first frame that arrives shows that sealing works, so the silence afterwards comes from the
  // counter.
  c.remote->send(to_viewer::Quit{});
  ASSERT_TRUE(c.run_until([&] { return viewer.received.size() == 1; }));
  // The highest value has no successor, so sealing must refuse instead of starting again at 0.
  // Neither of the two messages sent next reaches the viewer.
  c.remote->shared().slot->connection->sealing->set_counter(UINT64_MAX);
  c.remote->send(to_viewer::Quit{});
  c.remote->send(to_viewer::Quit{});
  c.run_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(viewer.received.size(), 1u);
  EXPECT_THAT(log.text(), HasSubstr("error Cannot seal outbound frame: CounterExhausted"));
  EXPECT_TRUE(c.remote->shared().slot->connection.has_value());
}

TEST(RemoteConnector, DisconnectingIsToldButASerialTakeOverIsQuiet) {
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial take-over" : "disconnect");
    Connector c;
    TestViewer viewer(c.io, {});
    c.connect({"127.0.0.1"}, viewer.port());
    const std::string label = c.label(viewer.port());
    ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + label); }));
    c.start(serial ? c.remote->connect_serial("/dev/tarno-no-such-port") : c.remote->disconnect());
    // Three states come from the connection itself. A disconnect adds one, which makes 4; a serial
    // attempt adds Connecting and Failed, which makes 5. The extra 50 ms catch states beyond
    // these.
    c.run_until([&] { return viewer.closes_seen == 1 && c.states.size() >= (serial ? 5u : 4u); });
    c.run_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(viewer.closes_seen, 1);
    // The close frame carries no status code, which Beast reports as none.
    EXPECT_THAT(viewer.close_codes, ElementsAre(std::uint16_t(boost::beast::websocket::close_code::none)));
    const std::vector<std::string> after(c.states.begin() + 3, c.states.end());
    if (serial) {
      EXPECT_THAT(after, ElementsAre("Connecting /dev/tarno-no-such-port",
                                     ::testing::StartsWith("Failed /dev/tarno-no-such-port: ")));
    } else {
      EXPECT_THAT(after, ElementsAre("Disconnected " + label));
    }
    EXPECT_EQ(viewer.upgrades, 1);
    EXPECT_FALSE(c.remote->shared().connected->has_value());
  }
}

using Device = i_tarno_editor_preview::testing::PtyDevice;

TEST(SerialConnector, ADeviceOnAPtyTakesEveryMessageAndADisconnectIsTold) {
  namespace frames = i_tarno_live_preview::serial;
  Connector c;
  TestViewer viewer(c.io, {});
  Device device;
  c.start(c.remote->connect_serial(device.path));
  // The connection's own thread talks to the device, so the host's hello can be awaited here
  // without turning the loop.
  auto hello = device.next();
  ASSERT_TRUE(hello);
  EXPECT_TRUE(std::holds_alternative<frames::host::Hello>(*hello));
  // The device has to answer within the 300 ms handshake limit set by Connector. The Connected
  // that follows comes in through the loop.
  device.write(frames::encode_frame(frames::device::Hello{false, 5, "1.19.1", "board", 1}));
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + device.path); })) << c.last_state();
  EXPECT_EQ(c.states.front(), "Connecting " + device.path);
  // The device asks for the state like any preview.
  ASSERT_TRUE(c.run_until([&] { return !c.to_server.empty(); }));

  // While the device is held nothing goes to a websocket.
  c.remote->send(to_viewer::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, "component Main {}"});
  c.remote->send(to_viewer::ShowPreview{{"file:///a.tarno", std::nullopt}});
  bool stored = false;
  // Other frames may come before the Store and are read past; an empty result ends the loop and
  // leaves stored false. The compile function in Connector gives the same result for any source,
  // so the text sent does not matter.
  while (auto message = device.next()) {
    if (std::holds_alternative<frames::host::Store>(*message)) {
      stored = true;
      break;
    }
  }
  EXPECT_TRUE(stored);

  c.start(c.remote->disconnect());
  // A serial disconnect is told without a label, so the text ends with the space.
  ASSERT_TRUE(c.run_until([&] { return c.last_state() == "Disconnected "; })) << c.last_state();
  // A second disconnect has nothing to end and tells nothing.
  const auto told = c.states.size();
  c.start(c.remote->disconnect());
  c.run_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(c.states.size(), told);
  EXPECT_EQ(viewer.upgrades, 0);
}

TEST(SerialConnector, OnlyTheNewestPortIsHeard) {
  namespace frames = i_tarno_live_preview::serial;
  Connector c;
  Device first;
  Device second;
  c.start(c.remote->connect_serial(first.path));
  // Reading the host's hello makes sure that the first connection is up and waiting before it is
  // replaced.
  ASSERT_TRUE(first.next());
  c.start(c.remote->connect_serial(second.path));
  // The first device answers once it has been let go.
  first.write(frames::encode_frame(frames::device::Hello{false, 5, "1.19.1", "first", 1}));
  ASSERT_TRUE(second.next());
  second.write(frames::encode_frame(frames::device::Hello{false, 5, "1.19.1", "second", 1}));
  ASSERT_TRUE(c.run_until([&] { return c.has_state("Connected " + second.path); })) << c.last_state();
  c.run_until([] { return false; }, std::chrono::milliseconds(50));
  // The replaced device gets neither a Connected nor a Disconnected, although its hello was
  // written.
  EXPECT_THAT(c.states, ElementsAre("Connecting " + first.path, "Connecting " + second.path, "Connected " + second.path));
}

TEST(SerialConnector, AMissingPortFailsWithItsReason) {
  Connector c;
  c.start(c.remote->connect_serial("/dev/tarno-missing"));
  ASSERT_TRUE(c.run_until([&] { return c.states.size() == 2; })) << ::testing::PrintToString(c.states);
  EXPECT_EQ(c.states[0], "Connecting /dev/tarno-missing");
  // The reason after the label depends on the system, so the check stops at the label.
  EXPECT_THAT(c.states[1], ::testing::StartsWith("Failed /dev/tarno-missing: "));
  EXPECT_FALSE(c.remote->shared().slot->connection);
}

// What the server does at its end: after a disconnect and a cancelled
// prompt no task of the connector is left, whether a viewer was connected or
// still waited for its code.
TEST(RemoteConnector, AtTheEndNoTaskOfTheConnectorIsLeft) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "connected" : "waiting for the code");
    Connector c;
    if (!typed) c.code.reset();
    auto viewer = std::make_unique<TestViewer>(c.io, ViewerBehaviour{});
    c.connect({"127.0.0.1"}, viewer->port());
    ASSERT_TRUE(c.run_until([&] { return c.last_state().starts_with(typed ? "Connected" : "PairingRequired"); }));
    // Both calls are made in either round: the disconnect ends an open connection, and the cancel
    // ends a prompt that still waits.
    c.start(c.remote->disconnect());
    c.remote->cancel_pairing();
    // The viewer's own tasks end with its connections.
    c.run_until([&] { return !viewer->paired(); }, std::chrono::milliseconds(500));
    viewer->close();
    // run_for returns early when the loop runs out of work, and stopped is true only then. A
    // timer, read or coroutine still pending after 3 seconds leaves it false.
    c.io.run_for(std::chrono::seconds(3));
    EXPECT_TRUE(c.io.stopped());
    viewer.reset();
  }
}

TEST(RemoteConnector, PairingInputWithoutAPromptIsIgnored) {
  Connector c;
  LogLines log;
  // The input is dropped with a debug line, which is seen because LogLines lowers the logger's
  // level.
  c.remote->submit_pairing_code("1234");
  c.remote->cancel_pairing();
  EXPECT_THAT(log.text(), HasSubstr("debug Ignoring pairing input: no prompt is waiting for one"));
}

}  // namespace
}  // namespace tarno_lsp::connector
