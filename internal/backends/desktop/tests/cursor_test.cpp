// Cursors as the X server shows them (XFixes reads the current cursor image).
#include <gtest/gtest.h>

#include <X11/extensions/Xfixes.h>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/input_items/input_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Four bytes go in for each pixel (red, green, blue, alpha), so a 12 × 10 image is built from 480
// bytes of opaque red.
core::graphics::Image solid_image(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> red;
  for (std::uint32_t i = 0; i < width * height; ++i) red.insert(red.end(), {255, 0, 0, 255});
  auto buffer = core::graphics::SharedRgba8Buffer::clone_from_slice(red, width, height);
  return core::graphics::Image(core::graphics::ImageInner::embedded({}, core::graphics::SharedImageBuffer::rgba8(buffer)));
}

TEST(CustomCursor, TheHotSpotFollowsTheConvertedPixelsAndStaysInside) {
  // A raster image converts at its own size, so the hot spot stays where it was.
  const core::graphics::Image image = solid_image(16, 16);
  // The last argument is 2, yet the 16 × 16 pixels and the hot spot at (8, 8) have to come back
  // undoubled.
  auto scaled = custom_cursor_source(image, 8, 8, 2);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 16);
  EXPECT_EQ(scaled->height, 16);
  EXPECT_EQ(scaled->hotspot_x, 8);
  EXPECT_EQ(scaled->hotspot_y, 8);
  // The hot spot must lie on a pixel, so each axis is held to 0 through size - 1: 20 becomes 15
  // and -3 becomes 0.
  auto clamped = custom_cursor_source(image, 20, -3, 2);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->hotspot_x, 15);
  EXPECT_EQ(clamped->hotspot_y, 0);
  // An image without content yields no cursor source, so the result has to be tested before it is
  // dereferenced.
  EXPECT_FALSE(custom_cursor_source(core::graphics::Image(), 0, 0, 1));
}

TEST(BuiltInCursors, MapToTheWindowLibrarysShapes) {
  EXPECT_EQ(system_cursor_for(0), SDL_SYSTEM_CURSOR_ARROW);
  EXPECT_EQ(system_cursor_for(3), SDL_SYSTEM_CURSOR_HAND);
  EXPECT_EQ(system_cursor_for(7), SDL_SYSTEM_CURSOR_IBEAM);
  EXPECT_EQ(system_cursor_for(25), SDL_SYSTEM_CURSOR_SIZEWE);
  EXPECT_EQ(system_cursor_for(28), SDL_SYSTEM_CURSOR_SIZENWSE);
  // 29, the number after the diagonal resize shape, gives the arrow just as 0 does.
  EXPECT_EQ(system_cursor_for(29), SDL_SYSTEM_CURSOR_ARROW);
}

using DesktopCursor = OnXServer;

TEST_F(DesktopCursor, ACustomCursorOfAnItemBecomesTheServersCursor) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 50, 50, [](core::testing::ItemsTree& t) {
      // The area fills the whole 50 × 50 window, so both pointer positions used below fall on it.
      core::items::TouchArea& area = t.item<core::items::TouchArea>(t.add<core::items::TouchArea>(0, {0, 0, 50, 50}));
      area.enabled.set(true);
      core::items::MouseCursorInner cursor;
      // Width, height and both hot spot coordinates all differ, so swapped axes would show up in
      // the expectations.
      cursor.custom = solid_image(12, 10);
      cursor.hotspot_x = 4;
      cursor.hotspot_y = 3;
      area.mouse_cursor.set(cursor);
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    XServer& x = *XServer::get();
    // The first move shows the item's cursor; making it waits for the window's next event.
    x.move_pointer(shown.x_window(), 25, 25);
    // The predicate never holds, so this simply pumps events for about 50 ms; the false it returns
    // is expected and ignored.
    pump_until(backend, [] { return false; }, 50ms);
    x.move_pointer(shown.x_window(), 26, 25);
    XFixesCursorImage* image = nullptr;
    // Each poll frees the previous image before fetching another. The last one outlives the loop
    // even on a timeout, so the expectations below can report the size that was really there.
    pump_until(backend, [&] {
      if (image) XFree(image);
      image = XFixesGetCursorImage(x.display());
      return image && image->width == 12;
    });
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 12);
    EXPECT_EQ(image->height, 10);
    EXPECT_EQ(image->xhot, 4);
    EXPECT_EQ(image->yhot, 3);
    XFree(image);
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
