// The window item's icon, stacking level, maximized and full-screen states as the X server
// and its window manager have them on the native window.
#include <gtest/gtest.h>

#include <algorithm>

#include "backends/desktop/tests/window_manager.h"
#include "core/graphics/image.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;
using DesktopWindowState = OnWindowManager;

// A window property of 32-bit items, empty when unset.
std::vector<unsigned long> x_property(Display* display, Window window, const char* name, Atom type) {
  XSync(display, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB, far more than any property read
  // here. An unset property still returns Success, with no type and format 0, so the format check
  // is what leaves the list empty; a property of another type comes back with a count of zero.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out 32-bit items as an array of long, which is 8 bytes wide on 64-bit Linux.
    // Reading them as 32-bit integers would take every second value from padding.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  // Xlib allocates the data, and it has to be freed even when the format was not the one wanted.
  if (data) XFree(data);
  return items;
}

// The state property is a list of atoms, one for each state that is on. A window without the
// property gives an empty list and so counts as not having the state.
bool has_state(Display* display, Window window, const char* state) {
  const auto states = x_property(display, window, "_NET_WM_STATE", XA_ATOM);
  return std::find(states.begin(), states.end(), XInternAtom(display, state, False)) != states.end();
}

// An opaque 8 × 8 picture of one colour: 64 pixels of four bytes, 256 bytes in RGBA order.
core::graphics::Image solid_icon(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 8 * 8; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return core::graphics::Image(core::graphics::ImageInner::embedded(
      {}, core::graphics::SharedImageBuffer::rgba8(core::graphics::SharedRgba8Buffer::clone_from_slice(rgba, 8, 8))));
}

// The live root item, not a copy: setting a property on it is how these tests ask for a state, and
// the pump that follows gives the backend time to carry it out.
core::items::WindowItem& item_of(ShownWindow& shown) { return *shown.adapter->window().inner().window_item(); }

TEST_F(DesktopWindowState, TheIconReachesTheNativeWindowAndFollowsItsChanges) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 120, 90, [](core::testing::ItemsTree& t) {
      // Set while the tree is built, before the window is shown, so the first half of the test
      // covers an icon that is there from the start and the second half a later change.
      t.item<core::items::WindowItem>(0).icon.set(solid_icon(255, 0, 0));
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    Display* display = XServer::get()->display();
    // Width, height, then the pixels as ARGB; a picture keeps its own size.
    auto icon = [&] { return x_property(display, shown.x_window(), "_NET_WM_ICON", XA_CARDINAL); };
    // Two size items and 64 pixels make 66. The lambda reads the property anew on each turn, since
    // the icon may arrive after the window is on screen.
    ASSERT_TRUE(pump_until(backend, [&] { return icon().size() == 2 + 8 * 8; }, 2000ms)) << icon().size();
    EXPECT_EQ(icon()[0], 8u);
    EXPECT_EQ(icon()[1], 8u);
    // Index 2 + 32 + 4 = 38 is the pixel in row 4, column 4: opaque red. The mask keeps the low 32
    // bits, because a long can carry the sign of the top alpha bit into its upper half.
    EXPECT_EQ(icon()[2 + 8 * 4 + 4] & 0xFFFFFFFFu, 0xFFFF0000u);
    item_of(shown).icon.set(solid_icon(0, 0, 255));
    EXPECT_TRUE(pump_until(backend, [&] {
      const auto now = icon();
      // Both icons have 66 items, so only a pixel tells the blue one from the red. The size is
      // compared first so that now[2] is not read from an empty list.
      return now.size() == 2 + 8 * 8 && (now[2] & 0xFFFFFFFFu) == 0xFF0000FFu;
    }, 2000ms));
  });
}

TEST_F(DesktopWindowState, AlwaysOnTopKeepsTheWindowAboveOthers) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 120, 90);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    Display* display = XServer::get()->display();
    // Without this starting point, the wait below would also pass for a window that was above the
    // others all along.
    EXPECT_FALSE(has_state(display, shown.x_window(), "_NET_WM_STATE_ABOVE"));
    item_of(shown).always_on_top.set(true);
    EXPECT_TRUE(pump_until(backend, [&] { return has_state(display, shown.x_window(), "_NET_WM_STATE_ABOVE"); }, 2000ms));
    item_of(shown).always_on_top.set(false);
    EXPECT_TRUE(pump_until(backend, [&] { return !has_state(display, shown.x_window(), "_NET_WM_STATE_ABOVE"); }, 2000ms));
  });
}

TEST_F(DesktopWindowState, MaximizingFillsTheScreenAndRestoringGivesTheSizeBack) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 120, 90);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    Display* display = XServer::get()->display();
    item_of(shown).maximized.set(true);
    // Maximizing is two states, one for each direction, and both must be on before the size is
    // worth checking.
    ASSERT_TRUE(pump_until(backend, [&] {
      return has_state(display, shown.x_window(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
             has_state(display, shown.x_window(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    }, 2000ms));
    // The 800 × 600 screen less the window manager's title bar.
    EXPECT_TRUE(pump_until(backend, [&] { return shown.adapter->size().width == 800; }, 2000ms)) << shown.adapter->size().width;
    // The title bar's height depends on the window manager's theme, so the height has only a lower
    // bound.
    EXPECT_GT(shown.adapter->size().height, 500u);
    EXPECT_TRUE(item_of(shown).maximized.get());
    item_of(shown).maximized.set(false);
    EXPECT_TRUE(pump_until(backend, [&] {
      return !has_state(display, shown.x_window(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
             shown.adapter->size() == i_tarno_core::item_rendering::PhysicalSize{120, 90};
    }, 2000ms)) << shown.adapter->size().width << " x " << shown.adapter->size().height;
  });
}

TEST_F(DesktopWindowState, FullScreenCoversTheScreenAndLeavingItGivesTheSizeBack) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 120, 90);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    Display* display = XServer::get()->display();
    item_of(shown).full_screen.set(true);
    ASSERT_TRUE(pump_until(backend, [&] { return has_state(display, shown.x_window(), "_NET_WM_STATE_FULLSCREEN"); }, 2000ms));
    // The state on the server and the adapter's size can change at different times, so each has
    // its own wait. Unlike a maximized window, a full-screen one has no title bar to subtract:
    // exactly 800 × 600.
    EXPECT_TRUE(pump_until(backend, [&] { return shown.adapter->size() == i_tarno_core::item_rendering::PhysicalSize{800, 600}; }, 2000ms))
        << shown.adapter->size().width << " x " << shown.adapter->size().height;
    EXPECT_TRUE(shown.adapter->native_window()->fullscreen());
    item_of(shown).full_screen.set(false);
    EXPECT_TRUE(pump_until(backend, [&] {
      return !has_state(display, shown.x_window(), "_NET_WM_STATE_FULLSCREEN") && shown.adapter->size() == i_tarno_core::item_rendering::PhysicalSize{120, 90};
    }, 2000ms)) << shown.adapter->size().width << " x " << shown.adapter->size().height;
  });
}

// A size asked for taller than the screen, as a design's minimum height can be, gives a
// window within the screen's work area, and a minimum taller than the screen keeps it there.
TEST_F(DesktopWindowState, AWindowAskedTallerThanTheScreenStaysWithinIt) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 120, 90);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    shown.adapter->set_size(i_tarno_core::LogicalSize{300, 10868});
    EXPECT_TRUE(pump_until(backend, [&] { return shown.adapter->size().width == 300; }, 2000ms))
        << shown.adapter->size().width;
    // The bounds show that the height was cut to fit the screen, not dropped: the old 90 would
    // fail the first, the requested 10868 the second.
    EXPECT_GT(shown.adapter->size().height, 400u);
    EXPECT_LE(shown.adapter->size().height, 600u);
    // Moved up to the screen's top: this window manager tells no frame extents, so only
    // its title bar may still reach past the bottom.
    int x = 0, y = 0;
    EXPECT_TRUE(pump_until(backend, [&] {
      SDL_GetWindowPosition(shown.adapter->native_window()->sdl(), &x, &y);
      // The 30 pixels are the allowance for the title bar: a window 580 high passes with its top
      // at 50 and fails at 51.
      return y >= 0 && y + static_cast<int>(shown.adapter->size().height) <= 600 + 30;
    }, 2000ms)) << y << " + " << shown.adapter->size().height;
    shown.adapter->native_window()->set_min_inner_size(
        NativeSize(i_tarno_core::item_rendering::PhysicalSize{300, 10868}));
    int min_width = 0, min_height = 0;
    // Read back from SDL, which shows the limit the native window really holds: the width as
    // given, the height cut to the screen.
    SDL_GetWindowMinimumSize(shown.adapter->native_window()->sdl(), &min_width, &min_height);
    EXPECT_EQ(min_width, 300);
    EXPECT_GT(min_height, 400);
    EXPECT_LE(min_height, 600);
  });
}

TEST_F(DesktopWindowState, AWindowAnotherClientDestroysIsClosedAndShowsAgainAsANewWindow) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 60, 40);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    Display* display = XServer::get()->display();
    // Kept now, because the adapter has no native window to ask once the destruction is noticed.
    const Window destroyed = shown.x_window();
    ::testing::internal::CaptureStderr();
    // As a tool that kills windows does it: no close request, the window just goes.
    XDestroyWindow(display, destroyed);
    // Xlib buffers requests; the sync makes sure the server has destroyed the window before the
    // backend starts to pump.
    XSync(display, False);
    const bool closed = pump_until(backend, [&] { return shown.adapter->native_window() == nullptr; }, 5000ms);
    // The condition is never true, so this just runs the loop for 50 ms, letting late messages
    // land in the capture.
    pump_until(backend, [] { return false; }, 50ms);
    // Ends the capture before the first assertion that can leave the lambda; otherwise stderr
    // would stay redirected after a failure.
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed) << "the destruction is a close request, which hides the window";
    EXPECT_FALSE(shown.adapter->window().inner().is_shown());
    EXPECT_EQ(written.find("references to it still exist"), std::string::npos) << written;
    ASSERT_TRUE(shown.adapter->window().show());
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }, 5000ms)) << "shown again";
    // A different id proves that a new window was made.
    EXPECT_NE(shown.x_window(), destroyed);
    XWindowAttributes attributes{};
    XSync(display, False);
    ASSERT_TRUE(XGetWindowAttributes(display, shown.x_window(), &attributes));
    // IsViewable means that the window and all its ancestors are mapped, including a frame the
    // window manager may have put around it.
    EXPECT_EQ(attributes.map_state, IsViewable);
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
