// Entry of tarno-lsp: the formatter runs here; for the server and the preview
// the process becomes tarno-lsp-server, which lies beside this executable,
// with the same arguments and environment. Exit statuses: 0 success, 1
// formatter failed, 2 preview failed or usage error, 3 language server failed.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <variant>

#include "lsp/session/logging.h"
#include "lsp/start_up.h"

int main(int argc, char** argv) {
  using namespace tarno_lsp;
  auto cli = start_up(argc, argv, [](const Cli& parsed) {
    return parsed.command && std::holds_alternative<Format>(*parsed.command);
  });
  if (!cli) return cli.error();
  if (cli->command)
    if (const Format* format = std::get_if<Format>(&*cli->command)) return run_format(*format);

  const int failed_status = cli->command ? preview_failed_status : server_failed_status;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    server_logger()->error("Cannot find the executable: {}", error.message());
    return failed_status;
  }
  const std::filesystem::path server = self.parent_path() / server_program_file;
  ::execv(server.c_str(), argv);
  server_logger()->error("Cannot run {}: {}", server.string(), std::strerror(errno));
  return failed_status;
}
