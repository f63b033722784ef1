// A platform for tests: a clock and click interval the test sets, two clipboards, debug
// lines recorded, and an event-loop proxy that queues posted closures until the test drains
// them on its own thread.
//
// Contexts are per thread, so every test that installs a platform runs on a fresh thread
// (on_fresh_thread). The proxy cell is once per process; reset_event_loop_proxy, reachable
// only from this header, lets the next test install another one.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/context/platform.h"
#include "core/context/tarno_context.h"

namespace i_tarno_core::context::test_hooks {
void reset_event_loop_proxy();
}  // namespace i_tarno_core::context::test_hooks

namespace i_tarno_core::testing {

template <class F>
void on_fresh_thread(F f) {
  std::thread(f).join();
}

// What the platform shares with the test after set_platform has taken the platform.
struct TestPlatformState {
  std::chrono::nanoseconds now{0};
  std::chrono::nanoseconds click_interval = std::chrono::milliseconds(500);
  std::optional<std::string> clipboard, selection;
  std::vector<std::string> debug_lines;
  std::vector<std::string> opened_urls;
  int quit_requests = 0;

  // The queue of the proxy: any thread posts, the test drains.
  std::mutex mutex;
  std::deque<context::EventLoopClosure> posted;

  // Runs the closures posted so far (and those they post meanwhile); how many ran.
  std::size_t drain() {
    std::size_t ran = 0;
    for (;;) {
      context::EventLoopClosure closure;
      {
        std::lock_guard lock(mutex);
        if (posted.empty()) return ran;
        closure = std::move(posted.front());
        posted.pop_front();
      }
      closure();
      ++ran;
    }
  }
};

class TestEventLoopProxy : public context::EventLoopProxy {
 public:
  explicit TestEventLoopProxy(std::shared_ptr<TestPlatformState> state) : state_(std::move(state)) {}
  tl::expected<void, context::EventLoopError> quit_event_loop() override {
    std::lock_guard lock(state_->mutex);
    ++state_->quit_requests;
    return {};
  }
  tl::expected<void, context::EventLoopError> invoke_from_event_loop(context::EventLoopClosure closure) override {
    std::lock_guard lock(state_->mutex);
    state_->posted.push_back(std::move(closure));
    return {};
  }

 private:
  std::shared_ptr<TestPlatformState> state_;
};

class TestPlatform : public context::Platform {
 public:
  explicit TestPlatform(std::shared_ptr<TestPlatformState> state, bool with_proxy = true)
      : state_(std::move(state)), with_proxy_(with_proxy) {}

  // Installs a platform on this thread; the returned state drives it.
  static std::shared_ptr<TestPlatformState> install(bool with_proxy = true) {
    if (with_proxy) context::test_hooks::reset_event_loop_proxy();
    auto state = std::make_shared<TestPlatformState>();
    if (!context::set_platform(std::make_unique<TestPlatform>(state, with_proxy))) return nullptr;
    return state;
  }

  tl::expected<std::shared_ptr<window::WindowAdapter>, context::PlatformError> create_window_adapter() override {
    return tl::unexpected(context::PlatformError::not_supported());
  }
  tl::expected<void, context::PlatformError> run_event_loop() override {
    state_->drain();
    return {};
  }
  std::unique_ptr<context::EventLoopProxy> new_event_loop_proxy() override {
    if (!with_proxy_) return nullptr;
    return std::make_unique<TestEventLoopProxy>(state_);
  }
  std::chrono::nanoseconds duration_since_start() const override { return state_->now; }
  std::chrono::nanoseconds click_interval() const override { return state_->click_interval; }
  bool set_clipboard_text(std::string_view text, context::ClipboardKind clipboard) override {
    slot(clipboard) = std::string(text);
    return true;
  }
  std::optional<std::string> clipboard_text(context::ClipboardKind clipboard) const override {
    return clipboard == context::ClipboardKind::DefaultClipboard ? state_->clipboard : state_->selection;
  }
  void debug_log(std::string_view message) override { state_->debug_lines.emplace_back(message); }
  tl::expected<void, context::PlatformError> open_url(std::string_view url) override {
    state_->opened_urls.emplace_back(url);
    return {};
  }

 private:
  std::optional<std::string>& slot(context::ClipboardKind clipboard) {
    return clipboard == context::ClipboardKind::DefaultClipboard ? state_->clipboard : state_->selection;
  }

  std::shared_ptr<TestPlatformState> state_;
  bool with_proxy_;
};

}  // namespace i_tarno_core::testing
