// The KMS backend's platform and its event loop: one full-screen window, timers and
// animations of the run-time library, closures posted from other threads, the virtual
// console and input, all on the UI thread, sleeping in one poll between deadlines.
//
// The input source and the console are seams: the backend is handed factories for them,
// so that tests drive the loop with recording fakes. The loop runs once per backend; other
// threads reach it only through `Proxy`.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "backends/linuxkms/poll_backend/poll_loop.h"
#include "core/context/platform.h"
#include "core/context/tarno_context.h"

namespace i_tarno_backend_linuxkms::poll_backend {

class Backend;

// An event source of the loop: a descriptor watched for readability, level-triggered.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual int fd() const = 0;
  // Called when `fd` is readable; an error text ends the loop.
  virtual tl::expected<void, std::string> process_events() = 0;
};

// Keeps the virtual terminal prepared; `update` runs at the loop's start and every
// iteration, and releasing it restores the terminal.
class LoopConsole {
 public:
  virtual ~LoopConsole() = default;
  virtual void update() = 0;
};

struct BackendSeams {
  // Made when the loop starts, over the backend's window cell; none: no input.
  std::function<tl::expected<std::unique_ptr<InputSource>, std::string>(Backend&)> make_input_source;
  // Made when the loop starts; none: the terminal is left alone.
  std::function<std::unique_ptr<LoopConsole>()> make_console;
  // The window's renderer adapter; none: no window can be made.
  std::function<tl::expected<std::unique_ptr<fullscreenwindowadapter::FullscreenRenderer>,
                             i_tarno_core::context::PlatformError>()>
      make_renderer;
  i_tarno_renderer_software::RenderingRotation rotation = i_tarno_renderer_software::RenderingRotation::none;
  // Read at each window's creation in place of `rotation`; an error fails the creation.
  std::function<tl::expected<i_tarno_renderer_software::RenderingRotation, i_tarno_core::context::PlatformError>()>
      read_rotation;
};

// What the proxy shares with the backend; any thread.
struct ProxyShared {
  explicit ProxyShared(ClosureSender sender) : closure_sender(std::move(sender)) {}
  std::mutex loop_wakeup_mutex;
  // The running loop's wake-up, kept after the loop ends.
  std::shared_ptr<LoopWakeup> loop_wakeup;
  std::atomic<bool> quit_requested = false;
  std::mutex closure_sender_mutex;
  ClosureSender closure_sender;
};

class Proxy final : public i_tarno_core::context::EventLoopProxy {
 public:
  explicit Proxy(std::shared_ptr<ProxyShared> shared) : shared_(std::move(shared)) {}
  // Ends the loop after its current iteration; EventLoopTerminated before it ever ran.
  tl::expected<void, i_tarno_core::context::EventLoopError> quit_event_loop() override;
  // Runs `closure` on the UI thread at the next iteration; EventLoopTerminated, with the
  // closure released unrun, once the loop has ended.
  tl::expected<void, i_tarno_core::context::EventLoopError> invoke_from_event_loop(
      i_tarno_core::context::EventLoopClosure closure) override;

 private:
  std::shared_ptr<ProxyShared> shared_;
};

class Backend final : public i_tarno_core::context::Platform {
 public:
  // Fails when the closure channel cannot be made.
  static tl::expected<std::unique_ptr<Backend>, i_tarno_core::context::PlatformError> make(BackendSeams seams);

  tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, i_tarno_core::context::PlatformError>
  create_window_adapter() override;
  tl::expected<void, i_tarno_core::context::PlatformError> run_event_loop() override;
  // Keeps the first context it is told of.
  void bind_context(std::weak_ptr<i_tarno_core::context::TarnoContextInner> context) override;
  std::unique_ptr<i_tarno_core::context::EventLoopProxy> new_event_loop_proxy() override;
  // In-process clipboards: text copied here is pasted in this program only.
  bool set_clipboard_text(std::string_view text, i_tarno_core::context::ClipboardKind clipboard) override;
  std::optional<std::string> clipboard_text(i_tarno_core::context::ClipboardKind clipboard) const override;

  // The window cell the input source reads; empty until a window is made.
  const std::shared_ptr<fullscreenwindowadapter::FullscreenWindowAdapter>& window() const { return window_; }

 private:
  Backend(BackendSeams seams, ClosureChannel channel)
      : seams_(std::move(seams)),
        shared_(std::make_shared<ProxyShared>(std::move(channel.sender))),
        closure_channel_(std::move(channel.receiver)) {}
  // Steps 2 to 11 of a run; the caller releases the console afterwards.
  tl::expected<void, i_tarno_core::context::PlatformError> run_loop(LoopConsole* console);

  BackendSeams seams_;
  std::shared_ptr<ProxyShared> shared_;
  // Taken by the one run of the loop.
  std::optional<ClosureReceiver> closure_channel_;
  std::shared_ptr<fullscreenwindowadapter::FullscreenWindowAdapter> window_;
  std::weak_ptr<i_tarno_core::context::TarnoContextInner> context_;
  bool context_bound_ = false;
  std::optional<std::string> default_clipboard_, selection_clipboard_;
  // Set while the loop runs, for windows made meanwhile.
  std::shared_ptr<LoopWakeup> running_wakeup_;
};

}  // namespace i_tarno_backend_linuxkms::poll_backend
