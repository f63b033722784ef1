// The window item's properties as the X server sees the native window, frameless
// resizing through the border, and the scale-factor override.
#include <gtest/gtest.h>

#include <array>

#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/input_items/input_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

using DesktopProperties = OnXServer;

std::string x_title(Display* display, Window window) {
  XTextProperty property{};
  // Gives an empty text when the window has no name yet, which lets callers poll with it. The
  // property starts zeroed, so its value pointer is null unless the call fills it.
  if (!XGetWMName(display, window, &property) || !property.value) return {};
  std::string title(reinterpret_cast<char*>(property.value), property.nitems);
  // Xlib allocated the value; it is released after the copy into the string.
  XFree(property.value);
  return title;
}

TEST_F(DesktopProperties, TheTitleReachesTheNativeWindowAndFollowsItsChanges) {
  with_desktop([](Backend& backend) {
    // The title is set while the items are built, so the first check covers the title the window
    // starts with and the second a change while it is shown.
    ShownWindow shown(backend, 120, 90, [](core::testing::ItemsTree& t) {
      t.item<core::items::WindowItem>(0).title.set(core::string::SharedString("A design"));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    // The title is read back over the test's own X connection, separate from the backend's, so it
    // can lag behind the window appearing and has to be polled.
    ASSERT_TRUE(pump_until(backend, [&] { return x_title(x.display(), shown.x_window()) == "A design"; }, 2000ms))
        << x_title(x.display(), shown.x_window());
    shown.adapter->window().inner().window_item()->title.set(core::string::SharedString("Renamed"));
    EXPECT_TRUE(pump_until(backend, [&] { return x_title(x.display(), shown.x_window()) == "Renamed"; }, 2000ms));
  });
}

TEST_F(DesktopProperties, APressOnTheBorderOfAFramelessWindowResizesInsteadOfClicking) {
  with_desktop([](Backend& backend) {
    std::vector<std::string> presses;
    ShownWindow shown(backend, 100, 80, [&](core::testing::ItemsTree& t) {
      core::items::WindowItem& item = t.item<core::items::WindowItem>(0);
      item.no_frame.set(true);
      // The border is 4 logical pixels wide: the press at x = 2 below falls on it, the one at x =
      // 50 well inside.
      item.resize_border_width.set(core::LogicalLength{4});
      // The touch area covers the border too. Without the resize handling the press at x = 2 would
      // reach it and be counted.
      core::items::TouchArea& area = t.item<core::items::TouchArea>(t.add<core::items::TouchArea>(0, {0, 0, 100, 80}));
      area.enabled.set(true);
      area.pointer_event.set_handler([&](core::input::PointerEvent event) {
        if (event.kind == core::items::PointerEventKind::down) presses.push_back("down");
      });
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    ASSERT_FALSE(shown.adapter->native_window()->decorated());
    XServer& x = *XServer::get();
    // Inside: an ordinary click.
    x.move_pointer(shown.x_window(), 50, 40);
    // The motion has to be handled before the press, since the hit on the border is worked out
    // from where the pointer is.
    pump_until(backend, [] { return false; }, 30ms);
    x.button(1, true);
    x.button(1, false);
    ASSERT_TRUE(pump_until(backend, [&] { return presses.size() == 1; }));
    // On the left border the press starts the window system's resize and is not reported.
    x.move_pointer(shown.x_window(), 2, 40);
    pump_until(backend, [] { return false; }, 30ms);
    // Checked before the button goes down: the pointer's position alone decides the hit. At y = 40
    // of 80 it is far from the corners, so the result is the plain left edge.
    EXPECT_EQ(shown.adapter->native_window()->resize_hit(), SDL_HITTEST_RESIZE_LEFT);
    x.button(1, true);
    x.button(1, false);
    // No event marks a press that is withheld, so the loop runs for a fixed time in which a
    // wrongly reported one would arrive.
    pump_until(backend, [] { return false; }, 100ms);
    EXPECT_EQ(presses.size(), 1u);
  });
}

TEST_F(DesktopProperties, TheScaleFactorOverrideSizesTheNativeWindow) {
  DesktopEnvironment environment;
  environment.scale_factor = 2;
  // Set before the backend is built, so that the window is created with the factor and not
  // rescaled later.
  test_hooks::set_desktop_environment(environment);
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 50, 30);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    EXPECT_EQ(shown.adapter->window().inner().scale_factor(), 2.0f);
    // Logical 50 × 30 at the overriding factor 2.
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{100, 60}));
    // The size is given in logical pixels and doubled on its way to the window: 100 × 50 becomes
    // 200 × 100. The adapter's size is waited for first, then the native window is asked itself.
    shown.adapter->set_size(core::LogicalSize{100, 50});
    EXPECT_TRUE(pump_until(backend, [&] {
      return shown.adapter->size() == i_tarno_core::item_rendering::PhysicalSize{200, 100};
    }));
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{200, 100}));
  });
  // The override outlives this test's backend and would double the windows of the tests that
  // follow in the same process.
  test_hooks::set_desktop_environment({});
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing

namespace i_tarno_backend_desktop::testing {
namespace {

using DesktopFrameThrottle = OnXServer;

TEST_F(DesktopFrameThrottle, OnX11ARequestRedrawsAtOnceAndLaterOnesWaitForTheTick) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 30, 30);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // The cast gives null for a throttle of another kind, and the assertion then ends the test
    // before the pointer is used.
    auto* throttle = dynamic_cast<TimerBasedFrameThrottle*>(shown.adapter->frame_throttle());
    ASSERT_NE(throttle, nullptr);
    // Quiet again: a tick without a pending redraw stops the timer.
    ASSERT_TRUE(pump_until(backend, [&] { return !throttle->running(); }, 1000ms));
    // A reference to the live queue, not a copy, so the checks below see requests come and go.
    auto& requests = backend.shared()->video->redraw_requests();
    shown.adapter->request_redraw();
    EXPECT_EQ(requests.size(), 1u) << "the first request goes to the window at once";
    EXPECT_TRUE(throttle->running());
    // A zero timeout handles what is already queued without sleeping. That draws the first request
    // but is too short to stand in for the throttle's tick.
    ASSERT_TRUE(backend.process_events(std::chrono::milliseconds(0)));
    EXPECT_FALSE(shown.adapter->pending_redraw()) << "drawn";
    shown.adapter->request_redraw();
    // The request is remembered as pending in the adapter while the window's queue stays empty. It
    // is the timer, still running from the first request, that passes it on.
    EXPECT_TRUE(requests.empty()) << "a request within the interval waits for the tick";
    EXPECT_TRUE(pump_until(backend, [&] { return !shown.adapter->pending_redraw(); }, 1000ms)) << "the tick redraws";
    // The tick after the redraw finds nothing pending and stops the timer, so an idle window does
    // not keep waking the loop.
    EXPECT_TRUE(pump_until(backend, [&] { return !throttle->running(); }, 1000ms));
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing

namespace i_tarno_backend_desktop::testing {
namespace {

using DesktopLayout = OnXServer;

TEST_F(DesktopLayout, TheLayoutGivesTheFirstSizeAndTheLimitsTheWindowManagerSees) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(
        backend, 0, 0,
        [](core::testing::ItemsTree& t) {
          // Width and height of zero leave the size open, so the layout's preferred size decides
          // it.
          t.item<core::items::WindowItem>(0).width.set(core::LogicalLength{0});
          t.item<core::items::WindowItem>(0).height.set(core::LogicalLength{0});
          t.layout_info = [](core::items::Orientation orientation) {
            core::layout::LayoutInfo info;
            const bool horizontal = orientation == core::items::Orientation::horizontal;
            info.min = horizontal ? 80 : 60;
            // The fraction shows the direction of rounding: 120.3 has to become 121, as 120 pixels
            // would cut off part of the content. Rounding to the nearest would give 120.
            info.preferred = horizontal ? 120.3f : 90;
            info.max = horizontal ? 200 : 150;
            return info;
          };
        },
        false);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // The preferred width covers 120.3 logical pixels.
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{121, 90}));
    XServer& x = *XServer::get();
    XSizeHints hints{};
    long supplied = 0;
    // The hints can reach the server after the window is on screen. The maximum flag is checked
    // along with the width because a maximum without its flag means nothing to a window manager.
    ASSERT_TRUE(pump_until(backend, [&] {
      XSync(x.display(), False);
      return XGetWMNormalHints(x.display(), shown.x_window(), &hints, &supplied) && (hints.flags & PMaxSize) &&
             hints.max_width == 200;
    }, 2000ms));
    // The limits are compared in physical pixels with the layout's logical numbers, so the test
    // counts on a scale factor of 1.
    EXPECT_EQ(hints.min_width, 80);
    EXPECT_EQ(hints.min_height, 60);
    EXPECT_EQ(hints.max_width, 200);
    EXPECT_EQ(hints.max_height, 150);
  });
}

// Another client (the window manager right after the map, a user's tool) sizes and moves
// the window, and the design's limits change before the window reads of it: the window
// keeps what the other client gave it, where the window library sent its own record of
// the size and position again with the new limits.
TEST_F(DesktopLayout, NewLimitsKeepTheSizeAndPlaceAnotherClientJustGaveTheWindow) {
  with_desktop([](Backend& backend) {
    // Captured by reference in the layout callback, so changing it later changes the minimum width
    // the layout reports next.
    float least = 80;
    ShownWindow shown(
        backend, 0, 0,
        [&](core::testing::ItemsTree& t) {
          t.item<core::items::WindowItem>(0).width.set(core::LogicalLength{0});
          t.item<core::items::WindowItem>(0).height.set(core::LogicalLength{0});
          t.layout_info = [&](core::items::Orientation orientation) {
            core::layout::LayoutInfo info;
            const bool horizontal = orientation == core::items::Orientation::horizontal;
            info.min = horizontal ? least : 60;
            info.preferred = horizontal ? 120 : 90;
            // No maximum is set here, unlike in the test above, so the 300 × 200 given by the
            // other client does not run into a limit of this callback.
            return info;
          };
        },
        false);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    // Asks the server and not the backend, whose own record may be out of date at this point. That
    // difference is what the test is about.
    const auto geometry = [&] {
      XSync(x.display(), False);
      XWindowAttributes attributes{};
      XGetWindowAttributes(x.display(), shown.x_window(), &attributes);
      return std::array<int, 4>{attributes.x, attributes.y, attributes.width, attributes.height};
    };
    // The preferred width must have reached the server first, or the window's own first sizing
    // could arrive after the move below and undo it.
    ASSERT_TRUE(pump_until(backend, [&] { return geometry()[2] == 120; }, 2000ms));
    XMoveResizeWindow(x.display(), shown.x_window(), 17, 23, 300, 200);
    // The sync makes sure the server has carried out the move and resize before the limits change.
    // The loop must not run between here and the update, or the backend would read of the new
    // geometry and the race would not be tested.
    XSync(x.display(), False);
    least = 70;
    // The minimum width falls from 80 to 70. Both are below 300, so the new limits give no reason
    // to resize the window.
    shown.adapter->update_window_properties(core::window::WindowProperties(shown.adapter->window().inner()));
    // A stale size or position sent along with the limits would take effect within this time, and
    // the comparison would show 120 instead of 300 for the width.
    pump_until(backend, [] { return false; }, 200ms);
    EXPECT_EQ(geometry(), (std::array<int, 4>{17, 23, 300, 200}));
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
