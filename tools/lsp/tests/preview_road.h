// The user's road to the live preview, as the tests and benchmarks drive it:
// a private X server (Xvfb on a display it picks itself), the editor's
// session with the real executable over pipes, the preview child found among
// the server's children, its window found by title, read back with
// XGetImage and given real input with XTest.
//
// Included last: the X headers define macros that other headers' names meet.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "helpers/testing/xvfb.h"

namespace tarno_lsp::testing {

// A screenshot: straight RGBA, opaque, rows top to bottom.
struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

class PrivateXServer {
 public:
  // Xvfb with one screen of this size; `display()` is null and `why()` says
  // what is missing when it cannot start.
  PrivateXServer(int width, int height) : server_(width, height, true), display_(server_.display()) {}
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return server_.name(); }
  const std::string& why() const { return server_.why(); }

  // The viewable window named `title`, searched below the root; 0 when none is.
  ::Window find_window(const std::string& title) const {
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    ::Window found = 0;
    std::vector<::Window> pending{DefaultRootWindow(display_)};
    while (!pending.empty() && found == 0) {
      ::Window window = pending.back();
      pending.pop_back();
      char* name = nullptr;
      if (XFetchName(display_, window, &name) && name != nullptr) {
        const bool named = title == name;
        XFree(name);
        XWindowAttributes attributes;
        if (named && XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable)
          found = window;
      }
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root, &parent, &children, &count)) continue;
      for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
      if (children) XFree(children);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    return found;
  }

  // The whole window as it is on the screen; empty when it cannot be read
  // (it went or changed its size meanwhile).
  Screen screenshot(::Window window) const {
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes;
    const bool known = XGetWindowAttributes(display_, window, &attributes);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (!known) return {};
    return screenshot(window, 0, 0, attributes.width, attributes.height);
  }
  // The rectangle (x, y, width, height) of the window.
  Screen screenshot(::Window window, int x, int y, int width, int height) const {
    Screen screen;
    XSync(display_, False);
    XErrorHandler previous = XSetErrorHandler(ignore_errors);
    XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
    XSync(display_, False);
    XSetErrorHandler(previous);
    if (!image) return screen;
    screen.width = width;
    screen.height = height;
    screen.rgba = tarno_testing::rgba_of(image, unsigned(width), unsigned(height));
    XDestroyImage(image);
    return screen;
  }

  // The pointer to the screen's far corner, away from every window, so that
  // nothing shows the hover of an earlier test.
  void park_pointer() const {
    const int screen = DefaultScreen(display_);
    XTestFakeMotionEvent(display_, screen, DisplayWidth(display_, screen) - 1, DisplayHeight(display_, screen) - 1,
                         CurrentTime);
    XSync(display_, False);
  }

  // A click of the first button at (x, y) of `window`, as a user's.
  void click(::Window window, int x, int y) const {
    int root_x = 0, root_y = 0;
    ::Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // The window manager's request to close the window, as its close button sends it.
  void close(::Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

  // Keys as a user types them, some milliseconds apart: the backend takes a
  // release followed at once by a press of the same key for the window
  // system's auto-repeat. With `control` and `shift`, the key is pressed with
  // those held.
  void key(KeySym keysym, bool control = false, bool shift = false) const {
    const auto event = [&](KeySym sym, bool press) {
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), press ? True : False, CurrentTime);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    if (control) event(XK_Control_L, true);
    if (shift) event(XK_Shift_L, true);
    event(keysym, true);
    event(keysym, false);
    if (shift) event(XK_Shift_L, false);
    if (control) event(XK_Control_L, false);
  }
  // Lower-case letters, digits and blanks.
  void type(std::string_view text) const {
    for (char c : text) key(c == ' ' ? XK_space : KeySym(static_cast<unsigned char>(c)));
  }

 private:
  static int ignore_errors(Display*, XErrorEvent*) { return 0; }

  tarno_testing::Xvfb server_;
  Display* display_;
};

// The to-do example's background, as theme.tarno declares it.
inline constexpr std::uint8_t design_background[3] = {0xf7, 0xf7, 0xf9};

// Where the design is in the window.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

inline bool is_background(const Screen& screen, int x, int y) {
  const std::uint8_t* pixel = screen.at(x, y);
  return pixel[0] == design_background[0] && pixel[1] == design_background[1] && pixel[2] == design_background[2];
}

// The design in the editing UI: from the first pixel of its background with
// other colours above and to the left, as far as the background reaches along
// its top row and down its left edge (the design's padding). None when no
// area of the background is that large.
inline std::optional<Area> design_area(const Screen& screen) {
  constexpr int smallest = 200;
  for (int y = 1; y + smallest <= screen.height; ++y) {
    for (int x = 1; x + smallest <= screen.width; ++x) {
      if (!is_background(screen, x, y) || is_background(screen, x - 1, y) || is_background(screen, x, y - 1)) continue;
      Area area{x, y, 0, 0};
      while (x + area.width < screen.width && is_background(screen, x + area.width, y)) ++area.width;
      while (y + area.height < screen.height && is_background(screen, x, y + area.height)) ++area.height;
      if (area.width >= smallest && area.height >= smallest) return area;
    }
  }
  return std::nullopt;
}

// Waits for `done` to hold, looking again every few milliseconds; false when
// it did not within `limit`.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit,
                     std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// The fields of /proc/<pid>/stat after the name; empty when the process is gone.
inline std::vector<std::string> process_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return {};
  // "pid (name) state ppid ...": the name may hold spaces, the last ")" ends it.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

// The running preview child of the server `parent` (its preview mode, read
// from /proc); none when there is none.
inline std::optional<pid_t> preview_child_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const std::vector<std::string> fields = process_stat(pid);
    // A child that ended and waits to be reaped is not running.
    if (fields.size() < 2 || fields[0] == "Z" || std::stoi(fields[1]) != parent) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (arguments.find(std::string("live-preview\0--remote-controlled", 32)) != std::string::npos) return pid;
  }
  return std::nullopt;
}

// The processor time the process has used so far, user and system, in clock ticks.
inline long cpu_ticks(pid_t pid) {
  const std::vector<std::string> fields = process_stat(pid);
  // utime and stime are the 14th and 15th fields of the line, the 12th and 13th here.
  if (fields.size() < 13) return -1;
  return std::stol(fields[11]) + std::stol(fields[12]);
}

}  // namespace tarno_lsp::testing
