// The GL canvas glue on a Wayland compositor: Mesa's OpenGL ES over EGL's Wayland platform
// on the window library's surface, drawn in software into shared-memory buffers.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "backends/desktop/gl_glue.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/simple_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// weston nested in the tests' X server, for this file alone.
class GLCompositor {
 public:
  static GLCompositor* get() {
    static GLCompositor compositor;
    return compositor.why_.empty() ? &compositor : nullptr;
  }
  static const std::string& why() { return why_; }
  const std::string& socket() const { return socket_; }

 private:
  GLCompositor() {
    if (!XServer::get()) {
      why_ = "no X server to nest weston in: " + XServer::why();
      return;
    }
    // Loaded at run time by the window library and EGL and kept: see the other Wayland tests.
    for (const char* library : {"libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1",
                                "libxkbcommon.so.0", "libdecor-0.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
                                "libGLESv2.so.2", "libglapi.so.0", "libgbm.so.1",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    runtime_ = std::filesystem::temp_directory_path() / ("tarno-weston-gl-" + std::to_string(::getpid()));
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
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=tarno-wayland-gl",
                                     "--idle-time=0", "--no-config", "--width=400", "--height=300"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "weston", nullptr, nullptr, argv.data(), env.data()) != 0) {
      pid_ = 0;
      why_ = "weston is not installed (package weston)";
      return;
    }
    socket_ = (runtime_ / "tarno-wayland-gl").string();
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) ::usleep(25000);
    if (!std::filesystem::exists(socket_)) why_ = "weston did not start";
  }
  ~GLCompositor() {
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

// The window library's Wayland driver and Mesa keep allocations of their own past their end.
struct WaylandLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  WaylandLibraryAllocations() { __lsan_disable(); }
  ~WaylandLibraryAllocations() { __lsan_enable(); }
#endif
};

class GLOnWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { GLCompositor::get(); }
  void SetUp() override {
    if (!GLCompositor::get()) GTEST_SKIP() << "no Wayland compositor: " << GLCompositor::why();
    ::setenv("WAYLAND_DISPLAY", GLCompositor::get()->socket().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "wayland", 1);
    ::setenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "0", 1);
    // The compositor offers no GPU buffers: Mesa draws into shared memory.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  }
  void TearDown() override {
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR");
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
  }
};

void with_wayland_desktop(const char* renderer, const std::function<void(Backend&)>& body) {
  core::test_fonts::use_test_fonts();
  core::testing::on_fresh_thread([&] {
    [[maybe_unused]] WaylandLibraryAllocations allocations;
    core::context::test_hooks::reset_event_loop_proxy();
    BackendBuilder builder;
    builder.with_renderer_name(renderer);
    auto backend = std::move(builder).build();
    ASSERT_TRUE(backend) << backend.error().to_string();
    Backend& installed = **backend;
    ASSERT_TRUE(core::context::set_platform(std::move(*backend)));
    ASSERT_TRUE(installed.shared()->is_wayland);
    body(installed);
  });
}

void add_scene(core::testing::ItemsTree& t) {
  const std::uint32_t square = t.add<core::items::Rectangle>(0, {8, 6, 20, 12});
  t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{255, 0, 0, 255});
  const std::uint32_t half = t.add<core::items::Rectangle>(0, {30, 20, 24, 16});
  t.item<core::items::Rectangle>(half).background.set(core::graphics::Color{0, 255, 0, 128});
  auto& card = t.item<core::items::BorderRectangle>(t.add<core::items::BorderRectangle>(0, {6, 24, 22, 18}));
  card.background.set(core::graphics::Color{250, 250, 255, 255});
  card.border_color.set(core::graphics::Color{40, 60, 200, 255});
  card.border_width.set(core::LogicalLength{2});
  for (auto* radius : {&card.border_radius, &card.border_top_left_radius, &card.border_top_right_radius,
                       &card.border_bottom_left_radius, &card.border_bottom_right_radius})
    radius->set(core::LogicalLength{5});
}

// As on X11: the two rasterisers round differently; more only on the card's curved edges.
constexpr int tolerance = 6;
constexpr double edge_share = 0.05;

struct Picture {
  PhysicalSize size;
  std::vector<std::uint8_t> pixels;
};

Picture snapshot_of(DesktopWindowAdapter& adapter) {
  auto snapshot = adapter.renderer().take_snapshot();
  EXPECT_TRUE(snapshot) << snapshot.error().to_string();
  if (!snapshot) return {};
  const std::size_t bytes = std::size_t{snapshot->size.width} * snapshot->size.height * 4;
  return {snapshot->size, std::vector<std::uint8_t>(snapshot->pixels.get(), snapshot->pixels.get() + bytes)};
}

// How many pixels differ beyond the tolerance; all of them for pictures of other sizes.
std::size_t differing(const Picture& a, const Picture& b) {
  if (a.size != b.size) return std::max(a.pixels.size(), b.pixels.size()) / 4;
  std::size_t off = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
    if (d > tolerance) ++off;
  }
  return off;
}

constexpr unsigned screen_width = 800, screen_height = 600;

// Where on the X server's screen (which shows the compositor's output) `picture` is seen
// with at most the edge share of its pixels beyond the tolerance.
std::optional<std::pair<unsigned, unsigned>> find_on_screen(const Picture& picture) {
  const std::vector<std::uint8_t> screen =
      XServer::get()->screenshot(DefaultRootWindow(XServer::get()->display()), screen_width, screen_height);
  const unsigned w = picture.size.width, h = picture.size.height;
  if (screen.size() < std::size_t{screen_width} * screen_height * 4) return std::nullopt;
  const std::size_t allowed = static_cast<std::size_t>(edge_share * w * h);
  for (unsigned top = 0; top + h <= screen_height; ++top) {
    for (unsigned left = 0; left + w <= screen_width; ++left) {
      std::size_t off = 0;
      for (unsigned y = 0; y < h && off <= allowed; ++y) {
        for (unsigned x = 0; x < w && off <= allowed; ++x) {
          const std::uint8_t* a = &screen[((std::size_t{top} + y) * screen_width + left + x) * 4];
          const std::uint8_t* b = &picture.pixels[(std::size_t{y} * w + x) * 4];
          int d = 0;
          for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a[c]} - int{b[c]}));
          if (d > tolerance) ++off;
        }
      }
      if (off <= allowed) return std::pair{left, top};
    }
  }
  return std::nullopt;
}

// How many pixels of the screen's band of `rows` rows from `top`, `width` wide from `left`,
// show the window's background.
std::size_t window_background_in(unsigned left, unsigned top, unsigned width, unsigned rows) {
  const std::vector<std::uint8_t> screen =
      XServer::get()->screenshot(DefaultRootWindow(XServer::get()->display()), screen_width, screen_height);
  std::size_t count = 0;
  for (unsigned y = top; y < top + rows && y < screen_height; ++y)
    for (unsigned x = left; x < left + width && x < screen_width; ++x) {
      const std::uint8_t* p = &screen[(std::size_t{y} * screen_width + x) * 4];
      if (std::abs(p[0] - 20) <= tolerance && std::abs(p[1] - 40) <= tolerance && std::abs(p[2] - 60) <= tolerance) ++count;
    }
  return count;
}

Picture software_picture(unsigned width, unsigned height) {
  Picture picture;
  with_wayland_desktop("software", [&](Backend& backend) {
    ShownWindow shown(backend, width, height, add_scene);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    picture = snapshot_of(*shown.adapter);
  });
  return picture;
}

TEST_F(GLOnWayland, AComponentDrawnThroughOpenGLShowsTheSoftwareRenderersPictureAndFollowsResizes) {
  const Picture large = software_picture(64, 48), small = software_picture(48, 36);
  ASSERT_FALSE(large.pixels.empty());
  ASSERT_FALSE(small.pixels.empty());
  with_wayland_desktop("glcanvas", [&](Backend& backend) {
    ShownWindow shown(backend, 64, 48, add_scene);
    auto* glue = dynamic_cast<GLContextCanvasRenderer*>(&shown.adapter->glue());
    ASSERT_NE(glue, nullptr) << "the renderer name \"glcanvas\" did not choose the GL canvas glue";
    if (!shown.adapter->native_window()) pump_until(backend, [&] { return shown.adapter->native_window() != nullptr; }, 1000ms);
    if (!glue->gl_canvas().canvas()) GTEST_SKIP() << "EGL's Wayland platform did not start for the GL canvas glue";
    EXPECT_EQ(glue->context_api(), "OpenGL ES");
    ASSERT_TRUE(pump_until(backend, [&] { return glue->presented_frames() > 0 && shown.adapter->native_window()->visible(); }));
    EXPECT_LE(differing(snapshot_of(*shown.adapter), large), edge_share * large.pixels.size() / 4)
        << "the GL renderer draws another picture than the software renderer";
    // What the compositor shows of the window's frames.
    std::optional<std::pair<unsigned, unsigned>> seen;
    pump_until(backend, [&] { return (seen = find_on_screen(large)).has_value(); });
    ASSERT_TRUE(seen) << "the compositor does not show the software renderer's picture";

    // Smaller: the next frames are drawn at the new size; a surface left at the old one
    // would give the old frame's lower rows.
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(shown.tree);
    t.item<core::items::WindowItem>(shown.root).width.set(core::LogicalLength{48});
    t.item<core::items::WindowItem>(shown.root).height.set(core::LogicalLength{36});
    shown.adapter->set_size(core::LogicalSize{48, 36});
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window()->inner_size() == PhysicalSize{48, 36}; }));
    Picture drawn;
    pump_until(backend, [&] {
      shown.adapter->request_redraw();
      drawn = snapshot_of(*shown.adapter);
      return differing(drawn, small) <= edge_share * small.pixels.size() / 4;
    });
    EXPECT_EQ(drawn.size, (PhysicalSize{48, 36}));
    EXPECT_LE(differing(drawn, small), edge_share * small.pixels.size() / 4)
        << "after the resize the GL renderer draws another picture than the software renderer";
    // The window keeps its place, and below it the compositor shows its own background,
    // not the rest of frames of the old size.
    ASSERT_TRUE(seen);
    std::optional<std::pair<unsigned, unsigned>> resized;
    std::size_t old_rows = 0;
    pump_until(backend, [&] {
      shown.adapter->request_redraw();
      resized = find_on_screen(small);
      old_rows = window_background_in(seen->first, seen->second + 38, 48, 8);
      return resized == seen && old_rows == 0;
    });
    EXPECT_EQ(resized, seen) << "after the resize the compositor shows the picture elsewhere or not at all";
    EXPECT_EQ(old_rows, 0u) << "the compositor still shows frames of the old size";
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
