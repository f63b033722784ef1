#include "lsp/preview/run_preview.h"

#include <future>
#include <memory>

#include <spdlog/spdlog.h>

#include "backends/selector/selector.h"
#include "core/context/tarno_context.h"
#include "core/items/window_item.h"
#include "core/window/window.h"
#include "editor-preview/child_process.h"
#include "lsp/preview/dispatcher.h"
#include "lsp/preview/editing_ui_host.h"
#include "lsp/preview/engine_setup.h"
#include "lsp/preview/preview_state.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_core::context::PlatformError;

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

}  // namespace

tl::expected<void, PlatformError> run_preview(bool remote_controlled, bool full_screen) {
  if (!remote_controlled) return tl::unexpected(PlatformError("Can not run the live preview without the LSP (yet)"));
  // The editing UI compiles on a thread of its own while this one brings up the
  // platform: the compile needs no platform, and its data is touched by that
  // thread alone until the build is handed over here.
  std::future<ui::UiBuild> ui_build = std::async(std::launch::async, [] { return ui::compile_preview_ui(); });

  // The thread's platform when it has one, else the default backend, whose
  // failure is the answer.
  if (i_tarno_core::context::current_context() == nullptr)
    if (auto selected = i_tarno_backend_selector::BackendSelector().select(); !selected)
      return tl::unexpected(selected.error());

  auto connection = std::make_unique<i_tarno_editor_preview::RemoteControlledPreviewToLsp>(
      [](protocol::LspToPreviewMessage message) -> tl::expected<void, std::string> {
        auto posted = i_tarno_core::context::invoke_from_event_loop(
            [message = std::move(message)]() mutable { lsp_to_preview(std::move(message)); });
        if (!posted) return tl::unexpected(std::string(i_tarno_core::context::debug_name(posted.error())));
        return {};
      },
      // Asked from inside the loop: a quit posted before the loop runs would be dropped
      // when it starts, and a server gone that early would leave the child running.
      [] {
        (void)i_tarno_core::context::invoke_from_event_loop([] { (void)i_tarno_core::context::quit_event_loop(); });
      });
  std::shared_ptr<PreviewToLsp> to_lsp = std::make_shared<ChildToLsp>(std::move(connection));

  auto created = ui::PreviewUi::create(ui_build.get());
  if (!created) return tl::unexpected(PlatformError(created.error()));
  auto host = std::make_shared<EditingUiHost>(std::move(*created));
  setup_engine(*host->api(), ThreadBoundWeak<ui::Api>(host->api()), to_lsp);

  to_lsp->send_telemetry({{"type", "preview_opened"}});
  if (auto adapter = host->preview_ui().instance().window_adapter()) {
    i_tarno_core::window::WindowInner& window = (*adapter)->window().inner();
    if (i_tarno_core::items::WindowItem* item = window.window_item()) item->full_screen.set(full_screen);
    window.update_window_properties();
  }
  spdlog::debug("Preview: requesting state from LSP");
  if (auto sent = to_lsp->send(protocol::preview_to_lsp::RequestState{{}, {"preview-settings.json"}}); !sent)
    return tl::unexpected(PlatformError(sent.error()));

  {
    auto state = borrow_mut();
    state->to_lsp = to_lsp;
    state->editing_ui = ThreadBoundWeak<EditingUi>(host);
    state->ui_api = ThreadBoundWeak<ui::Api>(host->api());
  }
  spdlog::debug("Preview: starting event loop (run)");
  if (auto shown = host->show_window(); !shown) return shown;
  const i_tarno_core::context::TarnoContext* context = i_tarno_core::context::current_context();
  if (context == nullptr) return tl::unexpected(PlatformError::no_platform());
  if (auto ran = context->platform().run_event_loop(); !ran) return ran;
  if (auto hidden = host->hide_window(); !hidden) return hidden;
  spdlog::debug("Preview: event loop exited");
  return {};
}

}  // namespace tarno_lsp::preview
