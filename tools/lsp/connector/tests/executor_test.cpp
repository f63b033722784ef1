// The connectors' channel: a sender that waits for room holds no more than the capacity,
// is let on as the receiver takes, and is let go when the receiver is gone.
#include "lsp/connector/executor.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace tarno_lsp::connector {
namespace {

namespace asio = boost::asio;

TEST(Channel, ASenderWaitingForRoomHoldsAtMostTheCapacity) {
  asio::io_context io;
  auto [sender, receiver] = Channel<int>::make(io.get_executor(), 2);
  int sent = 0;
  bool last = true;
  asio::co_spawn(
      io,
      [&, out = sender]() -> asio::awaitable<void> {
        for (int i = 0; i < 5; ++i) {
          last = co_await out.send_when_room(i);
          if (!last) co_return;
          ++sent;
        }
      },
      asio::detached);
  io.poll();
  io.restart();
  EXPECT_EQ(sent, 2);

  // Each value taken lets one more in, in order.
  std::vector<int> received;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 2; ++i) received.push_back(*co_await receiver.receive());
      },
      asio::detached);
  io.poll();
  io.restart();
  EXPECT_EQ(received, (std::vector<int>{0, 1}));
  EXPECT_EQ(sent, 4);

  // Unbounded sends are not held back, and a receiver gone lets the waiting sender go.
  EXPECT_TRUE(sender.send(100));
  { auto gone = std::move(receiver); }
  io.poll();
  EXPECT_EQ(sent, 4);
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace tarno_lsp::connector
