#include "core/debug_log.h"

#include <cstdio>

#include "core/context/tarno_context.h"

namespace i_tarno_core::debug_log {

void log_message(const LogMessage& message) {
  const context::TarnoContext* context = context::current_context();
  if (context == nullptr) {
    // Nothing to report a failed write to.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.text.size()), message.text.data());
    std::fflush(stderr);
    return;
  }
  context::TarnoContextInner& inner = context->inner();
  if (inner.log_message_handler) {
    // A handler may log in turn; only replacing it while it runs is refused.
    ++inner.log_messages_being_delivered;
    (*inner.log_message_handler)(message);
    --inner.log_messages_being_delivered;
    return;
  }
  context->platform().debug_log(message.text);
}

void log_message(std::string_view text) { log_message(LogMessage{std::string(text), std::nullopt, 0, 0, 1}); }

}  // namespace i_tarno_core::debug_log
