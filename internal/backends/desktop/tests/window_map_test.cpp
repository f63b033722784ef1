// Showing a window under a window manager that does not answer the map request: the show
// returns instead of waiting for ever, the window comes up when the manager maps it late,
// and a hide before that takes the request back. Restoring a hidden or iconified window,
// which maps it too, returns as well.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/window_manager.h"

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

// Runs `call` here, on the UI thread, while a watchdog answers in the window manager's place
// once `limit` passed: a call waiting on the manager without limit then returns late and
// fails the test instead of hanging it. How long the call took.
std::chrono::milliseconds time_with_watchdog(const std::function<void()>& call, const std::function<void()>& answer,
                                             std::chrono::milliseconds limit = 3000ms) {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, limit, [&] { return returned; })) return;
    answer();
    if (changed.wait_for(lock, 10s, [&] { return returned; })) return;
    std::fprintf(stderr, "internal error: the call still waits after the window manager's answer\n");
    std::abort();
  });
  const auto start = std::chrono::steady_clock::now();
  call();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_all();
  watchdog.join();
  return took;
}

using DesktopWindowMap = OnXServer;
using DesktopWindowMapUnderManager = OnWindowManager;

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

TEST_F(DesktopWindowMap, UnmaximizingAHiddenWindowReturnsAndLeavesItHidden) {
  with_desktop([&](Backend& backend) {
    ShownWindow shown(backend, 80, 60);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    NativeWindow& native = *shown.adapter->native_window();
    // Hidden underneath the adapter, which would give the window up with its last shown one.
    native.set_visible(false);
    SilentWindowManager manager(XServer::get()->display());
    native.set_maximized(true);
    ASSERT_TRUE(pump_until(backend, [&] { return native.is_maximized(); }));

    const auto took = time_with_watchdog([&] { native.set_maximized(false); }, [&] { manager.map(shown.x_window()); });
    EXPECT_LT(took, 500ms) << "the restore waited on the manager";
    EXPECT_EQ(manager.take_map_requests(shown.x_window()), 0) << "the hidden window was shown";
    EXPECT_TRUE(pump_until(backend, [&] { return !native.is_maximized(); }));
    EXPECT_FALSE(native.visible());
  });
}

constexpr std::chrono::milliseconds restore_watchdog_limit = 6000ms;

// Each of these restores a window the manager iconified, which maps it.
struct RestoreCase {
  const char* what;
  void (*call)(NativeWindow&);
};
const RestoreCase restore_cases[] = {
    {"un-minimizing", [](NativeWindow& window) { window.set_minimized(false); }},
    {"un-maximizing", [](NativeWindow& window) { window.set_maximized(false); }},
    {"focusing", [](NativeWindow& window) { window.focus(); }},
};

bool mapped_on_server(const ShownWindow& shown) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(XServer::get()->display(), shown.x_window(), &attributes);
  return attributes.map_state != IsUnmapped;
}

// A shown window the manager has iconified. The manager says the window is hidden before
// it unmaps it: the window is only iconified once it is unmapped too.
NativeWindow& iconified(Backend& backend, ShownWindow& shown) {
  EXPECT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
  NativeWindow& native = *shown.adapter->native_window();
  native.set_minimized(true);
  EXPECT_TRUE(pump_until(backend, [&] { return native.is_minimized() == true && !mapped_on_server(shown); }));
  return native;
}

TEST_F(DesktopWindowMapUnderManager, RestoringAnIconifiedWindowUnderAStoppedManagerReturnsAndItComesBackLater) {
  for (const RestoreCase& c : restore_cases) {
    with_desktop([&](Backend& backend) {
      SCOPED_TRACE(c.what);
      ShownWindow shown(backend, 80, 60);
      NativeWindow& native = iconified(backend, shown);
      window_manager().stop();
      // A restore that waited on the manager would return only after the watchdog made it
      // answer; the margin past the restore's own one-second limit holds on a loaded machine.
      const auto took =
          time_with_watchdog([&] { c.call(native); }, [&] { window_manager().go_on(); }, restore_watchdog_limit);
      window_manager().go_on();
      EXPECT_LT(took, restore_watchdog_limit) << "the restore waited on the manager";
      EXPECT_TRUE(pump_until(backend, [&] { return native.visible() && native.is_minimized() == false; }))
          << "the window comes back once the manager goes on";
    });
  }
}

TEST_F(DesktopWindowMapUnderManager, AnIconifiedWindowIsBackWhenARestoreTheManagerAnswersLateReturns) {
  for (const RestoreCase& c : restore_cases) {
    with_desktop([&](Backend& backend) {
      SCOPED_TRACE(c.what);
      ShownWindow shown(backend, 80, 60);
      NativeWindow& native = iconified(backend, shown);
      window_manager().stop();
      // The answer comes well inside the restore's one-second limit, so that a loaded
      // machine's slow round trips still reach the window before the limit ends the wait.
      std::atomic<bool> answered = false;
      std::thread late([&] {
        std::this_thread::sleep_for(150ms);
        answered = true;
        window_manager().go_on();
      });
      time_with_watchdog([&] { c.call(native); }, [] {});
      const bool answered_before_return = answered;
      const bool mapped_at_return = mapped_on_server(shown);
      late.join();
      EXPECT_TRUE(answered_before_return) << "the restore did not wait for the manager's answer";
      EXPECT_TRUE(mapped_at_return) << "mapped when the call returned";
      EXPECT_TRUE(pump_until(backend, [&] { return native.visible() && native.is_minimized() == false; }));
    });
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
