// A private X server for the tests: Xvfb on a display it picks itself (-displayfd), started
// once per test program before any test thread, with DISPLAY pointing at it; and the
// test's own client connection for XTest input and XGetImage screenshots.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "helpers/testing/xvfb.h"

namespace i_tarno_backend_desktop::testing {

class XServer {
 public:
  // The server of this test program, started on first use; null with `why` set when
  // Xvfb cannot start. Call from the main thread before tests start threads.
  static XServer* get() { return instance().display_ ? &instance() : nullptr; }
  static const std::string& why() { return instance().server_.why(); }

  Display* display() const { return display_; }

  // Ends the server before a process that will not run its static destructors exits.
  static void end() {
    instance().display_ = nullptr;
    instance().server_.stop();
  }

  // The X window of an SDL window.
  static Window x_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
  }

  // The window's pixels as straight RGBA, opaque.
  std::vector<std::uint8_t> screenshot(Window window, unsigned width, unsigned height) {
    XSync(display_, False);
    XImage* image = XGetImage(display_, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint8_t> rgba = tarno_testing::rgba_of(image, width, height);
    XDestroyImage(image);
    return rgba;
  }

  // Real input through the server: the pointer to (x, y) of `window`, buttons, keys.
  void move_pointer(Window window, int x, int y) {
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XFlush(display_);
  }
  void button(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XFlush(display_);
  }
  // Keys some milliseconds apart: SDL takes a release followed within 2 ms by a press of
  // the same key for the window system's auto-repeat and drops the release.
  void key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press ? True : False, CurrentTime);
    XSync(display_, False);
    ::usleep(5000);
  }
  // A key by its number, for the keys a layout gives the same symbol as another.
  void key_code(unsigned code, bool press) {
    XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
    XSync(display_, False);
    ::usleep(5000);
  }
  // The server's layout, as setxkbmap names it; whether it took it.
  bool set_layout(const std::string& layout) {
    const std::string command = "setxkbmap -display '" + server_.name() + "' " + layout + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }
  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

 private:
  XServer() {
    if (!display_) return;
    ::setenv("DISPLAY", server_.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  static XServer& instance() {
    static XServer server;
    return server;
  }
  // SDL loads the X libraries at run time and unloads them when it quits; kept loaded,
  // what they keep for the process is attributed to them in the leak report.
  static bool keep_x_libraries_loaded() {
    for (const char* library : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXi.so.6",
                                "libXfixes.so.3", "libXrandr.so.2", "libXss.so.1", "libdbus-1.so.3"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    return true;
  }

  // In this order: the libraries are kept before the server starts.
  bool x_libraries_kept_ = keep_x_libraries_loaded();
  tarno_testing::Xvfb server_{800, 600};
  Display* display_ = server_.display();
};

}  // namespace i_tarno_backend_desktop::testing
