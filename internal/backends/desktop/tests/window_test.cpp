/*
 * Runs the desktop backend against a private X server and checks what shows from outside: pixels,
 * presented frames, loop results, timer ticks, processor time and clipboard text. The tests get a
 * Backend inside with_desktop. Those about windows show a tree in a ShownWindow and pump until it
 * is on screen before they check anything. Those about the loop post closures and quits through an
 * event loop proxy, because run_event_loop holds the calling thread until a quit reaches it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/simple_items.h"
#include "core/testing/golden_picture.h"
#include "core/timers/timer.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Fills the tree with two rectangles: an opaque red one from (8, 6) to (28, 18) and a green one of
// alpha 128 from (30, 20) to (54, 36). Both fit a 64 by 48 window; in a 40 by 30 one the green one
// is cut at the right and bottom edges.
void add_red_square(core::testing::ItemsTree& t) {
  const std::uint32_t square = t.add<core::items::Rectangle>(0, {8, 6, 20, 12});
  t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{255, 0, 0, 255});
  const std::uint32_t half = t.add<core::items::Rectangle>(0, {30, 20, 24, 16});
  t.item<core::items::Rectangle>(half).background.set(core::graphics::Color{0, 255, 0, 128});
}

using DesktopWindow = OnXServer;

TEST_F(DesktopWindow, AComponentShowsInARealX11WindowAsTheRendererDrawsIt) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 64, 48, add_red_square);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    EXPECT_EQ(shown.adapter->size(), (i_tarno_core::item_rendering::PhysicalSize{64, 48}));
    auto snapshot = shown.adapter->renderer().take_snapshot();
    ASSERT_TRUE(snapshot) << snapshot.error().to_string();
    ASSERT_EQ(snapshot->size, (i_tarno_core::item_rendering::PhysicalSize{64, 48}));
    // Copied to a vector so that it compares directly with a screenshot: 64 * 48 pixels of 4
    // bytes, 12288 in all.
    const std::vector<std::uint8_t> expected(snapshot->pixels.get(), snapshot->pixels.get() + 64 * 48 * 4);
    std::vector<std::uint8_t> screen;
    // The server shows the frame once the window is mapped and exposed.
    pump_until(backend, [&] {
      screen = XServer::get()->screenshot(shown.x_window(), 64, 48);
      return screen == expected;
    });
    // A screenshot that fails comes back empty, so the size is checked first to tell a missing
    // picture from a wrong one.
    ASSERT_EQ(screen.size(), expected.size());
    EXPECT_TRUE(screen == expected) << "the X server shows another picture than the renderer's snapshot";
    EXPECT_TRUE(core::testing::matches_golden_png(TARNO_DESKTOP_CASES "/window.png", 64, 48, screen));
  });
}

TEST_F(DesktopWindow, AFrameWhoseItemsDidNotChangePresentsNothing) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 40, 30, add_red_square);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // The condition can't come true, so this just pumps for 100 ms. Frames still due after the
    // window appears are then presented before the count is read.
    pump_until(backend, [] { return false; }, 100ms);
    const std::uint64_t frames = shown.glue().presented_frames();
    // The draw itself has to succeed; just the count of presented frames must stay as it was.
    ASSERT_TRUE(shown.adapter->draw());
    EXPECT_EQ(shown.glue().presented_frames(), frames);
  });
}

// Where X keeps no copy of a window, the part of it off the screen is lost: moved back
// onto the screen, that part is exposed and only the window can draw it again, even
// though none of its items changed.
TEST_F(DesktopWindow, APartOffTheScreenIsDrawnAgainWhenTheWindowComesBackOntoIt) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 64, 48, add_red_square);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    auto snapshot = shown.adapter->renderer().take_snapshot();
    ASSERT_TRUE(snapshot) << snapshot.error().to_string();
    const std::vector<std::uint8_t> expected(snapshot->pixels.get(), snapshot->pixels.get() + 64 * 48 * 4);
    Display* display = XServer::get()->display();
    const Window window = shown.x_window();
    std::vector<std::uint8_t> screen;
    ASSERT_TRUE(pump_until(backend, [&] {
      screen = XServer::get()->screenshot(window, 64, 48);
      return screen == expected;
    }));
    // The left 19 pixels, with the red square's left part, go off the screen and come back.
    XMoveWindow(display, window, -19, 0);
    // The test moves the window over its own connection. XSync waits until the server has handled
    // the move, so the pump that follows can already receive its events.
    XSync(display, False);
    pump_until(backend, [] { return false; }, 100ms);
    XMoveWindow(display, window, 0, 0);
    XSync(display, False);
    // The result isn't asserted here: a picture that never matches is reported by the comparison
    // below, with its message.
    pump_until(backend, [&] {
      screen = XServer::get()->screenshot(window, 64, 48);
      return screen == expected;
    });
    ASSERT_EQ(screen.size(), expected.size());
    EXPECT_TRUE(screen == expected) << "the part that was off the screen is not drawn again";
  });
}

TEST_F(DesktopWindow, AQuitFromAnotherThreadEndsTheRunAndAQuitBeforeTheRunIsIgnored) {
  with_desktop([](Backend& backend) {
    auto proxy = backend.new_event_loop_proxy();
    // Posted before the run: it belongs to no run and is ignored.
    ASSERT_TRUE(proxy->quit_event_loop());
    std::atomic<bool> ran{false};
    std::thread other([&] {
      std::this_thread::sleep_for(50ms);
      auto posted = proxy->invoke_from_event_loop([&] { ran = true; });
      EXPECT_TRUE(posted);
      std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(proxy->quit_event_loop());
    });
    // Taken just after the thread starts, which sleeps twice 50 ms before it quits. The check for
    // 90 ms leaves 10 ms for a thread that began sleeping earlier. Had the quit posted before the
    // run counted, the run would end at once and miss that bound.
    const auto start = std::chrono::steady_clock::now();
    auto run = backend.run_event_loop();
    // Joined before the checks, because the thread uses locals of this function by reference.
    other.join();
    EXPECT_TRUE(run) << run.error().to_string();
    EXPECT_TRUE(ran);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    // The loop runs again after a quit.
    std::thread again([&] { EXPECT_TRUE(proxy->quit_event_loop()); });
    std::this_thread::sleep_for(10ms);
    again.join();
    // The thread's quit came while no run was under way, so it can't end the next one. This quit
    // is posted from a closure that the loop itself runs, and so falls inside the run.
    ASSERT_TRUE(proxy->invoke_from_event_loop([&] { (void)proxy->quit_event_loop(); }));
    EXPECT_TRUE(backend.run_event_loop());
  });
}

TEST_F(DesktopWindow, ARunStartedInsideTheLoopIsRefusedAndTheOuterRunGoesOn) {
  with_desktop([](Backend& backend) {
    auto proxy = backend.new_event_loop_proxy();
    // Stays empty if the closure doesn't run, which the last comparison tells apart from both a
    // run and a refusal.
    std::optional<std::string> nested;
    ASSERT_TRUE(proxy->invoke_from_event_loop([&] {
      auto inner = backend.run_event_loop();
      nested = inner ? "ran" : inner.error().to_string();
      (void)proxy->quit_event_loop();
    }));
    EXPECT_TRUE(backend.run_event_loop());
    EXPECT_EQ(nested, "Nested event loops are not supported");
  });
}

TEST_F(DesktopWindow, PostingAfterTheBackendIsGoneFailsAndNeverRunsTheClosure) {
  std::unique_ptr<core::context::EventLoopProxy> proxy;
  with_desktop([&](Backend& backend) { proxy = backend.new_event_loop_proxy(); });
  // Null when the body above did not set it, and then there is nothing to post to.
  if (!proxy) return;
  auto alive = std::make_shared<int>(0);
  // The closure takes over the one strong reference, so the weak one expires exactly when the
  // closure is destroyed.
  std::weak_ptr<int> watch = alive;
  bool ran = false;
  auto posted = proxy->invoke_from_event_loop([&ran, alive = std::move(alive)] { ran = true; });
  ASSERT_FALSE(posted);
  EXPECT_EQ(posted.error(), core::context::EventLoopError::EventLoopTerminated);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired()) << "the unrun closure is released at once";
  EXPECT_FALSE(proxy->quit_event_loop());
}

TEST_F(DesktopWindow, PumpsReturnPromptlyAndAQuitBetweenTwoPumpsEndsTheSeries) {
  with_desktop([](Backend& backend) {
    const auto start = std::chrono::steady_clock::now();
    auto first = backend.process_events(0ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, core::context::ProcessEventsResult::Continue);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    auto proxy = backend.new_event_loop_proxy();
    // Unlike a quit before run_event_loop, this one counts: the first pump has opened a series,
    // and the quit falls inside it. The next pump reports Exit and closes the series.
    ASSERT_TRUE(proxy->quit_event_loop());
    auto second = backend.process_events(50ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, core::context::ProcessEventsResult::Exit);
    // A new series: the quits of the last one are over.
    auto third = backend.process_events(0ms);
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, core::context::ProcessEventsResult::Continue);
  });
}

TEST_F(DesktopWindow, ARepeatingTimerWakesTheLoopAtItsInterval) {
  with_desktop([](Backend& backend) {
    int ticks = 0;
    core::timers::Timer timer;
    timer.start(core::timers::TimerMode::repeated, 16ms, [&] { ++ticks; });
    auto proxy = backend.new_event_loop_proxy();
    core::timers::Timer::single_shot(200ms, [&] { (void)proxy->quit_event_loop(); });
    ASSERT_TRUE(backend.run_event_loop());
    // About 12 ticks in 200 ms (fewer on a loaded machine, never more).
    EXPECT_GE(ticks, 4);
    // At 16 ms the twelfth tick is due at 192 ms and the thirteenth at 208 ms, so the bound leaves
    // room for one tick when the quit comes slightly late.
    EXPECT_LE(ticks, 13);
  });
}

// The processor time the calling thread has used, in milliseconds: 1 s and 500000000 ns give 1500.
// Time asleep and the work of other threads don't count.
double thread_cpu_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
}

TEST_F(DesktopWindow, AnIdleLoopSleepsUntilItsNextTimer) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 32, 32);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    auto proxy = backend.new_event_loop_proxy();
    core::timers::Timer::single_shot(300ms, [&] { (void)proxy->quit_event_loop(); });
    // Read after the window is up, so that creating it isn't counted. The bound of 60 ms is a
    // fifth of the 300 ms the loop runs.
    const double before = thread_cpu_milliseconds();
    ASSERT_TRUE(backend.run_event_loop());
    EXPECT_LT(thread_cpu_milliseconds() - before, 60.0) << "a loop that spins uses the processor all the time";
  });
}

TEST_F(DesktopWindow, ShowingBeforeTheLoopRunsMakesTheNativeWindowOnceTheSettingsAreKnown) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 32, 32);
    // Nothing has pumped since the window was shown, so the adapter still holds what was asked for
    // as pending attributes.
    EXPECT_EQ(shown.adapter->native_window(), nullptr);
    ASSERT_NE(shown.adapter->pending_attributes(), nullptr);
    EXPECT_TRUE(shown.adapter->pending_attributes()->visible);
    // Without a portal the settings are known at once; with a silent one after 500 ms.
    ASSERT_TRUE(pump_until(backend, [&] { return shown.adapter->native_window() != nullptr; }, 1000ms));
    EXPECT_TRUE(shown.adapter->native_window()->visible());
    // Hiding on X11 unmaps the window and keeps it.
    ASSERT_TRUE(shown.adapter->set_visible(false));
    ASSERT_NE(shown.adapter->native_window(), nullptr);
    EXPECT_FALSE(shown.adapter->native_window()->visible());
    // A quit suspends hidden windows: their native windows go.
    auto proxy = backend.new_event_loop_proxy();
    // Posted as a closure because a quit sent before the run would be ignored and the run would
    // not end.
    ASSERT_TRUE(proxy->invoke_from_event_loop([&] { (void)proxy->quit_event_loop(); }));
    ASSERT_TRUE(backend.run_event_loop());
    EXPECT_EQ(shown.adapter->native_window(), nullptr);
    ASSERT_NE(shown.adapter->pending_attributes(), nullptr);
    // The hidden state went from the native window back into the pending attributes, so it isn't
    // lost with the window.
    EXPECT_FALSE(shown.adapter->pending_attributes()->visible);
  });
}

TEST_F(DesktopWindow, BothClipboardsKeepTheirOwnText) {
  with_desktop([](Backend& backend) {
    ShownWindow shown(backend, 16, 16);
    ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
    // Both are set before either is read: with one shared store the first read would give
    // "selected".
    backend.set_clipboard_text("copied", core::context::ClipboardKind::DefaultClipboard);
    backend.set_clipboard_text("selected", core::context::ClipboardKind::SelectionClipboard);
    EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard), "copied");
    EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::SelectionClipboard), "selected");
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
