#include "lsp/preview/engine/log_forwarding.h"

#include <fmt/format.h>

#include <utility>

#include "core/context/tarno_context.h"
#include "core/timers/timer.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

namespace protocol = i_tarno_live_preview::protocol;

LogRateLimiter::Verdict LogRateLimiter::admit(std::chrono::nanoseconds now) {
  Verdict verdict;
  if (!period_start_ || now - *period_start_ >= period_ || now < *period_start_) {
    verdict.dropped_before = dropped_;
    period_start_ = now;
    forwarded_ = 0;
    dropped_ = 0;
  }
  if (forwarded_ >= limit_) {
    ++dropped_;
    if (!report_waiting_) {
      report_waiting_ = true;
      verdict.report_after = *period_start_ + period_ - now;
    }
    return verdict;
  }
  ++forwarded_;
  verdict.forward = true;
  return verdict;
}

std::uint64_t LogRateLimiter::take_dropped() {
  report_waiting_ = false;
  return std::exchange(dropped_, 0);
}

std::string dropped_messages_text(std::uint64_t dropped) {
  return fmt::format("{} more messages of the design were not forwarded", dropped);
}

namespace {

thread_local LogRateLimiter limiter(kLogMessagesPerSecond, std::chrono::seconds(1));

// Runs as a closure of the UI thread, never inside the handler: the design may log while
// the engine holds the state (reading values evaluates bindings), and the handler must
// not borrow it then.
void deliver(i_tarno_core::debug_log::LogMessage message) {
  std::shared_ptr<PreviewToLsp> to_lsp;
  std::shared_ptr<EditingUi> api;
  {
    auto state = borrow();
    to_lsp = state->to_lsp;
    api = engine_ui();
  }
  if (to_lsp) {
    std::optional<protocol::preview_to_lsp::SourceLocation> location;
    if (message.file) location = protocol::preview_to_lsp::SourceLocation{*message.file, message.line, message.column};
    (void)to_lsp->send(protocol::preview_to_lsp::DebugMessage{std::move(location), message.text});
  }
  if (api) api->append_log_message(LogLevel::Debug, message.file.value_or(""), message.line, message.column, message.text);
}

void post(i_tarno_core::debug_log::LogMessage message) {
  (void)i_tarno_core::context::invoke_from_event_loop(
      [message = std::move(message)]() mutable { deliver(std::move(message)); });
}

}  // namespace

void forward_log_message(const i_tarno_core::debug_log::LogMessage& message) {
  const i_tarno_core::context::TarnoContext* context = i_tarno_core::context::current_context();
  const std::chrono::nanoseconds now = context ? context->platform().duration_since_start() : std::chrono::nanoseconds(0);
  LogRateLimiter::Verdict verdict = limiter.admit(now);
  if (verdict.dropped_before > 0) post({dropped_messages_text(verdict.dropped_before), std::nullopt, 0, 0, 1});
  if (verdict.forward) post(message);
  // A design that logs in a burst and then stays quiet is told of the rest at the
  // period's end; a message of the next period may have told it already.
  if (verdict.report_after) {
    i_tarno_core::timers::Timer::single_shot(*verdict.report_after, [] {
      if (const std::uint64_t dropped = limiter.take_dropped(); dropped > 0)
        post({dropped_messages_text(dropped), std::nullopt, 0, 0, 1});
    });
  }
}

void install_log_forwarding() {
  const i_tarno_core::context::TarnoContext* context = i_tarno_core::context::current_context();
  if (!context) return;
  (void)context->set_log_message_handler(forward_log_message);
}

}  // namespace tarno_lsp::preview
