// The run-time context of a UI thread: the installed platform and what all contexts of that
// platform share (window count, colour scheme, accent colour, motion preference, held
// modifier keys), the thread's timer list, the locale's decimal separator and the handler
// of debug log messages; and the per-frame update that advances animations, fires timers
// and runs deferred change handlers.
//
// One context per thread, created by set_platform and kept until the thread ends; windows,
// timer lists and futures keep weak or strong handles to it. Single-threaded: other threads
// reach it only by posting closures through the event-loop proxy. Change handlers run last
// in an update, after the clock has moved and timers have fired, so they see the frame's
// values.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/context/platform.h"
#include "core/debug_log.h"
#include "core/graphics/color.h"
#include "core/item_tree/handles.h"
#include "core/items/enums.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::timers {
class TimerList;
}
namespace i_tarno_core::sharedrichtext {
class FontContext;
}
namespace i_tarno_common::sharedfonts {
struct Collection;
}

namespace i_tarno_core::context {

// The pressed flags of the modifier keys, shared by every window of the platform.
enum class ModifierKey : std::uint8_t { Alt, AltGr, Control, ControlR, Meta, MetaR, Shift, ShiftR };
using ModifierState = std::array<bool, 8>;

// What every context of one installed platform shares.
struct PlatformContext {
  explicit PlatformContext(std::unique_ptr<Platform> platform) : platform(std::move(platform)) {}

  std::unique_ptr<Platform> platform;
  // Shown windows plus the one extra count that keeps the loop alive when quitting on the
  // last window is off. Reaching zero asks the event loop to quit.
  std::intptr_t window_count = 0;
  properties::Property<items::ColorScheme> color_scheme{items::ColorScheme::unknown};
  properties::Property<graphics::Color> accent_color{graphics::Color{}};
  // The desktop's font size in logical pixels; not greater than 0 while it gives none.
  properties::Property<float> default_font_size{0.0f};
  properties::Property<std::uint8_t> motion_preference{0};
  std::vector<std::weak_ptr<TarnoContextInner>> contexts;
  ModifierState modifier_state{};

  // Fires the due timers of every live context; true when any fired. Contexts registered by
  // a callback meanwhile are reached in the same walk.
  bool activate_timers(std::uint64_t now_nanoseconds);
};

using LogMessageHandler = std::function<void(const debug_log::LogMessage&)>;

class TarnoContextInner {
 public:
  TarnoContextInner(std::shared_ptr<PlatformContext> platform_context, std::shared_ptr<timers::TimerList> timers)
      : platform_context(std::move(platform_context)), timers(std::move(timers)) {}

  std::shared_ptr<PlatformContext> platform_context;
  std::shared_ptr<timers::TimerList> timers;
  properties::Property<char32_t> locale_decimal_separator{U'.'};
  std::optional<LogMessageHandler> log_message_handler;
  // Non-zero while messages are being delivered to the handler, which may not replace itself.
  int log_messages_being_delivered = 0;
  // The platform's font collection, taken when the context is made. The rich text layout
  // builds its fonts from it when they are first borrowed (`sharedrichtext::FontContextBorrow`),
  // exclusively, so the context needs nothing of the text layout.
  std::shared_ptr<i_tarno_common::sharedfonts::Collection> font_collection;
  std::shared_ptr<sharedrichtext::FontContext> font_context;
  bool font_context_borrowed = false;
  bool has_fonts() const { return font_context != nullptr || font_collection != nullptr; }
};

// A cheap handle to the thread's context; copies share it.
class TarnoContext {
 public:
  explicit TarnoContext(std::shared_ptr<TarnoContextInner> inner) : inner_(std::move(inner)) {}

  // Advances the animation clock to the platform's time divided by the slow-down factor,
  // fires the expired timers with the unscaled time, then drains the pending change
  // handlers.
  void update_timers_and_animations() const;
  // How long the event loop may sleep before a timer is due: none without an active timer
  // in any context of the platform, zero when one is already due.
  std::optional<std::chrono::nanoseconds> duration_until_next_timer_update() const;

  Platform& platform() const { return *inner_->platform_context->platform; }
  PlatformContext& platform_context() const { return *inner_->platform_context; }
  TarnoContextInner& inner() const { return *inner_; }
  std::weak_ptr<TarnoContextInner> downgrade() const { return inner_; }

  // Tracked reads: a binding that calls them is evaluated again when the value changes.
  char32_t locale_decimal_separator() const { return inner_->locale_decimal_separator.get(); }
  void set_locale_decimal_separator(char32_t separator) const { inner_->locale_decimal_separator.set(separator); }
  std::uint8_t motion_preference() const { return platform_context().motion_preference.get(); }
  // The platform's colour scheme.
  items::ColorScheme color_scheme() const { return platform_context().color_scheme.get(); }
  // The scheme `tree` is shown in: a tree whose root is a system-tray icon follows the
  // icon's own scheme when it knows one (the tray may be dark in a light desktop), else
  // the platform's. An empty tree gives the platform's. Defined with the tray icon, which
  // it reads.
  items::ColorScheme color_scheme(const item_tree::ItemTreeRc& tree) const;
  // Marks dependents dirty only when the scheme changes.
  void set_color_scheme(items::ColorScheme scheme) const { platform_context().color_scheme.set(scheme); }
  // The font size of text that neither it nor a window item above it sets, in logical
  // pixels; tracked. None until the platform gives one.
  std::optional<float> default_font_size() const {
    const float size = platform_context().default_font_size.get();
    if (!(size > 0)) return std::nullopt;
    return size;
  }
  void set_default_font_size(float pixels) const { platform_context().default_font_size.set(pixels); }

  // `value` with `precision` significant digits: the shortest form for 0, fixed notation
  // with the locale's separator for exponents from -6 up to below the precision, otherwise
  // scientific notation with "." ("1.2e5"). A format needing more than 65535 digits after
  // the point answers "Formatting argument out of range".
  string::SharedString format_number_precision(double value, std::uint32_t precision) const;

  // Installs the handler of debug log messages and returns the previous one. Not allowed
  // from inside the handler while it receives a message.
  std::optional<LogMessageHandler> set_log_message_handler(LogMessageHandler handler) const;

 private:
  std::shared_ptr<TarnoContextInner> inner_;
};

// The thread's context, or null before set_platform.
const TarnoContext* current_context();
// The update of the current context; without one, the steps run with time zero on the
// thread's animation driver and fallback timer list.
void update_timers_and_animations();

// Held while a window is shown: one count of the platform's windows. Dropping the last one
// asks the event loop to quit.
class KeepAlive {
 public:
  // Raises the window count of the context's platform.
  explicit KeepAlive(const TarnoContext& context);
  KeepAlive(KeepAlive&& other) noexcept = default;
  KeepAlive& operator=(KeepAlive&& other) noexcept;
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;
  ~KeepAlive() { release(); }

 private:
  void release();
  std::weak_ptr<PlatformContext> platform_context_;
};

namespace detail {
// Called by set_platform.
TarnoContext create_context(std::unique_ptr<Platform> platform);
bool has_context();
void install_context(TarnoContext context);
}  // namespace detail

}  // namespace i_tarno_core::context
