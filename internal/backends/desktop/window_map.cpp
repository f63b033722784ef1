// Showing a native window on X11 with a bounded wait. SDL maps the window and then waits
// without limit for the map notification; under a window manager the map is only a request,
// and a manager that drops it (openbox does while it is starting) left the UI thread frozen
// with the window never on the screen. So the map is asked for here, again while the
// manager has not answered, and SDL is only told to show a window that is mapped already,
// which it does without waiting. SDL's restore maps an unmapped window the same way, so
// it too is only called on a mapped one.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <vector>

#include "backends/desktop/native_window.h"

namespace i_tarno_backend_desktop {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A running manager answers a map within a frame or two. Past the bound the window stays
// asked for, and SDL takes it as shown once the manager maps it.
constexpr milliseconds map_wait_limit{1000};
constexpr milliseconds map_request_interval{100};

struct XWindowOf {
  Display* display = nullptr;
  ::Window window = 0;
};

std::optional<XWindowOf> x_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return XWindowOf{info.info.x11.display, info.info.x11.window};
}

// The server's state, not the event queue: the map notification stays queued for SDL's
// event pump.
bool is_mapped(const XWindowOf& x) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x.display, x.window, &attributes) != 0 && attributes.map_state != IsUnmapped;
}

// Takes the states named `names` off a withdrawn window's state list. The client keeps that
// list itself while the window is not mapped, and SDL follows its changes.
void remove_states(const XWindowOf& x, std::initializer_list<const char*> names) {
  const Atom property = XInternAtom(x.display, "_NET_WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display, x.window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success)
    return;
  std::vector<Atom> kept;
  if (data && format == 32) {
    const auto* states = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      const bool removed = std::any_of(names.begin(), names.end(), [&](const char* name) {
        return states[i] == XInternAtom(x.display, name, False);
      });
      if (!removed) kept.push_back(states[i]);
    }
  }
  if (data) XFree(data);
  if (kept.size() == count) return;
  XChangeProperty(x.display, x.window, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(kept.data()), static_cast<int>(kept.size()));
  XFlush(x.display);
}

}  // namespace

void NativeWindow::restore(RestoredState state) {
  const std::optional<XWindowOf> x = x_window_of(window_);
  if (!x) {
    SDL_RestoreWindow(window_);
    return;
  }
  // SDL looks at the map state again before it maps: a manager iconifying the window in
  // between would leave SDL waiting for ever on a map the manager may never answer. With
  // the server held, no other client's request comes between the two looks.
  const auto restore_mapped = [&] {
    XGrabServer(x->display);
    const bool mapped = is_mapped(*x);
    if (mapped) SDL_RestoreWindow(window_);
    XUngrabServer(x->display);
    XFlush(x->display);
    return mapped;
  };
  if (restore_mapped()) return;
  if (withdrawn_) {
    // A hidden window only loses the state from those it will be shown in.
    switch (state) {
      case RestoredState::maximized:
        remove_states(*x, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
        break;
      case RestoredState::minimized:
        remove_states(*x, {"_NET_WM_STATE_HIDDEN"});
        break;
    }
    return;
  }
  // Mapping an iconified window is asking the window manager to bring it back.
  map_pending_ = !map_with_bounded_wait();
  if (!map_pending_) restore_mapped();
}

bool NativeWindow::map_with_bounded_wait() {
  const std::optional<XWindowOf> x = x_window_of(window_);
  if (!x) return true;
  if (is_mapped(*x)) return true;
  const Clock::time_point end = Clock::now() + map_wait_limit;
  Clock::time_point next_request = Clock::now();
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= next_request) {
      XMapRaised(x->display, x->window);
      XFlush(x->display);
      next_request = now + map_request_interval;
    }
    if (is_mapped(*x)) return true;
    if (Clock::now() >= end) return false;
    // Any event may be the manager's answer; the round trip above read what had come.
    const auto wait = std::chrono::duration_cast<milliseconds>(std::min(end, next_request) - Clock::now());
    pollfd fd{ConnectionNumber(x->display), POLLIN, 0};
    (void)::poll(&fd, 1, static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 1, 20)));
  }
}

void NativeWindow::withdraw_unshown() {
  const std::optional<XWindowOf> x = x_window_of(window_);
  if (!x) return;
  // Also tells a manager holding the earlier request that the window is withdrawn.
  XWithdrawWindow(x->display, x->window, DefaultScreen(x->display));
  XFlush(x->display);
}

}  // namespace i_tarno_backend_desktop
