// The display the backend stands on: none at all, and one that goes away under a running
// loop. A display that goes leaves the window library unable to shut down, so those tests
// run in a process of their own.
#include <gtest/gtest.h>

#include <linux/close_range.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/nested_weston.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Sets or unsets the variables for the test's length.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    const char* old = ::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(NoDisplay, OnlyADriverNamedByHandBuildsWithoutADisplay) {
  ScopedEnvironment environment;
  environment.set("DISPLAY", nullptr);
  environment.set("WAYLAND_DISPLAY", nullptr);
  environment.set("SDL_VIDEODRIVER", nullptr);
  auto refused = BackendBuilder().build();
  ASSERT_FALSE(refused) << "the window library's offscreen driver is no display";
  EXPECT_EQ(refused.error().to_string(),
            "Error initializing desktop event loop: no display: neither an X11 display (DISPLAY) nor a Wayland display "
            "(WAYLAND_DISPLAY) can be reached");
  environment.set("SDL_VIDEODRIVER", "offscreen");
  auto named = BackendBuilder().build();
  EXPECT_TRUE(named) << named.error().to_string();
}

// Without a display the user reads the backend's one message, whatever the runtime
// directory: no library's own warning ("XDG_RUNTIME_DIR is invalid ...") beside it.
TEST(NoDisplay, TheOnlyWordIsTheBackendsOwn) {
  const std::string missing = ::testing::TempDir() + "/no-such-runtime-dir";
  const std::optional<std::string> runtime_dirs[] = {std::nullopt, std::string(), std::string("relative"), missing};
  for (const auto& runtime : runtime_dirs) {
    SCOPED_TRACE(runtime ? "XDG_RUNTIME_DIR=" + *runtime : "XDG_RUNTIME_DIR unset");
    for (const char* wayland_display : {static_cast<const char*>(nullptr), "wayland-0"}) {
      SCOPED_TRACE(wayland_display ? "WAYLAND_DISPLAY=wayland-0" : "WAYLAND_DISPLAY unset");
      ScopedEnvironment environment;
      environment.set("DISPLAY", nullptr);
      environment.set("WAYLAND_DISPLAY", wayland_display);
      environment.set("SDL_VIDEODRIVER", nullptr);
      environment.set("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
      ::testing::internal::CaptureStderr();
      auto refused = BackendBuilder().build();
      const std::string printed = ::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().to_string(),
                "Error initializing desktop event loop: no display: neither an X11 display (DISPLAY) nor a Wayland "
                "display (WAYLAND_DISPLAY) can be reached");
      EXPECT_EQ(printed, "");
    }
  }
}

// Shows a window, lets `end_display` take the display away and reports on standard error
// what the loop returned; 0 when it returned an error, 1 when it kept running. The window and
// the backend are then dropped, as by a program that ends on the error.
int show_then_lose_display(Backend& backend, const std::function<void()>& end_display) {
  ShownWindow shown(backend, 120, 80);
  if (!pump_until(backend, [&] { return shown.on_screen(); }, 20s)) return 3;
  end_display();
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    auto pumped = backend.process_events(50ms);
    if (!pumped) {
      std::fprintf(stderr, "loop error: %s\n", pumped.error().to_string().c_str());
      // A later run meets the same end.
      return backend.run_event_loop() ? 4 : 0;
    }
  }
  return 1;
}

// The start of a death test's child: the servers it spawns do not hold the pipe the test
// reads its end from, so that one of them left behind cannot keep the test waiting, and a
// child stuck past every bound of its own is ended.
void begin_child() {
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::alarm(180);
}

TEST(DisplayGone, AnXServerThatGoesEndsTheLoopWithAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        begin_child();
        tarno_testing::Xvfb server(320, 240);
        if (!server.display()) ::_exit(2);
        ::setenv("DISPLAY", server.name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        int status = 5;
        with_desktop([&](Backend& backend) { status = show_then_lose_display(backend, [&] { server.stop(); }); });
        ::_exit(status);
      },
      ::testing::ExitedWithCode(0), "loop error: Error running desktop event loop: the connection to the X server was lost");
}

TEST(DisplayGone, AWaylandCompositorThatGoesEndsTheLoopWithAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    // Gone before the child, which runs the test up to here again and ends without its
    // destructors.
    NestedWeston probe("tarno-gone-probe", {"--width=320", "--height=240"});
    if (!probe.started()) GTEST_SKIP() << "no Wayland compositor: " << probe.why();
  }
  EXPECT_EXIT(
      {
        begin_child();
        int status = 5;
        {
          NestedWeston weston("tarno-gone", {"--width=320", "--height=240"});
          if (!weston.started()) ::_exit(2);
          use_wayland(weston);
          with_wayland_desktop("software",
                               [&](Backend& backend) { status = show_then_lose_display(backend, [&] { weston.stop(); }); });
        }
        // The child's X server, which weston was nested in, goes with it.
        XServer::end();
        ::_exit(status);
      },
      ::testing::ExitedWithCode(0), "loop error: Error running desktop event loop: the Wayland compositor closed the connection");
}

TEST(DisplayGone, AWaylandCompositorGoneBeforeTheStartIsAnErrorOfTheBuild) {
  ScopedEnvironment environment;
  {
    NestedWeston weston("tarno-gone-early", {"--width=320", "--height=240"});
    if (!weston.started()) GTEST_SKIP() << "no Wayland compositor: " << weston.why();
    use_wayland(weston);
    weston.stop();
    // Its socket stays where WAYLAND_DISPLAY points, refusing connections.
    core::testing::on_fresh_thread([&] {
      BackendBuilder builder;
      builder.with_renderer_name("software");
      auto backend = std::move(builder).build();
      ASSERT_FALSE(backend);
      EXPECT_NE(backend.error().to_string().find(
                    "the Wayland compositor closed the connection while the desktop event loop started"),
                std::string::npos)
          << backend.error().to_string();
    });
  }
  leave_wayland();
}

// A compositor without a seat (weston's headless one) has nothing for the window library to
// start with, which would fault inside it: the build says so instead.
TEST(NoDisplay, AWaylandCompositorWithoutASeatIsAnErrorOfTheBuild) {
  ScopedEnvironment environment;
  {
    // The last backend named is weston's.
    NestedWeston weston("tarno-seatless", {"--backend=headless-backend.so"});
    if (!weston.started()) GTEST_SKIP() << "no Wayland compositor: " << weston.why();
    use_wayland(weston);
    core::testing::on_fresh_thread([&] {
      BackendBuilder builder;
      builder.with_renderer_name("software");
      auto backend = std::move(builder).build();
      ASSERT_FALSE(backend);
      EXPECT_NE(backend.error().to_string().find("the Wayland compositor offers no seat"), std::string::npos)
          << backend.error().to_string();
    });
  }
  leave_wayland();
}

using StartupNotification = OnXServer;

TEST_F(StartupNotification, TheFirstWindowCarriesTheLaunchersStartupIdAndTheNextNone) {
  const DesktopEnvironment saved = desktop_environment();
  DesktopEnvironment environment = saved;
  environment.desktop_startup_id = "launcher-42_TIME7";
  test_hooks::set_desktop_environment(environment);
  with_desktop([](Backend& backend) {
    ShownWindow first(backend, 80, 60);
    ASSERT_TRUE(pump_until(backend, [&] { return first.on_screen(); }, 10000ms));
    ShownWindow second(backend, 80, 60);
    ASSERT_TRUE(pump_until(backend, [&] { return second.on_screen(); }, 10000ms));
    Display* display = XServer::get()->display();
    auto startup_id = [&](Window window) -> std::optional<std::string> {
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False), 0, 1024, False,
                             XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &left, &data) != Success ||
          !data)
        return std::nullopt;
      std::string value(reinterpret_cast<char*>(data), count);
      XFree(data);
      return value;
    };
    EXPECT_EQ(startup_id(first.x_window()), "launcher-42_TIME7");
    EXPECT_EQ(startup_id(second.x_window()), std::nullopt) << "a token serves one window";
  });
  test_hooks::set_desktop_environment(saved);
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
