// Line-by-line frames, windows destroyed on hide, suspension and the kept-alive warning.
#include <gtest/gtest.h>

#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/simple_items.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// The environment set through the hook outlives a test's body, so it is reset after each test,
// also after one that a failed assertion ended early; otherwise the next test would run under it.
class DesktopLifecycle : public OnXServer {
 protected:
  void TearDown() override { test_hooks::set_desktop_environment({}); }
};

// Compares the screen with the renderer's own snapshot after a trip through RGB565. That format
// keeps 5 bits of red, 6 of green and 5 of blue, so the full-colour snapshot cannot be compared
// directly.
TEST_F(DesktopLifecycle, LineByLineFramesShowTheRgb565PictureOfTheRenderer) {
  DesktopEnvironment environment;
  environment.line_by_line = true;
  test_hooks::set_desktop_environment(environment);
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 40, 30, [](core::testing::ItemsTree& t) {
      const std::uint32_t square = t.add<core::items::Rectangle>(0, {5, 5, 20, 10});
      t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{250, 130, 10, 255});
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    auto snapshot = shown.adapter->renderer().take_snapshot();
    ASSERT_TRUE(snapshot);
    // Every pixel as the RGB565 line holds it, widened again.
    std::vector<std::uint8_t> expected(snapshot->pixels.get(), snapshot->pixels.get() + 40 * 30 * 4);
    for (std::size_t i = 0; i < expected.size(); i += 4) {
      // The widened pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The
      // fourth byte stays as the snapshot has it and is compared with the screen's as well.
      const auto pixel = window_pixel_from_rgb565(sw::Rgb565Pixel::opaque_rgb(expected[i], expected[i + 1], expected[i + 2]));
      expected[i] = std::uint8_t(pixel.value >> 16), expected[i + 1] = std::uint8_t(pixel.value >> 8);
      expected[i + 2] = std::uint8_t(pixel.value);
    }
    std::vector<std::uint8_t> screen;
    // The result is not needed: the last screenshot stays in `screen` and is judged below.
    pump_until(backend, [&] {
      screen = XServer::get()->screenshot(shown.x_window(), 40, 30);
      return screen == expected;
    });
    // Compared as a plain truth value, so a failure does not print the pixels.
    EXPECT_TRUE(screen == expected);
  });
}

// Follows one window through hide and show: the native window goes, its attributes wait in the
// adapter, and a new one is made from them at the same size.
TEST_F(DesktopLifecycle, HidingWithDestroyOnHideDropsTheNativeWindowAndShowingMakesANewOne) {
  DesktopEnvironment environment;
  environment.destroy_window_on_hide = true;
  test_hooks::set_desktop_environment(environment);
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 30, 20);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // The count before hiding serves twice: it must stand still while suspended and grow past this
    // value once the window is back.
    const std::uint64_t frames = shown.glue().presented_frames();
    ASSERT_TRUE(shown.adapter->set_visible(false));
    EXPECT_EQ(shown.adapter->native_window(), nullptr);
    ASSERT_NE(shown.adapter->pending_attributes(), nullptr);
    // The size has to survive in the pending attributes, since no native window is left to ask for
    // it.
    EXPECT_EQ(shown.adapter->pending_attributes()->inner_size,
              std::optional<NativeSize>(i_tarno_core::item_rendering::PhysicalSize{30, 20}));
    // A suspended glue draws nothing and succeeds.
    EXPECT_TRUE(shown.glue().render(shown.adapter->window()));
    EXPECT_EQ(shown.glue().presented_frames(), frames);
    EXPECT_TRUE(shown.glue().suspend()) << "a second suspension changes nothing";
    ASSERT_TRUE(shown.adapter->set_visible(true));
    // The native window is tested first because it may still be null, and a frame beyond the old
    // count proves that the glue draws again after its suspension.
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() && shown.glue().presented_frames() > frames; }));
    EXPECT_EQ(shown.adapter->native_window()->inner_size(), (i_tarno_core::item_rendering::PhysicalSize{30, 20}));
  });
}

// The program shows a window the registry has shown already while a change waits for its
// frame (the preview's first design installed into a window up since its start): the change
// is drawn, without a resize or anything else to bring a frame.
TEST_F(DesktopLifecycle, AChangeWaitingWhenTheProgramShowsAShownWindowIsDrawn) {
  with_desktop([](Backend& backend) {
    std::uint32_t square = 0;
    ShownWindow shown(backend, 40, 30, [&](core::testing::ItemsTree& t) {
      square = t.add<core::items::Rectangle>(0, {5, 5, 20, 10});
      t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{250, 130, 10, 255});
    });
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    auto& background = core::testing::ItemsTree::of(shown.tree).item<core::items::Rectangle>(square).background;
    // A change drawn: the frame pacing runs for a while after it, so the next change's
    // request waits for its next beat.
    background.set(core::graphics::Color{200, 10, 10, 255});
    // Read before the loop is pumped again, so the wait below ends only with a frame presented
    // after the change.
    const std::uint64_t frames = shown.glue().presented_frames();
    ASSERT_TRUE(pump_until(backend, [&] { return shown.glue().presented_frames() > frames; }));
    background.set(core::graphics::Color{10, 200, 30, 255});
    // Nothing is pumped between the change and this call, so the change is still waiting when the
    // visible window is shown again.
    ASSERT_TRUE(shown.adapter->set_visible(true));
    std::vector<std::uint8_t> screen;
    const bool drawn = pump_until(backend, [&] {
      screen = XServer::get()->screenshot(shown.x_window(), 40, 30);
      // The pixel at 10, 10, in rows of 40 pixels of 4 bytes: byte 1640. It lies inside the
      // square, which covers 5 to 24 across and 5 to 14 down.
      const std::size_t at = (10 * 40 + 10) * 4;
      // The size is checked first, so a screenshot that is empty or too short counts as not drawn
      // yet instead of being read past its end.
      return screen.size() > at + 2 && screen[at] == 10 && screen[at + 1] == 200 && screen[at + 2] == 30;
    });
    EXPECT_TRUE(drawn) << "the square keeps its colour of before";
  });
}

TEST_F(DesktopLifecycle, ANativeWindowKeptAliveAfterHidingIsReportedOnce) {
  DesktopEnvironment environment;
  environment.destroy_window_on_hide = true;
  test_hooks::set_desktop_environment(environment);
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 30, 20);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // This second owner keeps the native window alive when the adapter lets go of it, which is the
    // case the warning reports.
    std::shared_ptr<NativeWindow> kept = shown.adapter->native_window();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(shown.adapter->set_visible(false));
    ASSERT_TRUE(backend.process_events(0ms));
    // A second round of events, in which a warning repeated on every round would be written again.
    ASSERT_TRUE(backend.process_events(0ms));
    const std::string written = ::testing::internal::GetCapturedStderr();
    const std::string warning = "Tarno desktop backend: a window was hidden but references to it still exist";
    EXPECT_NE(written.find(warning), std::string::npos) << written;
    // The first and last occurrence coincide only if there is one. They would also agree if there
    // were none, which the check above rules out.
    EXPECT_EQ(written.find(warning), written.rfind(warning)) << "once";
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
