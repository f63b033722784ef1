// The window library's side of the desktop backend, over SDL: the video subsystem (one per
// process), the window-creation attributes, and native windows made from them. Everything
// here runs on the UI thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/item_rendering/renderer_sealed.h"
#include "core/logical_geometry.h"
#include "backends/desktop/wayland_clipboard.h"
#include "core/window/window_adapter.h"

struct wl_display;
struct wl_surface;

namespace i_tarno_backend_desktop {

// Why the video subsystem did not start when no driver was asked for by name.
inline constexpr std::string_view no_display_error =
    "no display: neither an X11 display (DISPLAY) nor a Wayland display (WAYLAND_DISPLAY) can be reached";

// Makes what the process writes on its standard output, right before it ends with status 2,
// when its display goes while the window library starts (no error can be returned from
// inside it), or when its X connection is lost later: the notice of `why`. Made before
// the start. Without one a lost X connection ends the loop with an error. `record`, when
// given, makes the line written on standard error for a loss after the start.
using StartUpDisplayLossNotice = std::string (*)(const std::string& why);
void set_start_up_display_loss_notice(StartUpDisplayLossNotice notice, StartUpDisplayLossNotice record = nullptr);

// SDL's video subsystem: made once, for the one event loop a process may have.
class NativeVideo {
 public:
  // Why the window library did not start; `display_lost` when its display went away
  // meanwhile or cannot be reached at all.
  struct StartError {
    std::string text;
    bool display_lost = false;
  };
  // Fails with SDL's text, or when a loop exists already in this process. Without a driver
  // named in SDL_VIDEODRIVER only X11 and Wayland are tried.
  static tl::expected<std::shared_ptr<NativeVideo>, StartError> create(bool force_x11);
  ~NativeVideo();
  NativeVideo(const NativeVideo&) = delete;
  NativeVideo& operator=(const NativeVideo&) = delete;

  bool is_wayland() const { return wayland_; }
  // The event type of posted backend events.
  std::uint32_t user_event_type() const { return user_event_type_; }

  // Sleeps until a native event, a write to `wake_fd` (an eventfd) or the end of
  // `timeout_ms` (none: no end). On X11 the wait is the backend's own: SDL's wakes the loop
  // from other threads over a second X connection whose failure would end the process.
  void wait(std::optional<int> timeout_ms, int wake_fd);
  // Why the display went away, once it did: the loop cannot go on.
  std::optional<std::string> lost_connection() const;
  // SDL's quit event, which it sends when the Wayland connection fails.
  void note_quit() { quit_seen_ = true; }
  bool wayland() const { return wayland_; }
  // The reader of the Wayland clipboard; none on X11 or when the compositor offers no data
  // device, or once the connection failed.
  WaylandClipboard* wayland_clipboard() { return quit_seen_ ? nullptr : wayland_clipboard_.get(); }

  // Whether the right Alt key is AltGr in the display's current layout: the window library
  // reports both as the right Alt key.
  bool right_alt_is_alt_graph() const;
  // On Wayland, the modifiers the compositor told of at the key press the window library
  // delivers next (which it takes only from the modifier keys' own presses); none on X11.
  std::optional<SDL_Keymod> take_press_modifiers();
  void forget_press_modifiers();
  // The keysyms of the raw presses up to the key press the window library delivers next:
  // on Wayland those its compose table took without an event and then that press; on X11
  // the one press. Empty when none is kept.
  std::vector<unsigned long> take_raw_key_press();
  void forget_raw_key_presses();
  // Whether the wheel event the window library delivers next for `window` came from a
  // touchpad's fingers, reported in lines of 10 surface units, rather than from a wheel's
  // steps; false on X11, whose scrolling comes in steps.
  bool wheel_in_surface_units(SDL_Window* window);

  // Windows that asked for a redraw, delivered by the loop after the pending events.
  std::vector<std::uint32_t>& redraw_requests() { return redraw_requests_; }

 private:
  NativeVideo() = default;
  bool wayland_ = false;
  bool quit_seen_ = false;
  // SDL's X connection, kept from ending the process when the server goes.
  void* x_display_ = nullptr;
  int x_fd_ = -1;
  std::unique_ptr<WaylandClipboard> wayland_clipboard_;
  std::uint32_t user_event_type_ = 0;
  std::vector<std::uint32_t> redraw_requests_;
};

// Asks the compositor, through xdg-activation, to activate `surface` with the launcher's
// `token`; nothing when the compositor has no xdg-activation.
void activate_on_wayland(wl_display* display, wl_surface* surface, const std::string& token);

// An X connection whose failure (the server gone) is recorded instead of ending the process
// as Xlib does; Xlib calls on it return at once from then on.
void keep_x_failure_in_process(void* display);
bool x_connection_failed(void* display);

struct LogicalSize64 {
  double width = 0, height = 0;
  friend bool operator==(const LogicalSize64&, const LogicalSize64&) = default;
};
struct LogicalPosition64 {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition64&, const LogicalPosition64&) = default;
};
using NativeSize = std::variant<i_tarno_core::item_rendering::PhysicalSize, LogicalSize64>;
using NativePosition = std::variant<i_tarno_core::window::PhysicalPosition, LogicalPosition64>;

enum class WindowLevel : std::uint8_t { normal, always_on_top };
enum class NativeTheme : std::uint8_t { light, dark };

struct NativeIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

// Full screen on the window's current monitor; SDL offers no exclusive mode switch here.
struct BorderlessFullscreen {
  friend bool operator==(BorderlessFullscreen, BorderlessFullscreen) = default;
};
using FullscreenMode = std::optional<BorderlessFullscreen>;

struct WindowAttributes {
  std::string title;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool resizable = true;
  bool maximized = false;
  bool maximize_button = true;
  WindowLevel level = WindowLevel::normal;
  std::optional<NativeTheme> preferred_theme;
  std::optional<NativeIcon> icon;
  FullscreenMode fullscreen;
  std::optional<NativeSize> inner_size;
  std::optional<NativeSize> min_inner_size;
  std::optional<NativeSize> max_inner_size;
  std::optional<NativePosition> position;
  std::optional<std::string> activation_token;
  // The window's buffer in the display's own pixels, as a GL drawable has it; SDL's window
  // surface has one pixel per window unit whatever the display's scale.
  bool high_density = true;
  // Shown through the window library's GL renderer: made for GL at once, so that the
  // renderer does not make the window anew (a new surface, without the keyboard focus).
  bool library_gl = false;
};

class NativeWindow {
 public:
  static tl::expected<std::shared_ptr<NativeWindow>, std::string> create(const std::shared_ptr<NativeVideo>& video,
                                                                         const WindowAttributes& attributes);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  SDL_Window* sdl() const { return window_; }
  std::uint32_t id() const { return id_; }
  bool is_wayland() const { return video_->is_wayland(); }
  // The X window, 0 on Wayland.
  unsigned long x_window() const;
  // Another client destroyed the X window: the failed requests on it that follow are
  // expected, and the window is of no more use.
  void note_destroyed_elsewhere();
  bool destroyed_elsewhere() const { return destroyed_elsewhere_; }

  i_tarno_core::item_rendering::PhysicalSize inner_size() const;
  // Pixels per SDL window unit: 1 on X11.
  float scale_factor() const;
  std::optional<i_tarno_core::window::PhysicalPosition> outer_position() const;
  // Whether the size was applied at once (SDL applies it when the window system does).
  bool request_inner_size(const NativeSize& size);
  void set_outer_position(const NativePosition& position);
  void set_min_inner_size(const std::optional<NativeSize>& size);
  void set_max_inner_size(const std::optional<NativeSize>& size);
  void set_visible(bool visible);
  bool visible() const;
  void set_title(const std::string& title);
  void set_decorations(bool decorations);
  bool decorated() const;
  void set_resizable(bool resizable);
  bool resizable() const;
  void set_level(WindowLevel level);
  void set_icon(const std::optional<NativeIcon>& icon);
  void set_fullscreen(FullscreenMode mode);
  FullscreenMode fullscreen() const;
  void set_maximized(bool maximized);
  bool is_maximized() const;
  void set_minimized(bool minimized);
  std::optional<bool> is_minimized() const;
  void focus();
  // Asks the window system to move the window with the pointer until the button is
  // released; false when it cannot be asked (on Wayland SDL keeps what it needs to itself).
  bool start_interactive_move();
  // SDL knows no themes.
  std::optional<NativeTheme> theme() const { return std::nullopt; }
  void set_theme(std::optional<NativeTheme>) {}
  // Redraws reach the window through the loop, after the events it is handling.
  void request_redraw();
  void pre_present_notify() {}
  // After each frame the window's surface was given: the first of a shown window maps it on
  // Wayland, which is when the launcher's token is handed on.
  void frame_presented();
  // The frameless window's resize zone under the pointer, as an SDL hit-test result; a left
  // press there starts the window system's interactive resize and is not reported.
  void set_resize_hit(int hit) { resize_hit_ = hit; }
  int resize_hit() const { return resize_hit_; }
  // On Wayland, where the compositor moves a window only from a press it was told of, the
  // press's point (in SDL's window units) is asked whether it lies in a move area: the
  // window system then moves the window and the press is not reported.
  void set_move_area_probe(std::function<bool(int x, int y)> probe) { move_area_probe_ = std::move(probe); }
  // The SDL hit-test result at a press.
  int hit_at(int x, int y) const;
  // Millihertz; none when unknown.
  std::optional<std::uint32_t> refresh_rate_millihertz() const;

 private:
  NativeWindow(std::shared_ptr<NativeVideo> video, SDL_Window* window);
  int to_units(const NativeSize& size, bool width) const;
  // The inner size limited to what the work area of the window's screen holds beside
  // the window's frame, the window moved inside it if asked; unchanged where the screen's
  // work area is unknown.
  std::pair<int, int> within_work_area(int width, int height, bool move_inside) const;
  // Once the display went away, the window library's calls that wait for the window
  // system's answer would wait for good (on X11, Xlib retries a dead connection without end):
  // the window is left as it is.
  bool display_lost() const { return video_->lost_connection().has_value(); }
  // On X11 the window library sends the size (and, without a window manager, the position)
  // it last recorded again with new limits or resizability: a resize or move another client
  // made that it has not read yet (the window manager's right after the map) would be
  // undone. It takes the server's geometry first.
  void adopt_server_geometry();
  // The startup-notification token of the launcher, given to the window system with the
  // window: the startup id property on X11, read when the window is mapped; on Wayland an
  // xdg-activation request after the first frame of the shown window, as a compositor
  // activates only a mapped surface and a surface is mapped by its first buffer.
  void hand_activation_token(const std::string& token);
  std::optional<std::string> pending_wayland_token_;
  // On X11: asks for the map and waits for it a bounded time; whether the window is mapped
  // (always true elsewhere, where SDL's own show does not wait on the window manager).
  bool map_with_bounded_wait();
  // On X11: takes back a map that was asked for and never answered.
  void withdraw_unshown();
  enum class RestoredState : std::uint8_t { maximized, minimized };
  // SDL's restore maps a window that is not mapped and waits for the map without limit: it
  // is only called on a mapped one.
  void restore(RestoredState state);
  std::shared_ptr<NativeVideo> video_;
  SDL_Window* window_;
  std::uint32_t id_;
  int resize_hit_ = SDL_HITTEST_NORMAL;
  std::function<bool(int x, int y)> move_area_probe_;
  // A map asked for whose answer SDL has not seen yet.
  bool map_pending_ = false;
  // Hidden by the backend, or never shown; not what the window manager's iconifying does.
  bool withdrawn_ = true;
  bool destroyed_elsewhere_ = false;
};

// The X window a DestroyNotify of the window itself (not of a child) names.
std::optional<unsigned long> destroyed_x_window(const SDL_Event& event);

// The key presses of the X server, as they come from it before the input method takes them
// (which leaves some without an event of the window library), are kept on the UI thread for
// the window library's key events to take one each, oldest first: the keysym with the
// modifiers and the layout's group applied. None off X11 or when none is kept.
std::optional<unsigned long> take_raw_x_key_press();
// Drops the kept presses: those no event of the window library took stay no longer.
void forget_raw_x_key_presses();

}  // namespace i_tarno_backend_desktop
