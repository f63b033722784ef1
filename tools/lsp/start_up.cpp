#include "lsp/start_up.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/backend.h"
#include "lsp/fault.h"
#include "lsp/fmt/tool.h"
#include "lsp/panic_log.h"
#include "lsp/session/logging.h"

namespace tarno_lsp {
namespace {

// The notes on the filter's invalid directives are left to the caller to print.
void set_up_logging(std::vector<std::string>& notes) {
  const char* filter_text = std::getenv(filter_variable);
  LogFilter filter = LogFilter::parse(filter_text != nullptr ? filter_text : "", notes);
  if (auto installed = install_logging(std::move(filter)); !installed) {
    fault("Unable to install global subscriber: " + installed.error());
  }
}

// Output the formatter left in the stdio buffers counts as its output: a
// failure to flush it is the formatter's failure.
bool flush_standard_output() {
  std::cout.flush();
  return std::cout.good() && std::fflush(stdout) == 0;
}

}  // namespace

tl::expected<Cli, int> start_up(int argc, char** argv, bool (*runs_here)(const Cli&)) {
  // A closed standard output must come back as a failing write, which the
  // modes report, rather than kill the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
  install_fault_hooks();
  std::vector<std::string> notes;
  set_up_logging(notes);

  // The parser's texts follow the notes, as they did when the notes came
  // first; both are held until it is known whether this process runs the mode.
  std::ostringstream out;
  std::ostringstream err;
  auto cli = parse_cli(argc, argv, out, err);
  if (!cli || runs_here(*cli)) {
    for (const std::string& note : notes) std::fprintf(stderr, "%s\n", note.c_str());
  }
  std::cout << out.str();
  std::cerr << err.str();
  if (!cli) {
    std::cout.flush();
    return tl::make_unexpected(cli.error().status);
  }
  export_backend(cli->backend);
  if (std::optional<std::string> directory = panic_log_dir_from_environment()) {
    install_panic_log(*directory, ::getpid());
  }
  return std::move(*cli);
}

int run_format(const Format& format) {
  auto formatted = formatter::run(format.paths, format.in_place);
  if (!formatted) {
    server_logger()->error("Format Error: {}", formatted.error().message);
    return format_failed_status;
  }
  if (!flush_standard_output()) {
    server_logger()->error("Format Error: {}", std::strerror(errno));
    return format_failed_status;
  }
  return 0;
}

}  // namespace tarno_lsp
