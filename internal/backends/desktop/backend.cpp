/*
 * Bridges the run-time library's platform calls to SDL's event queue and runs the UI loop over it.
 * Work from other threads is posted as heap-allocated events through a shared channel, which also
 * wakes the sleeping loop; native_event takes them back and frees them. An iteration updates
 * timers, handles the queued events, draws the redraws requested so far and then works out how
 * long to sleep. Windows start as weak entries in an inactive list and become native ones inside
 * the loop, from where they are found by id. The loop's state is moved out of the backend for a
 * run or pump and stored again unless it failed.
 */
#include "backends/desktop/backend.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "backends/desktop/atspi.h"
#include "backends/desktop/desktop_environment.h"
#include "backends/desktop/renderer.h"
#include "backends/desktop/window_adapter.h"
#include "common/internal_error.h"
#include "common/process_environment.h"
#include "core/animations/animation_driver.h"
#include "core/context/ui_turn.h"
#include "core/window/window_event.h"

extern char** environ;

namespace i_tarno_backend_desktop {

namespace core = i_tarno_core;
using core::context::EventLoopError;
using core::context::PlatformError;

// --- Proxy ---

ProxyChannel::ProxyChannel(std::uint32_t event_type)
    : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), event_type_(event_type) {
  if (wake_fd_ < 0) i_tarno_common::internal_error("the desktop event loop gets an eventfd for its wake-ups");
}

// Proxies share ownership of the channel, so the descriptor stays open until the last of them is
// gone, which may be after the backend.
ProxyChannel::~ProxyChannel() { ::close(wake_fd_); }

// The open check and the push happen under one lock, so close() cannot slip in between: an event
// is either queued before close() drains the queue, or handed back to the caller.
std::optional<TarnoEvent> ProxyChannel::post(TarnoEvent event) {
  std::lock_guard lock(mutex_);
  if (!open_) return event;
  // An SDL event carries raw pointers only, so the payload goes on the heap. Once pushed it
  // belongs to the queue, until native_event or close() takes it out and frees it.
  auto* payload = new TarnoEvent(std::move(event));
  SDL_Event sdl_event{};
  sdl_event.type = event_type_;
  sdl_event.user.data1 = payload;
  // SDL returns 1 for a queued event, 0 for a filtered one and a negative value on failure. In the
  // last two cases nobody else will free the payload, so its content is moved back to the caller,
  // as with a closed channel.
  if (SDL_PushEvent(&sdl_event) != 1) {
    std::optional<TarnoEvent> back(std::move(*payload));
    delete payload;
    return back;
  }
  // Written after the push, so that a loop woken by it finds the event in the queue. The result
  // can be ignored: a non-blocking eventfd refuses a write only when its counter is full, and then
  // it is readable already.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  return std::nullopt;
}

void ProxyChannel::close() {
  std::lock_guard lock(mutex_);
  // Cleared before draining, so nothing can be added behind the last batch.
  open_ = false;
  SDL_Event events[64];
  for (;;) {
    // SDL_GETEVENT removes what it returns, so the next round starts at the remaining events. With
    // 100 queued the rounds take 64, then 36, then none. Events of other types stay in the queue.
    const int count = SDL_PeepEvents(events, 64, SDL_GETEVENT, event_type_, event_type_);
    if (count <= 0) break;
    for (int i = 0; i < count; ++i) delete static_cast<TarnoEvent*>(events[i].user.data1);
  }
}

tl::expected<void, EventLoopError> Proxy::quit_event_loop() {
  // The request names the run it was posted in. user_event compares the number with the current
  // one, so that a late request does not end a later run.
  if (channel_->post({TarnoEvent::Quit{channel_->generation().load()}})) return tl::unexpected(EventLoopError::EventLoopTerminated);
  return {};
}

tl::expected<void, EventLoopError> Proxy::invoke_from_event_loop(core::context::EventLoopClosure closure) {
  if (channel_->post({TarnoEvent::RunClosure{std::move(closure)}})) return tl::unexpected(EventLoopError::EventLoopTerminated);
  return {};
}

// --- Shared data and registry ---

SharedBackendData::SharedBackendData(std::shared_ptr<NativeVideo> native_video, std::optional<std::string> name,
                                     std::optional<core::graphics::RequestedGraphicsAPI> api)
    : renderer_name(std::move(name)),
      requested_graphics_api(std::move(api)),
      video(std::move(native_video)),
      proxy_channel(std::make_shared<ProxyChannel>(video->user_event_type())),
      is_wayland(video->is_wayland()) {}

SharedBackendData::~SharedBackendData() {
  // The bus thread posts into the loop: it stops first.
  if (accessibility_bridge_) accessibility_bridge_->stop();
  // Done in the destructor's body because the members, the video among them, still exist here and
  // the drain needs SDL's queue.
  proxy_channel->close();
}

std::shared_ptr<AtspiBridge> SharedBackendData::accessibility_bridge() {
  if (!accessibility_bridge_) {
    // The callback holds the channel and not this object, so the bus thread never touches the
    // registry. It answers true when the request was queued, as post() returns nothing then.
    accessibility_bridge_ = AtspiBridge::start([channel = proxy_channel](std::uint32_t window, AccessibilityRequest request) {
      return !channel->post({TarnoEvent::Accessibility{window, std::move(request)}});
    });
  }
  return accessibility_bridge_;
}

void SharedBackendData::register_inactive_window(const std::shared_ptr<DesktopWindowAdapter>& adapter) {
  // Two weak pointers with neither ordered before the other share one owner. This finds a
  // duplicate without locking, and registering an adapter twice leaves one entry.
  for (const auto& entry : inactive_windows)
    if (!entry.owner_before(adapter) && !adapter.owner_before(entry)) return;
  inactive_windows.push_back(adapter);
}

// Null both for an unknown id and for an adapter that has died but is still listed; callers treat
// the two alike.
std::shared_ptr<DesktopWindowAdapter> SharedBackendData::window_by_id(std::uint32_t id) const {
  auto found = active_windows.find(id);
  if (found == active_windows.end()) return nullptr;
  return found->second.lock();
}

// The result is a snapshot of owning pointers: callers can hide or close windows while walking it,
// although that may change active_windows.
std::vector<std::shared_ptr<DesktopWindowAdapter>> SharedBackendData::active_adapters() const {
  std::vector<std::shared_ptr<DesktopWindowAdapter>> adapters;
  for (const auto& [id, weak] : active_windows)
    if (auto adapter = weak.lock()) adapters.push_back(std::move(adapter));
  return adapters;
}

void SharedBackendData::unregister_window(std::optional<std::uint32_t> id) {
  if (id) {
    active_windows.erase(*id);
    return;
  }
  // Without an id there is no key to look up, so all entries whose adapter has died are swept out
  // together.
  std::erase_if(inactive_windows, [](const std::weak_ptr<DesktopWindowAdapter>& entry) { return entry.expired(); });
}

void SharedBackendData::flush_pending_mouse_move() {
  // Emptied before the dispatch, so that a move stored while handlers run is kept for the next
  // flush instead of being wiped.
  auto pending = std::exchange(pending_mouse_move, std::nullopt);
  if (!pending) return;
  if (auto adapter = pending->first.lock()) adapter->dispatch_pointer_moved(pending->second);
}

void SharedBackendData::warn_about_windows_kept_alive() {
  // The list is taken whole, so a released window is checked once. An expired entry means the
  // native window is really gone; the first one still alive ends the check, which gives at most
  // one message per call.
  auto released = std::exchange(released_native_windows, {});
  for (const auto& window : released) {
    if (!window.expired()) {
      if (auto context = this->context.lock()) {
        core::context::TarnoContext(context).platform().debug_log(
            "Tarno desktop backend: a window was hidden but references to it still exist, so it stays on screen. Drop "
            "the desktop window if the application obtained one with DesktopWindowAccessor::desktop_window()");
      }
      return;
    }
  }
}

// Turns waiting adapters into native windows, from the last registered to the first. Entries that
// are dead, already have a native window, or are hidden on Wayland leave the list without one and
// come back only through register_inactive_window.
tl::expected<void, PlatformError> SharedBackendData::create_inactive_windows() {
  // The list is left untouched meanwhile; about_to_wait calls this again in later iterations, so
  // the windows are delayed and not lost.
  if (xdg_settings_pending) return {};
  // Creation dispatches window events, whose handlers may register further adapters. Those land in
  // the fresh list and cannot disturb this walk.
  std::vector<std::weak_ptr<DesktopWindowAdapter>> taken = std::exchange(inactive_windows, {});
  for (std::size_t i = taken.size(); i-- > 0;) {
    std::shared_ptr<DesktopWindowAdapter> adapter = taken[i].lock();
    if (!adapter) continue;
    if (is_wayland && adapter->visibility() == WindowVisibility::hidden) continue;
    if (adapter->native_window()) continue;
    if (auto created = create_native_window(adapter); !created) {
      // Puts back the entries not reached yet, without the one that failed. With three entries and
      // a failure at index 1, entry 2 is already created, entry 1 is dropped and entry 0 waits
      // again.
      inactive_windows.insert(inactive_windows.end(), taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(i));
      return created;
    }
  }
  return {};
}

// Creates the window invisible, attaches and registers it, tells it the scale factor and only then
// shows it. An error from resume leaves nothing registered; an error from a later step leaves the
// window attached and in active_windows.
tl::expected<void, PlatformError> SharedBackendData::create_native_window(const std::shared_ptr<DesktopWindowAdapter>& adapter) {
  WindowAttributes attributes = *adapter->pending_attributes();
  core::window::WindowInner& inner = adapter->window().inner();
  const float s = inner.scale_factor();
  if (auto token = take_activation_token(is_wayland)) attributes.activation_token = std::move(token);
  // The wish to be visible is remembered here because the attributes are moved away below. The
  // native window starts hidden and is shown at the end.
  const bool visible = std::exchange(attributes.visible, false);
  // A scale factor fixed by the environment replaces the window's own, so logical lengths are
  // turned into physical ones here. With a factor of 1.5, a width of 333 gives 499.5 and rounds to
  // 500.
  if (const auto f = desktop_environment().scale_factor) {
    auto convert = [&](std::optional<NativeSize>& size) {
      if (!size) return;
      if (const auto* logical = std::get_if<LogicalSize64>(&*size)) {
        auto length = [&](double v) {
          const double r = std::round(v * double(*f));
          // NaN is the one value unequal to itself and becomes 0. The clamp comes before the cast
          // because converting an out-of-range double to an integer is undefined; a negative
          // length ends as 0.
          return r == r ? static_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0)) : 0u;
        };
        size = i_tarno_core::item_rendering::PhysicalSize{length(logical->width), length(logical->height)};
      }
    };
    convert(attributes.inner_size);
    convert(attributes.min_inner_size);
    convert(attributes.max_inner_size);
    if (attributes.position) {
      if (const auto* logical = std::get_if<LogicalPosition64>(&*attributes.position)) {
        auto coordinate = [&](double v) {
          const double r = std::round(v * double(*f));
          // Positions may be negative, left of or above the origin, so they are clamped to the
          // signed range: -10.5 at a factor of 1.5 gives -15.75 and becomes -16.
          return r == r ? static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0)) : 0;
        };
        attributes.position = i_tarno_core::window::PhysicalPosition{coordinate(logical->x), coordinate(logical->y)};
      }
    }
  }
  // The preferred size of the content is a fallback: a size set explicitly or a fullscreen request
  // goes before it, and without a preference the attributes keep what they have.
  if (!adapter->has_explicit_size() && !attributes.fullscreen) {
    if (const auto preferred = adapter->preferred_size())
      attributes.inner_size = LogicalSize64{preferred->width, preferred->height};
  }
  (void)s;
  auto native = adapter->glue().resume(video, std::move(attributes), adapter);
  if (!native) return tl::unexpected(native.error());
  adapter->reset_rendered();
  const float factor = desktop_environment().scale_factor.value_or((*native)->scale_factor());
  std::unique_ptr<FrameThrottle> throttle;
  if (is_wayland) {
    throttle = std::make_unique<DesktopBasedFrameThrottle>();
  } else {
    throttle = std::make_unique<TimerBasedFrameThrottle>(adapter);
  }
  const std::uint32_t id = (*native)->id();
  adapter->attach_native_window(*native, std::move(throttle));
  // From here on window_by_id finds the adapter, so native events and redraw requests reach it.
  // The entry is weak: the registry does not keep a window alive.
  active_windows[id] = adapter;
  if (auto scaled = adapter->window().dispatch_event_with_result({core::window::WindowEvent::ScaleFactorChanged{factor}});
      !scaled)
    return tl::unexpected(scaled.error());
  if (visible) {
    // Matches the adapter's value to the native window, which was created hidden, before the
    // change to shown is requested.
    adapter->set_visibility_value(WindowVisibility::hidden);
    if (auto shown = adapter->set_visibility(WindowVisibility::shown_after_creation); !shown) return shown;
  }
  return {};
}

// --- Event loop ---

void EventLoopState::store_error(PlatformError error) {
  // A later error replaces an earlier one. The event loop stops at its next check, and the run or
  // pump returns the error to its caller.
  loop_error = std::move(error);
  exit_requested = true;
}

void EventLoopState::update_timers() {
  std::shared_ptr<core::context::TarnoContextInner> context = shared->context.lock();
  if (!context) i_tarno_common::internal_error("the desktop event loop runs inside the context that owns this backend");
  core::context::TarnoContext(std::move(context)).update_timers_and_animations();
}

void EventLoopState::new_events() {
  // The sleep is decided anew in each iteration: it starts as unlimited, and about_to_wait
  // shortens it for timers or polling.
  control_flow = ControlFlow::wait;
  update_timers();
}

void EventLoopState::resumed_handler() {
  if (auto created = shared->create_inactive_windows(); !created) store_error(created.error());
}

void EventLoopState::user_event(TarnoEvent event) {
  if (auto* run = std::get_if<TarnoEvent::RunClosure>(&event.kind)) {
    run->closure();
    // The closure may have started timers or animations; they are brought up to date before the
    // next wait is computed.
    update_timers();
    return;
  }
  if (auto* accessibility = std::get_if<TarnoEvent::Accessibility>(&event.kind)) {
    // Requests for a window that is gone are dropped.
    std::shared_ptr<DesktopWindowAdapter> adapter = shared->window_by_id(accessibility->window);
    if (!adapter) return;
    if (!adapter->native_window() || !adapter->accessibility())
      i_tarno_common::internal_error("accessibility adapter must exist when window exists");
    adapter->with_accessibility(false, [&](AccessibilityAdapter& a) { a.handle_request(accessibility->request); });
    update_timers();
    return;
  }
  const auto& quit = std::get<TarnoEvent::Quit>(event.kind);
  // Both ways of running raise the generation when they begin. A quit posted during generation 1
  // and handled in generation 2 is dropped here, as is one posted before the first run, which
  // carries 0.
  if (quit.generation != shared->proxy_channel->generation().load()) return;
  std::vector<std::shared_ptr<DesktopWindowAdapter>> hidden;
  for (auto& adapter : shared->active_adapters())
    if (adapter->visibility() == WindowVisibility::hidden) hidden.push_back(std::move(adapter));
  for (auto& adapter : hidden) (void)adapter->suspend();
  // A run stops taking events at once. A pump just notes the request, finishes its iteration with
  // the remaining events and redraws, and then reports Exit.
  if (pump_mode == PumpMode::run) {
    exit_requested = true;
  } else {
    quit_requested = true;
  }
}

namespace {

// Finds the window an event is addressed to. Events of other types give nothing and are ignored by
// native_event; whether the id is still registered is left to window_by_id.
std::optional<std::uint32_t> window_id_of(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      return event.tfinger.windowID;
    case SDL_MULTIGESTURE: {
      // A touchpad's gesture belongs to the window under the pointer.
      SDL_Window* pointed = SDL_GetMouseFocus();
      if (!pointed) return std::nullopt;
      return SDL_GetWindowID(pointed);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void EventLoopState::native_event(const SDL_Event& event) {
  if (event.type == shared->proxy_channel->event_type()) {
    // Takes over the payload that post() released into the queue, so it is freed whichever way
    // user_event returns.
    std::unique_ptr<TarnoEvent> payload(static_cast<TarnoEvent*>(event.user.data1));
    if (payload) user_event(std::move(*payload));
    return;
  }
  if (event.type == SDL_QUIT) {
    // The quit is passed on to the video object; it does not set exit_requested here.
    shared->video->note_quit();
    return;
  }
  // This event names the window by its X id and not by SDL's, so the adapters are searched for the
  // matching native window instead of using the id map.
  if (const std::optional<unsigned long> destroyed = destroyed_x_window(event)) {
    for (const auto& adapter : shared->active_adapters()) {
      const std::shared_ptr<NativeWindow> native = adapter->native_window();
      if (!native || native->x_window() != *destroyed) continue;
      if (auto closed = adapter->native_window_destroyed(); !closed) store_error(closed.error());
    }
    shared->warn_about_windows_kept_alive();
    return;
  }
  const std::optional<std::uint32_t> id = window_id_of(event);
  if (!id) return;
  std::shared_ptr<DesktopWindowAdapter> adapter = shared->window_by_id(*id);
  if (!adapter || !adapter->native_window()) return;
  tl::expected<void, PlatformError> dispatched;
  {
    // The native window outlives the dispatch of its event, which may hide it; only then is
    // it asked who else still holds it.
    const std::shared_ptr<NativeWindow> native = adapter->native_window();
    dispatched = adapter->dispatch_native_event(*this, event);
  }
  shared->warn_about_windows_kept_alive();
  // Errors from handlers are stored and not returned: they reach the application when the run or
  // pump ends.
  if (!dispatched) store_error(dispatched.error());
}

void EventLoopState::deliver_redraws() {
  // Taken before drawing, so a redraw requested while drawing waits for the next iteration instead
  // of extending this loop. wait_for_events sees it and does not sleep.
  std::vector<std::uint32_t> requests = std::exchange(shared->video->redraw_requests(), {});
  for (std::uint32_t id : requests) {
    std::shared_ptr<DesktopWindowAdapter> adapter = shared->window_by_id(id);
    if (!adapter || !adapter->native_window()) continue;
    if (auto drawn = adapter->draw(); !drawn) store_error(drawn.error());
  }
}

// Ends an iteration. Held-back pointer motion goes first, since its handlers may open or hide
// windows, which the following steps then take into account; the sleep is computed last, after all
// of them.
void EventLoopState::about_to_wait() {
  shared->flush_pending_mouse_move();
  shared->warn_about_windows_kept_alive();
  if (auto created = shared->create_inactive_windows(); !created) store_error(created.error());
  if (!exit_requested) {
    for (const auto& adapter : shared->active_adapters()) {
      // Running animations need a new frame each time round; a minimized window is not asked to
      // draw frames nobody sees.
      if (core::animations::has_active_animations() && !adapter->is_minimized_on_screen()) adapter->request_redraw();
    }
  }
  if (control_flow == ControlFlow::wait) {
    std::shared_ptr<core::context::TarnoContextInner> context = shared->context.lock();
    if (context) {
      if (const auto next = core::context::TarnoContext(std::move(context)).duration_until_next_timer_update()) {
        control_flow = ControlFlow::wait_until;
        // Stored as an instant and not a duration, so time that passes before the wait begins, for
        // example between two pumps, counts towards the timer.
        wait_until = std::chrono::steady_clock::now() + *next;
      }
    }
  }
  if (pump_mode == PumpMode::pump_poll) control_flow = ControlFlow::poll;
}

namespace {

// Handles what is queued, then the redraws asked for meanwhile, then the end of the
// iteration.
void run_iteration(EventLoopState& state) {
  core::context::begin_ui_turn();
  state.new_events();
  // Happens once per stored state, before the first event is handled. A state kept from an earlier
  // run has resumed set and skips it.
  if (!state.resumed) {
    state.resumed = true;
    state.resumed_handler();
  }
  SDL_Event event;
  // Once the X connection is lost the window library must not pump again: its handling of
  // the events still queued makes requests that fail and reads their missing answers.
  while (!state.exit_requested && !state.shared->video->lost_connection() && SDL_PollEvent(&event))
    state.native_event(event);
  // Returns without drawing or creating windows, as both need the display. The error also sets
  // exit_requested, which ends a run.
  if (auto lost = state.shared->video->lost_connection()) {
    state.store_error(core::context::display_lost(fmt::format("Error running desktop event loop: {}", *lost)));
    return;
  }
  // After an exit request nothing is drawn any more, but about_to_wait still runs and delivers the
  // last pointer motion.
  if (!state.exit_requested) state.deliver_redraws();
  state.about_to_wait();
}

// Sleeps as the control flow says, at most `limit`, until an event is queued.
void wait_for_events(EventLoopState& state, std::optional<std::chrono::nanoseconds> limit) {
  // Redraw requests are kept outside SDL's queue, so sleeping with some pending could delay them
  // until an unrelated event.
  if (!state.shared->video->redraw_requests().empty()) return;
  std::optional<std::chrono::nanoseconds> wait = limit;
  if (state.control_flow == EventLoopState::ControlFlow::poll) return;
  if (state.control_flow == EventLoopState::ControlFlow::wait_until) {
    // A timer already due gives zero and not a negative time, and the check below then skips the
    // sleep. Otherwise the shorter limit wins: a pump limited to 16 ms with a timer due in 5 ms
    // sleeps at most 5 ms.
    const auto until = std::max(state.wait_until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    wait = wait ? std::min(*wait, std::chrono::duration_cast<std::chrono::nanoseconds>(until))
                : std::chrono::duration_cast<std::chrono::nanoseconds>(until);
  }
  const int wake_fd = state.shared->proxy_channel->wake_fd();
  if (!wait) {
    state.shared->video->wait(std::nullopt, wake_fd);
    return;
  }
  if (*wait <= std::chrono::nanoseconds::zero()) return;
  // Rounded up, so that a timer is never woken for before it is due.
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*wait).count();
  // A remainder of 0.3 ms was rounded up to 1 ms. The cap of 1073741824 ms, about twelve days,
  // keeps the count within an int; a wait cut short by it just leads to another iteration.
  state.shared->video->wait(static_cast<int>(std::min<std::int64_t>(milliseconds, 1 << 30)), wake_fd);
}

}  // namespace

tl::expected<EventLoopState, PlatformError> Backend::take_state() {
  // The stored state is empty while a loop is running. This does not set loop_running; both
  // callers do so once they have the state.
  std::optional<EventLoopState> state = std::exchange(event_loop_state_, std::nullopt);
  if (shared_->loop_running) return tl::unexpected(PlatformError::other("Nested event loops are not supported"));
  if (!state) {
    state.emplace();
    state->shared = shared_;
  }
  return std::move(*state);
}

tl::expected<void, PlatformError> Backend::run_event_loop() {
  if (shared_->loop_running) return tl::unexpected(PlatformError::other("Nested event loops are not supported"));
  auto state = take_state();
  if (!state) return tl::unexpected(state.error());
  // Raised before the loop starts, so quit requests left from earlier runs no longer match.
  ++shared_->proxy_channel->generation();
  shared_->loop_running = true;
  state->exit_requested = false;
  state->pump_mode = EventLoopState::PumpMode::run;
  for (;;) {
    // The iteration comes before the wait, so the first one creates the windows without waiting
    // for an event.
    run_iteration(*state);
    if (state->exit_requested) break;
    wait_for_events(*state, std::nullopt);
  }
  shared_->loop_running = false;
  state->exit_requested = false;
  // A failed loop's state is discarded with its error, and the next run builds a new one that
  // resumes afresh. Otherwise the state is kept, including held keys and pending dead keys.
  if (state->loop_error) return tl::unexpected(std::move(*state->loop_error));
  event_loop_state_ = std::move(*state);
  return {};
}

tl::expected<core::context::ProcessEventsResult, PlatformError> Backend::process_events(std::chrono::nanoseconds timeout) {
  if (shared_->loop_running) return tl::unexpected(PlatformError::other("Nested event loops are not supported"));
  auto state = take_state();
  if (!state) return tl::unexpected(state.error());
  // A series of pumps counts as one run. Three pumps in a row share one generation, so a quit
  // posted between two of them is honoured by the next; once Exit is reported, the following pump
  // starts a new generation.
  if (!state->generation_counted) {
    state->generation_counted = true;
    ++shared_->proxy_channel->generation();
  }
  shared_->loop_running = true;
  state->pump_mode =
      timeout == std::chrono::nanoseconds::zero() ? EventLoopState::PumpMode::pump_poll : EventLoopState::PumpMode::pump_wait;
  state->quit_requested = false;
  state->exit_requested = false;
  // Waiting before the iteration lets events that arrive during the sleep be handled in this same
  // call. The first pump does not wait, because its windows are yet to be created. The wait
  // follows the control flow left by the previous iteration.
  if (timeout > std::chrono::nanoseconds::zero() && state->resumed) wait_for_events(*state, timeout);
  run_iteration(*state);
  state->pump_mode = EventLoopState::PumpMode::run;
  const bool exited = state->quit_requested;
  if (exited) state->generation_counted = false;
  shared_->loop_running = false;
  state->exit_requested = false;
  if (state->loop_error) return tl::unexpected(std::move(*state->loop_error));
  event_loop_state_ = std::move(*state);
  return exited ? core::context::ProcessEventsResult::Exit : core::context::ProcessEventsResult::Continue;
}

// --- Backend ---

tl::expected<std::unique_ptr<Backend>, PlatformError> BackendBuilder::build() && {
  struct stat info;
  // Either path existing is enough; the contents of info are not used.
  const bool wsl = ::stat("/proc/sys/fs/binfmt_misc/WSLInterop", &info) == 0 || ::stat("/run/WSL", &info) == 0;
  auto video = NativeVideo::create(wsl);
  if (!video) {
    std::string text = fmt::format("Error initializing desktop event loop: {}", video.error().text);
    return tl::unexpected(video.error().display_lost ? core::context::display_lost(std::move(text))
                                                     : PlatformError::other(std::move(text)));
  }
  auto shared = std::make_shared<SharedBackendData>(std::move(*video), std::move(renderer_name_), std::move(requested_api_));
  return std::unique_ptr<Backend>(new Backend(std::move(shared)));
}

Backend::~Backend() = default;

tl::expected<std::shared_ptr<core::window::WindowAdapter>, PlatformError> Backend::create_window_adapter() {
  // The renderer is chosen before any adapter exists, so an unusable choice fails here. The native
  // window follows later, in create_native_window.
  auto renderer = choose_renderer(shared_->renderer_name, shared_->requested_graphics_api);
  if (!renderer) return tl::unexpected(renderer.error());
  return DesktopWindowAdapter::make(shared_, std::move(*renderer), DesktopWindowAdapter::window_attributes());
}

void Backend::bind_context(std::weak_ptr<core::context::TarnoContextInner> context) {
  // The first context stays for as long as it lives; a later one replaces it only after it has
  // expired. The settings watcher, in contrast, gets the new context each time.
  if (shared_->context.expired()) shared_->context = context;
  // One watcher at a time: the earlier one leaves the bus before the next starts.
  xdg_settings_watcher_.reset();
  xdg_settings_watcher_ = xdg_desktop_settings::Watcher::spawn(std::move(context), shared_);
}

std::unique_ptr<core::context::EventLoopProxy> Backend::new_event_loop_proxy() {
  return std::make_unique<Proxy>(shared_->proxy_channel);
}

std::chrono::nanoseconds Backend::cursor_flash_cycle() const {
  // Blinking turned off is reported as a cycle of zero, whatever cycle is stored.
  return shared_->cursor_blink ? shared_->cursor_flash_cycle : std::chrono::nanoseconds::zero();
}

bool Backend::set_clipboard_text(std::string_view text, core::context::ClipboardKind clipboard) {
  const bool default_clipboard = clipboard == core::context::ClipboardKind::DefaultClipboard;
  // On Wayland the window library sets the selection with the serial of the last text key
  // or click it saw, which the compositor refuses once another client copied since.
  if (shared_->is_wayland) {
    // Without a Wayland clipboard object the write falls through to SDL's functions below.
    if (WaylandClipboard* wayland = shared_->video->wayland_clipboard())
      return wayland->write(default_clipboard ? WaylandClipboard::Selection::clipboard : WaylandClipboard::Selection::primary,
                            std::string(text));
  }
  // A string_view need not end in NUL, which SDL's C functions rely on, so a terminated copy is
  // passed. Text after an embedded NUL is not seen by them.
  const std::string owned(text);
  return (default_clipboard ? SDL_SetClipboardText(owned.c_str()) : SDL_SetPrimarySelectionText(owned.c_str())) == 0;
}

namespace {

// SDL's read of the clipboard or the primary selection. On Wayland it stops waiting for the
// owner after a few milliseconds of silence and then hands over what came until then, which
// is no text for us when the owner has not finished.
std::optional<std::string> sdl_clipboard_text(core::context::ClipboardKind clipboard, bool wayland) {
  // SDL keeps its last error until it is replaced or cleared. Without this, a timeout from an
  // earlier read would make a successful one count as failed below.
  SDL_ClearError();
  char* text = clipboard == core::context::ClipboardKind::DefaultClipboard ? SDL_GetClipboardText()
                                                                           : SDL_GetPrimarySelectionText();
  if (!text) return std::nullopt;
  std::string result(text);
  SDL_free(text);
  if (wayland) {
    const std::string_view error = SDL_GetError();
    if (error == "Pipe timeout" || error == "Pipe select error") return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::string> Backend::clipboard_text(core::context::ClipboardKind clipboard) const {
  if (!shared_->is_wayland) return sdl_clipboard_text(clipboard, false);
  // The UI thread waits for the owner: half a second at most, however it sends its bytes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  if (WaylandClipboard* wayland = shared_->video->wayland_clipboard()) {
    // This process's own offer is read without asking the compositor, which may answer
    // only the window library's data device.
    if (auto own = wayland->own_text(clipboard == core::context::ClipboardKind::DefaultClipboard
                                         ? WaylandClipboard::Selection::clipboard
                                         : WaylandClipboard::Selection::primary))
      return own;
    bool refused = false;
    auto text = wayland->read(clipboard == core::context::ClipboardKind::DefaultClipboard ? WaylandClipboard::Selection::clipboard
                                                                                       : WaylandClipboard::Selection::primary,
                              deadline, refused);
    // Only a refused read goes on to SDL. Any other outcome is final, an empty one included, so
    // the user does not wait a second time.
    if (!refused) return text;
  }
  return sdl_clipboard_text(clipboard, true);
}

tl::expected<std::vector<std::string>, PlatformError> url_opener_command(std::string_view url) {
  // A scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
  const std::size_t colon = url.find(':');
  bool scheme = colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
  for (std::size_t i = 1; scheme && i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
  }
  if (scheme) return std::vector<std::string>{"xdg-open", std::string(url)};
  // Anything else is a file path. As a file URL it can never be taken for an option of the
  // opener.
  if (url.empty()) return tl::unexpected(PlatformError::other("Failed to open URL: an empty path is no URL"));
  // No file name can hold a NUL, and the encoding below would turn it into a harmless-looking %00.
  if (url.find('\0') != std::string_view::npos)
    return tl::unexpected(PlatformError::other("Failed to open URL: a path with a NUL character is no URL"));
  std::string path;
  if (url.front() != '/') {
    std::error_code error;
    // The error_code overload reports failure, such as a current directory that was removed,
    // without throwing.
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return tl::unexpected(PlatformError::other(fmt::format("Failed to open URL: {}", error.message())));
    path = current.string();
    // The root directory already ends in a slash, so none is added there.
    if (path.empty() || path.back() != '/') path += '/';
  }
  path += url;
  // The path is absolute by now, so the result has three slashes and an empty host.
  std::string file_url = "file://";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      file_url += ch;
    } else {
      file_url += '%';
      file_url += hex[c >> 4];
      file_url += hex[c & 15];
    }
  }
  return std::vector<std::string>{"xdg-open", std::move(file_url)};
}

tl::expected<void, PlatformError> Backend::open_url(std::string_view url) {
  auto command = url_opener_command(url);
  if (!command) return tl::unexpected(command.error());
  std::vector<char*> argv;
  // The pointers lead into the strings of command, which must stay alive and unchanged until the
  // spawn has returned. The same holds for environment and envp.
  for (std::string& argument : *command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  std::vector<std::string> environment = i_tarno_common::environment_for_children();
  std::vector<char*> envp = i_tarno_common::environment_pointers(environment);
  // posix_spawnp returns the error number itself, so errno is not consulted. Success means that
  // the opener was started, not that it could open the URL.
  const int error = ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) return tl::unexpected(PlatformError::other(fmt::format("Failed to open URL: {}", std::strerror(error))));
  // The opener hands the URL to the browser and ends; its status is collected meanwhile.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return {};
}

}  // namespace i_tarno_backend_desktop
