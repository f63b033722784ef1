/*
 * Runs the reader loop on frames held in memory, then the whole transport with both threads over a
 * pair of pipes. In the memory tests read_messages runs on the test's own thread and returns
 * before anything is drained, so the queues hold its complete result. A queue has to be closed
 * before it is drained, because pop waits on an open, empty one.
 */
#include "common/protocol/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace i_tarno_common::protocol {
namespace {

FrameReader reader_of(std::string input) {
  // The text and the read position are shared, so copies of the callback all advance the same
  // position. Once the text is used up count is 0, which means end of input, as with read().
  auto shared = std::make_shared<std::pair<std::string, std::size_t>>(std::move(input), 0);
  return FrameReader([shared](char* buffer, std::size_t size) -> std::ptrdiff_t {
    auto& [text, at] = *shared;
    const std::size_t count = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, count);
    at += count;
    return static_cast<std::ptrdiff_t>(count);
  });
}

std::string frames(std::initializer_list<std::string_view> bodies) {
  std::string out;
  for (std::string_view body : bodies) append_frame(out, body);
  return out;
}

// Ends only when pop returns nothing, so an open queue would block the test here.
std::vector<std::string> drain(MessageQueue& queue) {
  std::vector<std::string> bodies;
  while (std::optional<Message> message = queue.pop()) bodies.push_back(encode_message(*message));
  return bodies;
}

TEST(ReadMessages, ForwardsInOrderAnswersBadFramesAndStopsAfterExit) {
  // Two frames are bad in different ways. "not json" cannot be parsed and is answered with -32700
  // and a null id; the one without "jsonrpc" parses, so its answer is -32600 and carries its id 5.
  FrameReader reader = reader_of(frames({
      R"({"jsonrpc":"2.0","id":1,"method":"a"})",
      "not json",
      R"({"jsonrpc":"2.0","id":"q","result":3})",
      R"({"id":5,"method":"b"})",
      R"({"jsonrpc":"2.0","method":"exit"})",
      R"({"jsonrpc":"2.0","method":"after-exit"})",
  }));
  MessageQueue incoming;
  auto outgoing = std::make_shared<MessageQueue>();
  read_messages(reader, incoming, Sender(outgoing));
  EXPECT_TRUE(incoming.closed());
  EXPECT_THAT(drain(incoming), ::testing::ElementsAre(R"({"jsonrpc":"2.0","id":1,"method":"a"})",
                                                      R"({"jsonrpc":"2.0","id":"q","result":3})",
                                                      R"({"jsonrpc":"2.0","method":"exit"})"));
  // read_messages closes only the incoming queue; the answers already queued here survive the
  // close.
  outgoing->close();
  const std::vector<std::string> answers = drain(*outgoing);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_THAT(answers[0], ::testing::StartsWith(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"));
  EXPECT_THAT(answers[1], ::testing::StartsWith(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,)"));
}

TEST(ReadMessages, AFatalFrameErrorIsAnsweredThenEndsTheInput) {
  // Without a usable length the start of the next frame is unknown, so the well-formed frame that
  // follows must not be delivered.
  FrameReader reader = reader_of("Content-Length: x\r\n\r\n" + frames({R"({"jsonrpc":"2.0","method":"a"})"}));
  MessageQueue incoming;
  auto outgoing = std::make_shared<MessageQueue>();
  read_messages(reader, incoming, Sender(outgoing));
  EXPECT_THAT(drain(incoming), ::testing::IsEmpty());
  outgoing->close();
  EXPECT_THAT(drain(*outgoing), ::testing::ElementsAre(::testing::HasSubstr(R"("id":null,"error":{"code":-32700)")));
}

TEST(Transport, WritesFramesUntilItsOutputIsClosed) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  auto [connection, threads] = start_transport(in[0], out[1]);
  ASSERT_TRUE(connection.sender.send(Notification{"n", nullptr, false}));
  const std::string request = frames({R"({"jsonrpc":"2.0","id":1,"method":"x"})"});
  // Once the write end is closed, the reader gets this request and then a read of 0 bytes, the end
  // of its input.
  ASSERT_EQ(::write(in[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::close(in[1]);
  std::optional<Message> received = connection.receiver.receive();
  ASSERT_TRUE(received);
  EXPECT_TRUE(std::holds_alternative<Request>(*received));
  EXPECT_FALSE(connection.receiver.receive());  // the end of the input closes it
  // Joining closes the outgoing queue first, so the writer has written the notification by now and
  // the later send is refused.
  threads.join();
  EXPECT_FALSE(connection.sender.send(Notification{"late", nullptr, false}));
  ::close(out[1]);
  std::string written;
  char buffer[256];
  // The transport leaves its descriptors open, so the test had to close the write end itself;
  // otherwise this loop would wait for more bytes instead of seeing the end.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(got));
  EXPECT_EQ(written, frames({R"({"jsonrpc":"2.0","method":"n"})"}));
  ::close(in[0]);
  ::close(out[0]);
}

}  // namespace
}  // namespace i_tarno_common::protocol
