// The run-time library's debug output: one route for every message meant for the developer
// of a UI (the `debug()` builtin, warnings of the library itself).
//
// A message goes to the context's log message handler when one is installed, else to the
// platform's debug_log, else (a thread without a platform) to standard error. Standard
// output is never used: it carries the protocol. The values below every context log too,
// so the context fills the route when it is installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace i_tarno_core::debug_log {

struct LogMessage {
  std::string text;
  std::optional<std::string> file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The library's own warnings pass no file and kind 1.
  std::uint8_t kind = 1;
};

void log_message(const LogMessage& message);
// A warning of the library itself: no file, kind 1.
void log_message(std::string_view text);

// Delivers a message to the thread's context; false when the thread has none, and the
// message goes to standard error.
using Route = bool (*)(const LogMessage& message);
// Set by the context when one is installed: the same route for every thread.
void set_route(Route route);

// The messages told so far were cleared where they are shown (the preview's console, for
// another build of the design or at the user's word): a message told once while a
// condition lasts is told again when the condition still holds.
void messages_cleared();
// Counts `messages_cleared`.
std::uint64_t message_clearings();

// Another design, or another build of the one shown, takes the window: a fault reported once
// per design (a binding loop met at every frame) is reported again when the new one has it.
void design_shown();
// Changes at each `design_shown` and each `messages_cleared`: a report made once per design
// is made again when this differs from its value at the report.
std::uint64_t report_round();

}  // namespace i_tarno_core::debug_log
