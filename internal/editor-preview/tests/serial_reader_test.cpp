/*
 * Feeds bytes to the device stream by hand and through a pseudo-terminal, and checks which inputs
 * come out. The stream tests need no port: stream_of runs a list of reads through one DeviceStream
 * and turns the inputs into short texts by describe. The port tests hold the master side of a Pty
 * as the device and open its path as the host. Reading runs on a thread of its own, which passes
 * inputs to the test through an InputQueue and ends on a hang-up or when its stop flag is set.
 */
#include "editor-preview/serial_reader.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "editor-preview/tests/pty_device.h"

namespace i_tarno_editor_preview::serial {

namespace frames = i_tarno_live_preview::serial;
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flattens an input to one text, so that whole sequences compare as string lists. A device message
// other than Hello and Showing gives "problem", without its content.
std::string describe(const Input& value) {
  if (const auto* log = std::get_if<input::Log>(&value)) return "log " + log->line;
  if (const auto* device = std::get_if<input::Device>(&value)) {
    if (const auto* hello = std::get_if<frames::device::Hello>(&device->message)) return "hello " + hello->name;
    if (const auto* showing = std::get_if<frames::device::Showing>(&device->message)) {
      return "showing " + std::to_string(showing->number);
    }
    return "problem";
  }
  if (const auto* lost = std::get_if<input::Lost>(&value)) return "lost " + lost->reason;
  return "other";
}

// The view is made from a literal and so ends at the first NUL: a zero byte can't be written
// inside the text and is added as Bytes{0}.
Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }
// In the operands, braces list bytes and parentheses repeat one: Bytes{0} is a single zero,
// Bytes(16'000, 'x') is 16,000 times x.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> stream_of(const std::vector<Bytes>& reads) {
  // One stream takes all the reads of a case, so a line or frame cut between two reads must be
  // carried over inside it.
  DeviceStream stream;
  std::vector<std::string> seen;
  for (const Bytes& bytes : reads) stream.feed(bytes, [&](Input value) { seen.push_back(describe(value)); });
  return seen;
}

TEST(DeviceStream, FramesAndTextLinesAreToldApart) {
  const Bytes showing = frames::encode_frame(frames::device::Showing{7, 0});
  // The encoded frame without its first and last byte. The cases put zero bytes around it
  // themselves, to choose which delimiters are there.
  Bytes frame_body(showing.begin() + 1, showing.end() - 1);
  struct Case {
    std::vector<Bytes> reads;
    std::vector<std::string> seen;
  };
  // A zero byte ends pending text even without a line break: "partial" is logged before the frame
  // is read. Bytes between two zeros that don't decode come out as a log line, with \xff replaced
  // by U+FFFD (EF BF BD). Two zeros in a row give no empty line or frame.
  const Case cases[] = {
      {{text("hello\r\n")}, {"log hello"}},
      {{text("he"), text("llo\r"), text("\n")}, {"log hello"}},
      {{text("partial") + Bytes{0} + frame_body + Bytes{0}}, {"log partial", "showing 7"}},
      {{showing}, {"showing 7"}},
      {{Bytes{0} + text("no frame \xff") + Bytes{0} + frame_body + Bytes{0}}, {"log no frame \xEF\xBF\xBD", "showing 7"}},
      // Back to back with one delimiter: the second frame is read as text.
      {{showing + frame_body + Bytes{0}}, {"showing 7", "log " + log_line(frame_body)}},
      {{Bytes{0, 0} + frame_body + Bytes{0}}, {"showing 7"}},
      // Too long for a frame: what was collected is dropped, the rest is text.
      {{Bytes{0} + Bytes(16'000, 'x'), Bytes(1'000, 'y') + text("\nafter\n")},
       {"log " + std::string(1'000, 'y'), "log after"}},
  };
  for (const Case& c : cases) {
    const auto seen = stream_of(c.reads);
    EXPECT_EQ(seen, c.seen);
  }
}

// Trimming goes by characters, not bytes: the three bytes E3 80 80 go as one space, while a lone
// lead byte C3 is no white space and becomes U+FFFD.
TEST(DeviceStream, LogLinesLoseTrailingWhiteSpaceOfEveryKind) {
  EXPECT_EQ(log_line(text("a b \t\r\n")), "a b");
  EXPECT_EQ(log_line(text("x\xE3\x80\x80")), "x");  // an ideographic space
  EXPECT_EQ(log_line(text("\xC3")), "\xEF\xBF\xBD");
  EXPECT_EQ(log_line(text("")), "");
}

using Pty = i_tarno_editor_preview::testing::PtyDevice;

TEST(SerialPort, OnlyATerminalOpensAndOnlyOnce) {
  Pty pty;
  auto port = SerialPort::open(pty.path);
  ASSERT_TRUE(port) << port.error();
  // The first port is still open here, which is what makes the second open fail.
  EXPECT_FALSE(SerialPort::open(pty.path));
  EXPECT_EQ(SerialPort::open("/dev/null").error(), "not a terminal");
  EXPECT_FALSE(SerialPort::open("/nonexistent/ttyACM0"));
}

TEST(SerialPort, AFrameIsWrittenWholeAndTheReaderTurnsBytesIntoInputs) {
  Pty pty;
  auto port = SerialPort::open(pty.path);
  ASSERT_TRUE(port) << port.error();
  const Bytes hello = frames::encode_frame(frames::host::Hello{});
  ASSERT_TRUE(write_patiently(*port, hello));
  Bytes got(hello.size());
  std::size_t have = 0;
  // A terminal may hand over the frame in pieces, so reads go on until the full length is there.
  // An end or error fails the assertion instead of looping on.
  while (have < got.size()) {
    const ssize_t n = ::read(pty.master, got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(got, hello);

  auto [sender, receiver] = InputQueue::make();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The reader thread owns the clone, while the test keeps the first port.
  auto clone = port->clone();
  ASSERT_TRUE(clone);
  std::thread reader(run_reader, std::move(*clone), sender, stop);
  const Bytes device = text("booting\r\n") +
                       frames::encode_frame(frames::device::Hello{true, 5, "1.19.1", "board", 1.5f});
  ASSERT_EQ(::write(pty.master, device.data(), device.size()), static_cast<ssize_t>(device.size()));
  std::vector<std::string> seen;
  // One deadline covers both inputs together, not 10 s for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.size() < 2) {
    auto received = receiver.receive(deadline);
    ASSERT_TRUE(std::holds_alternative<Input>(received));
    seen.push_back(describe(std::get<Input>(received)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"log booting", "hello board"}));
  // The device goes away: the reader tells why and ends.
  ::close(pty.master);
  // The number may be given to another file after the close, so it must not stay in the member.
  pty.master = -1;
  auto received = receiver.receive(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(std::holds_alternative<Input>(received));
  EXPECT_EQ(describe(std::get<Input>(received)), "lost the port was closed");
  // The stop flag is still false: the join returns only because the reader ends by itself after
  // the loss.
  reader.join();
}

// A hang-up seen by a write tells the same as one seen by the reader, so a
// connection reports it alike whichever side notices first.
TEST(SerialPort, AWriteToAHungUpLineSaysThePortWasClosed) {
  Pty pty;
  auto port = SerialPort::open(pty.path);
  ASSERT_TRUE(port) << port.error();
  ::close(pty.master);
  pty.master = -1;
  auto written = write_patiently(*port, frames::encode_frame(frames::host::Hello{}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, PortError::Kind::Closed);
  EXPECT_EQ(written.error().text, "the port was closed");
}

TEST(SerialPort, TheReaderStopsWhenAsked) {
  Pty pty;
  auto port = SerialPort::open(pty.path);
  ASSERT_TRUE(port);
  auto [sender, receiver] = InputQueue::make();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread reader(run_reader, std::move(*port), sender, stop);
  // May come before the first read of the thread or during it; both must end. The master stays
  // open and silent, so the flag is the one thing that can stop the reader.
  stop->store(true);
  reader.join();  // within one read time-out
  // A requested stop is not a loss, so no input is queued for it. After the join nothing more can
  // arrive, which makes one look enough.
  EXPECT_FALSE(receiver.try_receive());
}

}  // namespace
}  // namespace i_tarno_editor_preview::serial
