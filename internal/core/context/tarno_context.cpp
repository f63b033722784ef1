/*
 * Builds a thread's context, keeps it in a thread-local cell and drives the per-frame update from
 * it. An update reads the platform's clock once, moves the animations, walks the timer lists of
 * the platform's live contexts and then runs the change handlers. Debug messages are routed
 * through the same cell to the installed handler or, without one, to the platform. KeepAlive
 * counts shown windows on the shared platform context and asks for the quit when the count falls
 * to zero. The number formatting chooses between fixed and scientific notation by the value's
 * decimal exponent.
 */
#include "core/context/tarno_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "common/formatted_number.h"
#include "common/internal_error.h"
#include "core/animations/animation_driver.h"
#include "core/font_collection/font_collection.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/string/number_text.h"
#include "core/timers/timer_list.h"

namespace i_tarno_core::context {

namespace {

// GLOBAL_CONTEXT.
thread_local std::optional<TarnoContext> thread_context;

// A negative duration becomes 0, because the cast would turn -1 into 18446744073709551615, a time
// at which every timer seems due.
std::uint64_t to_nanoseconds(std::chrono::nanoseconds duration) {
  return duration.count() < 0 ? 0 : static_cast<std::uint64_t>(duration.count());
}

// Only the animation clock is divided: with a factor of 4, a time of 400 reaches the driver as
// 100, while timers get 400.
void advance_animations(std::uint64_t now) {
  animations::current_animation_driver().update_animations(animations::Instant{now / animations::slow_down_factor()});
}

// floor(log10(|value|)), saturating; 0 for not-a-number.
std::int64_t decimal_exponent(double value) {
  if (std::isnan(value)) return 0;
  // For 1234 the logarithm is about 3.09 and gives 3; for 0.05 it is about -1.30 and gives -2.
  // Zero gives minus infinity and infinity gives plus infinity, and the two bounds below catch
  // both before the cast, which could not represent them.
  double exponent = std::floor(std::log10(std::fabs(value)));
  if (exponent <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (exponent >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(exponent);
}

// `digits` digits after the point, a lower-case e and the bare exponent: 1.23e5, 1.2e-7.
string::SharedString format_scientific(double value, std::uint32_t digits) {
  if (digits > 65535) return string::SharedString("Formatting argument out of range");
  // Infinity and not-a-number have no exponent part, which the trimming below relies on finding.
  if (!std::isfinite(value)) return string::SharedString(i_tarno_common::FormattedNumber{value}.to_string());
  // The 32 spare characters cover the sign, the leading digit, the point and the exponent, so
  // to_chars has room for any finite double.
  std::string buffer(digits + 32, '\0');
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific,
                              static_cast<int>(digits));
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  // to_chars writes e+05 / e-07: drop the plus sign and the padding.
  std::size_t e = buffer.find('e');
  std::string exponent = buffer.substr(e + 1);
  bool negative = exponent[0] == '-';
  exponent.erase(0, 1);
  // At least one digit stays: "05" becomes "5", "100" is kept, and "00" becomes "0" because the
  // search finds nothing and the limit of size minus one applies.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  buffer.resize(e + 1);
  if (negative) buffer += '-';
  buffer += exponent;
  return string::SharedString(buffer);
}

// The route of debug log messages while a context is installed.
bool deliver_log_message(const debug_log::LogMessage& message) {
  if (!thread_context) return false;
  TarnoContextInner& inner = thread_context->inner();
  if (inner.log_message_handler) {
    // A handler may log in turn; only replacing it while it runs is refused.
    ++inner.log_messages_being_delivered;
    (*inner.log_message_handler)(message);
    // A counter and not a flag: when a handler logs in turn it goes 1, 2, 1, 0, so the outer
    // delivery still counts as running after the inner one ends.
    --inner.log_messages_being_delivered;
    return true;
  }
  thread_context->platform().debug_log(message.text);
  return true;
}

}  // namespace

namespace detail {

bool has_context() { return thread_context.has_value(); }

void install_context(TarnoContext context) {
  thread_context.emplace(std::move(context));
  debug_log::set_route(&deliver_log_message);
}

TarnoContext create_context(std::unique_ptr<Platform> platform) {
  auto platform_context = std::make_shared<PlatformContext>(std::move(platform));
  // A fallback list, if there is one, is taken over with what it holds; otherwise the context
  // starts with an empty list.
  std::shared_ptr<timers::TimerList> timers = timers::take_fallback_list();
  if (!timers) timers = std::make_shared<timers::TimerList>();
  auto inner = std::make_shared<TarnoContextInner>(platform_context, timers);
  inner->font_collection =
      std::make_shared<i_tarno_common::sharedfonts::Collection>(font_collection::take_collection());
  timers->owner = inner;
  // The slot of a context that has gone is reused before the vector grows. The entries are weak,
  // so this registry keeps no context alive.
  auto dead = std::find_if(platform_context->contexts.begin(), platform_context->contexts.end(),
                           [](const std::weak_ptr<TarnoContextInner>& weak) { return weak.expired(); });
  if (dead != platform_context->contexts.end())
    *dead = inner;
  else
    platform_context->contexts.push_back(inner);
  return TarnoContext(std::move(inner));
}

}  // namespace detail

const TarnoContext* current_context() { return thread_context ? &*thread_context : nullptr; }

void update_timers_and_animations() {
  if (thread_context) {
    thread_context->update_timers_and_animations();
    return;
  }
  // The same order as with a context: animations, timers, change handlers.
  advance_animations(0);
  timers::update_timers(std::chrono::nanoseconds(0));
  properties::ChangeTracker::run_change_handlers();
}

// PlatformContext

bool PlatformContext::activate_timers(std::uint64_t now) {
  bool fired = false;
  // By index: a callback may register a context meanwhile.
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    std::shared_ptr<TarnoContextInner> context = contexts[i].lock();
    if (!context) continue;
    std::shared_ptr<timers::TimerList> list = context->timers;
    // The call comes first and is not joined to `fired` by a short-circuit, which would skip the
    // remaining lists once one had fired.
    if (list->activate_expired(now)) fired = true;
  }
  return fired;
}

// TarnoContext

void TarnoContext::update_timers_and_animations() const {
  // Read once, so animations and timers work from the same instant.
  const std::uint64_t now = to_nanoseconds(platform().duration_since_start());
  advance_animations(now);
  // Held: a timer callback may drop the last other handle of the platform context.
  std::shared_ptr<PlatformContext> platform_context = inner_->platform_context;
  platform_context->activate_timers(now);
  properties::ChangeTracker::run_change_handlers();
}

std::optional<std::chrono::nanoseconds> TarnoContext::duration_until_next_timer_update() const {
  std::optional<std::uint64_t> earliest;
  // Looks at every live context, as activate_timers does, so the loop wakes for a timer of any of
  // them.
  for (const std::weak_ptr<TarnoContextInner>& weak : platform_context().contexts) {
    std::shared_ptr<TarnoContextInner> context = weak.lock();
    if (!context) continue;
    std::optional<std::uint64_t> next = context->timers->next_timeout();
    if (next && (!earliest || *next < *earliest)) earliest = next;
  }
  if (!earliest) return std::nullopt;
  const std::uint64_t now = to_nanoseconds(platform().duration_since_start());
  // Compared before subtracting, since the values are unsigned: due at 130 with now at 100 gives
  // 30, while due at 100 with now at 130 gives 0 instead of wrapping.
  return std::chrono::nanoseconds(*earliest > now ? static_cast<std::int64_t>(*earliest - now) : 0);
}

string::SharedString TarnoContext::format_number_precision(double value, std::uint32_t precision) const {
  const char32_t separator = locale_decimal_separator();
  // Also keeps `precision - 1` below from wrapping around.
  if (precision == 0) return string::format_number(separator, value);
  const std::int64_t e = decimal_exponent(value);
  // 1234.5 has exponent 3: precision 6 gives 6 - 1 - 3 = 2 decimals, "1234.50", while precision 3
  // is not above the exponent and gives "1.23e3".
  if (e >= -6 && (e < 0 || e < static_cast<std::int64_t>(precision))) {
    const std::int64_t decimals = std::max<std::int64_t>(static_cast<std::int64_t>(precision) - 1 - e, 0);
    // Beyond 65535 the fixed formatter answers with its range message.
    const auto digits = static_cast<std::uint32_t>(std::min<std::int64_t>(decimals, 65536));
    return string::format_number_fixed(separator, digits, value);
  }
  return format_scientific(value, precision - 1);
}

std::optional<LogMessageHandler> TarnoContext::set_log_message_handler(LogMessageHandler handler) const {
  // Replacing the handler now would destroy the function object that is still running.
  if (inner_->log_messages_being_delivered > 0)
    i_tarno_common::internal_error("log message handler replaced while it receives a message");
  std::optional<LogMessageHandler> installed;
  // An empty handler is stored as none, so messages go to the platform's debug_log again.
  if (handler) installed = std::move(handler);
  return std::exchange(inner_->log_message_handler, std::move(installed));
}

// KeepAlive

KeepAlive::KeepAlive(const TarnoContext& context) : platform_context_(context.inner().platform_context) {
  ++context.platform_context().window_count;
}

KeepAlive& KeepAlive::operator=(KeepAlive&& other) noexcept {
  if (this != &other) {
    // The old count is given up first. If both objects count on one platform, `other` still holds
    // its own, so the count cannot reach zero here.
    release();
    platform_context_ = std::move(other.platform_context_);
  }
  return *this;
}

void KeepAlive::release() {
  std::shared_ptr<PlatformContext> platform_context = platform_context_.lock();
  // Cleared at once, so that a second release, such as the destructor's, does nothing. The local
  // strong handle keeps the platform alive for the rest of the call.
  platform_context_.reset();
  if (!platform_context) return;
  if (--platform_context->window_count > 0) return;
  // A platform without a proxy is not asked to quit, and the result is ignored because a
  // destructor has nobody to report it to.
  if (std::unique_ptr<EventLoopProxy> proxy = platform_context->platform->new_event_loop_proxy())
    (void)proxy->quit_event_loop();
}

}  // namespace i_tarno_core::context
