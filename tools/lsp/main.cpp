// Entry of tarno-lsp: the start-up every mode shares, then exactly one mode,
// whose outcome becomes the exit status (0 success, 1 formatter failed,
// 2 preview failed or usage error, 3 language server failed).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "lsp/backend.h"
#include "lsp/cli.h"
#include "lsp/fault.h"
#include "lsp/fmt/tool.h"
#include "lsp/panic_log.h"
#include "lsp/preview/run_preview.h"
#include "lsp/server.h"
#include "lsp/session/logging.h"

namespace {

using namespace tarno_lsp;

constexpr int format_failed_status = 1;
constexpr int preview_failed_status = 2;
constexpr int server_failed_status = 3;

void set_up_logging() {
  const char* filter_text = std::getenv(tarno_lsp::filter_variable);
  std::vector<std::string> notes;
  tarno_lsp::LogFilter filter = tarno_lsp::LogFilter::parse(filter_text != nullptr ? filter_text : "", notes);
  for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  if (auto installed = tarno_lsp::install_logging(std::move(filter)); !installed) {
    fault("Unable to install global subscriber: " + installed.error());
  }
}

// Output the formatter left in the stdio buffers counts as its output: a
// failure to flush it is the formatter's failure.
bool flush_standard_output() {
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0;
}

int run_format(const Format& format) {
  auto formatted = tarno_lsp::formatter::run(format.paths, format.in_place);
  if (!formatted) {
    tarno_lsp::server_logger()->error("Format Error: {}", formatted.error().message);
    return format_failed_status;
  }
  if (!flush_standard_output()) {
    tarno_lsp::server_logger()->error("Format Error: {}", std::strerror(errno));
    return format_failed_status;
  }
  return 0;
}

int run_live_preview(const LivePreview& command) {
  auto ran = tarno_lsp::preview::run_preview(command.remote_controlled, command.fullscreen);
  if (!ran) {
    tarno_lsp::server_logger()->error("Preview Error: {}", ran.error().to_string());
    return preview_failed_status;
  }
  return 0;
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
  // A closed standard output must come back as a failing write, which the
  // modes report, rather than kill the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  install_fault_hooks();
  set_up_logging();

  auto cli = parse_cli(argc, argv, std::cout, std::cerr);
  if (!cli) {
    std::cout.flush();
    return cli.error().status;
  }
  export_backend(cli->backend);
  if (std::optional<std::string> directory = panic_log_dir_from_environment()) {
    install_panic_log(*directory, ::getpid());
  }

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
