/*
 * Checks the path from raw input events to window events. Tests queue events in a DeviceRecord, a
 * LibInputHandler reads them through a fake device when process_events is called, and a delivery
 * callback turns each resulting window event into a line of text to compare. Harness sets up the
 * backend, the window and the handler on a fresh thread, while the last test lets the backend's
 * own event loop drive the handler. The records live outside that thread, so they can be inspected
 * after it has finished.
 */
#include "backends/linuxkms/poll_backend/input/libinput_handler.h"

#include <linux/input-event-codes.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backends/linuxkms/tests/fakes.h"
#include "core/testing/test_platform.h"

namespace i_tarno_backend_linuxkms::poll_backend::input {

using i_tarno_backend_linuxkms::fullscreenwindowadapter::FullscreenRenderer;
using i_tarno_backend_linuxkms::fullscreenwindowadapter::FullscreenWindowAdapter;
using i_tarno_core::context::PlatformError;
namespace {

namespace core = i_tarno_core;
using core::window::WindowEvent;
using testing::FakeFullscreenRenderer;
using testing::RendererRecord;

// Events the test queues; the device is readable while any are left.
struct DeviceRecord {
  DeviceRecord() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~DeviceRecord() { close(fd); }
  // The event is stored before the descriptor is signalled, so a loop that wakes up finds it.
  void queue(InputEvent event) {
    events.push_back(std::move(event));
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd, &one, sizeof one);
  }
  int fd;
  std::deque<InputEvent> events;
  int dispatches = 0;
  // An errno value; zero lets the dispatch succeed.
  int fail_dispatch = 0;
  // The screen size passed with each event handed out, in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> screens;
};

class FakeInputDevice final : public InputDevice {
 public:
  explicit FakeInputDevice(std::shared_ptr<DeviceRecord> record) : record_(std::move(record)) {}
  int fd() const override { return record_->fd; }
  // The read resets the counter however many events are queued, while the events themselves stay
  // in the deque for next_event. A failing dispatch is counted and clears the descriptor too.
  tl::expected<void, int> dispatch() override {
    ++record_->dispatches;
    std::uint64_t count = 0;
    [[maybe_unused]] auto read_bytes = read(record_->fd, &count, sizeof count);
    if (record_->fail_dispatch != 0) return tl::unexpected(record_->fail_dispatch);
    return {};
  }
  // No value ends the handler's batch. The size is recorded only when there is an event to give,
  // so screens has one entry for each event taken.
  std::optional<InputEvent> next_event(std::uint32_t width, std::uint32_t height) override {
    if (record_->events.empty()) return std::nullopt;
    record_->screens.emplace_back(width, height);
    InputEvent event = std::move(record_->events.front());
    record_->events.pop_front();
    return event;
  }

 private:
  std::shared_ptr<DeviceRecord> record_;
};

// Text lets a test compare a whole sequence at once and shows readable differences when it fails.
// Kinds without a branch become "other", so an unexpected event still breaks the comparison.
std::string describe(const WindowEvent& event) {
  const auto at = [](core::LogicalPosition p) { return fmt::format("({}, {})", p.x, p.y); };
  if (const auto* e = std::get_if<WindowEvent::PointerMoved>(&event.kind)) return "moved " + at(e->position);
  if (const auto* e = std::get_if<WindowEvent::PointerPressed>(&event.kind))
    return fmt::format("pressed {} {}", int(e->button), at(e->position));
  if (const auto* e = std::get_if<WindowEvent::PointerReleased>(&event.kind))
    return fmt::format("released {} {}", int(e->button), at(e->position));
  if (const auto* e = std::get_if<WindowEvent::PointerScrolled>(&event.kind))
    return fmt::format("scrolled {} by ({}, {})", at(e->position), e->delta_x, e->delta_y);
  // The debug format quotes the text and escapes characters that cannot be printed, so Backspace
  // reads as \x08 in the expected strings.
  if (const auto* e = std::get_if<WindowEvent::KeyPressed>(&event.kind)) return fmt::format("key down {:?}", std::string(e->text.as_str()));
  if (const auto* e = std::get_if<WindowEvent::KeyReleased>(&event.kind)) return fmt::format("key up {:?}", std::string(e->text.as_str()));
  if (const auto* e = std::get_if<WindowEvent::Internal>(&event.kind)) {
    // Throws if the internal event is something other than a touch.
    const auto& touch = std::get<core::input::TouchEvent>(e->event.event());
    // Indexed by the numeric value of the phase, so the order has to match the enumeration.
    static constexpr const char* phases[] = {"started", "moved", "ended", "cancelled"};
    std::string text = fmt::format("touch {} {} {}", touch.id, phases[int(touch.phase)], at(touch.position));
    // Only the times of the samples are printed. Touches without samples have no "at" part, which
    // leaves their text free of clock values and comparable as a constant.
    for (const auto& [position, time] : touch.samples) text += fmt::format(" at {}", time);
    return text;
  }
  return "other";
}

// A backend with a 640 × 480 window at scale factor 2 (320 × 240 logical pixels), and a
// handler over the fake device that records what reaches the window.
struct Harness {
  // Set up the device, hook, fail_delivery_of and with_window before calling run, which builds a
  // new backend each time.
  std::shared_ptr<DeviceRecord> device = std::make_shared<DeviceRecord>();
  std::vector<std::string> delivered;
  InputEventHook hook;
  std::string fail_delivery_of;
  bool with_window = true;

  template <class Body>
  void run(Body body) {
    // A failed ASSERT inside this lambda leaves only the lambda: the body is then skipped, and the
    // test goes on with its checks after run.
    core::testing::on_fresh_thread([&] {
      core::context::test_hooks::reset_event_loop_proxy();
      BackendSeams seams;
      auto renderer = std::make_shared<RendererRecord>();
      seams.make_renderer = [renderer]() -> tl::expected<std::unique_ptr<FullscreenRenderer>, PlatformError> {
        return std::make_unique<FakeFullscreenRenderer>(renderer, core::item_rendering::PhysicalSize{640, 480});
      };
      auto made = Backend::make(std::move(seams));
      ASSERT_TRUE(made);
      // Taken before the platform receives ownership on the next lines. Moving the unique_ptr does
      // not move the backend, so the pointer stays good while the platform is in place.
      Backend* backend = made->get();
      ASSERT_TRUE(core::context::set_platform(std::move(*made)));
      if (with_window) {
        ASSERT_TRUE(backend->create_window_adapter());
        // Must come before the events are processed, as positions are converted with the factor in
        // force at that time: 640 by 480 becomes 320 by 240.
        backend->window()->window().inner().set_scale_factor(2);
      }
      LibInputHandler handler(*backend, std::make_unique<FakeInputDevice>(device), hook,
                              [this](FullscreenWindowAdapter&, const WindowEvent& event) -> tl::expected<void, PlatformError> {
                                // Recorded before the failure check, so the event whose delivery
                                // fails is in the list as well.
                                delivered.push_back(describe(event));
                                if (!fail_delivery_of.empty() && delivered.back() == fail_delivery_of)
                                  return tl::unexpected(PlatformError("the handler failed"));
                                return {};
                              });
      body(*backend, handler);
    });
  }
};

// A press before any movement reports (0, 0), while scrolling and relative motion start from the
// centre, (160, 120). Motion adds up and is held inside the window: 170 + 1000 becomes 320, and
// 115 - 1000 becomes 0.
TEST(LibInputHandler, PointerPositionsAreTrackedInLogicalPixelsFromTheCentre) {
  Harness harness;
  for (InputEvent event : std::initializer_list<InputEvent>{
           PointerButton{BTN_LEFT, true},
           PointerScroll{ScrollSource::wheel, std::nullopt, 120.0},
           PointerMotion{10, -5},
           PointerMotion{1000, 0},
           PointerMotion{0, -1000},
           PointerButton{BTN_RIGHT, true},
           PointerButton{BTN_RIGHT, false},
           PointerButton{BTN_SIDE, true},
           PointerButton{BTN_EXTRA, true},
           PointerButton{BTN_FORWARD, true},
           PointerButton{BTN_BACK, true},
           PointerButton{BTN_TASK, true},
           PointerMotionAbsolute{12.5, 30},
           PointerScroll{ScrollSource::wheel, 120.0, std::nullopt},
           PointerScroll{ScrollSource::finger, 3.0, -4.5},
           PointerScroll{ScrollSource::continuous, 0.0, 0.0},
           PointerScroll{ScrollSource::wheel, std::nullopt, std::nullopt},
       })
    harness.device->queue(event);
  harness.run([&](Backend&, LibInputHandler& handler) { ASSERT_TRUE(handler.process_events()); });
  // Seventeen events give fifteen lines, because a scroll with zero or missing deltas on both axes
  // is dropped. A wheel value of 120 becomes -60, whereas finger scrolling only changes sign. A
  // missing axis counts as zero and prints as -0 after the negation. Buttons without a counterpart
  // arrive as 0.
  EXPECT_EQ(harness.delivered, (std::vector<std::string>{
                                   "pressed 1 (0, 0)",
                                   "scrolled (160, 120) by (-0, -60)",
                                   "moved (170, 115)",
                                   "moved (320, 115)",
                                   "moved (320, 0)",
                                   "pressed 2 (320, 0)",
                                   "released 2 (320, 0)",
                                   "pressed 0 (320, 0)",
                                   "pressed 0 (320, 0)",
                                   "pressed 5 (320, 0)",
                                   "pressed 4 (320, 0)",
                                   "pressed 0 (320, 0)",
                                   "moved (12.5, 30)",
                                   "scrolled (12.5, 30) by (-60, -0)",
                                   "scrolled (12.5, 30) by (-3, 4.5)",
                               }));
  // Absolute coordinates are asked for in logical pixels.
  EXPECT_EQ(harness.device->screens.front(), (std::pair<std::uint32_t, std::uint32_t>{320, 240}));
}

TEST(LibInputHandler, TouchPointsKeepFiveSlotsAndCarryThePlatformClock) {
  Harness harness;
  // One finger more than there are slots. The sixth is still delivered when it goes down, but its
  // position is not kept, so its release reports (0, 0). The cancel of slot 2 reports (7, 8), the
  // last position stored for it.
  for (std::int32_t slot = 0; slot < 6; ++slot) harness.device->queue(TouchEvent{TouchKind::down, slot, 0, 10.0 * slot, 1});
  harness.device->queue(TouchEvent{TouchKind::up, 5, 0, 0, 0});
  harness.device->queue(TouchEvent{TouchKind::motion, 2, 5, 7, 8});
  harness.device->queue(TouchEvent{TouchKind::cancel, 2, 0, 0, 0});
  // A slot of -1 is how libinput marks a device with a single touch point; it is treated as touch
  // 0, and the release finds the position of this press.
  harness.device->queue(TouchEvent{TouchKind::down, -1, 0, 3, 4});
  harness.device->queue(TouchEvent{TouchKind::up, -1, 0, 0, 0});
  std::uint64_t platform_now = 0;
  harness.run([&](Backend& backend, LibInputHandler& handler) {
    ASSERT_TRUE(handler.process_events());
    // Read after the events were processed, so a time converted during the batch cannot be later
    // than this one.
    platform_now = std::uint64_t(backend.duration_since_start().count());
  });
  // Stops the test here on a wrong count, since the checks below index into the list.
  ASSERT_EQ(harness.delivered.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(harness.delivered.begin(), harness.delivered.begin() + 7),
            (std::vector<std::string>{"touch 0 started (0, 1)", "touch 1 started (10, 1)", "touch 2 started (20, 1)",
                                      "touch 3 started (30, 1)", "touch 4 started (40, 1)", "touch 5 started (50, 1)",
                                      "touch 5 ended (0, 0)"}));
  // A move five microseconds after the monotonic clock's start, on the platform clock: in
  // the past of the platform's now, by about the monotonic time since boot.
  std::uint64_t moved_at = 0;
  // The result is 1 only if the text before the number matches as well, so this checks the id and
  // the position along with reading the time.
  ASSERT_EQ(std::sscanf(harness.delivered[7].c_str(), "touch 2 moved (7, 8) at %lu", &moved_at), 1) << harness.delivered[7];
  EXPECT_LT(moved_at, platform_now);
  EXPECT_EQ(std::vector<std::string>(harness.delivered.begin() + 8, harness.delivered.end()),
            (std::vector<std::string>{"touch 2 cancelled (7, 8)", "touch 0 started (3, 4)", "touch 0 ended (3, 4)"}));
}

class Keys : public ::testing::Test {
 protected:
  // The handler translates keys through the xkb keymap, so the expected text holds only with a
  // fixed layout.
  void SetUp() override {
    for (const char* name : {"XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL", "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"}) unsetenv(name);
    setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  }
  void TearDown() override { unsetenv("XKB_DEFAULT_LAYOUT"); }
};

// Five events give three lines: the right Alt key has no character, and neither its press nor its
// release reaches the window.
TEST_F(Keys, KeysArriveAsTextAndKeysWithoutCharacterSendNothing) {
  Harness harness;
  harness.device->queue(KeyEvent{KEY_A, true});
  harness.device->queue(KeyEvent{KEY_RIGHTALT, true});
  harness.device->queue(KeyEvent{KEY_RIGHTALT, false});
  harness.device->queue(KeyEvent{KEY_A, false});
  harness.device->queue(KeyEvent{KEY_UP, true});
  harness.run([&](Backend&, LibInputHandler& handler) { ASSERT_TRUE(handler.process_events()); });
  EXPECT_EQ(harness.delivered,
            (std::vector<std::string>{"key down \"a\"", "key up \"a\"", "key down \"\\uf700\""}));
}

TEST(LibInputHandler, TheHookConsumesWhatItClaims) {
  Harness harness;
  std::vector<int> seen;
  // The hook sees every event before the handler acts on it, and returning true keeps the event
  // from the window.
  harness.hook = [&](const InputEvent& event) {
    seen.push_back(int(event.index()));
    return std::holds_alternative<PointerButton>(event);
  };
  harness.device->queue(PointerButton{BTN_LEFT, true});
  harness.device->queue(PointerMotion{1, 1});
  harness.device->queue(OtherEvent{});
  harness.run([&](Backend&, LibInputHandler& handler) { ASSERT_TRUE(handler.process_events()); });
  // These are positions in the InputEvent variant: 3 for the button, 1 for the motion and 6 for
  // OtherEvent. The last one is not claimed by the hook either, yet it produces no window event.
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 6}));
  EXPECT_EQ(harness.delivered, (std::vector<std::string>{"moved (161, 121)"}));
}

TEST(LibInputHandler, WithoutAWindowEventsWaitInTheDevice) {
  Harness harness;
  harness.with_window = false;
  harness.device->queue(PointerMotion{1, 1});
  harness.run([&](Backend& backend, LibInputHandler& handler) {
    // Having no window is no error. The handler returns before it takes an event, so nothing is
    // lost and the second call delivers it.
    ASSERT_TRUE(handler.process_events());
    EXPECT_EQ(harness.device->events.size(), 1u);
    ASSERT_TRUE(backend.create_window_adapter());
    ASSERT_TRUE(handler.process_events());
  });
  // This window is created in the body and keeps scale factor 1, so the centre is (320, 240) and
  // not (160, 120) as in the other tests.
  EXPECT_EQ(harness.delivered, (std::vector<std::string>{"moved (321, 241)"}));
}

TEST(LibInputHandler, AFailedDeliveryOrReadEndsTheBatchAndLeavesTheRestQueued) {
  Harness harness;
  // The centre (160, 120) plus the first motion, so the first of the two events fails.
  harness.fail_delivery_of = "moved (161, 121)";
  harness.device->queue(PointerMotion{1, 1});
  harness.device->queue(PointerMotion{1, 1});
  harness.run([&](Backend&, LibInputHandler& handler) {
    const auto failed = handler.process_events();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "the handler failed");
    // The failed event has been taken from the device and is not delivered again; the one behind
    // it was not touched.
    EXPECT_EQ(harness.device->events.size(), 1u);
    // A failing dispatch returns before any event is asked for, so the one left over stays queued.
    // The errno value reaches the caller as its strerror text.
    harness.device->fail_dispatch = EIO;
    const auto unread = handler.process_events();
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), std::strerror(EIO));
    EXPECT_EQ(harness.device->events.size(), 1u);
  });
}

TEST_F(Keys, CtrlAltBackspaceQuitsTheRunningLoopAndStillDeliversTheKey) {
  auto device = std::make_shared<DeviceRecord>();
  std::vector<std::string> delivered;
  const InputEventHook no_hook;
  core::testing::on_fresh_thread([&] {
    core::context::test_hooks::reset_event_loop_proxy();
    BackendSeams seams;
    // The backend makes its own input source here, so the handler runs from the event loop and not
    // from direct calls as in the harness.
    seams.make_input_source = [&](Backend& backend) -> tl::expected<std::unique_ptr<InputSource>, std::string> {
      return std::make_unique<LibInputHandler>(
          backend, std::make_unique<FakeInputDevice>(device), no_hook,
          [&](FullscreenWindowAdapter&, const WindowEvent& event) -> tl::expected<void, PlatformError> {
            delivered.push_back(describe(event));
            return {};
          });
    };
    auto renderer = std::make_shared<RendererRecord>();
    seams.make_renderer = [renderer]() -> tl::expected<std::unique_ptr<FullscreenRenderer>, PlatformError> {
      return std::make_unique<FakeFullscreenRenderer>(renderer, core::item_rendering::PhysicalSize{64, 48});
    };
    auto made = Backend::make(std::move(seams));
    ASSERT_TRUE(made);
    Backend* backend = made->get();
    ASSERT_TRUE(core::context::set_platform(std::move(*made)));
    ASSERT_TRUE(backend->create_window_adapter());
    // Queued before the loop starts, so the descriptor is already readable at its first poll. The
    // order matters: both modifiers must be down when Backspace arrives.
    for (const std::uint32_t key : {KEY_LEFTCTRL, KEY_LEFTALT, KEY_BACKSPACE}) device->queue(KeyEvent{key, true});
    // Ends a loop the chord failed to end, so that the test fails instead of hanging.
    std::shared_ptr<core::context::EventLoopProxy> proxy = backend->new_event_loop_proxy();
    // Atomic because the watchdog thread and the loop's thread both use them.
    std::atomic<bool> done = false, fired = false;
    std::thread watchdog([&] {
      // Waits at most 500 times 10 milliseconds, about five seconds, and looks at done between the
      // steps so that a passing test ends quickly.
      for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) fired = true, (void)proxy->quit_event_loop();
    });
    // Returns once the chord, or failing that the watchdog, asks the loop to quit.
    EXPECT_TRUE(backend->run_event_loop());
    done = true;
    // Has to come before fired is read and before the locals the thread refers to go away;
    // destroying a thread that was not joined would end the program.
    watchdog.join();
    EXPECT_FALSE(fired);
  });
  // Control, Alt and Backspace in turn. The last line shows that the key which quits the loop
  // still reaches the window.
  EXPECT_EQ(delivered, (std::vector<std::string>{"key down \"\\x11\"", "key down \"\\x12\"", "key down \"\\x08\""}));
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::poll_backend::input
