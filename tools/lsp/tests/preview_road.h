// The user's road to the live preview, as the tests and benchmarks drive it:
// a private X server (Xvfb on a display it picks itself), the editor's
// session with the real executable over pipes, the preview child found among
// the server's children, its window found by title, read back with
// XGetImage and given real input with XTest.
//
// Included last: the X headers define macros that other headers' names meet.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "lsp_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include <utility>
#include <vector>

#include "helpers/testing/wait_limits.h"
#include "helpers/testing/xvfb.h"

namespace tarno_lsp::testing {

// A screenshot: straight RGBA, opaque, rows top to bottom.
struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return &rgba[(std::size_t(y) * width + x) * 4]; }
};

// The viewable window of `display` named `title`, searched below the root; 0 when none is.
inline ::Window find_window_on(Display* display, const std::string& title) {
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  ::Window found = 0;
  std::vector<::Window> pending{DefaultRootWindow(display)};
  while (!pending.empty() && found == 0) {
    ::Window window = pending.back();
    pending.pop_back();
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
      const bool named = title == name;
      XFree(name);
      XWindowAttributes attributes;
      if (named && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        found = window;
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) continue;
    for (unsigned i = 0; i < count; ++i) pending.push_back(children[i]);
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

class PrivateXServer {
 public:
  // Xvfb with one screen of this size; `display()` is null and `why()` says
  // what is missing when it cannot start.
  PrivateXServer(int width, int height) : server_(width, height), display_(server_.display()) {}
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  Display* display() const { return display_; }
  const std::string& name() const { return server_.name(); }
  const std::string& why() const { return server_.why(); }

  // The viewable window named `title`, searched below the root; 0 when none is.
  ::Window find_window(const std::string& title) const { return find_window_on(display_, title); }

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

  // A click of `button` (1 the first, 3 the right one) at (x, y) of `window`, as a user's.
  void click(::Window window, int x, int y, unsigned button = 1) const {
    move_pointer(window, x, y);
    press(button);
    release(button);
  }

  // The pointer to (x, y) of `window`.
  void move_pointer(::Window window, int x, int y) const {
    int root_x = 0, root_y = 0;
    ::Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XSync(display_, False);
  }
  void press(unsigned button = 1) const {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XSync(display_, False);
  }
  void release(unsigned button = 1) const {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
  }

  // A drag of the first button from `from` to `to` of `window`, as a hand makes it: the
  // press, `steps` moves along the line and the release at the end. Before each move
  // and before the release `settled` is asked to wait for what the one before did (a
  // loaded machine's window may take its time with each); none waits for nothing.
  void drag(::Window window, std::pair<int, int> from, std::pair<int, int> to, int steps = 10,
            const std::function<void()>& settled = {}) const {
    move_pointer(window, from.first, from.second);
    press();
    for (int step = 1; step <= steps; ++step) {
      if (settled) settled();
      move_pointer(window, from.first + (to.first - from.first) * step / steps,
                   from.second + (to.second - from.second) * step / steps);
    }
    if (settled) settled();
    release();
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
  bool operator==(const Area&) const = default;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  int centre_x() const { return x + width / 2; }
  int centre_y() const { return y + height / 2; }
  std::pair<int, int> centre() const { return {centre_x(), centre_y()}; }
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

using Rgb = std::array<std::uint8_t, 3>;

inline Rgb rgb_at(const Screen& screen, int x, int y) {
  const std::uint8_t* pixel = screen.at(x, y);
  return {pixel[0], pixel[1], pixel[2]};
}
inline bool has_color(const Screen& screen, int x, int y, Rgb color) { return rgb_at(screen, x, y) == color; }
// Each channel at most `tolerance` apart.
inline bool near(Rgb a, Rgb b, int tolerance) {
  for (std::size_t c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  return true;
}
// The editing UI's accent, as a checked button or a selected row fills itself: a strong
// blue in every light style.
inline bool is_accent(Rgb c) { return c[2] > 150 && c[0] < 60; }
// The frame design mode draws around a picked element that is neither a layout nor
// interactive.
inline constexpr Rgb picked_frame_color{0x38, 0x84, 0xed};
// Dark enough to be the ink of text on a light panel.
inline bool is_ink(Rgb c) { return c[0] + c[1] + c[2] < 3 * 128; }

// The smallest rectangle holding every pixel of exactly that colour; none when no pixel
// has it. How a test finds a design's element, or a frame drawn in a known colour.
inline std::optional<Area> bounds_of(const Screen& screen, Rgb color) {
  int left = screen.width, top = screen.height, right = -1, bottom = -1;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      if (!has_color(screen, x, y, color)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return std::nullopt;
  return Area{left, top, right - left + 1, bottom - top + 1};
}

// The rectangle (x, y, width, height) of a screenshot, as its own.
inline Screen crop(const Screen& screen, int x, int y, int width, int height) {
  Screen part{width, height, {}};
  part.rgba.reserve(std::size_t(width) * height * 4);
  for (int row = 0; row < height; ++row)
    part.rgba.insert(part.rgba.end(), screen.at(x, y + row), screen.at(x, y + row) + width * 4);
  return part;
}

// The smallest rectangle holding every pixel where the two screenshots of one size
// differ; none when they are the same.
inline std::optional<Area> changed_area(const Screen& before, const Screen& after) {
  if (before.width != after.width || before.height != after.height) return std::nullopt;
  int left = after.width, top = after.height, right = -1, bottom = -1;
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      if (std::equal(before.at(x, y), before.at(x, y) + 3, after.at(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return std::nullopt;
  return Area{left, top, right - left + 1, bottom - top + 1};
}

// The bands of the editing UI's shell, down its left edge: the menu bar from the top,
// then the header, each of one colour there.
struct Shell {
  int header_top = 0, header_bottom = 0;
};
inline Shell shell_of(const Screen& screen) {
  Shell shell;
  if (screen.width <= 2 || screen.height <= 0) return shell;
  int y = 0;
  const Rgb menu = rgb_at(screen, 2, 0);
  while (y < screen.height && rgb_at(screen, 2, y) == menu) ++y;
  shell.header_top = shell.header_bottom = y;
  // A window not drawn yet is one colour down its edge.
  if (y == screen.height) return shell;
  const Rgb header = rgb_at(screen, 2, y);
  while (y < screen.height && rgb_at(screen, 2, y) == header) ++y;
  shell.header_bottom = y;
  return shell;
}

// Runs of pixels that `counts` along a row (or a column), at least `least` long, as
// areas one pixel across the other way.
inline std::vector<Area> runs_of(const Screen& screen, bool along_row, int at, int from, int to,
                                 const std::function<bool(Rgb)>& counts, int least) {
  std::vector<Area> found;
  int start = -1;
  for (int i = from; i <= to; ++i) {
    const bool in = i < to && counts(rgb_at(screen, along_row ? i : at, along_row ? at : i));
    if (in && start < 0) start = i;
    if (!in && start >= 0) {
      if (i - start >= least)
        found.push_back(along_row ? Area{start, at, i - start, 1} : Area{at, start, 1, i - start});
      start = -1;
    }
  }
  return found;
}
// Runs of pixels other than `background`.
inline std::vector<Area> runs(const Screen& screen, bool along_row, int at, int from, int to, Rgb background,
                              int least) {
  return runs_of(
      screen, along_row, at, from, to, [&](Rgb c) { return c != background; }, least);
}

// The header's buttons and boxes, left to right: the header lays them out 8px below its
// top, where their frames' top edges run. In local mode: reload, design mode, the four
// panel toggles (library, properties, outline, simulation data), the Style box and the
// mode box.
inline std::vector<Area> header_boxes(const Screen& screen) {
  const Shell shell = shell_of(screen);
  const int y = shell.header_top + 8;
  if (y >= shell.header_bottom) return {};
  std::vector<Area> boxes = runs(screen, true, y, 0, screen.width, rgb_at(screen, 2, y), 20);
  for (Area& box : boxes) {
    box.height = shell.header_bottom - shell.header_top - 16;
    box.x -= 1;
    box.width += 2;
  }
  return boxes;
}
inline constexpr std::size_t design_mode_button = 1, properties_toggle = 3, outline_toggle = 4, simulation_data_toggle = 5,
                             style_box = 6;

// The lines of dark text inside `area`, top to bottom, each with the columns of its ink;
// with `ink`, of the text whose pixels it tells.
inline std::vector<std::pair<Area, std::vector<int>>> text_lines(const Screen& screen, Area area,
                                                                 const std::function<bool(Rgb)>& ink = is_ink) {
  std::vector<std::pair<Area, std::vector<int>>> lines;
  int last = -100;
  for (int y = area.y; y < area.bottom(); ++y) {
    std::vector<int> columns;
    for (int x = area.x; x < area.right(); ++x)
      if (ink(rgb_at(screen, x, y))) columns.push_back(x);
    if (columns.empty()) continue;
    if (y - last > 3) lines.push_back({{area.x, y, area.width, 0}, {}});
    lines.back().first.height = y - lines.back().first.y + 1;
    lines.back().second.insert(lines.back().second.end(), columns.begin(), columns.end());
    last = y;
  }
  for (auto& line : lines) {
    std::sort(line.second.begin(), line.second.end());
    line.second.erase(std::unique(line.second.begin(), line.second.end()), line.second.end());
  }
  return lines;
}

// The middle of the first line of dark text inside `area`; none when it holds none.
inline std::optional<std::pair<int, int>> first_line_middle(const Screen& screen, Area area) {
  const auto lines = text_lines(screen, area);
  if (lines.empty()) return std::nullopt;
  const auto& [line, columns] = lines.front();
  return std::pair{(columns.front() + columns.back()) / 2, line.centre_y()};
}

// The colour most of `area` has: a panel's or a popup's own, whatever is drawn on it.
inline Rgb most_common_color(const Screen& screen, Area area) {
  std::vector<Rgb> colors;
  colors.reserve(std::size_t(area.width) * area.height);
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) colors.push_back(rgb_at(screen, x, y));
  std::sort(colors.begin(), colors.end());
  Rgb most{};
  std::size_t longest = 0;
  for (auto run = colors.begin(); run != colors.end();) {
    const auto end = std::upper_bound(run, colors.end(), *run);
    if (std::size_t(end - run) > longest) {
      longest = std::size_t(end - run);
      most = *run;
    }
    run = end;
  }
  return most;
}

// The right panel's own colour and the boxes of its fields and editors, top to bottom:
// what is not that colour down its middle (the panel is 280px wide at the window's right
// edge), between its 28px title bar and the console bar, each as wide as it reaches
// across there.
inline Rgb panel_color(const Screen& screen) {
  const int top = shell_of(screen).header_bottom + 30;
  if (screen.width < 140 || top >= screen.height - 30) return {};
  return most_common_color(screen, {screen.width - 140, top, 1, screen.height - 30 - top});
}
inline std::vector<Area> panel_boxes(const Screen& screen) {
  const int x = screen.width - 140, top = shell_of(screen).header_bottom + 30;
  if (x < 0 || top >= screen.height - 30) return {};
  const Rgb panel = panel_color(screen);
  std::vector<Area> boxes = runs(screen, false, x, top, screen.height - 30, panel, 20);
  for (Area& box : boxes) {
    const int y = box.centre_y();
    int left = x, right = x;
    while (left > 0 && rgb_at(screen, left - 1, y) != panel) --left;
    while (right + 1 < screen.width && rgb_at(screen, right + 1, y) != panel) ++right;
    box.x = left;
    box.width = right - left + 1;
  }
  return boxes;
}

// A spot of the header where nothing is drawn: the middle of its widest stretch of
// columns that are the header's colour from its top to its bottom; none when it has none.
inline std::optional<std::pair<int, int>> bare_header_spot(const Screen& screen) {
  const Shell shell = shell_of(screen);
  if (shell.header_bottom <= shell.header_top) return std::nullopt;
  const Rgb header = rgb_at(screen, 2, shell.header_top);
  const auto bare = [&](int x) {
    for (int y = shell.header_top; y < shell.header_bottom; ++y)
      if (rgb_at(screen, x, y) != header) return false;
    return true;
  };
  int widest = 0, middle = 0;
  for (int x = 0, start = -1; x <= screen.width; ++x) {
    if (x < screen.width && bare(x)) {
      if (start < 0) start = x;
      continue;
    }
    if (start >= 0 && x - start > widest) {
      widest = x - start;
      middle = start + widest / 2;
    }
    start = -1;
  }
  if (widest == 0) return std::nullopt;
  return std::pair{middle, (shell.header_top + shell.header_bottom) / 2};
}

// The menu bar's titles, left to right: the columns of its dark text, words more than a
// few pixels apart. Local mode has File, Edit, View and Window.
inline std::vector<Area> menu_titles(const Screen& screen) {
  const Shell shell = shell_of(screen);
  std::vector<Area> titles;
  int last = -100;
  for (int x = 0; x < screen.width; ++x) {
    bool ink = false;
    for (int y = 0; y < shell.header_top && !ink; ++y) ink = is_ink(rgb_at(screen, x, y));
    if (!ink) continue;
    if (x - last > 6) titles.push_back({x, 0, 0, shell.header_top});
    titles.back().width = x - titles.back().x + 1;
    last = x;
  }
  return titles;
}
inline constexpr std::size_t edit_menu = 1, view_menu = 2;

// Where the bar's menus open: below the bar, from the window's left edge to 200px past
// the last title, 200px down.
inline Area menus_band(const Screen& screen, const std::vector<Area>& titles) {
  const int top = shell_of(screen).header_top;
  const int right = titles.empty() ? screen.width : std::min(screen.width, titles.back().right() + 200);
  return {0, top, right, std::min(200, screen.height - top)};
}
// The menu open in `band`: the first run of rows that changed there since `closed`, as
// far as the changes in them reach, its shadow included. A change further down (the
// design drawn anew meanwhile) is not the menu's.
inline std::optional<Area> open_menu(const Screen& closed, const Screen& now, Area band) {
  if (closed.width != now.width || closed.height != now.height || band.right() > now.width ||
      band.bottom() > now.height)
    return std::nullopt;
  std::optional<Area> menu;
  for (int y = band.y; y < band.bottom(); ++y) {
    const std::optional<Area> changed =
        changed_area(crop(closed, band.x, y, band.width, 1), crop(now, band.x, y, band.width, 1));
    if (!changed) {
      if (menu) break;
      continue;
    }
    const int left = band.x + changed->x, right = band.x + changed->right();
    if (!menu) menu = Area{left, y, right - left, 0};
    const int from = std::min(menu->x, left), to = std::max(menu->right(), right);
    menu->x = from;
    menu->width = to - from;
    menu->height = y - menu->y + 1;
  }
  return menu;
}
// The menu inside its shadow, which reaches 12px out at its sides and 18px below it.
inline Area menu_frame(Area menu) { return {menu.x + 12, menu.y, menu.width - 24, menu.height - 18}; }
// The menu's entries, top to bottom, enabled or not: the lines of anything but the
// menu's own colour inside its border.
inline std::vector<Area> menu_entries(const Screen& screen, Area menu) {
  const Area frame = menu_frame(menu);
  const Area inside{frame.x + 4, frame.y + 4, frame.width - 8, frame.height - 8};
  if (inside.width <= 0 || inside.height <= 0) return {};
  const Rgb own = most_common_color(screen, inside);
  std::vector<Area> entries;
  for (const auto& line : text_lines(screen, inside, [&](Rgb c) { return !near(c, own, 24); }))
    entries.push_back(line.first);
  return entries;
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

// Waits for a field typed into to settle: a picture of it from `field`, unlike
// `focused`, seen a moment before comes again. Its caret blinks, so on a loaded
// machine, whose screenshots take longer than a blink, the picture before last counts
// as well. False when it did not within `limit`.
inline bool wait_for_typed_field(const std::function<Screen()>& field, const Screen& focused,
                                 std::chrono::milliseconds limit) {
  Screen last = focused, before_last;
  return wait_for(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Screen now = field();
        const bool settled = now.rgba != focused.rgba && (now.rgba == last.rgba || now.rgba == before_last.rgba);
        before_last = std::move(last);
        last = std::move(now);
        return settled;
      },
      limit);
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

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string file_url(const std::filesystem::path& path) { return "file://" + path.lexically_normal().string(); }

// The 0-based line of the first line of `text` that starts with `start` after blanks.
inline int line_of(const std::string& text, std::string_view start) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 0; std::getline(lines, line); ++number) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && std::string_view(line).substr(first).starts_with(start)) return number;
  }
  return -1;
}

// The byte offset of an ASCII text's line and character.
inline std::size_t offset_of(const std::string& text, const boost::json::value& position) {
  std::size_t offset = 0;
  for (std::int64_t line = position.at("line").as_int64(); line > 0; --line) offset = text.find('\n', offset) + 1;
  return offset + std::size_t(position.at("character").as_int64());
}

// The text after the workspace edit's edits of `url`, as an editor applies
// them (all against the text before, so from the last to the first; of two
// inserted at one place, the first listed stands first); none when the edit
// has no edit of that document.
inline std::optional<std::string> applied(std::string text, const boost::json::value& edit, const std::string& url) {
  std::vector<boost::json::value> edits;
  if (const boost::json::value* changes = edit.as_object().if_contains("changes")) {
    if (const boost::json::value* list = changes->as_object().if_contains(url))
      for (const boost::json::value& one : list->as_array()) edits.push_back(one);
  }
  if (const boost::json::value* document_changes = edit.as_object().if_contains("documentChanges")) {
    for (const boost::json::value& change : document_changes->as_array()) {
      if (change.at("textDocument").at("uri").as_string() != url) continue;
      for (const boost::json::value& one : change.at("edits").as_array()) edits.push_back(one);
    }
  }
  if (edits.empty()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const boost::json::value& one : edits)
    ranges.emplace_back(offset_of(text, one.at("range").at("start")), offset_of(text, one.at("range").at("end")));
  std::vector<std::size_t> order(edits.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return ranges[a] != ranges[b] ? ranges[a] > ranges[b] : a > b;
  });
  for (std::size_t i : order)
    text.replace(ranges[i].first, ranges[i].second - ranges[i].first, edits[i].at("newText").as_string().c_str());
  return text;
}

// The environment of the programs on the road: the private display `display` (and no
// Wayland one), the software renderer, and a session bus address where there is none.
// Without an address the bus library forks to launch a bus, and a child forked from
// the sanitizer build's threads can hang before it execs, holding the preview's start.
inline std::vector<std::pair<std::string, std::optional<std::string>>> road_environment(const std::string& display) {
  return {{"DISPLAY", display},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"SDL_VIDEODRIVER", "x11"},
          {"TARNO_BACKEND", "software"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarno-road-bus"}};
}

// A suite of the road: one private X server for all its tests, and the editor's
// session of the server over pipes with a project (its directory, the file that is
// open and previewed and the component shown).
class PreviewRoadTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { server_ = new PrivateXServer(1600, 1200); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->display()) GTEST_SKIP() << "no X server for the preview window: " << server_->why();
    server_->park_pointer();
    // Settings of the test's own: the preview saves the panels the user opens, and the
    // next test would start with them.
    own_settings_ = std::filesystem::temp_directory_path() / ("tarno-road-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(own_settings_);
    std::filesystem::create_directories(own_settings_);
  }
  void TearDown() override {
    if (!own_settings_.empty()) std::filesystem::remove_all(own_settings_);
  }

 protected:
  PreviewRoadTest(std::filesystem::path project, const std::string& file, std::string component) {
    use_project(std::move(project), file, std::move(component));
  }

  // The project of the sessions started from now on.
  void use_project(std::filesystem::path project, const std::string& file, std::string component) {
    project_ = std::move(project);
    component_ = std::move(component);
    main_url = file_url(project_ / file);
    main_text = read_file(project_ / file);
  }

  // The server as an editor starts it, with the software renderer on the private display
  // and the `more` changes of its environment.
  std::unique_ptr<LspClient> start_editor_session(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& more = {}) {
    std::vector<std::pair<std::string, std::optional<std::string>>> environment = road_environment(server_->name());
    if (std::none_of(more.begin(), more.end(), [](const auto& change) { return change.first == "XDG_CONFIG_HOME"; }))
      environment.emplace_back("XDG_CONFIG_HOME", own_settings_.string());
    environment.insert(environment.end(), more.begin(), more.end());
    auto client = std::make_unique<LspClient>(server_program(), std::move(environment));
    const std::string root = file_url(project_);
    boost::json::value params = boost::json::parse(R"({"processId":null,"capabilities":{"workspace":{"applyEdit":true},)"
                                                   R"("window":{"showDocument":{"support":true}}}})");
    params.as_object()["rootUri"] = root;
    params.as_object()["workspaceFolders"] =
        boost::json::array{boost::json::object{{"uri", root}, {"name", project_.filename().string()}}};
    client->request(1000, "initialize", std::move(params));
    EXPECT_TRUE(client->receive_response(1000));
    client->notify("initialized", boost::json::object{});
    client->notify("textDocument/didOpen",
                   boost::json::object{{"textDocument", boost::json::object{{"uri", main_url},
                                                                            {"languageId", "tarno"},
                                                                            {"version", 1},
                                                                            {"text", main_text}}}});
    return client;
  }

  void show_preview(LspClient& client, std::int64_t id) const {
    client.request(id, "workspace/executeCommand",
                   boost::json::object{{"command", "tarno/showPreview"},
                                       {"arguments", boost::json::array{main_url, component_}}});
  }

  // The preview window once it is on the screen, moved to the screen's
  // corner: the window is only read back while all of it is on the screen.
  ::Window wait_for_window(std::chrono::milliseconds limit = tarno_testing::first_picture_limit) const {
    ::Window window = 0;
    wait_for([&] { return (window = server_->find_window(window_title)) != 0; }, limit);
    if (window != 0) {
      XMoveWindow(server_->display(), window, 0, 0);
      XSync(server_->display(), False);
    }
    return window;
  }

  // The design's area once it is on the screen.
  std::optional<Area> wait_for_design(::Window window) const {
    std::optional<Area> area;
    wait_for(
        [&] {
          const Screen screen = server_->screenshot(window);
          if (!screen.rgba.empty()) area = design_area(screen);
          return area.has_value();
        },
        tarno_testing::first_picture_limit);
    return area;
  }

  // A click on the header's box `which` (`design_mode_button` and the others), found on
  // the screen; false when the header does not show it.
  bool click_header(::Window window, std::size_t which) const {
    const Screen screen = server_->screenshot(window);
    if (screen.rgba.empty()) return false;
    const std::vector<Area> boxes = header_boxes(screen);
    if (boxes.size() <= which) return false;
    server_->click(window, boxes[which].centre_x(), boxes[which].centre_y());
    return true;
  }

  // The right panel opened from the header's toggle `which`: its boxes (`panel_boxes`),
  // once the design has moved aside for it and they are found the same twice in a row
  // (its groups open with an animation); none when it did not open.
  std::vector<Area> open_panel(::Window window, std::size_t which) const {
    const Screen before = server_->screenshot(window);
    const std::optional<Area> design = before.rgba.empty() ? std::nullopt : design_area(before);
    if (!design || !click_header(window, which)) return {};
    std::vector<Area> boxes, seen_before;
    const bool open = wait_for(
        [&] {
          seen_before = std::move(boxes);
          const Screen now = server_->screenshot(window);
          if (now.rgba.empty()) return false;
          const std::optional<Area> moved = design_area(now);
          if (!moved || moved->x == design->x) return false;
          boxes = panel_boxes(now);
          return !boxes.empty() && boxes == seen_before;
        },
        tarno_testing::event_limit, std::chrono::milliseconds(50));
    return open ? boxes : std::vector<Area>{};
  }

  // Design mode switched on from its header button: false when the button is not found
  // or does not show itself checked (filled in the accent colour) in time.
  bool switch_design_mode_on(::Window window) const {
    const Screen screen = server_->screenshot(window);
    if (screen.rgba.empty()) return false;
    const std::vector<Area> boxes = header_boxes(screen);
    if (boxes.size() <= design_mode_button) return false;
    const Area button = boxes[design_mode_button];
    // Inside its frame, left of its icon.
    const auto checked = [&] {
      const Screen now = server_->screenshot(window, button.x + 4, button.centre_y(), 1, 1);
      return !now.rgba.empty() && is_accent(rgb_at(now, 0, 0));
    };
    if (checked()) return true;
    server_->click(window, button.centre_x(), button.centre_y());
    return wait_for(checked, tarno_testing::event_limit);
  }

  static void end_session(LspClient& client) {
    client.request(9999, "shutdown", nullptr);
    EXPECT_TRUE(client.receive_response(9999));
    client.notify("exit", nullptr);
    EXPECT_EQ(client.wait(), 0) << client.error_output();
  }

  // The next `window/showDocument` request, answered as an editor answers it; none
  // when none came within `limit`.
  static std::optional<boost::json::value> receive_shown_document(LspClient& client, std::chrono::milliseconds limit) {
    std::optional<boost::json::value> shown = client.receive_method("window/showDocument", limit);
    if (shown)
      client.send(boost::json::object{{"jsonrpc", "2.0"},
                                      {"id", shown->at("id")},
                                      {"result", boost::json::object{{"success", true}}}});
    return shown;
  }

  // The editor's side of a workspace edit the preview sends: the next
  // `workspace/applyEdit` applied to `text` and answered, the new text sent
  // as the document's `version`; the new text, none when no edit came.
  std::optional<std::string> apply_next_edit(LspClient& client, const std::string& text, std::int64_t version,
                                             std::chrono::milliseconds limit = tarno_testing::event_limit) const {
    std::optional<boost::json::value> request = client.receive_method("workspace/applyEdit", limit);
    if (!request) return std::nullopt;
    std::optional<std::string> changed = applied(text, request->at("params").at("edit"), main_url);
    client.send(boost::json::object{{"jsonrpc", "2.0"},
                                    {"id", request->at("id")},
                                    {"result", boost::json::object{{"applied", changed.has_value()}}}});
    if (!changed) return std::nullopt;
    change_main_text(client, *changed, version);
    return changed;
  }

  // The editor's change of the previewed document to `text`, as the document's `version`.
  void change_main_text(LspClient& client, const std::string& text, std::int64_t version) const {
    client.notify("textDocument/didChange",
                  boost::json::object{{"textDocument", boost::json::object{{"uri", main_url}, {"version", version}}},
                                      {"contentChanges", boost::json::array{boost::json::object{{"text", text}}}}});
  }

  static constexpr const char* window_title = "Tarno Live-Preview";
  static inline PrivateXServer* server_ = nullptr;
  std::filesystem::path own_settings_;
  std::filesystem::path project_;
  std::string component_;
  std::string main_url;
  std::string main_text;
};

// A road test whose editor shows one design: the session, the preview's window and where
// the design lies in it, the session ended with the test.
class DesignRoadTest : public PreviewRoadTest {
 public:
  using PreviewRoadTest::PreviewRoadTest;

 protected:
  // The editor's session with the design in the preview; false when it did not come.
  bool show_the_session_design() {
    client_ = start_editor_session();
    show_preview(*client_, 1);
    window_ = wait_for_window();
    if (window_ == 0) return false;
    const std::optional<Area> area = wait_for_design(window_);
    if (!area) return false;
    design_ = *area;
    return true;
  }

  void TearDown() override {
    if (client_) end_session(*client_);
    PreviewRoadTest::TearDown();
  }

  std::unique_ptr<LspClient> client_;
  ::Window window_ = 0;
  Area design_;
};

}  // namespace tarno_lsp::testing
