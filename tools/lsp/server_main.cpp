// Entry of tarno-lsp-server, which `tarno-lsp` becomes for the server and the
// preview: the start-up every mode shares, then exactly one mode, whose
// outcome becomes the exit status.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <variant>

#include "core/context/platform.h"
#include "editor-preview/child_process.h"
#include "lsp/preview/run_preview.h"
#include "lsp/server.h"
#include "lsp/session/logging.h"
#include "lsp/start_up.h"

namespace {

using namespace tarno_lsp;

// The failure logged; a display that went away or cannot be opened is no crash: the server
// shows the editor why the preview ended.
void report_preview_failure(const LivePreview& command, const i_tarno_core::context::PlatformError& error) {
  const std::string record = "Preview Error: " + error.to_string();
  tarno_lsp::server_logger()->error("{}", record);
  if (command.remote_controlled && i_tarno_core::context::is_display_lost(error))
    (void)i_tarno_editor_preview::tell_server_preview_failed(stdout, record);
}

int run_live_preview(const LivePreview& command) {
  auto ran = tarno_lsp::preview::run_preview(
      command.remote_controlled, command.fullscreen, [&command](const i_tarno_core::context::PlatformError& error) {
        // Ends here, its reason written and flushed: no destructor runs under the thread
        // that still reads the server's messages, nor on windows of a display that is gone.
        report_preview_failure(command, error);
        tarno_lsp::server_logger()->flush();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(preview_failed_status);
      });
  if (!ran) {
    report_preview_failure(command, ran.error());
    return preview_failed_status;
  }
  return ran->show_unserved ? i_tarno_editor_preview::kPreviewShowAgainStatus : 0;
}

int run_language_server(Cli cli) {
  auto threads = run_lsp_server(std::move(cli));
  if (!threads) {
    tarno_lsp::server_logger()->error("Error running LSP server: {}", threads.error());
    return server_failed_status;
  }
  threads->join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto cli = start_up(argc, argv, [](const Cli&) { return true; });
  if (!cli) return cli.error();
  if (!cli->command) return run_language_server(std::move(*cli));
  return std::visit(
      [](const auto& command) {
        if constexpr (std::is_same_v<std::decay_t<decltype(command)>, Format>) {
          return run_format(command);
        } else {
          return run_live_preview(command);
        }
      },
      *cli->command);
}
