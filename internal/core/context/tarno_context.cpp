#include "core/context/tarno_context.h"

#include <cstdint>

#include "core/animations/animation_driver.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/timers/timer.h"

namespace i_tarno_core::context {

namespace {

thread_local std::unique_ptr<TarnoContext> thread_context;

void run_steps(std::chrono::nanoseconds since_start) {
  auto nanoseconds = static_cast<std::uint64_t>(since_start.count());
  animations::current_animation_driver().update_animations(
      animations::Instant{nanoseconds / animations::slow_down_factor()});
  timers::update_timers(since_start);
  properties::ChangeTracker::run_change_handlers();
}

}  // namespace

void TarnoContext::update_timers_and_animations() { run_steps(platform_->duration_since_start()); }

bool set_platform(std::unique_ptr<Platform> platform) {
  if (thread_context) return false;
  thread_context = std::make_unique<TarnoContext>(std::move(platform));
  thread_context->update_timers_and_animations();
  return true;
}

TarnoContext* current_context() { return thread_context.get(); }

void update_timers_and_animations() {
  if (thread_context) {
    thread_context->update_timers_and_animations();
    return;
  }
  run_steps(std::chrono::nanoseconds(0));
}

}  // namespace i_tarno_core::context
