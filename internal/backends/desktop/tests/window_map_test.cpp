// Showing a window under a window manager that does not answer the map request: the show
// returns instead of waiting for ever, the window comes up when the manager maps it late,
// and a hide before that takes the request back.
#include <gtest/gtest.h>

#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// The test's own connection redirects the root's map requests, as a window manager does,
// and answers none of them unless told to.
class SilentWindowManager {
 public:
  explicit SilentWindowManager(Display* display) : display_(display) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &attributes);
    saved_mask_ = attributes.your_event_mask;
    XSelectInput(display_, DefaultRootWindow(display_), saved_mask_ | SubstructureRedirectMask);
    XSync(display_, False);
  }
  ~SilentWindowManager() {
    XSelectInput(display_, DefaultRootWindow(display_), saved_mask_);
    XSync(display_, False);
  }
  SilentWindowManager(const SilentWindowManager&) = delete;
  SilentWindowManager& operator=(const SilentWindowManager&) = delete;

  // How many map requests for `window` came, taking them.
  int take_map_requests(Window window) { return take(window, [](const XEvent& e) { return e.type == MapRequest; }); }
  // Whether the client told the manager it withdrew `window`.
  bool take_withdrawal(Window window) {
    return take(window, [](const XEvent& e) { return e.type == UnmapNotify && e.xunmap.send_event; }) > 0;
  }
  // The late answer: the redirecting client's own map goes through.
  void map(Window window) {
    XMapWindow(display_, window);
    XSync(display_, False);
  }

 private:
  template <typename Match>
  int take(Window window, Match match) {
    XSync(display_, False);
    int count = 0;
    XEvent event;
    while (XPending(display_) > 0) {
      XNextEvent(display_, &event);
      const Window about = event.type == MapRequest ? event.xmaprequest.window : event.xany.window;
      const Window unmapped = event.type == UnmapNotify ? event.xunmap.window : 0;
      if (match(event) && (about == window || unmapped == window)) ++count;
    }
    return count;
  }

  Display* display_;
  long saved_mask_ = 0;
};

using DesktopWindowMap = OnXServer;

TEST_F(DesktopWindowMap, AShowTheManagerDoesNotAnswerReturnsAndTheWindowComesUpWhenItMapsIt) {
  SilentWindowManager manager(XServer::get()->display());
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 80, 60);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() != nullptr; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the show waited on the manager";
    EXPECT_FALSE(shown.adapter->native_window()->visible());
    EXPECT_GE(manager.take_map_requests(shown.x_window()), 2) << "the map was asked for again";

    manager.map(shown.x_window());
    EXPECT_TRUE(pump_until(backend, [&] { return shown.on_screen(); })) << "the late map shows the window";
  });
}

TEST_F(DesktopWindowMap, AHideBeforeTheManagerAnsweredTakesTheMapRequestBack) {
  SilentWindowManager manager(XServer::get()->display());
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 80, 60);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() != nullptr; }));
    const Window window = shown.x_window();
    ASSERT_GE(manager.take_map_requests(window), 1);
    ASSERT_TRUE(shown.adapter->window().hide());
    ASSERT_TRUE(shown.adapter->native_window());
    EXPECT_FALSE(shown.adapter->native_window()->visible());
    // The withdrawal comes on the backend's own connection.
    bool withdrawn = false;
    for (int i = 0; i < 100 && !withdrawn; ++i) {
      withdrawn = manager.take_withdrawal(window);
      if (!withdrawn) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(withdrawn);
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
