// The run-time context of a UI thread: the platform it runs on, the locale's decimal
// separator, and the per-frame update that advances animations, fires timers and runs
// deferred change handlers.
//
// One context per thread, created by set_platform and living until the thread ends. The
// update is called by the backends on every turn of their event loop; change handlers run
// last, after the clock has moved and timers have fired, so they see the frame's values.
#pragma once

#include <chrono>
#include <memory>

#include "core/properties/property.h"

namespace i_tarno_core::context {

// What the run-time library asks of the platform it runs on.
class Platform {
 public:
  virtual ~Platform() = default;
  // Time since the process's initial instant.
  virtual std::chrono::nanoseconds duration_since_start() const = 0;
};

class TarnoContext {
 public:
  explicit TarnoContext(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}

  // Advances the animation clock to the platform's time divided by the slow-down factor,
  // fires the expired timers with the unscaled time, then drains the pending change
  // handlers.
  void update_timers_and_animations();
  const Platform& platform() const { return *platform_; }

  // The decimal separator of the current locale. A tracked read: a binding that calls it
  // is evaluated again when the locale changes.
  char32_t locale_decimal_separator() const { return decimal_separator_.get(); }
  // Called when the locale changes; the default is '.'.
  void set_locale_decimal_separator(char32_t separator) { decimal_separator_.set(separator); }

 private:
  std::unique_ptr<Platform> platform_;
  properties::Property<char32_t> decimal_separator_{U'.'};
};

// Creates this thread's context and runs one update. False (and nothing changes) when the
// thread has one already.
bool set_platform(std::unique_ptr<Platform> platform);
// This thread's context, or null before set_platform.
TarnoContext* current_context();
// The update of the current context; without one, the steps run with time zero.
void update_timers_and_animations();

}  // namespace i_tarno_core::context
