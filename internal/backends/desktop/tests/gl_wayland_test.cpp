// The GL canvas glue on a Wayland compositor: Mesa's OpenGL ES over EGL's Wayland platform
// on the window library's surface, drawn in software into shared-memory buffers.
#include <gtest/gtest.h>

#include "backends/desktop/gl_glue.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/gl_scene.h"
#include "backends/desktop/tests/nested_weston.h"
#include "core/items/simple_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

SuiteWeston& suite_gl_weston() {
  static SuiteWeston compositor("tarno-wayland-gl", {"--width=400", "--height=300"});
  return compositor;
}
NestedWeston& gl_weston() { return *suite_gl_weston(); }

class GLOnWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { suite_gl_weston().start(); }
  static void TearDownTestSuite() { suite_gl_weston().end(); }
  void SetUp() override {
    if (!gl_weston().started()) GTEST_SKIP() << "no Wayland compositor: " << gl_weston().why();
    use_wayland(gl_weston());
    // The compositor offers no GPU buffers: Mesa draws into shared memory.
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  }
  void TearDown() override { leave_wayland(); }
};

struct Picture {
  i_tarno_core::item_rendering::PhysicalSize size;
  std::vector<std::uint8_t> pixels;
};

Picture picture_of(DesktopWindowAdapter& adapter) {
  auto snapshot = adapter.renderer().take_snapshot();
  EXPECT_TRUE(snapshot) << snapshot.error().to_string();
  if (!snapshot) return {};
  const std::size_t bytes = std::size_t{snapshot->size.width} * snapshot->size.height * 4;
  return {snapshot->size, std::vector<std::uint8_t>(snapshot->pixels.get(), snapshot->pixels.get() + bytes)};
}

// How many pixels differ beyond the tolerance; all of them for pictures of other sizes.
std::size_t differing_pixels(const Picture& a, const Picture& b) {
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
// A search of the whole screen takes seconds in the sanitizer build under load, and the
// loop is not pumped meanwhile: waits that search it are given time for a few searches
// after the compositor shows the frame, not only for the compositor.
constexpr auto screen_search_limit = 30s;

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
    picture = picture_of(*shown.adapter);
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
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() != nullptr; }));
    if (!glue->gl_canvas().canvas()) GTEST_SKIP() << "EGL's Wayland platform did not start for the GL canvas glue";
    EXPECT_EQ(glue->context_api(), "OpenGL ES");
    ASSERT_TRUE(pump_until(backend, [&] { return glue->presented_frames() > 0 && shown.adapter->native_window()->visible(); }));
    EXPECT_LE(differing_pixels(picture_of(*shown.adapter), large), edge_share * large.pixels.size() / 4)
        << "the GL renderer draws another picture than the software renderer";
    // What the compositor shows of the window's frames.
    std::optional<std::pair<unsigned, unsigned>> seen;
    pump_until(backend, [&] { return (seen = find_on_screen(large)).has_value(); }, screen_search_limit);
    ASSERT_TRUE(seen) << "the compositor does not show the software renderer's picture";

    // Smaller: the next frames are drawn at the new size; a surface left at the old one
    // would give the old frame's lower rows.
    core::testing::ItemsTree& t = core::testing::ItemsTree::of(shown.tree);
    t.item<core::items::WindowItem>(shown.root).width.set(core::LogicalLength{48});
    t.item<core::items::WindowItem>(shown.root).height.set(core::LogicalLength{36});
    shown.adapter->set_size(core::LogicalSize{48, 36});
    ASSERT_TRUE(pump_until(backend, [&] {
      return shown.adapter->native_window()->inner_size() == i_tarno_core::item_rendering::PhysicalSize{48, 36};
    }));
    Picture drawn;
    pump_until(backend, [&] {
      shown.adapter->request_redraw();
      drawn = picture_of(*shown.adapter);
      return differing_pixels(drawn, small) <= edge_share * small.pixels.size() / 4;
    });
    EXPECT_EQ(drawn.size, (i_tarno_core::item_rendering::PhysicalSize{48, 36}));
    EXPECT_LE(differing_pixels(drawn, small), edge_share * small.pixels.size() / 4)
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
    }, screen_search_limit);
    EXPECT_EQ(resized, seen) << "after the resize the compositor shows the picture elsewhere or not at all";
    EXPECT_EQ(old_rows, 0u) << "the compositor still shows frames of the old size";
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
