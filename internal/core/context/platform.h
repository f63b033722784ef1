// The platform contract: what a backend implements once per process so that the run-time
// library never talks to a windowing system itself, the errors shared by every platform,
// renderer and event-loop operation, and the one way other threads reach the UI thread.
//
// A backend installs its Platform with set_platform on the UI thread; that creates the
// thread's TarnoContext. Everything here runs on that thread, except the event-loop proxy,
// which any thread may use once a platform that offers one is installed. There is no way
// to uninstall a platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "core/context/unique_function.h"

namespace i_tarno_core::window {
class WindowAdapter;
}

namespace i_tarno_core::context {

class TarnoContextInner;

// The one value of a failed set_platform.
enum class SetPlatformError { AlreadySet };

// An error of a lower layer carried inside a PlatformError. Implementations must be safe
// to share between threads (they are immutable once made).
class BoxedError {
 public:
  virtual ~BoxedError() = default;
  virtual std::string display() const = 0;
};

class PlatformError {
 public:
  enum class Kind { NoPlatform, NoEventLoopProvider, SetPlatformError, NotSupported, Other, OtherError };

  static PlatformError no_platform() { return PlatformError(Kind::NoPlatform); }
  static PlatformError no_event_loop_provider() { return PlatformError(Kind::NoEventLoopProvider); }
  static PlatformError set_platform_error(context::SetPlatformError error);
  static PlatformError not_supported() { return PlatformError(Kind::NotSupported); }
  static PlatformError other(std::string message);
  static PlatformError other_error(std::shared_ptr<const BoxedError> error);
  // A message text converts into Other.
  PlatformError(std::string_view message) : PlatformError(other(std::string(message))) {}

  Kind kind() const { return kind_; }
  // The display form; the debug form is the same text.
  std::string to_string() const;
  std::string debug() const { return to_string(); }
  // The wrapped error of OtherError; null for every other kind.
  const BoxedError* source() const { return kind_ == Kind::OtherError ? boxed_.get() : nullptr; }

 private:
  explicit PlatformError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string message_;
  std::shared_ptr<const BoxedError> boxed_;
};

// What a backend returns when its display went away (the display server ended or closed
// the connection): no fault of the program, and nothing can be shown any more. Carried by
// OtherError; its text is the error's display form.
class DisplayLostError final : public BoxedError {
 public:
  explicit DisplayLostError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }

 private:
  std::string text_;
};
PlatformError display_lost(std::string text);
bool is_display_lost(const PlatformError& error);

enum class EventLoopError { EventLoopTerminated, NoEventLoopProvider };
// The variant's name.
std::string_view debug_name(EventLoopError error);

// A closure run on the UI thread; it may be made on any thread.
using EventLoopClosure = UniqueFunction<void()>;

// How other threads reach the event loop. Must be usable from any thread at once.
class EventLoopProxy {
 public:
  virtual ~EventLoopProxy() = default;
  virtual tl::expected<void, EventLoopError> quit_event_loop() = 0;
  virtual tl::expected<void, EventLoopError> invoke_from_event_loop(EventLoopClosure closure) = 0;
};

enum class ClipboardKind { DefaultClipboard, SelectionClipboard };

// What one turn of process_events tells its caller.
enum class ProcessEventsResult { Continue, Exit };

class Platform {
 public:
  virtual ~Platform() = default;

  virtual tl::expected<std::shared_ptr<window::WindowAdapter>, PlatformError> create_window_adapter() = 0;
  virtual tl::expected<void, PlatformError> run_event_loop() = 0;
  // Runs the pending events, waiting at most `timeout`. The default has no event loop to
  // turn and fails with NoEventLoopProvider.
  virtual tl::expected<ProcessEventsResult, PlatformError> process_events(std::chrono::nanoseconds timeout);
  // Told of the context that set_platform made for this platform.
  virtual void bind_context(std::weak_ptr<TarnoContextInner> context);
  // With false, the event loop keeps running when the last window is hidden: the thread's
  // window count is raised once for good. True is what the loop does anyway.
  virtual void set_event_loop_quit_on_last_window_closed(bool quit);
  // Null when the platform cannot be reached from other threads.
  virtual std::unique_ptr<EventLoopProxy> new_event_loop_proxy();
  // Monotonic time since the first call of this default anywhere in the process.
  virtual std::chrono::nanoseconds duration_since_start() const;
  virtual std::chrono::nanoseconds click_interval() const { return std::chrono::milliseconds(500); }
  virtual std::chrono::nanoseconds cursor_flash_cycle() const { return std::chrono::seconds(1); }
  // Whether the clipboard holds `text` now: false when it was not taken (the default, which
  // has no clipboard).
  virtual bool set_clipboard_text(std::string_view text, ClipboardKind clipboard);
  virtual std::optional<std::string> clipboard_text(ClipboardKind clipboard) const;
  // One formatted debug message; the default writes it and a line feed to standard error.
  virtual void debug_log(std::string_view message);
  virtual tl::expected<void, PlatformError> open_url(std::string_view url);
};

// Installs the platform for this thread and creates the thread's context (running one
// update of timers and animations). Fails with AlreadySet, dropping `platform`, when the
// thread has a context already, or when the platform offers an event-loop proxy and one
// was installed before (on any thread).
tl::expected<void, SetPlatformError> set_platform(std::unique_ptr<Platform> platform);

// Posts `closure` to the UI thread through the process's proxy. Without one the closure
// is dropped unrun and the result is NoEventLoopProvider. Any thread.
tl::expected<void, EventLoopError> invoke_from_event_loop(EventLoopClosure closure);
// Asks the event loop to stop, through the process's proxy. Any thread.
tl::expected<void, EventLoopError> quit_event_loop();

}  // namespace i_tarno_core::context
