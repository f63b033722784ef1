// A window drawn through the window surface on a compositor whose output doubles its
// pixels: the surface has one pixel per window unit, so the window keeps the scale of 1 and
// draws, and the compositor enlarges its frames.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "backends/desktop/tests/desktop_fixture.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// weston nested in the tests' X server, its output at the scale of 2.
class ScaledCompositor {
 public:
  static ScaledCompositor* get() {
    static ScaledCompositor compositor;
    return compositor.why_.empty() ? &compositor : nullptr;
  }
  static const std::string& why() { return why_; }
  const std::string& socket() const { return socket_; }

 private:
  ScaledCompositor() {
    if (!XServer::get()) {
      why_ = "no X server to nest weston in: " + XServer::why();
      return;
    }
    // Loaded at run time by the window library and kept: see the other Wayland tests.
    for (const char* library : {"libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1",
                                "libxkbcommon.so.0", "libdecor-0.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
                                "libGLESv2.so.2", "libgbm.so.1"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    runtime_ = std::filesystem::temp_directory_path() / ("tarno-weston-scaled-" + std::to_string(::getpid()));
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
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=tarno-wayland-scaled",
                                     "--idle-time=0", "--no-config", "--width=400", "--height=300", "--scale=2"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "weston", nullptr, nullptr, argv.data(), env.data()) != 0) {
      pid_ = 0;
      why_ = "weston is not installed (package weston)";
      return;
    }
    socket_ = (runtime_ / "tarno-wayland-scaled").string();
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) ::usleep(25000);
    if (!std::filesystem::exists(socket_)) why_ = "weston did not start";
  }
  ~ScaledCompositor() {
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

struct WaylandLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  WaylandLibraryAllocations() { __lsan_disable(); }
  ~WaylandLibraryAllocations() { __lsan_enable(); }
#endif
};

class OnScaledWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ScaledCompositor::get(); }
  void SetUp() override {
    if (!ScaledCompositor::get()) GTEST_SKIP() << "no Wayland compositor: " << ScaledCompositor::why();
    ::setenv("WAYLAND_DISPLAY", ScaledCompositor::get()->socket().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "wayland", 1);
    ::setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
  }
  void TearDown() override {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }
};

void with_scaled_desktop(const std::function<void(Backend&)>& body) {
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

TEST_F(OnScaledWayland, ASoftwareDrawnWindowKeepsOnePixelPerUnitAndDraws) {
  with_scaled_desktop([](Backend& backend) {
    ASSERT_TRUE(backend.shared()->is_wayland);
    ShownWindow shown(backend, 120, 80);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    const std::size_t frames = shown.glue().presented_frames();
    pump_until(backend, [] { return false; }, 300ms);
    EXPECT_EQ(shown.adapter->window().inner().scale_factor(), 1.0f);
    EXPECT_EQ(shown.adapter->size(), (PhysicalSize{120, 80}));
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (PhysicalSize{120, 80}));
    shown.adapter->request_redraw();
    EXPECT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; })) << "it goes on drawing";
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
