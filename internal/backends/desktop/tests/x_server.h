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
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace i_tarno_backend_desktop::testing {

class XServer {
 public:
  // The server of this test program, started on first use; null with `why` set when
  // Xvfb cannot start. Call from the main thread before tests start threads.
  static XServer* get() {
    static XServer server;
    return server.display_ ? &server : nullptr;
  }
  static const std::string& why() { return why_; }

  Display* display() const { return display_; }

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
    std::vector<std::uint8_t> rgba;
    if (!image) return rgba;
    rgba.reserve(std::size_t{width} * height * 4);
    for (unsigned y = 0; y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
        rgba.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
        rgba.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
        rgba.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
        rgba.push_back(255);
      }
    }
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
  void focus(Window window) {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

 private:
  XServer() {
    XInitThreads();
    // SDL loads the X libraries at run time and unloads them when it quits; kept loaded,
    // what they keep for the process is attributed to them in the leak report.
    for (const char* library : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXi.so.6",
                                "libXfixes.so.3", "libXrandr.so.2", "libXss.so.1", "libdbus-1.so.3"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    int fds[2];
    if (::pipe(fds) != 0) {
      why_ = "no pipe for Xvfb";
      return;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
      why_ = "Xvfb is not installed (package xvfb)";
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    ::close(fds[1]);
    std::string number;
    pollfd poll_fd{fds[0], POLLIN, 0};
    while (::poll(&poll_fd, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
      why_ = "Xvfb did not start";
      return;
    }
    const std::string name = ":" + number;
    ::setenv("DISPLAY", name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    display_ = XOpenDisplay(name.c_str());
    int event_base, error_base, major, minor;
    if (!display_) {
      why_ = "cannot connect to Xvfb";
    } else if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      why_ = "the X server has no XTest extension";
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid_ = 0;
  Display* display_ = nullptr;
  static inline std::string why_;
};

}  // namespace i_tarno_backend_desktop::testing
