// The event loop of the KMS backend and the proxy other threads reach it through.
#include "backends/linuxkms/poll_backend/poll_backend.h"

#include <cstdio>
#include <deque>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/context/ui_turn.h"

namespace i_tarno_backend_linuxkms::poll_backend {

using i_tarno_backend_linuxkms::fullscreenwindowadapter::FullscreenWindowAdapter;
using i_tarno_core::context::EventLoopError;
using i_tarno_core::context::PlatformError;

using i_tarno_core::context::EventLoopClosure;

// Runs the backend's event loop on one thread and lets other threads stop it or hand it closures.
// `Proxy` reaches the loop only through the shared state, under a mutex for the wakeup and another
// for the closure sender. `run_event_loop` sets up the console around `run_loop`, which registers
// the input and closure sources and then repeats turns of timers, closures, rendering and waiting.
// The window, its renderer and the input source come from the factories in `seams_`, so the loop
// depends on no particular device.
tl::expected<void, EventLoopError> Proxy::quit_event_loop() {
  std::lock_guard lock(shared_->loop_wakeup_mutex);
  if (!shared_->loop_wakeup) return tl::unexpected(EventLoopError::EventLoopTerminated);
  // The flag goes up before the wake: the other way round, the loop could wake, find it unset and
  // go back to waiting.
  shared_->quit_requested.store(true);
  shared_->loop_wakeup->wake();
  return {};
}

// Needs only the channel, not a wakeup as `quit_event_loop` does. A refused send is reported as a
// terminated loop.
tl::expected<void, EventLoopError> Proxy::invoke_from_event_loop(EventLoopClosure closure) {
  std::lock_guard lock(shared_->closure_sender_mutex);
  if (!shared_->closure_sender.send(std::move(closure))) return tl::unexpected(EventLoopError::EventLoopTerminated);
  return {};
}

tl::expected<std::unique_ptr<Backend>, PlatformError> Backend::make(BackendSeams seams) {
  auto channel = make_closure_channel();
  if (!channel) return tl::unexpected(PlatformError(fmt::format("Error creating user event channel: {}", channel.error())));
  return std::unique_ptr<Backend>(new Backend(std::move(seams), std::move(*channel)));
}

tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, PlatformError> Backend::create_window_adapter() {
  if (!seams_.make_renderer) return tl::unexpected(PlatformError::not_supported());
  i_tarno_renderer_software::RenderingRotation rotation = seams_.rotation;
  // A rotation read at this point replaces the configured one, and a failed read returns before a
  // renderer is made.
  if (seams_.read_rotation) {
    auto read = seams_.read_rotation();
    if (!read) return tl::unexpected(read.error());
    rotation = *read;
  }
  auto renderer = seams_.make_renderer();
  if (!renderer) return tl::unexpected(renderer.error());
  const i_tarno_core::item_rendering::PhysicalSize size = (*renderer)->size();
  std::string suffix;
  // The enumerator counts quarter turns, so a value of 3 prints as 270.
  if (rotation != i_tarno_renderer_software::RenderingRotation::none)
    suffix = fmt::format(" with {} rotation_degrees rotation", 90 * int(rotation));
  std::fputs(fmt::format("Rendering at {}x{}{}\n", size.width, size.height, suffix).c_str(), stderr);
  window_ = FullscreenWindowAdapter::make(std::move(*renderer), rotation);
  // A window made while the loop runs must be able to wake it, or its redraw requests
  // would wait for some unrelated event.
  if (running_wakeup_) window_->set_loop_wakeup(running_wakeup_);
  return window_;
}

void Backend::bind_context(std::weak_ptr<i_tarno_core::context::TarnoContextInner> context) {
  // The first binding wins and later calls are ignored. The reference is weak because the context
  // owns this backend, and a strong one would keep both alive.
  if (context_bound_) return;
  context_bound_ = true;
  context_ = std::move(context);
}

// Clipboard text is held in this object only, so it cannot fail. Any kind other than the default
// goes to the selection.
bool Backend::set_clipboard_text(std::string_view text, i_tarno_core::context::ClipboardKind clipboard) {
  (clipboard == i_tarno_core::context::ClipboardKind::DefaultClipboard ? default_clipboard_ : selection_clipboard_) =
      std::string(text);
  return true;
}

std::optional<std::string> Backend::clipboard_text(i_tarno_core::context::ClipboardKind clipboard) const {
  return clipboard == i_tarno_core::context::ClipboardKind::DefaultClipboard ? default_clipboard_ : selection_clipboard_;
}

std::unique_ptr<i_tarno_core::context::EventLoopProxy> Backend::new_event_loop_proxy() {
  return std::make_unique<Proxy>(shared_);
}

tl::expected<void, PlatformError> Backend::run_event_loop() {
  std::unique_ptr<LoopConsole> console = seams_.make_console ? seams_.make_console() : nullptr;
  if (console) console->update();
  // The console is only lent to the loop. Failures come back as a result, so they too reach the
  // reset below.
  auto result = run_loop(console.get());
  // Last, after the loop and its sources are gone: restores the terminal.
  console.reset();
  return result;
}

tl::expected<void, PlatformError> Backend::run_loop(LoopConsole* console) {
  auto loop = PollLoop::make();
  if (!loop) return tl::unexpected(PlatformError(fmt::format("Error creating event loop: {}", loop.error())));
  {
    // Publishes the wakeup under the mutex `Proxy::quit_event_loop` takes; until then that call
    // reports a terminated loop.
    std::lock_guard lock(shared_->loop_wakeup_mutex);
    shared_->loop_wakeup = (*loop)->wakeup();
  }
  if (window_) window_->set_loop_wakeup((*loop)->wakeup());

  std::unique_ptr<InputSource> input;
  if (seams_.make_input_source) {
    auto made = seams_.make_input_source(*this);
    if (!made) return tl::unexpected(PlatformError(fmt::format("Error registering libinput event source: {}", made.error())));
    input = std::move(*made);
    // The loop's callback borrows the source through this plain pointer, while `input` keeps it
    // alive for the whole run.
    InputSource* source = input.get();
    auto added = (*loop)->add_source(source->fd(), [source] { return source->process_events(); });
    if (!added) return tl::unexpected(PlatformError(fmt::format("Error registering libinput event source: {}", added.error())));
  }

  if (!closure_channel_) return tl::unexpected(PlatformError("Re-entering the linuxkms event loop is currently not supported"));
  std::optional<ClosureReceiver> receiver = std::move(closure_channel_);
  // A moved-from optional still tests as full, so without the reset a second run would pass the
  // check above with an emptied receiver.
  closure_channel_.reset();
  std::deque<EventLoopClosure> pending_closures;
  // Only collects the closures; they run at the start of the next turn, outside the dispatch of
  // sources.
  auto added = (*loop)->add_source(receiver->ping().fd(), [&] {
    for (EventLoopClosure& closure : receiver->take_all()) pending_closures.push_back(std::move(closure));
    return tl::expected<void, std::string>();
  });
  if (!added) return tl::unexpected(PlatformError(fmt::format("Error registering user event channel source: {}", added.error())));
  shared_->quit_requested.store(false);
  // Holds the context for the whole run, since the member is only a weak reference.
  std::shared_ptr<i_tarno_core::context::TarnoContextInner> context_inner = context_.lock();
  if (!context_inner) i_tarno_common::internal_error("the event loop runs inside the context that owns this backend");
  const i_tarno_core::context::TarnoContext context(context_inner);
  running_wakeup_ = (*loop)->wakeup();

  tl::expected<void, PlatformError> result;
  while (!shared_->quit_requested.load()) {
    i_tarno_core::context::begin_ui_turn();
    context.update_timers_and_animations();
    std::deque<EventLoopClosure> to_run;
    // A closure posted by a running one goes through the channel and runs in a later turn, so
    // closures that keep posting cannot starve rendering.
    to_run.swap(pending_closures);
    for (EventLoopClosure& closure : to_run) closure();
    // Repeated each turn because graphics mode may be asked for after the loop has started, and
    // done before rendering.
    if (console) console->update();
    if (window_) {
      if (auto rendered = window_->render_if_needed(); !rendered) {
        result = tl::unexpected(rendered.error());
        break;
      }
      // The renderer is told to idle only when no further frame is already due.
      if (!window_->needs_redraw() && !window_->has_active_animations()) {
        if (auto idled = window_->fullscreen_renderer().idle(); !idled) {
          result = tl::unexpected(idled.error());
          break;
        }
      }
    }
    // Computed after closures and rendering, so timers they started or changed count towards the
    // wait.
    const auto timeout = context.duration_until_next_timer_update();
    if (auto dispatched = (*loop)->dispatch(timeout); !dispatched) {
      result = tl::unexpected(PlatformError(fmt::format("Error dispatch events: {}", dispatched.error())));
      break;
    }
  }
  // Reached by errors too, which is why the loop breaks instead of returning. Windows made from
  // now on are not tied to this loop.
  running_wakeup_.reset();
  if (window_) {
    auto idled = window_->fullscreen_renderer().idle();
    // The renderer idles in either case, but its failure does not replace an earlier error.
    if (result && !idled) result = tl::unexpected(idled.error());
  }
  return result;
}

}  // namespace i_tarno_backend_linuxkms::poll_backend
