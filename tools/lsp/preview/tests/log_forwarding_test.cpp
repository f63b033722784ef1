// The design's log output: sent to the server with its place and shown in the console,
// at a bounded rate, so that a design logging in a loop floods neither the pipe to the
// server nor the UI thread's queue.
#include "lsp/preview/engine/log_forwarding.h"

#include <gtest/gtest.h>

#include "lsp/preview/engine/preview_area.h"
#include "lsp/preview/tests/engine_fixture.h"

namespace tarno_lsp::preview {
namespace {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::testing::on_fresh_thread;
using engine_testing::Engine;
using std::chrono::milliseconds;

TEST(LogRateLimiter, ForwardsUpToTheLimitPerPeriodAndCountsTheRest) {
  struct Step {
    int at_ms;
    bool forward;
    std::uint64_t dropped_before;
  };
  const Step steps[] = {
      {0, true, 0}, {10, true, 0}, {20, false, 0}, {999, false, 0},
      // A new period reports what the last one dropped.
      {1000, true, 2}, {1001, true, 0}, {1002, false, 0},
      // A quiet period reports nothing more.
      {5000, true, 1}, {7000, true, 0},
  };
  LogRateLimiter limiter(2, std::chrono::seconds(1));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at_ms);
    auto verdict = limiter.admit(milliseconds(step.at_ms));
    EXPECT_EQ(verdict.forward, step.forward);
    EXPECT_EQ(verdict.dropped_before, step.dropped_before);
  }
}

std::vector<std::string> debug_messages(const testing::SentToLsp& lsp) {
  std::vector<std::string> out;
  for (const auto& message : lsp.sent) {
    auto* debug = std::get_if<protocol::preview_to_lsp::DebugMessage>(&message);
    if (!debug) continue;
    out.push_back(debug->message + (debug->location ? " @" + debug->location->path + ":" +
                                                          std::to_string(debug->location->line)
                                                    : ""));
  }
  return out;
}

TEST(LogForwarding, ALoggingLoopIsCutToTheRateAndReportedOnce) {
  on_fresh_thread([] {
    Engine engine;
    forward_log_message({"with place", std::string("/a.tarno"), 3, 4, 0});
    forward_log_message({"without place", std::nullopt, 0, 0, 0});
    engine.platform->drain();
    EXPECT_EQ(debug_messages(*engine.lsp), (std::vector<std::string>{"with place @/a.tarno:3", "without place"}));
    EXPECT_EQ(engine.ui->console,
              (std::vector<std::string>{"0 /a.tarno:3:4 with place", "0 :0:0 without place"}));

    engine.lsp->sent.clear();
    for (int i = 0; i < 1000; ++i) forward_log_message({"loop", std::nullopt, 0, 0, 0});
    // Nothing was sent while the handler ran: the design may log while the state is borrowed.
    EXPECT_TRUE(engine.lsp->sent.empty());
    EXPECT_EQ(engine.platform->drain(), static_cast<std::size_t>(kLogMessagesPerSecond - 2));
    engine.platform->now += std::chrono::seconds(1);
    forward_log_message({"later", std::nullopt, 0, 0, 0});
    engine.platform->drain();
    auto sent = debug_messages(*engine.lsp);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kLogMessagesPerSecond - 2 + 2));
    EXPECT_EQ(sent[sent.size() - 2], dropped_messages_text(1000 - (kLogMessagesPerSecond - 2)));
    EXPECT_EQ(sent.back(), "later");
  });
}

TEST(LogForwarding, ABurstIsReportedAtTheEndOfItsSecondWhenTheDesignLogsNoMore) {
  on_fresh_thread([] {
    Engine engine;
    // As a repeater's rows log once each at their start, and then nothing.
    for (int i = 0; i < 150; ++i) forward_log_message({"row", std::nullopt, 0, 0, 0});
    engine.platform->drain();
    engine.advance(milliseconds(500));
    EXPECT_EQ(debug_messages(*engine.lsp).size(), static_cast<std::size_t>(kLogMessagesPerSecond));
    engine.advance(milliseconds(500));
    const std::string report = dropped_messages_text(150 - kLogMessagesPerSecond);
    auto sent = debug_messages(*engine.lsp);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kLogMessagesPerSecond + 1));
    EXPECT_EQ(sent.back(), report);
    ASSERT_FALSE(engine.ui->console.empty());
    EXPECT_EQ(engine.ui->console.back(), "0 :0:0 " + report);

    // Told once: neither the next message nor a later second tells it again.
    forward_log_message({"later", std::nullopt, 0, 0, 0});
    engine.advance(milliseconds(2000));
    sent = debug_messages(*engine.lsp);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kLogMessagesPerSecond + 2));
    EXPECT_EQ(sent.back(), "later");
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
