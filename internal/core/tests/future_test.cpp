/*
 * Runs coroutine tasks on a test event loop and checks when they start, resume, finish or are
 * dropped. spawn_local() only queues a task; its body runs when the test calls drain(), so the
 * checks before and after a drain show which step did the work. Values from other threads, timers
 * and weak component handles go through the same queue. Tests that need the loop install a
 * platform with a proxy first, since spawning fails without one.
 */
#include "core/future/future.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "core/context/tarno_context.h"
#include "core/future/weak_handle.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core {
namespace {

using namespace std::chrono_literals;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;

// The pointer goes into the coroutine frame, so the flag must outlive the task, not just the call.
Task<int> answer(bool* ran) {
  *ran = true;
  co_return 42;
}

// The parameter lives in the coroutine frame, so the shared pointer is released when the frame is
// destroyed, whether or not the body ran.
Task<void> keep(std::shared_ptr<int> held) {
  (void)held;
  co_return;
}

TEST(Future, ATaskReadyAtOnceCompletesInTheFirstLoopIterationNotInSpawn) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    bool ran = false;
    auto handle = spawn_local(answer(&ran));
    ASSERT_TRUE(handle);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(handle->is_finished());
    EXPECT_EQ(state->drain(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(handle->is_finished());
    // Waking a finished task is harmless.
    handle->abort();
    // The abort still queues a wake-up, which the loop counts as one event, but the finished task
    // does not run again.
    EXPECT_EQ(state->drain(), 1u);
    EXPECT_TRUE(handle->is_finished());
  });
}

TEST(Future, WithoutAProxyTheTaskIsDroppedUnrun) {
  struct Case {
    const char* title;
    bool install;
  };
  for (const Case& c : {Case{"no platform", false}, Case{"a platform without a proxy", true}}) {
    SCOPED_TRACE(c.title);
    on_fresh_thread([&c] {
      if (c.install) {
        ASSERT_TRUE(TestPlatform::install(false));
      }
      auto held = std::make_shared<int>(1);
      std::weak_ptr<int> watch = held;
      auto handle = spawn_local(keep(std::move(held)));
      ASSERT_FALSE(handle);
      EXPECT_EQ(handle.error(), context::EventLoopError::NoEventLoopProvider);
      // The failed spawn destroyed the frame and with it the only owner of the value, so nothing
      // is left waiting for a loop.
      EXPECT_TRUE(watch.expired());
    });
  }
}

Task<std::string> receive(Receiver<std::string> receiver, int* resumed) {
  std::optional<std::string> value = co_await receiver;
  // Counts only resumptions past the await, so it stays 0 while the task waits and when it is
  // aborted there.
  ++*resumed;
  co_return value.value_or("<closed>");
}

Task<void> report(JoinHandle<std::string> other, std::string* out) {
  std::optional<std::string> result = co_await other;
  *out = result ? *result : "<aborted>";
}

TEST(Future, ValuesSentFromAnotherThreadResumeTheTaskOnItsOwn) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    auto [sender, receiver] = one_shot<std::string>();
    int resumed = 0;
    auto receiving = spawn_local(receive(std::move(receiver), &resumed));
    ASSERT_TRUE(receiving);
    std::string reported;
    ASSERT_TRUE(spawn_local(report(*receiving, &reported)));
    // This drain brings both tasks to their awaits: the receiver waits for a value, the reporter
    // for the receiver.
    state->drain();
    EXPECT_EQ(resumed, 0);
    // Sending uses up the sender. The thread is joined before the drain, so the value is there,
    // yet the task resumes only inside drain() on its own thread.
    std::thread([sender = std::move(sender)]() mutable { std::move(sender).send("hello"); }).join();
    state->drain();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(receiving->is_finished());
    EXPECT_EQ(reported, "hello");
  });
}

TEST(Future, ADroppedSenderAndAnAbortedTaskGiveNothing) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    int resumed = 0;
    std::string closed, aborted;
    {
      auto [sender, receiver] = one_shot<std::string>();
      auto receiving = spawn_local(receive(std::move(receiver), &resumed));
      ASSERT_TRUE(spawn_local(report(*receiving, &closed)));
      state->drain();
    }
    // The sender went out of scope with the block while the task was waiting. That wakes the task
    // with an empty value, which it turns into "<closed>".
    state->drain();
    EXPECT_EQ(closed, "<closed>");

    auto [sender, receiver] = one_shot<std::string>();
    auto receiving = spawn_local(receive(std::move(receiver), &resumed));
    ASSERT_TRUE(spawn_local(report(*receiving, &aborted)));
    state->drain();
    receiving->abort();
    state->drain();
    EXPECT_EQ(aborted, "<aborted>");
    EXPECT_EQ(resumed, 1);  // only the first task ran on
    // Sending to a task that was aborted is allowed and wakes nothing.
    std::move(sender).send("too late");
    state->drain();
    EXPECT_EQ(resumed, 1);
  });
}

Task<void> sleep_then_mark(int* marks) {
  co_await delay(10ms);
  ++*marks;
  co_await delay(0ms);
  ++*marks;
}

TEST(Future, DelayWaitsOnTheThreadsTimers) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    int marks = 0;
    auto handle = spawn_local(sleep_then_mark(&marks));
    state->drain();
    const context::TarnoContext& context = *context::current_context();
    // At 9 ms the 10 ms delay is not yet due. At 10 ms it fires, and the delay of 0 that follows
    // completes in the same drain, so both marks appear without another timer update.
    state->now = 9ms;
    context.update_timers_and_animations();
    state->drain();
    EXPECT_EQ(marks, 0);
    state->now = 10ms;
    context.update_timers_and_animations();
    state->drain();
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(handle->is_finished());
  });
}

struct Component {
  int updates = 0;
};

TEST(Future, WeakHandlesRunWorkOnTheUiThreadOnlyWhileTheComponentLives) {
  on_fresh_thread([] {
    auto state = TestPlatform::install(true);
    ASSERT_TRUE(state);
    auto component = std::make_shared<Component>();
    WeakHandle<Component> handle(component);
    bool upgraded_elsewhere = true;
    std::thread([&] {
      // Off the UI thread upgrade() gives null even though the component is alive; work for it has
      // to be queued instead.
      upgraded_elsewhere = handle.upgrade() != nullptr;
      ASSERT_TRUE(handle.upgrade_in_event_loop([](const std::shared_ptr<Component>& c) { ++c->updates; }));
      ASSERT_TRUE(handle.upgrade_in_event_loop([](const std::shared_ptr<Component>& c) { ++c->updates; }));
    }).join();
    EXPECT_FALSE(upgraded_elsewhere);
    EXPECT_EQ(component->updates, 0);
    state->drain();
    EXPECT_EQ(component->updates, 2);
    bool ran = false;
    // Queuing succeeds while the component lives, but the handle is upgraded only when the loop
    // gets there. By then the component is gone, so the function is skipped.
    ASSERT_TRUE(handle.upgrade_in_event_loop([&](const std::shared_ptr<Component>&) { ran = true; }));
    component.reset();
    state->drain();
    EXPECT_FALSE(ran);
  });
}

}  // namespace
}  // namespace i_tarno_core
