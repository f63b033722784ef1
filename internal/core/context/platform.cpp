/*
 * Puts a backend's platform in place for the calling thread and gives other threads a way to its
 * event loop. set_platform first claims the process-wide proxy cell, then builds and installs the
 * thread's context, and ends with one update. invoke_from_event_loop and quit_event_loop read only
 * that cell, so they need no context on the calling thread. The Platform methods defined here are
 * fallbacks for backends that lack a feature.
 */
#include "core/context/platform.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"

namespace i_tarno_core::context {

namespace {

// EVENTLOOP_PROXY: set at most once per process, read from any thread without a lock.
std::atomic<EventLoopProxy*> event_loop_proxy{nullptr};
// Taken by whoever changes the cell, so that testing it and storing into it are one step. Readers
// rely on the atomic alone.
std::mutex event_loop_proxy_setter;

// False when a proxy was installed before; `proxy` is then dropped.
bool install_event_loop_proxy(std::unique_ptr<EventLoopProxy> proxy) {
  std::lock_guard lock(event_loop_proxy_setter);
  if (event_loop_proxy.load(std::memory_order_acquire) != nullptr) return false;
  // Lives for the process, like the cell that holds it.
  event_loop_proxy.store(proxy.release(), std::memory_order_release);
  return true;
}

}  // namespace

namespace test_hooks {
// Reached only from the tests' own header: the cell is once-per-process everywhere else.
void reset_event_loop_proxy() {
  std::lock_guard lock(event_loop_proxy_setter);
  delete event_loop_proxy.exchange(nullptr, std::memory_order_acq_rel);
}
}  // namespace test_hooks

// PlatformError

PlatformError PlatformError::set_platform_error(context::SetPlatformError) {
  return PlatformError(Kind::SetPlatformError);
}

PlatformError PlatformError::other(std::string message) {
  PlatformError error(Kind::Other);
  error.message_ = std::move(message);
  return error;
}

PlatformError PlatformError::other_error(std::shared_ptr<const BoxedError> boxed) {
  PlatformError error(Kind::OtherError);
  error.boxed_ = std::move(boxed);
  return error;
}

PlatformError display_lost(std::string text) {
  return PlatformError::other_error(std::make_shared<const DisplayLostError>(std::move(text)));
}

// No kind check is needed: source() is null for kinds other than OtherError, and dynamic_cast of a
// null pointer gives null.
bool is_display_lost(const PlatformError& error) {
  return dynamic_cast<const DisplayLostError*>(error.source()) != nullptr;
}

std::string PlatformError::to_string() const {
  switch (kind_) {
    case Kind::NoPlatform:
      return "No default Tarno platform was selected, and no Tarno platform was initialized";
    case Kind::NoEventLoopProvider:
      return "The Tarno platform does not provide an event loop";
    case Kind::SetPlatformError:
      return "The Tarno platform was initialized in another thread";
    case Kind::NotSupported:
      return "The operation is not supported by the current platform";
    case Kind::Other:
      return message_;
    case Kind::OtherError:
      return boxed_ ? boxed_->display() : std::string();
  }
  // Reached only with a value outside the enum. The switch has no default case, so a compiler that
  // checks enum switches can point out a newly added kind.
  i_tarno_common::internal_error("unknown platform error kind");
}

std::string_view debug_name(EventLoopError error) {
  switch (error) {
    case EventLoopError::EventLoopTerminated:
      return "EventLoopTerminated";
    case EventLoopError::NoEventLoopProvider:
      return "NoEventLoopProvider";
  }
  i_tarno_common::internal_error("unknown event loop error");
}

// Defaults of the Platform operations

tl::expected<ProcessEventsResult, PlatformError> Platform::process_events(std::chrono::nanoseconds) {
  return tl::unexpected(PlatformError::no_event_loop_provider());
}

void Platform::bind_context(std::weak_ptr<TarnoContextInner>) {}

void Platform::set_event_loop_quit_on_last_window_closed(bool quit) {
  // Quitting on the last window is what the window count does already.
  if (quit) return;
  const TarnoContext* context = current_context();
  if (context == nullptr) i_tarno_common::internal_error("event loop setting changed on a thread without a platform");
  // The extra count keeps KeepAlive::release from reaching zero: with one window shown the count
  // goes from 1 to 2, and hiding that window leaves 1, so no quit is asked for.
  ++context->platform_context().window_count;
}

std::unique_ptr<EventLoopProxy> Platform::new_event_loop_proxy() { return nullptr; }

std::chrono::nanoseconds Platform::duration_since_start() const {
  // INITIAL_INSTANT: the first reading anywhere in the process.
  static const std::chrono::steady_clock::time_point initial_instant = std::chrono::steady_clock::now();
  // Read after the static above is set, so the first call gives a value at or just above zero.
  auto elapsed = std::chrono::steady_clock::now() - initial_instant;
  return elapsed.count() < 0 ? std::chrono::nanoseconds(0)
                             : std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

bool Platform::set_clipboard_text(std::string_view, ClipboardKind) { return false; }

std::optional<std::string> Platform::clipboard_text(ClipboardKind) const { return std::nullopt; }

void Platform::debug_log(std::string_view message) {
  // A string_view need not end in a null character, so the length is passed as the precision,
  // which printf takes as an int.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

tl::expected<void, PlatformError> Platform::open_url(std::string_view) {
  return tl::unexpected(PlatformError::not_supported());
}

// Installation and the proxy

tl::expected<void, SetPlatformError> set_platform(std::unique_ptr<Platform> platform) {
  // Tested before the platform is asked for a proxy, so a thread that has a context leaves the
  // process-wide cell untouched. `platform` must not be null, as it is dereferenced next.
  if (detail::has_context()) return tl::unexpected(SetPlatformError::AlreadySet);
  if (std::unique_ptr<EventLoopProxy> proxy = platform->new_event_loop_proxy()) {
    if (!install_event_loop_proxy(std::move(proxy))) return tl::unexpected(SetPlatformError::AlreadySet);
  }
  TarnoContext context = detail::create_context(std::move(platform));
  // Installed before the two calls below, so that current_context() already answers in
  // bind_context and in callbacks run by the first update. The platform gets a weak handle because
  // the context owns the platform, and a strong one would close a cycle.
  detail::install_context(context);
  context.platform().bind_context(context.downgrade());
  context.update_timers_and_animations();
  return {};
}

tl::expected<void, EventLoopError> invoke_from_event_loop(EventLoopClosure closure) {
  // The acquire load pairs with the release store of the installation, so a thread that sees the
  // pointer also sees the finished proxy.
  EventLoopProxy* proxy = event_loop_proxy.load(std::memory_order_acquire);
  if (proxy == nullptr) return tl::unexpected(EventLoopError::NoEventLoopProvider);
  return proxy->invoke_from_event_loop(std::move(closure));
}

tl::expected<void, EventLoopError> quit_event_loop() {
  EventLoopProxy* proxy = event_loop_proxy.load(std::memory_order_acquire);
  if (proxy == nullptr) return tl::unexpected(EventLoopError::NoEventLoopProvider);
  return proxy->quit_event_loop();
}

}  // namespace i_tarno_core::context
