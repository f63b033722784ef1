// The panic log: a report file per fault, with a backtrace, in the directory
// named by TARNO_LSP_PANIC_LOG_DIR, for faults of processes nobody watches
// (the server under an editor, the preview child under the server).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/fault.h"

namespace tarno_lsp {

inline constexpr const char* panic_log_dir_variable = "TARNO_LSP_PANIC_LOG_DIR";

// The directory text of TARNO_LSP_PANIC_LOG_DIR; none when it is unset or not
// valid UTF-8.
std::optional<std::string> panic_log_dir_from_environment();

// `directory` joined with "tarno_lsp_panic_<pid>.log"; an empty directory
// gives the bare file name, relative to the working directory.
std::filesystem::path panic_log_path(std::string_view directory, pid_t pid);

// The handler that writes the report to `path` and then calls `previous`.
FaultHandler make_panic_log_handler(std::filesystem::path path, FaultHandler previous);

// Replaces the process's fault handler by the panic-log handler for
// `directory`, keeping the replaced one as its previous handler.
void install_panic_log(std::string_view directory, pid_t pid);

}  // namespace tarno_lsp
