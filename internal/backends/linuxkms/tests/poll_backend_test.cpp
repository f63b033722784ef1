/*
 * Runs the poll-driven event loop of a linuxkms backend against a fake console, renderer and input
 * source. Harness builds the backend from BackendSeams, installs it as the platform and hands it
 * with a proxy to a test body. The body sets up closures, timers or fake events first, because
 * run_event_loop blocks until a quit request or a failure ends it. What happened is read back from
 * the records shared with the fakes, where the console's update count serves as an iteration
 * number. Watchdog turns a hang into a failed expectation.
 */
#include "backends/linuxkms/poll_backend/poll_backend.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "backends/linuxkms/tests/fakes.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer.h"

namespace i_tarno_backend_linuxkms::poll_backend {

using i_tarno_backend_linuxkms::fullscreenwindowadapter::FullscreenRenderer;
using i_tarno_core::context::PlatformError;
namespace {

using i_tarno_core::context::EventLoopError;
using testing::ConsoleRecord;
using testing::FakeConsole;
using testing::FakeFullscreenRenderer;
using testing::FakeInputSource;
using testing::InputRecord;
using testing::RendererRecord;

// Runs `body` on a fresh UI thread with a backend installed as the platform; `body`
// receives the backend and its proxy.
struct Harness {
  std::shared_ptr<ConsoleRecord> console = std::make_shared<ConsoleRecord>();
  std::shared_ptr<RendererRecord> renderer = std::make_shared<RendererRecord>();
  // While this is null and `input_failure` is empty, run() leaves the input seam unset. Either one
  // must be filled in before run(), which decides there whether to install the seam.
  std::shared_ptr<InputRecord> input;
  std::string input_failure;
  bool with_renderer = true;

  template <class Body>
  void run(Body body) {
    i_tarno_core::testing::on_fresh_thread([&] {
      i_tarno_core::context::test_hooks::reset_event_loop_proxy();
      BackendSeams seams;
      seams.make_console = [this] { return std::make_unique<FakeConsole>(console); };
      if (with_renderer) {
        seams.make_renderer = [this]() -> tl::expected<std::unique_ptr<FullscreenRenderer>, PlatformError> {
          return std::make_unique<FakeFullscreenRenderer>(renderer,
                                                          i_tarno_core::item_rendering::PhysicalSize{640, 480});
        };
      }
      if (input || !input_failure.empty()) {
        seams.make_input_source = [this](Backend&) -> tl::expected<std::unique_ptr<InputSource>, std::string> {
          if (!input_failure.empty()) return tl::unexpected(input_failure);
          return std::make_unique<FakeInputSource>(input);
        };
      }
      auto made = Backend::make(std::move(seams));
      ASSERT_TRUE(made);
      // The raw pointer and the proxy are taken before `*made` is moved away. The move hands over
      // ownership but leaves the backend at the same address, so `backend` stays usable in the
      // body.
      Backend* backend = made->get();
      std::unique_ptr<i_tarno_core::context::EventLoopProxy> proxy = backend->new_event_loop_proxy();
      ASSERT_TRUE(i_tarno_core::context::set_platform(std::move(*made)));
      body(*backend, *proxy);
    });
  }
};

// Ends a loop that would otherwise hang, so that the test fails instead.
class Watchdog {
 public:
  // Checks `done_` every 10 ms for at most 500 rounds, so about five seconds pass before it steps
  // in. `fired` is set before the quit request, so a test whose loop was ended this way also sees
  // the flag. The proxy is held by reference and must outlive the watchdog.
  explicit Watchdog(i_tarno_core::context::EventLoopProxy& proxy)
      : thread_([this, &proxy] {
          for (int i = 0; i < 500 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (!done_) {
            fired = true;
            (void)proxy.quit_event_loop();
          }
        }) {}
  // Setting `done_` first lets the thread leave at its next check instead of sitting out the five
  // seconds. The join is required: destroying a joinable std::thread terminates the process.
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  std::atomic<bool> fired = false;

 private:
  std::atomic<bool> done_ = false;
  // Declared last because members are initialised in declaration order and the thread reads the
  // flags as soon as it starts.
  std::thread thread_;
};

TEST(PollBackend, QuitBeforeTheLoopRunsIsRefused) {
  Harness harness;
  harness.run([](Backend&, i_tarno_core::context::EventLoopProxy& proxy) {
    EXPECT_EQ(proxy.quit_event_loop(), tl::unexpected(EventLoopError::EventLoopTerminated));
  });
}

TEST(PollBackend, ClosuresPostedBeforeTheLoopRunThenTheLoopEndsOnQuit) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    std::vector<int> ran;
    ASSERT_TRUE(proxy.invoke_from_event_loop([&] { ran.push_back(1); }));
    ASSERT_TRUE(proxy.invoke_from_event_loop([&] {
      ran.push_back(2);
      EXPECT_TRUE(proxy.quit_event_loop());
    }));
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(harness.console->released);

    // After the loop: quitting only sets the flag, posting fails and drops the closure.
    EXPECT_TRUE(proxy.quit_event_loop());
    // The closure becomes the token's sole owner, so an expired `weak` proves that the refused
    // closure was destroyed and not kept in a queue.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    EXPECT_EQ(proxy.invoke_from_event_loop([token = std::move(token), &ran] { ran.push_back(3); }),
              tl::unexpected(EventLoopError::EventLoopTerminated));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(ran.size(), 2u);

    // A second run is refused even though the first has already returned.
    const auto again = backend.run_event_loop();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "Re-entering the linuxkms event loop is currently not supported");
  });
}

TEST(PollBackend, AClosurePostedByAClosureRunsOneIterationLater) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    // Starting both at -1 makes the final check fail if neither closure runs, since -1 does not
    // equal -1 + 1.
    int first_iteration = -1, second_iteration = -1;
    ASSERT_TRUE(proxy.invoke_from_event_loop([&] {
      first_iteration = harness.console->updates;
      // Posted while the loop is running the first closure. If both ran in the same pass they
      // would read the same update count; with the first at 3, the second has to read 4.
      EXPECT_TRUE(proxy.invoke_from_event_loop([&] {
        second_iteration = harness.console->updates;
        EXPECT_TRUE(proxy.quit_event_loop());
      }));
    }));
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    EXPECT_EQ(second_iteration, first_iteration + 1);
  });
}

TEST(PollBackend, AClosureFromAnotherThreadWakesTheSleepingLoop) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    bool ran = false;
    std::thread poster([&] {
      // The delay gives the loop time to go to sleep in its poll, so that the post has to wake it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(proxy.invoke_from_event_loop([&] {
        ran = true;
        EXPECT_TRUE(proxy.quit_event_loop());
      }));
    });
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watchdog.fired);
    // Without a window nothing renders and idle is never asked.
    EXPECT_TRUE(harness.renderer->renders.empty());
    EXPECT_EQ(harness.renderer->idles, 0);
  });
}

TEST(PollBackend, ATimerRequestingARedrawIsRenderedInTheSameIteration) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    auto window = backend.create_window_adapter();
    ASSERT_TRUE(window);
    auto adapter = backend.window();
    int timer_iteration = -1;
    std::vector<int> render_iterations;
    // The first frame comes without a request from the test, the second from the timer, and that
    // second one ends the loop.
    harness.renderer->on_render = [&] {
      render_iterations.push_back(harness.console->updates);
      if (render_iterations.size() == 2) (void)proxy.quit_event_loop();
    };
    i_tarno_core::timers::Timer timer;
    timer.start(i_tarno_core::timers::TimerMode::single_shot, std::chrono::milliseconds(20), [&] {
      // Reads the count before this iteration's console update. If the timer fires at 3, the
      // render in the same iteration sees 4; a redraw put off to the next iteration would see 5.
      timer_iteration = harness.console->updates;
      adapter->request_redraw();
    });
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    EXPECT_FALSE(watchdog.fired);
    ASSERT_EQ(render_iterations.size(), 2u);
    // The console is updated between the timers and the render of one iteration.
    EXPECT_EQ(render_iterations[1], timer_iteration + 1);
    // Idle after the first frame, and once more when the loop ends.
    EXPECT_GE(harness.renderer->idles, 2);
  });
}

TEST(PollBackend, AWindowMadeWhileTheLoopRunsCanWakeIt) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    ASSERT_TRUE(proxy.invoke_from_event_loop([&] { ASSERT_TRUE(backend.create_window_adapter()); }));
    // The first idle asks for a frame from inside the iteration, after its render step:
    // only the wake-up makes the poll return for it.
    harness.renderer->on_idle = [&] {
      // The count already includes the current call, so this asks for exactly one extra frame.
      if (harness.renderer->idles == 1) backend.window()->request_redraw();
    };
    harness.renderer->on_render = [&] {
      if (harness.renderer->renders.size() == 2) (void)proxy.quit_event_loop();
    };
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    // Tells a real wake-up from the watchdog's quit, which would also get the poll to return.
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(harness.renderer->renders.size(), 2u);
  });
}

TEST(PollBackend, AFailedRenderEndsTheLoopWithItsErrorAndIdlesOnceMore) {
  Harness harness;
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy&) {
    ASSERT_TRUE(backend.create_window_adapter());
    harness.renderer->fail_render = true;
    // Idle fails as well, to show that its error does not replace the render's: the result still
    // reads "page flip failed". The single idle counted below belongs to the end of the loop,
    // since no frame was completed.
    harness.renderer->fail_idle = true;
    const auto result = backend.run_event_loop();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "page flip failed");
    EXPECT_EQ(harness.renderer->idles, 1);
    EXPECT_TRUE(harness.console->released);
  });
}

TEST(PollBackend, InputIsProcessedWhenItsDescriptorIsReadable) {
  Harness harness;
  harness.input = std::make_shared<InputRecord>();
  harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy& proxy) {
    harness.input->on_batch = [&] { EXPECT_TRUE(proxy.quit_event_loop()); };
    // The descriptor turns readable only after the loop has had time to block, so the input itself
    // has to end the wait.
    std::thread typist([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      harness.input->make_readable();
    });
    Watchdog watchdog(proxy);
    ASSERT_TRUE(backend.run_event_loop());
    typist.join();
    EXPECT_FALSE(watchdog.fired);
    EXPECT_EQ(harness.input->batches, 1);
  });
}

TEST(PollBackend, InputFailuresEndTheLoopWithTheirMessageAndRestoreTheConsole) {
  {
    Harness harness;
    harness.input = std::make_shared<InputRecord>();
    harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy&) {
      // The record is shared with the fake, so it can still be changed once run() has started,
      // unlike `input_failure`. The source is readable before the loop begins, so no second thread
      // is needed.
      harness.input->fail_with = "device vanished";
      harness.input->make_readable();
      const auto result = backend.run_event_loop();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), "Error dispatch events: device vanished");
      EXPECT_TRUE(harness.console->released);
    });
  }
  {
    Harness harness;
    harness.input_failure = "no seat";
    harness.run([&](Backend& backend, i_tarno_core::context::EventLoopProxy&) {
      const auto result = backend.run_event_loop();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), "Error registering libinput event source: no seat");
      // The console has been updated once when the registration failure ends the run, and it is
      // released on this path too.
      EXPECT_EQ(harness.console->updates, 1);
      EXPECT_TRUE(harness.console->released);
    });
  }
}

TEST(PollLoop, AWaitEndsAtItsDeadline) {
  auto loop = PollLoop::make();
  ASSERT_TRUE(loop);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE((*loop)->dispatch(std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  // A zero deadline does not wait, and leaves nothing behind for the next wait.
  ASSERT_TRUE((*loop)->dispatch(std::chrono::nanoseconds(0)));
  (*loop)->wakeup()->wake();
  // Without a deadline this wait ends only on an event. The wake-up was sent before the wait
  // began, so returning at all proves that it is kept until the next dispatch.
  ASSERT_TRUE((*loop)->dispatch(std::nullopt));
}

TEST(PollBackend, WindowCreationAnnouncesTheSizeAndTheRotationReadThen) {
  i_tarno_core::testing::on_fresh_thread([] {
    i_tarno_core::context::test_hooks::reset_event_loop_proxy();
    auto renderer = std::make_shared<RendererRecord>();
    std::vector<i_tarno_renderer_software::RenderingRotation> rotations = {i_tarno_renderer_software::RenderingRotation::none,
                                                                         i_tarno_renderer_software::RenderingRotation::rotate_90};
    BackendSeams seams;
    seams.make_renderer = [renderer]() -> tl::expected<std::unique_ptr<FullscreenRenderer>, PlatformError> {
      return std::make_unique<FakeFullscreenRenderer>(renderer, i_tarno_core::item_rendering::PhysicalSize{640, 480});
    };
    // A window creation uses up one entry, and the third finds the list empty and fails. This
    // shows that the rotation is read at creation and not once when the backend is made.
    seams.read_rotation = [&]() -> tl::expected<i_tarno_renderer_software::RenderingRotation, PlatformError> {
      if (rotations.empty()) return tl::unexpected(PlatformError("no rotation"));
      auto next = rotations.front();
      rotations.erase(rotations.begin());
      return next;
    };
    auto made = Backend::make(std::move(seams));
    ASSERT_TRUE(made);
    Backend* backend = made->get();
    ASSERT_TRUE(i_tarno_core::context::set_platform(std::move(*made)));
    // The first creation takes `none` and prints no rotation, the second takes `rotate_90` and
    // names it. The announced size is 640x480 both times, so it is the size before rotation.
    for (const char* expected : {"Rendering at 640x480\n", "Rendering at 640x480 with 90 rotation_degrees rotation\n"}) {
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(backend->create_window_adapter());
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    }
    EXPECT_EQ(backend->window()->rotation(), i_tarno_renderer_software::RenderingRotation::rotate_90);
    // A failed creation keeps the window there was.
    const auto kept = backend->window();
    auto failed = backend->create_window_adapter();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "no rotation");
    EXPECT_EQ(backend->window(), kept);
  });
}

TEST(PollBackend, ClipboardsKeepTextInTheProcessAndTheFirstContextStays) {
  Harness harness;
  harness.run([](Backend& backend, i_tarno_core::context::EventLoopProxy&) {
    using i_tarno_core::context::ClipboardKind;
    EXPECT_EQ(backend.clipboard_text(ClipboardKind::DefaultClipboard), std::nullopt);
    backend.set_clipboard_text("", ClipboardKind::DefaultClipboard);
    backend.set_clipboard_text("picked", ClipboardKind::SelectionClipboard);
    EXPECT_EQ(backend.clipboard_text(ClipboardKind::DefaultClipboard), "");
    EXPECT_EQ(backend.clipboard_text(ClipboardKind::SelectionClipboard), "picked");

    // A later context is not taken: the loop still runs in the first one.
    backend.bind_context(std::weak_ptr<i_tarno_core::context::TarnoContextInner>());
    // The weak_ptr bound above is empty, so a backend that had taken it over would have no live
    // context to run in.
    auto proxy = backend.new_event_loop_proxy();
    ASSERT_TRUE(proxy->invoke_from_event_loop([&] { EXPECT_TRUE(proxy->quit_event_loop()); }));
    Watchdog watchdog(*proxy);
    EXPECT_TRUE(backend.run_event_loop());
  });
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::poll_backend
