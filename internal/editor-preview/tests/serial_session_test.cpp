#include "editor-preview/serial_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "editor-preview/tests/pty_device.h"
#include "helpers/testing/temp_dir.h"

namespace i_tarno_editor_preview::serial {

namespace frames = i_tarno_live_preview::serial;
namespace preview = i_tarno_live_preview::protocol;
namespace {

namespace to_preview = preview::lsp_to_preview;
using Bytes = std::vector<std::uint8_t>;

TEST(SerialDesign, OnlyChangesThatNeedACompilationCount) {
  Design design;
  EXPECT_FALSE(
      design.apply(to_preview::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, "x"}));  // no target yet
  EXPECT_TRUE(design.apply(to_preview::ShowPreview{{"file:///a.tarno", "A"}}));
  EXPECT_FALSE(design.apply(to_preview::ShowPreview{{"file:///a.tarno", "A"}}));
  EXPECT_FALSE(design.apply(to_preview::SetContents{preview::VersionedUrl{"file:///a.tarno", 2}, "x"}));
  EXPECT_TRUE(design.apply(to_preview::SetContents{preview::VersionedUrl{"file:///a.tarno", 3}, "y"}));
  EXPECT_FALSE(design.apply(to_preview::OpenProject{std::nullopt}));
  EXPECT_TRUE(design.apply(to_preview::OpenProject{"file:///w"}));
  preview::PreviewConfig config;
  EXPECT_FALSE(design.apply(to_preview::SetConfiguration{config}));
  config.overrides.style = "fluent";
  EXPECT_TRUE(design.apply(to_preview::SetConfiguration{config}));
  EXPECT_TRUE(design.apply(to_preview::ForgetFile{"file:///a.tarno"}));
  EXPECT_FALSE(design.apply(to_preview::Ping{}));
}

using Device = i_tarno_editor_preview::testing::PtyDevice;

// The events of a connection, as texts, waited for one by one.
struct Events {
  // Runs as the callback of the connection while the test may be waiting in next, hence the lock.
  // An event of another kind adds no text; the wake-up is then harmless, as next checks the count
  // again.
  void push(SerialEvent value) {
    std::lock_guard lock(mutex);
    if (auto* m = std::get_if<event::Message>(&value)) texts.push_back(preview::debug_text(m->message));
    if (auto* s = std::get_if<event::Status>(&value)) texts.push_back("status " + s->device + (s->problem ? ": " + *s->problem : ""));
    if (auto* c = std::get_if<event::Closed>(&value)) texts.push_back("closed " + c->reason);
    ready.notify_all();
  }
  // The next event, or "none" after 10 s.
  std::string next() {
    std::unique_lock lock(mutex);
    // The condition is tested before waiting, so an event that came earlier is not missed.
    if (!ready.wait_for(lock, std::chrono::seconds(10), [&] { return taken < texts.size(); })) return "none";
    return texts[taken++];
  }
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::string> texts;
  // Index of the first text not yet handed out. Texts stay in the list, and next only moves this
  // on.
  std::size_t taken = 0;
};

SerialConnection::Options options(std::chrono::milliseconds handshake = std::chrono::seconds(5)) {
  SerialConnection::Options o;
  o.host_version = "1.19.1";
  o.handshake = handshake;
  // Stands in for the compiler: the source bytes themselves are the design, with one resource of
  // 40,000 bytes, and a source containing "error" fails.
  o.compile = [](const Design& design, float) -> tl::expected<Compiled, std::string> {
    // Needs at least one file in contents. The session test therefore sends SetContents before
    // ShowPreview, so that the contents are there once a target asks for a compilation.
    const auto& source = design.contents.begin()->second.contents;
    if (source.find("error") != std::string::npos) return tl::unexpected(std::string("The design has errors"));
    return Compiled{"Main", Bytes(source.begin(), source.end()), {Bytes(40'000, 7)}};
  };
  return o;
}

// The defaults agree with options(), so a caller changes just the one value that shall not match.
Bytes hello_frame(bool booted, std::uint16_t protocol = 5, std::string version = "1.19.1") {
  return frames::encode_frame(frames::device::Hello{booted, protocol, std::move(version), "board", 1});
}

TEST(SerialConnection, ADeviceIsGreetedAndShownTheDesignAndToldGoodbye) {
  Device device;
  Events events;
  // Held by pointer so that the test can end the connection at a chosen point and still read what
  // the device gets. The events are declared earlier and outlive it, as the callback refers to
  // them.
  auto connection = std::make_unique<SerialConnection>(
      SerialConnection::connect(device.path, [&](SerialEvent e) { events.push(std::move(e)); }, options()));
  // The host speaks first: its Hello arrives before the device has written anything.
  auto hello = device.next();
  ASSERT_TRUE(hello);
  ASSERT_TRUE(std::holds_alternative<frames::host::Hello>(*hello));
  // Plain text is passed on as a debug message even before the device has said hello.
  device.write("booting\r\n");
  EXPECT_EQ(events.next(), "DebugMessage { location: None, message: \"[device] booting\" }");
  device.write(hello_frame(false));
  EXPECT_EQ(events.next(), "DebugMessage { location: None, message: \"Connected to board\" }");
  EXPECT_EQ(events.next(), "status board");
  // The connection starts without a design and asks its host for the state; the two messages below
  // are the answer.
  EXPECT_EQ(events.next(), "RequestState { files: [], settings: [] }");

  connection->send(to_preview::SetContents{preview::VersionedUrl{"file:///a.tarno", 1}, "component Main {}"});
  connection->send(to_preview::ShowPreview{{"file:///a.tarno", std::nullopt}});
  std::vector<std::string> kinds;
  std::uint32_t number = 0;
  // Collects frames up to the Show. Both the design and the 40,000-byte resource are expected in a
  // single chunk each, and Show comes after everything it needs.
  while (auto message = device.next()) {
    if (auto* store = std::get_if<frames::host::Store>(&*message)) kinds.push_back(store->resource ? "store resource" : "store design");
    if (std::holds_alternative<frames::host::Chunk>(*message)) kinds.push_back("chunk");
    if (auto* show = std::get_if<frames::host::Show>(&*message)) {
      kinds.push_back("show " + show->component);
      number = show->number;
      break;
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"store design", "chunk", "store resource", "chunk", "show Main"}));
  EXPECT_EQ(number, 1u);
  // The answer carries the number of the Show it belongs to.
  device.write(frames::encode_frame(frames::device::Showing{number, 8192}));
  EXPECT_EQ(events.next(), "status board");
  // The first 60 characters end after "Ma"; the rest of the text is left open.
  EXPECT_EQ(events.next().substr(0, 60), "DebugMessage { location: None, message: \"The device shows Ma");

  // A crash while showing: the restart is reported with the panic line, nothing is resent.
  device.write("Panic: out of memory\n");
  EXPECT_EQ(events.next(), "DebugMessage { location: None, message: \"[device] Panic: out of memory\" }");
  // The true says that the device has booted, where the first hello said false. With a design on
  // show this is taken as a restart, and the last log line is quoted as its cause.
  device.write(hello_frame(true));
  EXPECT_EQ(events.next(), "status board: The device restarted while showing the design: Panic: out of memory");
  EXPECT_EQ(events.next(),
            "DebugMessage { location: None, message: \"The device restarted while showing the design: Panic: out of memory\" }");
  // An edit with an error keeps the session; the device keeps what it shows.
  connection->send(to_preview::SetContents{preview::VersionedUrl{"file:///a.tarno", 2}, "error"});
  EXPECT_EQ(events.next(), "status board: The design has errors");
  EXPECT_EQ(events.next(), "DebugMessage { location: None, message: \"The design has errors\" }");

  connection.reset();
  // Goodbye being the very next frame also proves that neither the restart nor the failed edit
  // sent anything to the device.
  auto goodbye = device.next();
  ASSERT_TRUE(goodbye);
  EXPECT_TRUE(std::holds_alternative<frames::host::Goodbye>(*goodbye));
}

TEST(SerialConnection, HandshakesThatFailCloseWithTheirReason) {
  struct Case {
    std::function<void(Device&)> answer;
    std::string closed;
  };
  // Each answer breaks the handshake in one way: another version with the right protocol, another
  // protocol with the right version, a problem, silence, and a hang-up. The text of a problem
  // becomes the reason unchanged.
  const Case cases[] = {
      {[](Device& d) { d.write(hello_frame(false, 5, "9.9")); },
       "closed The device runs Tarno 9.9, not 1.19.1: flash the firmware of Tarno 1.19.1"},
      {[](Device& d) { d.write(hello_frame(false, 4)); },
       "closed The device speaks protocol 4, not 5: flash the viewer firmware of this exact Tarno version"},
      {[](Device& d) { d.write(frames::encode_frame(frames::device::Problem{std::nullopt, "flash full"})); },
       "closed flash full"},
      {[](Device&) {}, "closed The device didn't answer: does it run the viewer firmware of this exact Tarno version?"},
      {[](Device& d) {
         ::close(d.master);
         d.master = -1;
       },
       "closed Lost the connection: the port was closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closed);
    Device device;
    Events events;
    auto connection = SerialConnection::connect(device.path, [&](SerialEvent e) { events.push(std::move(e)); },
                                                options(std::chrono::milliseconds(500)));
    // Waits for the greeting, so that the answer, and above all the hang-up, falls into the wait
    // for the device's hello.
    ASSERT_TRUE(device.next());
    c.answer(device);
    EXPECT_EQ(events.next(), c.closed);
    // Device and events belong to this round, so the connection must have ended before they are
    // destroyed.
    connection.release().join();
  }
}

// Nothing is written to a path that is no terminal.
TEST(SerialConnection, APortThatIsNoTerminalIsNeverWritten) {
  tarno_testing::TempDir directory;
  const auto file = directory.path() / "not-a-port";
  // The temporary stream is closed at the end of the statement, so the byte is in the file before
  // the connection looks at it.
  std::ofstream(file).put('\n');
  Events events;
  auto connection = SerialConnection::connect(file.string(), [&](SerialEvent e) { events.push(std::move(e)); }, options());
  // A port that can't be opened still gives a connection object; the failure arrives as a Closed
  // event.
  EXPECT_EQ(events.next(), "closed Cannot open " + file.string() + ": not a terminal");
  connection.release().join();
  // Still the one byte from above: not even a greeting was written.
  EXPECT_EQ(std::filesystem::file_size(file), 1u);
  Events missing;
  auto nothing = SerialConnection::connect("/nonexistent/ttyACM9", [&](SerialEvent e) { missing.push(std::move(e)); },
                                           options());
  EXPECT_EQ(missing.next(), "closed Cannot open /nonexistent/ttyACM9: No such file or directory");
  nothing.release().join();
}

}  // namespace
}  // namespace i_tarno_editor_preview::serial

#include "editor-preview/serial_compile.h"

namespace i_tarno_editor_preview::serial {
namespace {

// The directory doesn't exist, so a successful compilation can only have used the text that was
// sent. No component is named either, and the exported Main is chosen.
TEST(SerialCompile, TheSentTextIsCompiledForTheDevice) {
  Design design;
  EXPECT_EQ(compile_for_device(design, 1).error(), "No component to show");
  design.apply(to_preview::ShowPreview{{"file:///nonexistent-tarno/main.tarno", std::nullopt}});
  design.apply(to_preview::SetContents{preview::VersionedUrl{"file:///nonexistent-tarno/main.tarno", 1},
                                       "export component Main inherits Window { Rectangle { background: red; } }"});
  auto compiled = compile_for_device(design, 2);
  ASSERT_TRUE(compiled) << compiled.error();
  EXPECT_EQ(compiled->component, "Main");
  EXPECT_FALSE(compiled->design.empty());
  // The same design compiles to the same blob: the device is not sent it twice.
  EXPECT_EQ(compile_for_device(design, 2)->design, compiled->design);

  design.apply(to_preview::SetContents{preview::VersionedUrl{"file:///nonexistent-tarno/main.tarno", 2},
                                       "export component Main { x: ; }"});
  auto broken = compile_for_device(design, 2);
  ASSERT_FALSE(broken);
  // Only the beginning is compared, as the compiler's own messages follow the line break.
  EXPECT_TRUE(broken.error().starts_with("The design has errors, the device keeps showing the previous one:\n"))
      << broken.error();
  // Without sent contents the file is looked up on disk, where it is missing.
  design.contents.clear();
  EXPECT_TRUE(compile_for_device(design, 2).error().starts_with("Cannot read /nonexistent-tarno/main.tarno: "));
}

}  // namespace
}  // namespace i_tarno_editor_preview::serial
