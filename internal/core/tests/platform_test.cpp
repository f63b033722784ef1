/*
 * Checks what a platform offers by default, how it is installed for a thread, and how closures
 * reach its event loop from other threads. The context made by an installation belongs to the
 * installing thread, so the tests that install a platform run inside on_fresh_thread and start
 * without one. The event loop proxy is shared by all threads and outlives the thread that
 * installed it, so the tests that depend on its absence reset it first. Posted closures wait in
 * the test platform until drain runs them.
 */
#include "core/context/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/context/tarno_context.h"
#include "core/testing/test_platform.h"
#include "core/timers/timer.h"

namespace i_tarno_core::context {
namespace {

using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestPlatformState;

struct WrappedError : BoxedError {
  std::string display() const override { return "device lost"; }
};

TEST(PlatformError, DisplayAndDebugTexts) {
  struct Case {
    PlatformError error;
    const char* text;
  };
  const Case cases[] = {
      {PlatformError::no_platform(),
       "No default Tarno platform was selected, and no Tarno platform was initialized"},
      {PlatformError::no_event_loop_provider(), "The Tarno platform does not provide an event loop"},
      {PlatformError::set_platform_error(SetPlatformError::AlreadySet),
       "The Tarno platform was initialized in another thread"},
      {PlatformError::not_supported(), "The operation is not supported by the current platform"},
      {PlatformError("the window went away"), "the window went away"},
      {PlatformError::other(""), ""},
      {PlatformError::other_error(std::make_shared<WrappedError>()), "device lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(c.error.debug(), c.text);
    // Among these kinds OtherError alone wraps another error object, so it alone has a source to
    // hand out.
    EXPECT_EQ(c.error.source() != nullptr, c.error.kind() == PlatformError::Kind::OtherError);
  }
  EXPECT_EQ(debug_name(EventLoopError::EventLoopTerminated), "EventLoopTerminated");
  EXPECT_EQ(debug_name(EventLoopError::NoEventLoopProvider), "NoEventLoopProvider");
}

// A platform that only has what every backend must provide: the rest is defaults.
class BarePlatform : public Platform {
 public:
  tl::expected<std::shared_ptr<window::WindowAdapter>, PlatformError> create_window_adapter() override {
    return tl::unexpected(PlatformError::not_supported());
  }
  tl::expected<void, PlatformError> run_event_loop() override { return {}; }
};

TEST(Platform, Defaults) {
  // BarePlatform overrides nothing but the window adapter and the event loop, so the answers below
  // come from the base class.
  BarePlatform platform;
  EXPECT_EQ(platform.process_events(std::chrono::milliseconds(1)).error().kind(),
            PlatformError::Kind::NoEventLoopProvider);
  EXPECT_EQ(platform.open_url("https://example.invalid").error().kind(), PlatformError::Kind::NotSupported);
  EXPECT_EQ(platform.click_interval(), std::chrono::milliseconds(500));
  EXPECT_EQ(platform.cursor_flash_cycle(), std::chrono::seconds(1));
  EXPECT_EQ(platform.new_event_loop_proxy(), nullptr);
  EXPECT_EQ(platform.clipboard_text(ClipboardKind::DefaultClipboard), std::nullopt);
  // The clock is read twice because its absolute value is unknown. What counts is that it does not
  // run backwards.
  std::chrono::nanoseconds first = platform.duration_since_start();
  EXPECT_GE(platform.duration_since_start(), first);
  ::testing::internal::CaptureStderr();
  platform.debug_log("a line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a line\n");
}

TEST(Platform, SecondInstallationOnOneThreadFailsAndTheFirstKeepsServing) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(false);
    ASSERT_TRUE(state);
    state->now = std::chrono::milliseconds(7);
    auto other = std::make_shared<TestPlatformState>();
    // The two states hold different times, 7 and 99 ms, so the time read at the end tells which
    // platform is answering.
    other->now = std::chrono::milliseconds(99);
    auto result = set_platform(std::make_unique<TestPlatform>(other, false));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SetPlatformError::AlreadySet);
    EXPECT_EQ(current_context()->platform().duration_since_start(), std::chrono::milliseconds(7));
  });
}

TEST(Platform, AProxyOnceInstalledRefusesPlatformsWithProxiesOnOtherThreads) {
  // This thread has ended before the next one starts, yet its proxy stays registered and blocks a
  // second one.
  on_fresh_thread([] { ASSERT_TRUE(TestPlatform::install(true)); });
  on_fresh_thread([] {
    auto state = std::make_shared<TestPlatformState>();
    EXPECT_FALSE(set_platform(std::make_unique<TestPlatform>(state, true)));
    // The refused installation must leave no half-made context behind, or the attempt without a
    // proxy would fail as well.
    EXPECT_EQ(current_context(), nullptr);
    // Without a proxy the thread gets its own context.
    EXPECT_TRUE(set_platform(std::make_unique<TestPlatform>(state, false)));
    EXPECT_NE(current_context(), nullptr);
  });
}

TEST(Platform, ProxyUseBeforeAnyPlatform) {
  struct Case {
    const char* title;
    bool install_platform;
    bool with_proxy;
  };
  const Case cases[] = {
      {"nothing installed", false, false},
      {"a platform without a proxy", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      // An earlier test may have left a proxy behind, and then the post below would be accepted.
      test_hooks::reset_event_loop_proxy();
      if (c.install_platform) {
        ASSERT_TRUE(TestPlatform::install(c.with_proxy));
      }
      auto captured = std::make_shared<int>(0);
      // The closure takes over the one strong reference, so the weak pointer expires exactly when
      // the closure is destroyed. That shows a refused closure is not kept in some queue.
      std::weak_ptr<int> watch = captured;
      bool ran = false;
      auto posted = invoke_from_event_loop([&ran, captured = std::move(captured)] { ran = true; });
      ASSERT_FALSE(posted);
      EXPECT_EQ(posted.error(), EventLoopError::NoEventLoopProvider);
      EXPECT_TRUE(watch.expired());  // dropped unrun
      EXPECT_FALSE(ran);
      ASSERT_FALSE(quit_event_loop());
      EXPECT_EQ(quit_event_loop().error(), EventLoopError::NoEventLoopProvider);
    });
  }
}

TEST(Platform, ClosuresPostedFromOtherThreadsRunWhenTheLoopDrains) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    std::vector<int> ran;
    std::vector<std::thread> senders;
    for (int sender = 0; sender < 4; ++sender)
      senders.emplace_back([&ran, sender] {
        // The closures push into an unlocked vector from four senders. This works because the
        // senders merely post, while the pushes happen later on this thread inside drain.
        for (int i = 0; i < 25; ++i) ASSERT_TRUE(invoke_from_event_loop([&ran, sender] { ran.push_back(sender); }));
      });
    // Joining first makes sure that all 4 × 25 = 100 closures are queued before drain counts them.
    for (std::thread& t : senders) t.join();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(state->drain(), 100u);
    EXPECT_EQ(ran.size(), 100u);
    ASSERT_TRUE(quit_event_loop());
    EXPECT_EQ(state->quit_requests, 1);
  });
}

// The platform hears of the new context, and the first update gives timers their start.
class BindingPlatform : public TestPlatform {
 public:
  BindingPlatform(std::shared_ptr<TestPlatformState> state, std::weak_ptr<TarnoContextInner>* bound)
      : TestPlatform(std::move(state), false), bound_(bound) {}
  void bind_context(std::weak_ptr<TarnoContextInner> context) override { *bound_ = std::move(context); }

 private:
  // Not owned: it points at the test's local variable, which has to exist when the installation
  // calls bind_context.
  std::weak_ptr<TarnoContextInner>* bound_;
};

TEST(Platform, InstallationBindsTheContextAndRunsOneUpdate) {
  on_fresh_thread([] {
    int fired = 0;
    // The timer is started before there is a platform. The test makes no update of its own, so the
    // single firing has to come from the one that the installation runs.
    timers::Timer::single_shot(std::chrono::nanoseconds(0), [&] { ++fired; });
    std::weak_ptr<TarnoContextInner> bound;
    auto state = std::make_shared<TestPlatformState>();
    ASSERT_TRUE(set_platform(std::make_unique<BindingPlatform>(state, &bound)));
    EXPECT_EQ(bound.lock().get(), &current_context()->inner());
    EXPECT_EQ(fired, 1);
  });
}

}  // namespace
}  // namespace i_tarno_core::context
