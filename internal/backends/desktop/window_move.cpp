// Interactive moves of a native window: SDL starts the window system's move only from its
// hit test at a press, while a move area starts one once its press turned into a drag. On
// X11 the window manager is asked for it the way the hit test does, with the pointer where
// it is now.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "backends/desktop/native_window.h"
#include "backends/desktop/window_adapter.h"

namespace i_tarno_backend_desktop {

namespace {

// The window manager's move-resize request of the extended window manager hints.
constexpr long net_wm_moveresize_move = 8;
constexpr long source_application = 1;

}  // namespace

bool NativeWindow::start_interactive_move() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const ::Window window = info.info.x11.window;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask)) return false;
  const Atom moveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
  if (moveresize == 0) return false;
  // The press's implicit grab would keep the pointer from the window manager.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = moveresize;
  event.xclient.format = 32;
  event.xclient.data.l[0] = root_x;
  event.xclient.data.l[1] = root_y;
  event.xclient.data.l[2] = net_wm_moveresize_move;
  event.xclient.data.l[3] = (mask & Button1Mask) ? Button1 : 0;
  event.xclient.data.l[4] = source_application;
  const Status sent = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0;
}

void DesktopWindowAdapter::start_window_move() {
  if (native_) (void)native_->start_interactive_move();
}

}  // namespace i_tarno_backend_desktop
