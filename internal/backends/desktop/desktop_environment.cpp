#include "backends/desktop/desktop_environment.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/process_environment.h"
#include "core/window/program_name.h"


namespace i_tarno_backend_desktop {
namespace {

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> read_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

// What the window library reads from the environment when it starts, set here rather than
// around its start-up, when other threads (the preview's reader, the settings watcher)
// read the environment.
void prepare_window_library_environment() {
  // It takes the class of every window (WM_CLASS on X11, the application id on Wayland)
  // from these, else from the executable's file, which for this program is the internal one
  // it re-runs as: its windows go under the name the program was started under, as their
  // titles do.
  const std::string name(i_tarno_core::window::default_window_title().as_str());
  if (!name.empty())
    for (const char* variable : {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"})
      i_tarno_common::set_for_this_process_only(variable, name);
  // Without a session bus the bus library would start one for the window library by forking
  // a launcher from this process, whose other threads may hold locks the forked child then
  // waits on for ever; a session without a bus has nothing to give the window library, so
  // it is given an address that fails at once.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat bus{};
    if (::stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode)) return;
  }
  i_tarno_common::set_for_this_process_only("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

DesktopEnvironment capture() {
  prepare_window_library_environment();
  DesktopEnvironment environment;
  environment.xdg_activation_token = read_utf8("XDG_ACTIVATION_TOKEN");
  environment.desktop_startup_id = read_utf8("DESKTOP_STARTUP_ID");
  ::unsetenv("XDG_ACTIVATION_TOKEN");
  ::unsetenv("DESKTOP_STARTUP_ID");
  const std::optional<std::string> scale = read_utf8("TARNO_SCALE_FACTOR");
  environment.scale_factor = parse_scale_factor(scale ? std::optional<std::string_view>(*scale) : std::nullopt);
  environment.line_by_line = std::getenv("TARNO_LINE_BY_LINE") != nullptr;
  environment.destroy_window_on_hide = std::getenv("TARNO_DESTROY_WINDOW_ON_HIDE") != nullptr;
  return environment;
}

DesktopEnvironment& snapshot() {
  static DesktopEnvironment environment = capture();
  return environment;
}

// Taken during static initialisation, before main starts any thread.
[[maybe_unused]] const bool captured_at_start = (snapshot(), true);

}  // namespace

std::optional<float> parse_scale_factor(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  std::string_view text = *value;
  // from_chars takes no '+'; one leading '+' is a sign like '-'.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  float factor = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Infinity and NaN would reach the size conversions, which need a finite, normal factor.
  if (!std::isfinite(factor) || !std::isnormal(factor) || factor <= 0) return std::nullopt;
  return factor;
}

const DesktopEnvironment& desktop_environment() { return snapshot(); }

std::optional<std::string> take_activation_token(bool wayland) {
  DesktopEnvironment& environment = snapshot();
  std::optional<std::string> token =
      wayland ? std::move(environment.xdg_activation_token) : std::move(environment.desktop_startup_id);
  environment.xdg_activation_token.reset();
  environment.desktop_startup_id.reset();
  return token;
}

namespace test_hooks {
void set_desktop_environment(DesktopEnvironment environment) { snapshot() = std::move(environment); }
}  // namespace test_hooks

}  // namespace i_tarno_backend_desktop
