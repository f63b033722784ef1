// What both executables of tarno-lsp do before their mode runs, and the
// formatter mode, which both can run.
//
// `tarno-lsp` links only the formatter: the server and the preview bring the
// renderers, window systems and image decoders, a hundred shared libraries
// whose loading took longer than formatting a megabyte. For those modes it
// becomes `tarno-lsp-server`, found beside it, with the same arguments.
#pragma once

#include <tl/expected.hpp>

#include "lsp/cli.h"

namespace tarno_lsp {

// Exit statuses of the modes that failed (0 is success, usage errors have
// `usage_error_status`).
inline constexpr int format_failed_status = 1;
inline constexpr int preview_failed_status = 2;
inline constexpr int server_failed_status = 3;

// The file name of the executable that runs the server and the preview.
inline constexpr const char* server_program_file = "tarno-lsp-server";

// Ignores SIGPIPE, installs the fault hooks and the logging, parses `argv`,
// exports the backend and installs the panic log. The exit status instead
// when the parser ended the run (help, version, usage error). `runs_here`
// tells whether this process runs the parsed mode: when not, the notes on the
// log filter are left to the process that does.
tl::expected<Cli, int> start_up(int argc, char** argv, bool (*runs_here)(const Cli&));

// Runs the formatter on `format`'s paths; the exit status.
int run_format(const Format& format);

}  // namespace tarno_lsp
