// The desktop windowing backend: the process's platform on an X11 or Wayland desktop,
// over SDL. It owns the native event loop and what its windows share (SharedBackendData:
// the window registry, the clipboards, the proxy into the loop, the desktop timing
// settings), answers the run-time library's Platform interface, and runs the loop on the
// UI thread (EventLoopState). Other threads reach it only through Proxy, which posts
// TarnoEvent values into the loop. One backend per process: SDL allows one video
// subsystem.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "backends/desktop/accessibility.h"
#include "backends/desktop/dead_keys.h"
#include "backends/desktop/native_window.h"
#include "backends/desktop/xdg_settings.h"
#include "core/context/platform.h"
#include "core/context/tarno_context.h"
#include "core/graphics/requested_graphics_api.h"
#include "core/logical_geometry.h"

namespace i_tarno_backend_desktop {

class DesktopWindowAdapter;
class Backend;
class AtspiBridge;

struct TarnoEvent {
  struct RunClosure {
    i_tarno_core::context::EventLoopClosure closure;
  };
  struct Quit {
    std::uint64_t generation = 0;
  };
  // A request of the accessibility bus for one native window.
  struct Accessibility {
    std::uint32_t window = 0;
    AccessibilityRequest request;
  };
  std::variant<RunClosure, Quit, Accessibility> kind;
};

// The thread-safe way into the loop: posting stops for good once the loop is gone, and the
// events still queued then are dropped on the UI thread.
class ProxyChannel {
 public:
  explicit ProxyChannel(std::uint32_t event_type);
  ~ProxyChannel();
  ProxyChannel(const ProxyChannel&) = delete;
  ProxyChannel& operator=(const ProxyChannel&) = delete;
  // The event comes back when the loop is gone.
  std::optional<TarnoEvent> post(TarnoEvent event);
  // The loop ends: later posts fail, queued events are freed.
  void close();
  std::atomic<std::uint64_t>& generation() { return generation_; }
  std::uint32_t event_type() const { return event_type_; }
  // Readable once something was posted: the loop's wait watches it.
  int wake_fd() const { return wake_fd_; }

 private:
  int wake_fd_ = -1;
  std::mutex mutex_;
  bool open_ = true;
  std::uint32_t event_type_;
  std::atomic<std::uint64_t> generation_{0};
};

class Proxy final : public i_tarno_core::context::EventLoopProxy {
 public:
  explicit Proxy(std::shared_ptr<ProxyChannel> channel) : channel_(std::move(channel)) {}
  tl::expected<void, i_tarno_core::context::EventLoopError> quit_event_loop() override;
  tl::expected<void, i_tarno_core::context::EventLoopError> invoke_from_event_loop(
      i_tarno_core::context::EventLoopClosure closure) override;

 private:
  std::shared_ptr<ProxyChannel> channel_;
};

enum class ClipboardIndex : std::uint8_t { clipboard = 0, primary = 1 };

class SharedBackendData {
 public:
  SharedBackendData(std::shared_ptr<NativeVideo> video, std::optional<std::string> renderer_name,
                    std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> requested_api);
  ~SharedBackendData();

  // Registry.
  void register_inactive_window(const std::shared_ptr<DesktopWindowAdapter>& adapter);
  tl::expected<void, i_tarno_core::context::PlatformError> create_inactive_windows();
  std::shared_ptr<DesktopWindowAdapter> window_by_id(std::uint32_t id) const;
  void unregister_window(std::optional<std::uint32_t> id);
  void flush_pending_mouse_move();
  void warn_about_windows_kept_alive();
  // The live adapters that have a native window.
  std::vector<std::shared_ptr<DesktopWindowAdapter>> active_adapters() const;

  // The desktop's timing settings.
  std::chrono::nanoseconds cursor_flash_cycle = std::chrono::seconds(1);
  std::chrono::nanoseconds click_interval = std::chrono::milliseconds(500);
  bool cursor_blink = true;
  bool xdg_settings_pending = false;

  std::weak_ptr<i_tarno_core::context::TarnoContextInner> context;
  std::optional<std::string> renderer_name;
  std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> requested_graphics_api;
  std::shared_ptr<NativeVideo> video;
  std::shared_ptr<ProxyChannel> proxy_channel;
  std::map<std::uint32_t, std::weak_ptr<DesktopWindowAdapter>> active_windows;
  std::vector<std::weak_ptr<DesktopWindowAdapter>> inactive_windows;
  std::optional<std::pair<std::weak_ptr<DesktopWindowAdapter>, i_tarno_core::LogicalPosition>> pending_mouse_move;
  std::vector<std::weak_ptr<NativeWindow>> released_native_windows;
  // Whether the loop is in a run or a pump: a nested one is refused.
  bool loop_running = false;
  // The accessibility bus side, started with the first native window.
  std::shared_ptr<AtspiBridge> accessibility_bridge();
  bool is_wayland = false;

 private:
  tl::expected<void, i_tarno_core::context::PlatformError> create_native_window(
      const std::shared_ptr<DesktopWindowAdapter>& adapter);
  std::shared_ptr<AtspiBridge> accessibility_bridge_;
};

// Kept by the backend between runs of the loop.
struct EventLoopState {
  enum class PumpMode : std::uint8_t { run, pump_poll, pump_wait };
  std::shared_ptr<SharedBackendData> shared;
  std::optional<i_tarno_core::context::PlatformError> loop_error;
  PumpMode pump_mode = PumpMode::run;
  bool quit_requested = false;
  bool generation_counted = false;
  bool exit_requested = false;
  bool resumed = false;
  // How the loop waits after an iteration: for the next event, until an instant, or not.
  enum class ControlFlow : std::uint8_t { wait, wait_until, poll };
  ControlFlow control_flow = ControlFlow::wait;
  std::chrono::steady_clock::time_point wait_until;
  // Keys pressed whose text comes with the next text-input event.
  struct PendingKey {
    std::uint32_t window = 0;
    std::int32_t keycode = 0;
    bool repeat = false;
  };
  std::optional<PendingKey> pending_key;
  // The window whose last key press already carried its text as a shortcut's (with Control,
  // Alt or Super held, some told by the compositor alone): the text the window library
  // makes of that key is no text typed.
  std::optional<std::uint32_t> text_of_modified_key;
  // The text each held key produced at its press, for its release.
  std::map<std::int32_t, std::string> held_key_texts;
  // Held keys whose press ended dead keys they formed nothing with, by their own text: the
  // window library repeats them on Wayland without a word, as their press had none.
  std::map<std::int32_t, std::string> dropped_key_repeats;
  // The right Alt key was AltGr at its last press: a key of its own, not Alt.
  bool right_alt_is_alt_graph = false;
  // Dead keys typed on X11 since the input method last gave text.
  DeadKeySequence dead_keys;

  void new_events();
  void resumed_handler();
  void user_event(TarnoEvent event);
  void native_event(const SDL_Event& event);
  void about_to_wait();
  void deliver_redraws();
  void store_error(i_tarno_core::context::PlatformError error);
  void update_timers();
};

class Backend final : public i_tarno_core::context::Platform {
 public:
  ~Backend() override;

  tl::expected<std::shared_ptr<i_tarno_core::window::WindowAdapter>, i_tarno_core::context::PlatformError>
  create_window_adapter() override;
  tl::expected<void, i_tarno_core::context::PlatformError> run_event_loop() override;
  tl::expected<i_tarno_core::context::ProcessEventsResult, i_tarno_core::context::PlatformError> process_events(
      std::chrono::nanoseconds timeout) override;
  void bind_context(std::weak_ptr<i_tarno_core::context::TarnoContextInner> context) override;
  std::unique_ptr<i_tarno_core::context::EventLoopProxy> new_event_loop_proxy() override;
  std::chrono::nanoseconds click_interval() const override { return shared_->click_interval; }
  std::chrono::nanoseconds cursor_flash_cycle() const override;
  bool set_clipboard_text(std::string_view text, i_tarno_core::context::ClipboardKind clipboard) override;
  std::optional<std::string> clipboard_text(i_tarno_core::context::ClipboardKind clipboard) const override;
  tl::expected<void, i_tarno_core::context::PlatformError> open_url(std::string_view url) override;

  const std::shared_ptr<SharedBackendData>& shared() const { return shared_; }

 private:
  friend class BackendBuilder;
  explicit Backend(std::shared_ptr<SharedBackendData> shared) : shared_(std::move(shared)) {}
  // Takes the state (or makes one) and marks the loop running; the nested-loop error otherwise.
  tl::expected<EventLoopState, i_tarno_core::context::PlatformError> take_state();

  std::optional<EventLoopState> event_loop_state_;
  std::shared_ptr<SharedBackendData> shared_;
  // Last, so that it stops before the shared data goes.
  std::unique_ptr<xdg_desktop_settings::Watcher> xdg_settings_watcher_;
};

class BackendBuilder {
 public:
  BackendBuilder& with_renderer_name(std::optional<std::string> name) {
    renderer_name_ = std::move(name);
    return *this;
  }
  BackendBuilder& with_graphics_api(std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> api) {
    requested_api_ = std::move(api);
    return *this;
  }
  tl::expected<std::unique_ptr<Backend>, i_tarno_core::context::PlatformError> build() &&;

 private:
  std::optional<std::string> renderer_name_;
  std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> requested_api_;
};

// The argument vector `open_url` runs (no shell): the opener, then the URL. A text with a
// URL scheme is taken as it is; any other text is a file path, made absolute against the
// current directory and given as a file URL.
tl::expected<std::vector<std::string>, i_tarno_core::context::PlatformError> url_opener_command(std::string_view url);

}  // namespace i_tarno_backend_desktop
