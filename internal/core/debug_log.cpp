/*
 * Holds one route shared by the whole process and two event counters. A message the route refuses,
 * or one logged before a route is set, is written to standard error.
 */
#include "core/debug_log.h"

#include <atomic>
#include <cstdio>

namespace i_tarno_core::debug_log {

namespace {
std::atomic<Route> route{nullptr};
std::atomic<std::uint64_t> clearings{0};
std::atomic<std::uint64_t> designs{0};
}

void messages_cleared() { clearings.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t message_clearings() { return clearings.load(std::memory_order_relaxed); }

void design_shown() { designs.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t report_round() {
  // The counters only grow, so a change in either shows in the sum: 2 clearings and 3 designs give
  // 5, and one more of either gives 6.
  return clearings.load(std::memory_order_relaxed) + designs.load(std::memory_order_relaxed);
}

void set_route(Route new_route) { route.store(new_route, std::memory_order_release); }

void log_message(const LogMessage& message) {
  const Route current = route.load(std::memory_order_acquire);
  if (current != nullptr && current(message)) return;
  // Nothing to report a failed write to.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.text.size()), message.text.data());
  std::fflush(stderr);
}

void log_message(std::string_view text) { log_message(LogMessage{std::string(text), std::nullopt, 0, 0, 1}); }

}  // namespace i_tarno_core::debug_log
