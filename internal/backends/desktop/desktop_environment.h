// What the desktop backend takes from the process environment, read once at start-up,
// before main and so before any thread exists: the startup-notification tokens (removed
// from the environment at the same time, so that child processes do not inherit them) and
// every TARNO_* setting of the backend. Later reads use this snapshot; nothing calls
// getenv or unsetenv afterwards, which would race other threads reading the environment.
// What the window library reads from the environment (the class of its windows, the
// session bus) is set at the same time, for this process only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace i_tarno_backend_desktop {

struct DesktopEnvironment {
  std::optional<std::string> xdg_activation_token;
  std::optional<std::string> desktop_startup_id;
  // The scale-factor override: set only for a finite value above 0.
  std::optional<float> scale_factor;
  bool line_by_line = false;
  bool destroy_window_on_hide = false;
};

// The value of TARNO_SCALE_FACTOR as an override: a float in decimal or exponent notation
// with an optional sign and no spaces, finite and above 0; anything else is no override.
std::optional<float> parse_scale_factor(std::optional<std::string_view> value);

// The snapshot; UI thread.
const DesktopEnvironment& desktop_environment();
// The startup token for the first native window: Wayland's or X11's, used once.
std::optional<std::string> take_activation_token(bool wayland);

namespace test_hooks {
// Replaces the snapshot (tests set what the environment would have held).
void set_desktop_environment(DesktopEnvironment environment);
}  // namespace test_hooks

}  // namespace i_tarno_backend_desktop
