// The Wayland-only paths on a real compositor: weston, nested in the tests' X server (its
// headless backend offers no seat, and the window library's video start-up needs one).
#include <gtest/gtest.h>

#include "backends/desktop/frame_throttle.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/nested_weston.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

NestedWeston& weston() {
  static NestedWeston compositor("tarno-wayland", {"--width=800", "--height=600"});
  return compositor;
}

// The window library talks to weston for the length of one test.
class OnWayland : public ::testing::Test {
 public:
  static void SetUpTestSuite() { weston(); }
  void SetUp() override {
    if (!weston().started()) GTEST_SKIP() << "no Wayland compositor: " << weston().why();
    use_wayland(weston());
  }
  void TearDown() override { leave_wayland(); }
};

TEST_F(OnWayland, TheCompositorPacesRedrawsWhichPassAtOnce) {
  with_wayland_desktop("software", [](Backend& backend) {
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
  with_wayland_desktop("software", [](Backend& backend) {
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
