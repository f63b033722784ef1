// The Wayland-only paths on a real compositor: weston, nested in the tests' X server (its
// headless backend offers no seat, and the window library's video start-up needs one).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "backends/desktop/frame_throttle.h"
#include "backends/desktop/tests/desktop_fixture.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

class Weston {
 public:
  static Weston* get() {
    static Weston weston;
    return weston.why_.empty() ? &weston : nullptr;
  }
  static const std::string& why() { return why_; }
  const std::string& socket() const { return socket_; }

 private:
  Weston() {
    if (!XServer::get()) {
      why_ = "no X server to nest weston in: " + XServer::why();
      return;
    }
    // The window library loads these at run time and unloads them when it quits; kept
    // loaded, what they keep for the process is attributed to them in the leak report.
    for (const char* library : {"libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1",
                                "libxkbcommon.so.0", "libdecor-0.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
                                "libGLESv2.so.2", "libgbm.so.1"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    runtime_ = std::filesystem::temp_directory_path() / ("tarno-weston-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
        env_strings.emplace_back(*e);
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    std::vector<char*> env;
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=tarno-wayland",
                                     "--idle-time=0", "--no-config", "--width=800", "--height=600"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "weston", nullptr, nullptr, argv.data(), env.data()) != 0) {
      why_ = "weston is not installed (package weston)";
      return;
    }
    socket_ = (runtime_ / "tarno-wayland").string();
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) ::usleep(25000);
    if (!std::filesystem::exists(socket_)) why_ = "weston did not start";
  }
  ~Weston() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
  }
  pid_t pid_ = 0;
  std::filesystem::path runtime_;
  std::string socket_;
  static inline std::string why_;
};

// The window library's Wayland driver keeps a few allocations of its own past its quit;
// what the backend's own code allocates is checked by the same paths on X11.
struct WaylandLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  WaylandLibraryAllocations() { __lsan_disable(); }
  ~WaylandLibraryAllocations() { __lsan_enable(); }
#endif
};

// Runs `body` with the desktop backend on weston.
void with_wayland_desktop(const std::function<void(Backend&)>& body) {
  core::test_fonts::use_test_fonts();
  core::testing::on_fresh_thread([&] {
    [[maybe_unused]] WaylandLibraryAllocations allocations;
    core::context::test_hooks::reset_event_loop_proxy();
    BackendBuilder builder;
    builder.with_renderer_name("software");
    auto backend = std::move(builder).build();
    ASSERT_TRUE(backend) << backend.error().to_string();
    Backend& installed = **backend;
    ASSERT_TRUE(core::context::set_platform(std::move(*backend)));
    body(installed);
  });
}

// The window library talks to weston for the length of one test.
class OnWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { Weston::get(); }
  void SetUp() override {
    if (!Weston::get()) GTEST_SKIP() << "no Wayland compositor: " << Weston::why();
    ::setenv("WAYLAND_DISPLAY", Weston::get()->socket().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "wayland", 1);
    // The compositor draws no frames for clients: decorations would come from a plugin.
    ::setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
  }
  void TearDown() override {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }
};

TEST_F(OnWayland, TheCompositorPacesRedrawsWhichPassAtOnce) {
  with_wayland_desktop([](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 160, 100);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(dynamic_cast<DesktopBasedFrameThrottle*>(shown.adapter->frame_throttle()));
    pump_until(backend, [&] { return !shown.adapter->pending_redraw(); }, 1000ms);
    const std::size_t frames = shown.glue().presented_frames();
    shown.adapter->request_redraw();
    const auto& requests = backend.shared()->video->redraw_requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), shown.adapter->native_window()->id()), requests.end())
        << "no timer stands between the request and the native window";
    core::testing::ItemsTree::of(shown.tree).item<core::items::WindowItem>(shown.root).background.set(
        core::graphics::Color{200, 0, 0, 255});
    EXPECT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; }));
  });
}

TEST_F(OnWayland, AHiddenWindowHasNoNativeWindow) {
  with_wayland_desktop([](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 120, 80);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_TRUE(shown.adapter->window().hide());
    EXPECT_EQ(shown.adapter->native_window(), nullptr) << "hiding drops the native window on Wayland";
    pump_until(backend, [] { return false; }, 100ms);
    EXPECT_EQ(shown.adapter->native_window(), nullptr) << "the registry makes none for a hidden window";
    const std::size_t frames = shown.glue().presented_frames();
    ASSERT_TRUE(shown.adapter->window().show());
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() && shown.glue().presented_frames() > frames; }));
    EXPECT_EQ(shown.adapter->size().width, 120u);
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
