// What the window manager carries out for a frameless window: a drag on its move area
// moves it, a drag on its border resizes it.
#include <gtest/gtest.h>

#include "backends/desktop/tests/desktop_fixture.h"
#include "backends/desktop/tests/window_manager.h"
#include "core/items/input_items/input_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

using DesktopWindowManager = OnWindowManager;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the window is on the screen and its size, as the X server has them.
Geometry x_geometry(Display* display, Window window) {
  XSync(display, False);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  Geometry geometry;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y, &child);
  geometry.width = attributes.width;
  geometry.height = attributes.height;
  return geometry;
}

void idle(Backend& backend, std::chrono::milliseconds time) {
  pump_until(backend, [] { return false; }, time);
}

// A frameless window whose move area covers all but its resize border.
ShownWindow frameless_with_move_area(Backend& backend) {
  return ShownWindow(backend, 200, 150, [](core::testing::ItemsTree& t) {
    core::items::WindowItem& item = t.item<core::items::WindowItem>(0);
    item.no_frame.set(true);
    item.resize_border_width.set(core::LogicalLength{4});
    t.item<core::items::WindowMoveArea>(t.add<core::items::WindowMoveArea>(0, {10, 10, 180, 130})).enabled.set(true);
  });
}

TEST_F(DesktopWindowManager, ADragOnTheMoveAreaOfAFramelessWindowMovesIt) {
  with_desktop([](Backend& backend) {
    ShownWindow shown = frameless_with_move_area(backend);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    idle(backend, 100ms);
    const Geometry before = x_geometry(x.display(), shown.x_window());
    ASSERT_EQ(before.width, 200);
    x.move_pointer(shown.x_window(), 50, 50);
    idle(backend, 30ms);
    x.button(1, true);
    idle(backend, 30ms);
    // Past the drag threshold the move area asks for the move; the window manager then
    // follows the pointer.
    x.move_pointer(shown.x_window(), 62, 60);
    idle(backend, 200ms);
    x.move_pointer(shown.x_window(), 112, 100);
    idle(backend, 100ms);
    x.button(1, false);
    idle(backend, 100ms);
    const Geometry after = x_geometry(x.display(), shown.x_window());
    EXPECT_NEAR(after.x - before.x, 50, 3) << "moved from " << before.x << "," << before.y << " to " << after.x << ","
                                           << after.y;
    EXPECT_NEAR(after.y - before.y, 40, 3);
    EXPECT_EQ(after.width, 200) << "a move keeps the size";
    EXPECT_EQ(shown.adapter->size(), (i_tarno_core::item_rendering::PhysicalSize{200, 150}));
  });
}

TEST_F(DesktopWindowManager, AClickOnTheMoveAreaDoesNotMoveTheWindow) {
  with_desktop([](Backend& backend) {
    ShownWindow shown = frameless_with_move_area(backend);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    idle(backend, 100ms);
    const Geometry before = x_geometry(x.display(), shown.x_window());
    x.move_pointer(shown.x_window(), 50, 50);
    idle(backend, 30ms);
    x.button(1, true);
    idle(backend, 30ms);
    // Within the threshold: no move is asked for.
    x.move_pointer(shown.x_window(), 55, 54);
    idle(backend, 100ms);
    x.button(1, false);
    x.move_pointer(shown.x_window(), 100, 90);
    idle(backend, 100ms);
    const Geometry after = x_geometry(x.display(), shown.x_window());
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
  });
}

TEST_F(DesktopWindowManager, ADragOnTheBorderOfAFramelessWindowResizesIt) {
  with_desktop([](Backend& backend) {
    ShownWindow shown = frameless_with_move_area(backend);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    idle(backend, 100ms);
    const Geometry before = x_geometry(x.display(), shown.x_window());
    // The right border, then a drag of 40 pixels to the right and 30 down from the corner.
    x.move_pointer(shown.x_window(), 198, 149);
    idle(backend, 50ms);
    ASSERT_EQ(shown.adapter->native_window()->resize_hit(), SDL_HITTEST_RESIZE_BOTTOMRIGHT);
    x.button(1, true);
    idle(backend, 200ms);
    x.move_pointer(shown.x_window(), 238, 179);
    idle(backend, 100ms);
    x.button(1, false);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->size().width > 200; }, 2000ms));
    const Geometry after = x_geometry(x.display(), shown.x_window());
    EXPECT_NEAR(after.width, 240, 3);
    EXPECT_NEAR(after.height, 180, 3);
    EXPECT_EQ(after.x, before.x) << "the top left corner stays";
    EXPECT_EQ(after.y, before.y);
    EXPECT_TRUE(pump_until(backend, [&] {
      return shown.adapter->size() ==
             i_tarno_core::item_rendering::PhysicalSize{static_cast<std::uint32_t>(after.width),
                                                        static_cast<std::uint32_t>(after.height)};
    }));
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
