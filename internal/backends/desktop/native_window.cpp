#include "backends/desktop/native_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <mutex>
#include <utility>


// Xlib's hook for converting the events it reads, from its header for extensions, which
// brings macros that no other file of the batch must see; the wire form is only passed on.
struct _xEvent;
extern "C" Bool (*XESetWireToEvent(Display*, int, Bool (*)(Display*, XEvent*, _xEvent*)))(Display*, XEvent*, _xEvent*);

namespace i_tarno_backend_desktop {
namespace {

std::atomic<bool> video_exists{false};
// SDL's state after its X server went: it cannot be shut down (its other connection would
// end the process), so no loop can start again.
std::atomic<bool> video_broken{false};

std::mutex failed_connections_mutex;
std::vector<void*>& failed_connections() {
  static std::vector<void*> connections;
  return connections;
}

// While the video subsystem starts, no connection is kept yet: Xlib would end the process
// with exit(), whose static destructors run under the other threads.
std::atomic<bool> video_starting{false};

std::atomic<StartUpDisplayLossNotice> start_up_display_loss_notice{nullptr};
// The notices of each display's loss during the start, made before it: written from where
// nothing may be allocated.
std::string x_loss_notice, wayland_loss_notice;
// Where a notice is asked for, the process also ends at a loss of the X connection after
// the start, in Xlib's own handler: the request that found it is not finished, and what the
// window library and the loop do next on that connection reads answers that never come
// (aborting or faulting inside Xlib).
std::string x_lost_running_notice, x_lost_running_record;
std::atomic<StartUpDisplayLossNotice> display_loss_record{nullptr};

constexpr char x_lost_while_starting[] = "the connection to the X server was lost while the desktop event loop started";
constexpr char compositor_gone_while_starting[] =
    "the Wayland compositor closed the connection while the desktop event loop started";
constexpr char x_lost_running[] = "the connection to the X server was lost";
constexpr char no_seat_error[] = "the Wayland compositor offers no seat (no keyboard, no pointer) to show windows with";

// Writes `text` to `fd` whole, from anywhere.
void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

[[noreturn]] void end_for_lost_display(const char* why, std::size_t why_size, const std::string& notice) {
  write_all(2, why, why_size);
  write_all(2, "\n", 1);
  write_all(1, notice.data(), notice.size());
  ::_exit(2);
}

int record_x_failure(Display* display) {
  if (video_starting) end_for_lost_display(x_lost_while_starting, sizeof x_lost_while_starting - 1, x_loss_notice);
  if (!x_lost_running_notice.empty()) {
    // A line another thread is writing is finished first, and what stdio holds goes out.
    ::flockfile(stdout);
    std::fflush(stdout);
    end_for_lost_display(x_lost_running_record.data(), x_lost_running_record.size(), x_lost_running_notice);
  }
  std::lock_guard lock(failed_connections_mutex);
  failed_connections().push_back(display);
  return 0;
}

void stay_after_x_failure(Display*, void*) {}

// Windows of this process that another client destroyed: requests on them that fail are
// expected until SDL lets them go.
std::mutex destroyed_x_windows_mutex;
std::vector<unsigned long>& destroyed_x_windows() {
  static std::vector<unsigned long> windows;
  return windows;
}

// Xlib's own handler ends the process at the first failed request, such as one on a window
// another client destroyed: the request is reported and the loop goes on.
int report_x_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(destroyed_x_windows_mutex);
    const auto& destroyed = destroyed_x_windows();
    if (std::find(destroyed.begin(), destroyed.end(), error->resourceid) != destroyed.end()) return 0;
  }
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  std::fprintf(stderr, "Tarno desktop backend: an X request failed: %s (request %d.%d, resource 0x%lx)\n", text,
               int(error->request_code), int(error->minor_code), error->resourceid);
  return 0;
}

int clamp_units(double value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(std::round(value), 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

// Set again after the window library started, which may have set one of its own.
void install_x_failure_handler() { XSetIOErrorHandler(record_x_failure); }

// Whether a Wayland client can name a compositor's socket at all: WAYLAND_DISPLAY as a path,
// or a name (wayland-0 when unset) inside the absolute directory XDG_RUNTIME_DIR names.
// Without one the Wayland library's connect prints a warning of its own ("XDG_RUNTIME_DIR is
// invalid ...") beside our message that no display can be reached, so it is not tried.
bool wayland_socket_can_be_named() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name && *name == '/') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat status {};
  return runtime && *runtime == '/' && ::stat(runtime, &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether the compositor WAYLAND_DISPLAY names answers a connection of its own: one that
// went away makes the window library's start-up fail in ways that end the process.
bool wayland_compositor_answers() {
  if (!wayland_socket_can_be_named()) return false;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_display_disconnect(display);
  return answered;
}

// Whether the compositor WAYLAND_DISPLAY names offers a seat: the window library's start-up
// faults without one (a headless compositor has none). True when that cannot be told.
bool wayland_compositor_has_seat() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return true;
  wl_registry* registry = wl_display_get_registry(display);
  bool seat = false;
  static constexpr wl_registry_listener listener{
      [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
        if (std::string_view(interface) == wl_seat_interface.name) *static_cast<bool*>(data) = true;
      },
      [](void*, wl_registry*, std::uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &seat);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return seat || !answered;
}

// The compositor's socket, as a client finds it, for a look from a signal handler.
sockaddr_un wayland_socket{};
socklen_t wayland_socket_length = 0;

void find_wayland_socket() {
  wayland_socket_length = 0;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) return;
  std::string path = name;
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return;
    path = std::string(runtime) + "/" + path;
  }
  if (path.size() >= sizeof wayland_socket.sun_path) return;
  wayland_socket.sun_family = AF_UNIX;
  std::memcpy(wayland_socket.sun_path, path.c_str(), path.size() + 1);
  wayland_socket_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

// Whether the compositor takes a connection now; true when that cannot be told.
bool wayland_socket_answers() {
  if (wayland_socket_length == 0) return true;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&wayland_socket), wayland_socket_length) == 0;
  ::close(fd);
  return connected;
}

constexpr int start_up_signals[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction start_up_previous[std::size(start_up_signals)];

// The window library's Wayland start-up uses objects of a compositor that went away as if
// they were there: a fault while it starts, with the compositor gone, is that loss. Any
// other fault goes on to the handler before.
void on_start_up_fault(int signal, siginfo_t*, void*) {
  if (video_starting && !wayland_socket_answers())
    end_for_lost_display(compositor_gone_while_starting, sizeof compositor_gone_while_starting - 1, wayland_loss_notice);
  for (std::size_t i = 0; i < std::size(start_up_signals); ++i)
    if (start_up_signals[i] == signal) ::sigaction(signal, &start_up_previous[i], nullptr);
  // Returning runs the fault again, now under the handler before.
}

// Watches the window library's Wayland start-up for the faults of a lost compositor.
class WaylandStartUpWatch {
 public:
  explicit WaylandStartUpWatch(bool on) : on_(on) {
    if (!on_) return;
    find_wayland_socket();
    struct sigaction action{};
    action.sa_sigaction = on_start_up_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(start_up_signals); ++i)
      ::sigaction(start_up_signals[i], &action, &start_up_previous[i]);
  }
  ~WaylandStartUpWatch() {
    if (!on_) return;
    for (std::size_t i = 0; i < std::size(start_up_signals); ++i) ::sigaction(start_up_signals[i], &start_up_previous[i], nullptr);
  }
  WaylandStartUpWatch(const WaylandStartUpWatch&) = delete;
  WaylandStartUpWatch& operator=(const WaylandStartUpWatch&) = delete;

 private:
  bool on_;
};

// The key presses read from the X server, before the input method filters them (SDL gives
// a dead key's press and the key its compose table drops without their keysyms). Xlib
// converts every event it reads through the display's hook, on the UI thread, under the
// display's lock: the hook only notes the key, whose keysym is looked up later.
struct RawKeyPress {
  Display* display = nullptr;
  unsigned int keycode = 0;
  unsigned int state = 0;
};
std::deque<RawKeyPress>& raw_key_presses() {
  static std::deque<RawKeyPress> presses;
  return presses;
}
// Never more than the window library's events can take before they are dropped.
constexpr std::size_t kRawKeyPressesKept = 64;

using WireToEvent = Bool (*)(Display*, XEvent*, _xEvent*);
WireToEvent key_press_wire_to_event = nullptr;

Bool note_key_press(Display* display, XEvent* event, _xEvent* wire) {
  const Bool kept = key_press_wire_to_event(display, event, wire);
  if (kept && event->type == KeyPress) {
    std::deque<RawKeyPress>& presses = raw_key_presses();
    if (presses.size() >= kRawKeyPressesKept) presses.pop_front();
    presses.push_back({display, event->xkey.keycode, event->xkey.state});
  }
  return kept;
}

void watch_x_key_presses(Display* display) {
  raw_key_presses().clear();
  const WireToEvent previous = XESetWireToEvent(display, KeyPress, note_key_press);
  if (previous != note_key_press) key_press_wire_to_event = previous;
}

}  // namespace

void set_start_up_display_loss_notice(StartUpDisplayLossNotice notice, StartUpDisplayLossNotice record) {
  display_loss_record = record;
  start_up_display_loss_notice = notice;
}

void keep_x_failure_in_process(void* display) {
  install_x_failure_handler();
  XSetErrorHandler(report_x_error);
  XSetIOErrorExitHandler(static_cast<Display*>(display), stay_after_x_failure, nullptr);
}

bool x_connection_failed(void* display) {
  std::lock_guard lock(failed_connections_mutex);
  const auto& failed = failed_connections();
  return std::find(failed.begin(), failed.end(), display) != failed.end();
}

tl::expected<std::shared_ptr<NativeVideo>, NativeVideo::StartError> NativeVideo::create(bool force_x11) {
  if (video_broken) return tl::unexpected(StartError{"the display of this process's desktop event loop went away", true});
  if (video_exists.exchange(true)) return tl::unexpected(StartError{"a desktop event loop exists already in this process"});
  // The backend decides about quitting and signals itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (force_x11) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  // Left to itself SDL falls back to drivers that show nothing (offscreen) or take over the
  // console: without a driver asked for by name only a desktop display counts, so that a
  // bare console goes on to the full-screen backend.
  const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool named = requested && *requested;
  // Wayland is where the window library goes when asked for it, or when no X display is named.
  const char* x_display = std::getenv("DISPLAY");
  const bool may_be_wayland = !force_x11 && std::getenv("WAYLAND_DISPLAY") &&
                              (named ? std::string_view(requested).find("wayland") != std::string_view::npos
                                     : !(x_display && *x_display));
  static constexpr std::string_view compositor_gone = compositor_gone_while_starting;
  if (StartUpDisplayLossNotice notice = start_up_display_loss_notice.load()) {
    x_loss_notice = notice(std::string("Error initializing desktop event loop: ") + x_lost_while_starting);
    wayland_loss_notice = notice(std::string("Error initializing desktop event loop: ") + compositor_gone_while_starting);
    const std::string why = std::string("Error running desktop event loop: ") + x_lost_running;
    x_lost_running_notice = notice(why);
    const StartUpDisplayLossNotice record = display_loss_record.load();
    x_lost_running_record = record ? record(why) : why;
  }
  if (may_be_wayland && !wayland_compositor_answers()) {
    video_exists = false;
    return tl::unexpected(StartError{std::string(named ? compositor_gone : no_display_error), true});
  }
  if (may_be_wayland && !wayland_compositor_has_seat()) {
    video_exists = false;
    return tl::unexpected(StartError{std::string(no_seat_error)});
  }
  if (!named) SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland_socket_can_be_named() ? "x11,wayland" : "x11");
  install_x_failure_handler();
  const WaylandStartUpWatch watch(may_be_wayland);
  video_starting = true;
  int started = 0;
  // What it reads from the environment was set before any thread started (the desktop
  // environment's snapshot).
  started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (!named) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (started != 0) {
    video_starting = false;
    std::string error = named ? std::string(SDL_GetError()) : std::string();
    video_exists = false;
    return tl::unexpected(StartError{error.empty() ? std::string(no_display_error) : error, true});
  }
  const char* started_driver = SDL_GetCurrentVideoDriver();
  if (started_driver && std::string_view(started_driver) == "wayland" && !wayland_compositor_answers()) {
    // SDL cannot be shut down over a lost connection: no loop starts again in this process.
    video_starting = false;
    video_broken = true;
    return tl::unexpected(StartError{std::string(compositor_gone), true});
  }
  std::shared_ptr<NativeVideo> video(new NativeVideo());
  const char* driver = SDL_GetCurrentVideoDriver();
  video->wayland_ = driver && std::string_view(driver) == "wayland";
  // On X11 the window surface is the X server's shared-memory image, not a GL texture.
  // Wayland has no such surface: there it is a texture of the window library's renderer.
  if (!video->wayland_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  {
    // SDL hands out its connection to the display only with a window.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (probe && SDL_GetWindowWMInfo(probe, &info)) {
      if (info.subsystem == SDL_SYSWM_WAYLAND && wl_display_roundtrip(info.info.wl.display) < 0) {
        video_starting = false;
        video_broken = true;
        return tl::unexpected(StartError{std::string(compositor_gone), true});
      }
      if (info.subsystem == SDL_SYSWM_X11) {
        video->x_display_ = info.info.x11.display;
        video->x_fd_ = ConnectionNumber(info.info.x11.display);
        keep_x_failure_in_process(video->x_display_);
        // The destruction of a window by another client comes only as the X event itself.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        watch_x_key_presses(static_cast<Display*>(video->x_display_));
      } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
        // Before any window has the focus: the compositor tells of the clipboard only the
        // data devices that exist when it changes or when the focus comes.
        video->wayland_clipboard_ = WaylandClipboard::create(info.info.wl.display);
      }
    }
    if (probe) SDL_DestroyWindow(probe);
  }
  video_starting = false;
  video->user_event_type_ = SDL_RegisterEvents(1);
  // Text input stays on: key presses take their text from it.
  SDL_StartTextInput();
  return video;
}

NativeVideo::~NativeVideo() {
  raw_key_presses().clear();
  // Its proxies go before the connection does.
  wayland_clipboard_.reset();
  if (x_display_ && x_connection_failed(x_display_)) {
    video_broken = true;
    return;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
  video_exists = false;
}

void NativeVideo::wait(std::optional<int> timeout_ms, int wake_fd) {
  if (x_fd_ < 0) {
    if (timeout_ms) {
      SDL_WaitEventTimeout(nullptr, *timeout_ms);
    } else {
      SDL_WaitEvent(nullptr);
    }
    return;
  }
  // What Xlib read already is in SDL's queue after the pump; the socket tells of the rest.
  SDL_PumpEvents();
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || lost_connection()) return;
  pollfd fds[2] = {{x_fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms.value_or(-1)) > 0 && (fds[1].revents & POLLIN)) {
    std::uint64_t count = 0;
    (void)!::read(wake_fd, &count, sizeof count);
  }
}

std::optional<SDL_Keymod> NativeVideo::take_press_modifiers() {
  WaylandClipboard* seat = wayland_clipboard();
  if (!seat) return std::nullopt;
  const std::optional<std::uint8_t> told = seat->take_press_modifiers();
  if (!told) return std::nullopt;
  int mod = KMOD_NONE;
  if (*told & WaylandClipboard::control) mod |= KMOD_LCTRL;
  if (*told & WaylandClipboard::alt) mod |= KMOD_LALT;
  if (*told & WaylandClipboard::shift) mod |= KMOD_LSHIFT;
  if (*told & WaylandClipboard::super) mod |= KMOD_LGUI;
  return static_cast<SDL_Keymod>(mod);
}

void NativeVideo::forget_press_modifiers() {
  if (WaylandClipboard* seat = wayland_clipboard()) seat->forget_press_modifiers();
}

std::vector<unsigned long> NativeVideo::take_raw_key_press() {
  std::vector<unsigned long> keysyms;
  if (wayland_) {
    if (WaylandClipboard* seat = wayland_clipboard())
      for (const std::uint32_t keysym : seat->take_raw_key_press()) keysyms.push_back(keysym);
  } else if (const std::optional<unsigned long> keysym = take_raw_x_key_press()) {
    keysyms.push_back(*keysym);
  }
  return keysyms;
}

void NativeVideo::forget_raw_key_presses() {
  if (!wayland_) {
    forget_raw_x_key_presses();
  } else if (WaylandClipboard* seat = wayland_clipboard()) {
    seat->forget_raw_key_presses();
  }
}

bool NativeVideo::wheel_in_surface_units(SDL_Window* window) {
  WaylandClipboard* seat = wayland_clipboard();
  if (!seat) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return false;
  return seat->take_scroll_in_surface_units(info.info.wl.surface);
}

bool NativeVideo::right_alt_is_alt_graph() const {
  if (wayland_) return wayland_clipboard_ && wayland_clipboard_->right_alt_is_alt_graph();
  if (!x_display_ || x_connection_failed(x_display_)) return false;
  // Asked at each press, as the layout may have changed: the right Alt key is keycode 108.
  int per_code = 0;
  KeySym* syms = XGetKeyboardMapping(static_cast<Display*>(x_display_), 108, 1, &per_code);
  if (!syms) return false;
  const bool alt_graph = per_code > 0 && (syms[0] == XK_ISO_Level3_Shift || syms[0] == XK_Mode_switch);
  XFree(syms);
  return alt_graph;
}

std::optional<std::string> NativeVideo::lost_connection() const {
  if (x_display_ && x_connection_failed(x_display_)) return std::string(x_lost_running);
  if (quit_seen_) return std::string(wayland_ ? "the Wayland compositor closed the connection" : "the display closed the connection");
  return std::nullopt;
}

tl::expected<std::shared_ptr<NativeWindow>, std::string> NativeWindow::create(const std::shared_ptr<NativeVideo>& video,
                                                                              const WindowAttributes& attributes) {
  Uint32 flags = attributes.high_density ? SDL_WINDOW_ALLOW_HIGHDPI : 0;
  if (!attributes.visible) flags |= SDL_WINDOW_HIDDEN;
  if (!attributes.decorations) flags |= SDL_WINDOW_BORDERLESS;
  if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (attributes.library_gl) flags |= SDL_WINDOW_OPENGL;
  if (attributes.maximized) flags |= SDL_WINDOW_MAXIMIZED;
  if (attributes.level == WindowLevel::always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (attributes.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  auto units = [](const std::optional<NativeSize>& size, bool width, int fallback) {
    if (!size) return fallback;
    if (const auto* physical = std::get_if<i_tarno_core::item_rendering::PhysicalSize>(&*size))
      return clamp_units(width ? physical->width : physical->height);
    const auto& logical = std::get<LogicalSize64>(*size);
    return clamp_units(width ? logical.width : logical.height);
  };
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (attributes.position) {
    if (const auto* physical = std::get_if<i_tarno_core::window::PhysicalPosition>(&*attributes.position)) {
      x = physical->x, y = physical->y;
    } else {
      const auto& logical = std::get<LogicalPosition64>(*attributes.position);
      x = static_cast<int>(logical.x), y = static_cast<int>(logical.y);
    }
  }
  const int width = std::max(1, units(attributes.inner_size, true, 800));
  const int height = std::max(1, units(attributes.inner_size, false, 600));
  SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), x, y, width, height, flags);
  if (!window) return tl::unexpected(std::string(SDL_GetError()));
  std::shared_ptr<NativeWindow> native(new NativeWindow(video, window));
  SDL_SetWindowHitTest(
      window,
      [](SDL_Window*, const SDL_Point* point, void* data) {
        return static_cast<SDL_HitTestResult>(static_cast<NativeWindow*>(data)->hit_at(point->x, point->y));
      },
      native.get());
  if (attributes.activation_token) native->hand_activation_token(*attributes.activation_token);
  native->withdrawn_ = !attributes.visible;
  native->set_min_inner_size(attributes.min_inner_size);
  native->set_max_inner_size(attributes.max_inner_size);
  if (attributes.icon) native->set_icon(attributes.icon);
  return native;
}

void NativeWindow::hand_activation_token(const std::string& token) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return;
  if (info.subsystem == SDL_SYSWM_X11) {
    // Read by the window manager when the window is mapped, which ends the startup
    // notification the launcher began.
    Display* display = info.info.x11.display;
    const Atom startup_id = XInternAtom(display, "_NET_STARTUP_ID", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, info.info.x11.window, startup_id, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(token.data()), static_cast<int>(token.size()));
    XFlush(display);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    pending_wayland_token_ = token;
  }
}

void NativeWindow::frame_presented() {
  if (!pending_wayland_token_ || !visible() || display_lost()) return;
  const std::string token = *std::exchange(pending_wayland_token_, std::nullopt);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_WAYLAND)
    activate_on_wayland(info.info.wl.display, info.info.wl.surface, token);
}

int NativeWindow::hit_at(int x, int y) const {
  if (resize_hit_ != SDL_HITTEST_NORMAL) return resize_hit_;
  if (move_area_probe_ && move_area_probe_(x, y)) return SDL_HITTEST_DRAGGABLE;
  return SDL_HITTEST_NORMAL;
}

NativeWindow::NativeWindow(std::shared_ptr<NativeVideo> video, SDL_Window* window)
    : video_(std::move(video)), window_(window), id_(SDL_GetWindowID(window)) {}

std::optional<unsigned long> destroyed_x_window(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& x_event = event.syswm.msg->msg.x11.event;
  if (x_event.type != DestroyNotify || x_event.xdestroywindow.window != x_event.xdestroywindow.event) return std::nullopt;
  return x_event.xdestroywindow.window;
}

std::optional<unsigned long> take_raw_x_key_press() {
  std::deque<RawKeyPress>& presses = raw_key_presses();
  if (presses.empty()) return std::nullopt;
  const RawKeyPress press = presses.front();
  presses.pop_front();
  XKeyEvent key{};
  key.type = KeyPress;
  key.display = press.display;
  key.keycode = press.keycode;
  key.state = press.state;
  KeySym keysym = NoSymbol;
  char ignored[8];
  XLookupString(&key, ignored, sizeof ignored, &keysym, nullptr);
  return static_cast<unsigned long>(keysym);
}

void forget_raw_x_key_presses() { raw_key_presses().clear(); }

unsigned long NativeWindow::x_window() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

void NativeWindow::note_destroyed_elsewhere() {
  if (destroyed_elsewhere_) return;
  destroyed_elsewhere_ = true;
  std::lock_guard lock(destroyed_x_windows_mutex);
  destroyed_x_windows().push_back(x_window());
}

NativeWindow::~NativeWindow() {
  auto& requests = video_->redraw_requests();
  requests.erase(std::remove(requests.begin(), requests.end(), id_), requests.end());
  // SDL hides a shown window before destroying it and waits for the unmap; with the display
  // gone the window stays with SDL, which cannot be shut down on X11 then and destroys it
  // itself when it quits on Wayland.
  if (display_lost()) return;
  if (destroyed_elsewhere_) {
    // SDL's hide asks whether the window is mapped, which a destroyed window does not answer,
    // and may then wait for its unmap for good: the wait finds one queued here.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
      XEvent unmapped{};
      unmapped.xunmap.type = UnmapNotify;
      unmapped.xunmap.display = info.info.x11.display;
      unmapped.xunmap.event = unmapped.xunmap.window = info.info.x11.window;
      XPutBackEvent(info.info.x11.display, &unmapped);
    }
  }
  SDL_DestroyWindow(window_);
}

i_tarno_core::item_rendering::PhysicalSize NativeWindow::inner_size() const {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

float NativeWindow::scale_factor() const {
  int units_width = 0, units_height = 0, pixels_width = 0, pixels_height = 0;
  SDL_GetWindowSize(window_, &units_width, &units_height);
  SDL_GetWindowSizeInPixels(window_, &pixels_width, &pixels_height);
  // The longer side rounds least.
  const bool wide = units_width >= units_height;
  const int units = wide ? units_width : units_height, pixels = wide ? pixels_width : pixels_height;
  if (units <= 0 || pixels <= 0) return 1;
  const double ratio = static_cast<double>(pixels) / units;
  // A Wayland compositor's fractional scale is a number of 120ths, of which the window
  // library's pixels are a rounding: the scale is the nearest 120th, not a ratio that
  // changes with every size. Too small a window rounds too much to tell.
  if (video_->is_wayland() && units >= 120) return static_cast<float>(std::round(ratio * 120) / 120);
  return static_cast<float>(ratio);
}

std::optional<i_tarno_core::window::PhysicalPosition> NativeWindow::outer_position() const {
  int x = 0, y = 0, top = 0, left = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0) x -= left, y -= top;
  return i_tarno_core::window::PhysicalPosition{x, y};
}

int NativeWindow::to_units(const NativeSize& size, bool width) const {
  if (const auto* physical = std::get_if<i_tarno_core::item_rendering::PhysicalSize>(&size))
    return clamp_units((width ? physical->width : physical->height) / static_cast<double>(scale_factor()));
  const auto& logical = std::get<LogicalSize64>(size);
  return clamp_units(width ? logical.width : logical.height);
}

std::pair<int, int> NativeWindow::within_work_area(int width, int height, bool move_inside) const {
  const int display = SDL_GetWindowDisplayIndex(window_);
  SDL_Rect area{};
  if (display < 0 || SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0)
    return {width, height};
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  width = std::clamp(width, 1, std::max(1, area.w - left - right));
  height = std::clamp(height, 1, std::max(1, area.h - top - bottom));
  if (move_inside) {
    // Placed for its first size, a window made taller would reach past the screen's edge.
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    const int inside_x = std::clamp(x, area.x + left, std::max(area.x + left, area.x + area.w - right - width));
    const int inside_y = std::clamp(y, area.y + top, std::max(area.y + top, area.y + area.h - bottom - height));
    if (inside_x != x || inside_y != y) SDL_SetWindowPosition(window_, inside_x, inside_y);
  }
  return {width, height};
}

bool NativeWindow::request_inner_size(const NativeSize& size) {
  if (display_lost()) return false;
  // A design taller or wider than the screen gets a window the screen's work area holds;
  // what does not fit scrolls in it rather than lying off the screen.
  const auto [width, height] =
      within_work_area(std::max(1, to_units(size, true)), std::max(1, to_units(size, false)), true);
  SDL_SetWindowSize(window_, width, height);
  int now_width = 0, now_height = 0;
  SDL_GetWindowSize(window_, &now_width, &now_height);
  return now_width == width && now_height == height;
}

void NativeWindow::set_outer_position(const NativePosition& position) {
  if (display_lost()) return;
  if (const auto* physical = std::get_if<i_tarno_core::window::PhysicalPosition>(&position)) {
    SDL_SetWindowPosition(window_, physical->x, physical->y);
  } else {
    const auto& logical = std::get<LogicalPosition64>(position);
    SDL_SetWindowPosition(window_, static_cast<int>(logical.x), static_cast<int>(logical.y));
  }
}

void NativeWindow::adopt_server_geometry() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const ::Window x_window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, x_window, &attributes) || attributes.width <= 0 || attributes.height <= 0) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (width != attributes.width || height != attributes.height)
    SDL_SetWindowSize(window_, attributes.width, attributes.height);
  // A window manager's frame holds the window, and its moves reach the library's record.
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, x_window, &root, &parent, &children, &count)) return;
  if (children) XFree(children);
  if (parent != root) return;
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (x != attributes.x || y != attributes.y) SDL_SetWindowPosition(window_, attributes.x, attributes.y);
}

void NativeWindow::set_min_inner_size(const std::optional<NativeSize>& size) {
  if (display_lost()) return;
  adopt_server_geometry();
  if (!size) {
    SDL_SetWindowMinimumSize(window_, 1, 1);
    return;
  }
  const auto [width, height] =
      within_work_area(std::max(1, to_units(*size, true)), std::max(1, to_units(*size, false)), false);
  SDL_SetWindowMinimumSize(window_, width, height);
}

void NativeWindow::set_max_inner_size(const std::optional<NativeSize>& size) {
  if (display_lost()) return;
  adopt_server_geometry();
  if (!size) {
    SDL_SetWindowMaximumSize(window_, 0, 0);
    return;
  }
  SDL_SetWindowMaximumSize(window_, std::max(1, to_units(*size, true)), std::max(1, to_units(*size, false)));
}

void NativeWindow::set_visible(bool visible) {
  if (display_lost()) return;
  withdrawn_ = !visible;
  if (visible) {
    if (this->visible()) return;
    // SDL's show waits for the map without limit: it is only called once the window is
    // mapped. Unanswered, the window is shown when the window manager maps it.
    map_pending_ = !map_with_bounded_wait();
    if (!map_pending_) SDL_ShowWindow(window_);
    return;
  }
  if (std::exchange(map_pending_, false) && !this->visible()) withdraw_unshown();
  SDL_HideWindow(window_);
}

bool NativeWindow::visible() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }
void NativeWindow::set_title(const std::string& title) {
  if (!display_lost()) SDL_SetWindowTitle(window_, title.c_str());
}
void NativeWindow::set_decorations(bool decorations) {
  if (!display_lost()) SDL_SetWindowBordered(window_, decorations ? SDL_TRUE : SDL_FALSE);
}
bool NativeWindow::decorated() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS) == 0; }
void NativeWindow::set_resizable(bool resizable) {
  if (display_lost() || this->resizable() == resizable) return;
  adopt_server_geometry();
  SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
}
bool NativeWindow::resizable() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_RESIZABLE) != 0; }
void NativeWindow::set_level(WindowLevel level) {
  if (display_lost()) return;
  SDL_SetWindowAlwaysOnTop(window_, level == WindowLevel::always_on_top ? SDL_TRUE : SDL_FALSE);
}

void NativeWindow::set_icon(const std::optional<NativeIcon>& icon) {
  if (display_lost()) return;
  if (!icon || icon->width == 0 || icon->height == 0) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(icon->rgba.data()), static_cast<int>(icon->width), static_cast<int>(icon->height), 32,
      static_cast<int>(icon->width * 4), SDL_PIXELFORMAT_ABGR8888);
  if (!surface) return;
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void NativeWindow::set_fullscreen(FullscreenMode mode) {
  if (display_lost()) return;
  SDL_SetWindowFullscreen(window_, mode ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

FullscreenMode NativeWindow::fullscreen() const {
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) return BorderlessFullscreen{};
  return std::nullopt;
}

void NativeWindow::set_maximized(bool maximized) {
  if (display_lost()) return;
  if (maximized) {
    SDL_MaximizeWindow(window_);
  } else {
    restore(RestoredState::maximized);
  }
}

bool NativeWindow::is_maximized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }

void NativeWindow::set_minimized(bool minimized) {
  if (display_lost()) return;
  if (minimized) {
    SDL_MinimizeWindow(window_);
  } else {
    restore(RestoredState::minimized);
  }
}

std::optional<bool> NativeWindow::is_minimized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }

void NativeWindow::focus() {
  if (display_lost()) return;
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) restore(RestoredState::minimized);
  SDL_RaiseWindow(window_);
}

void NativeWindow::request_redraw() {
  auto& requests = video_->redraw_requests();
  if (std::find(requests.begin(), requests.end(), id_) == requests.end()) requests.push_back(id_);
}

std::optional<std::uint32_t> NativeWindow::refresh_rate_millihertz() const {
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
}

}  // namespace i_tarno_backend_desktop
