// The log handler of the running design: its debug output goes to the language server
// (as debug messages with their location) and to the console panel. A design that logs
// in a loop must not flood the pipe to the server nor the UI thread's queue, so
// messages beyond a rate are dropped and counted, and the count is reported in one
// message when the period ends, whether or not the design logs again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/debug_log.h"

namespace tarno_lsp::preview {

// Log messages of the running design sent to the server: at most this many per second,
// the rest counted and reported in one line when the next second begins.
inline constexpr int kLogMessagesPerSecond = 50;

// At most `limit` messages per `period`; those beyond are counted.
class LogRateLimiter {
 public:
  LogRateLimiter(int limit, std::chrono::nanoseconds period) : limit_(limit), period_(period) {}
  struct Verdict {
    bool forward = false;
    // Messages dropped in the period that ended now; reported before this one.
    std::uint64_t dropped_before = 0;
    // Set on a drop that no report waits for yet: the count is to be taken with
    // `take_dropped` this long after now, at the end of the period.
    std::optional<std::chrono::nanoseconds> report_after;
  };
  Verdict admit(std::chrono::nanoseconds now);
  // The messages dropped and not yet reported; they count as reported from now on.
  std::uint64_t take_dropped();

 private:
  int limit_;
  std::chrono::nanoseconds period_;
  std::optional<std::chrono::nanoseconds> period_start_;
  int forwarded_ = 0;
  std::uint64_t dropped_ = 0;
  bool report_waiting_ = false;
};

// "{n} more messages of the design were not forwarded".
std::string dropped_messages_text(std::uint64_t dropped);

// Installs the handler on this thread's run-time context, replacing the previous one.
void install_log_forwarding();
// The handler itself; UI thread.
void forward_log_message(const i_tarno_core::debug_log::LogMessage& message);

}  // namespace tarno_lsp::preview
