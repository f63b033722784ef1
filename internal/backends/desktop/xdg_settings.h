// The desktop's look-and-feel settings from the XDG desktop portal on the session bus:
// colour scheme, accent colour, cursor blinking and its cycle, and the double-click
// interval. A watcher thread of its own talks to the bus (sdbus-c++): it subscribes to
// "SettingChanged", reads every setting once ("ReadOne", or "Read" on portals without it),
// then follows the changes. Values are decoded on that thread and applied on the UI thread,
// through the event-loop proxy. Until the first read is done, or 500 ms of running loop
// have passed, the backend creates no native windows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/context/tarno_context.h"
#include "core/graphics/color.h"
#include "core/items/enums.h"

namespace i_tarno_backend_desktop {

class SharedBackendData;
class ProxyChannel;

namespace xdg_desktop_settings {

// A setting's value as it came off the bus, unwrapped from at most one further variant.
struct SettingValue {
  struct Other {
    friend bool operator==(Other, Other) = default;
  };
  // A structure that starts with three doubles.
  using Rgb = std::array<double, 3>;
  std::variant<Other, std::uint32_t, std::int32_t, std::string, bool, Rgb> value;
  friend bool operator==(const SettingValue&, const SettingValue&) = default;
};

struct Row {
  std::string_view name_space, key;
};
// The settings read and followed, in the order they are read and matched.
inline constexpr Row rows[] = {
    {"org.freedesktop.appearance", "color-scheme"},
    {"org.freedesktop.appearance", "accent-color"},
    {"org.gnome.desktop.interface", "font-name"},
    {"org.gnome.desktop.interface", "cursor-blink"},
    {"org.gnome.desktop.interface", "cursor-blink-time"},
    {"org.gnome.desktop.peripherals.mouse", "double-click"},
    {"org.kde.kdeglobals.KDE", "DoubleClickInterval"},
};
// The row of an exactly matching pair.
std::optional<std::size_t> row_of(std::string_view name_space, std::string_view key);

i_tarno_core::items::ColorScheme color_scheme_of(const SettingValue& value);
std::optional<i_tarno_core::graphics::Color> accent_of(const SettingValue& value);
// The interface font's size in pixels, from a name ending in its size in points.
std::optional<float> font_pixels_of(const SettingValue& value);
std::optional<std::chrono::milliseconds> positive_millis(const SettingValue& value);

// Applies one row's value, on the UI thread; each target is skipped when it is gone.
void apply(std::size_t row, const SettingValue& value, const std::weak_ptr<i_tarno_core::context::TarnoContextInner>& context,
           const std::weak_ptr<SharedBackendData>& shared);

// Runs while it lives; dropping it leaves the bus and joins the thread.
class Watcher {
 public:
  // Sets the backend's pending flag; the first poll (and the 500 ms timer) waits for the loop.
  static std::unique_ptr<Watcher> spawn(std::weak_ptr<i_tarno_core::context::TarnoContextInner> context,
                                        const std::shared_ptr<SharedBackendData>& shared);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  struct State;
  Watcher() = default;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace xdg_desktop_settings
}  // namespace i_tarno_backend_desktop
