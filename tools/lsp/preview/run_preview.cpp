#include "lsp/preview/run_preview.h"

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "backends/desktop/native_window.h"
#include "backends/selector/selector.h"
#include "core/context/tarno_context.h"
#include "core/items/window_item.h"
#include "core/window/window.h"
#include "editor-preview/child_process.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine/dispatcher.h"
#include "lsp/preview/engine/load.h"
#include "lsp/preview/engine/page_reuse.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::context::PlatformError;

namespace {

bool feeds_the_build(const protocol::LspToPreviewMessage& message) {
  namespace to = protocol::lsp_to_preview;
  return std::holds_alternative<to::InvalidateContents>(message) || std::holds_alternative<to::ForgetFile>(message) ||
         std::holds_alternative<to::SetContents>(message) || std::holds_alternative<to::SetConfiguration>(message) ||
         std::holds_alternative<to::ShowPreview>(message) || std::holds_alternative<to::OpenProject>(message) ||
         std::holds_alternative<to::Ping>(message);
}

}  // namespace

void EarlyMessages::take(protocol::LspToPreviewMessage message) {
  if (waiting_ && !feeds_the_build(message)) {
    waiting_->push_back(std::move(message));
    return;
  }
  lsp_to_preview(std::move(message));
}

void EarlyMessages::ui_is_there(EditingUi& ui) {
  // What a configuration taken before the UI asked of it.
  if (std::optional<bool> hide = borrow()->config.hide_ui) ui.set_preview_mode_ui_hidden(*hide);
  if (std::optional<std::vector<protocol::LspToPreviewMessage>> waiting = std::exchange(waiting_, std::nullopt))
    for (auto& message : *waiting) lsp_to_preview(std::move(message));
  start_build_waiting_for_editing_ui();
}

namespace {

// The child's connection: every message one line on standard output.
class ChildToLsp final : public PreviewToLsp {
 public:
  explicit ChildToLsp(std::unique_ptr<i_tarno_editor_preview::RemoteControlledPreviewToLsp> connection)
      : connection_(std::move(connection)) {}
  tl::expected<void, std::string> send(const protocol::PreviewToLspMessage& message) override {
    return connection_->send(message);
  }

 private:
  std::unique_ptr<i_tarno_editor_preview::RemoteControlledPreviewToLsp> connection_;
};

// Whether the event loop runs to take the compiled UI (and, then, the server's connection
// is in `to_lsp`); told once.
struct PlatformPromise {
  std::promise<bool> promise;
  bool kept = false;
  void keep(bool up) {
    if (!std::exchange(kept, true)) promise.set_value(up);
  }
};

// What the start leaves for the end of the event loop: the UI once made, or why it could
// not be made or shown.
struct Start {
  std::shared_ptr<EditingUiHost> host;
  std::optional<PlatformError> failure;
};

void stop_with(Start& start, PlatformError error) {
  start.failure = std::move(error);
  (void)i_tarno_core::context::quit_event_loop();
}

// The UI's half of the start, on the event loop once the UI has compiled.
void start_ui(Start& start, ui::UiBuild build, const std::shared_ptr<PreviewToLsp>& to_lsp, bool full_screen,
              EarlyMessages& early) {
  auto created = ui::PreviewUi::create(std::move(build));
  if (!created) return stop_with(start, PlatformError(created.error()));
  auto host = std::make_shared<EditingUiHost>(std::move(*created));
  setup_engine(*host->api());
  // The panels and Keep on Top, as the user changes them, go to the server, which keeps
  // them for the next start.
  host->preview_ui().on_user_settings_changed([weak = std::weak_ptr<PreviewToLsp>(to_lsp)](
                                                  const ui::PreviewUserSettings& settings) {
    std::shared_ptr<PreviewToLsp> connection = weak.lock();
    if (!connection) return;
    if (auto sent = connection->send(ui::settings_message(settings)); !sent)
      spdlog::error("Cannot send the preview's user settings: {}", sent.error());
  });

  if (auto adapter = host->preview_ui().instance().window_adapter()) {
    i_tarno_core::window::WindowInner& window = (*adapter)->window().inner();
    if (i_tarno_core::items::WindowItem* item = window.window_item()) item->full_screen.set(full_screen);
    window.update_window_properties();
  }

  attach_editing_ui(host);
  start.host = host;
  if (auto shown = host->show_window(); !shown) return stop_with(start, shown.error());
  early.ui_is_there(*host);
}

}  // namespace

tl::expected<PreviewEnd, PlatformError> run_preview(bool remote_controlled, bool full_screen, const DisplayLost& display_lost) {
  if (!remote_controlled) return tl::unexpected(PlatformError("Can not run the live preview without the LSP (yet)"));
  keep_freed_pages_between_builds();
  // The editing UI compiles on a thread of its own while this one brings up the
  // platform and then runs the event loop, which takes the design's messages
  // meanwhile; the compile's data is touched by that thread alone until the build
  // is handed over to the loop. The handing over waits for the platform, which
  // takes posted work once it is installed.
  PlatformPromise platform;
  std::shared_future<bool> platform_up = platform.promise.get_future().share();
  auto start = std::make_shared<Start>();
  auto early = std::make_shared<EarlyMessages>();
  std::shared_ptr<PreviewToLsp> to_lsp;
  std::future<void> ui_build = std::async(std::launch::async, [platform_up, start, early, &to_lsp, full_screen] {
    auto build = std::make_shared<ui::UiBuild>(ui::load_preview_ui());
    if (!platform_up.get()) return;
    (void)i_tarno_core::context::invoke_from_event_loop([build, start, early, to_lsp, full_screen] {
      start_ui(*start, std::move(*build), to_lsp, full_screen, *early);
    });
  });
  // On a way out before the loop the compile's thread is told no and ends without
  // handing its build over, which ends the wait of its future here.
  struct Ending {
    PlatformPromise& platform;
    ~Ending() { platform.keep(false); }
  } ending{platform};

  // The display lost while the window library starts, or the X connection lost later, ends
  // the process from inside the window library: the server is told why first.
  i_tarno_backend_desktop::set_start_up_display_loss_notice(
      [](const std::string& why) { return i_tarno_editor_preview::display_lost_line("Preview Error: " + why); },
      [](const std::string& why) { return "Preview Error: " + why; });
  // The thread's platform when it has one, else the default backend, whose
  // failure is the answer.
  if (i_tarno_core::context::current_context() == nullptr)
    if (auto selected = i_tarno_backend_selector::BackendSelector().select(); !selected)
      return tl::unexpected(selected.error());

  // A "Show Preview" handed to the loop after it ended (the window just closed) is served
  // by a new child: the server is told so by the status.
  struct Shows {
    std::atomic<int> handed{0};
    std::atomic<int> taken{0};
  };
  auto shows = std::make_shared<Shows>();
  auto connection = std::make_unique<i_tarno_editor_preview::RemoteControlledPreviewToLsp>(
      [early, shows, start](protocol::LspToPreviewMessage message) -> tl::expected<void, std::string> {
        const bool show = std::holds_alternative<protocol::lsp_to_preview::ShowPreview>(message);
        if (show) ++shows->handed;
        auto posted = i_tarno_core::context::invoke_from_event_loop(
            [early, shows, start, show, message = std::move(message)]() mutable {
              // Its window closed already, the loop's end is on its way: a show taken now
              // opens nothing, and a new child serves it.
              if (show && !(start->host && !start->host->window_shown())) ++shows->taken;
              early->take(std::move(message));
            });
        if (!posted) return tl::unexpected(std::string(i_tarno_core::context::debug_name(posted.error())));
        return {};
      },
      // Asked from inside the loop: a quit posted before the loop runs would be dropped
      // when it starts, and a server gone that early would leave the child running.
      [] {
        (void)i_tarno_core::context::invoke_from_event_loop([] { (void)i_tarno_core::context::quit_event_loop(); });
      });
  const i_tarno_editor_preview::RemoteControlledPreviewToLsp& reader = *connection;
  to_lsp = std::make_shared<ChildToLsp>(std::move(connection));
  borrow_mut()->to_lsp = to_lsp;
  // The server answers with the state to show, which the loop takes while the UI compiles.
  to_lsp->send_telemetry({{"type", "preview_opened"}});
  spdlog::debug("Preview: requesting state from LSP");
  if (auto sent = to_lsp->send(protocol::preview_to_lsp::RequestState{{}, {"preview-settings.json"}}); !sent)
    return tl::unexpected(PlatformError(sent.error()));
  const i_tarno_core::context::TarnoContext* context = i_tarno_core::context::current_context();
  if (context == nullptr) return tl::unexpected(PlatformError::no_platform());
  platform.keep(true);

  spdlog::debug("Preview: starting event loop (run)");
  auto ran = context->platform().run_event_loop();
  reader.stop_reading();
  const bool show_unserved = shows->handed != shows->taken;
  // Without its display the UI cannot be taken down soundly (its windows, the reader of the
  // server's messages still posting): the caller ends the process from here.
  if (display_lost) {
    const PlatformError* failure = start->failure ? &*start->failure : ran ? nullptr : &ran.error();
    if (failure && i_tarno_core::context::is_display_lost(*failure)) display_lost(*failure);
  }
  // Closed (its window, or the server's exit) during a build: the compile in flight stops
  // at its next step, and the process ends without waiting for the rest of it.
  (void)stop_build_in_flight();
  if (start->failure) return tl::unexpected(std::move(*start->failure));
  if (!ran) return tl::unexpected(std::move(ran.error()));
  if (start->host)
    if (auto hidden = start->host->hide_window(); !hidden) return tl::unexpected(std::move(hidden.error()));
  spdlog::debug("Preview: event loop exited");
  return PreviewEnd{show_unserved};
}

}  // namespace tarno_lsp::preview
