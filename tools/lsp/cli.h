// The command line of tarno-lsp: its definition and the parsed record.
//
// The parser prints help, version and usage errors itself; `parse_cli` hands
// back the exit status for those instead of ending the process, so that the
// definition can be tested in-process.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace tarno_lsp {

// `format`: the formatter mode.
struct Format {
  std::vector<std::filesystem::path> paths;
  bool in_place = false;
};

// `live-preview`: the preview child mode.
struct LivePreview {
  bool remote_controlled = false;
  bool fullscreen = false;
};

using Subcommand = std::variant<Format, LivePreview>;

struct Cli {
  std::vector<std::filesystem::path> include_paths;
  // Each meant as "library=path"; splitting is left to the consumer.
  std::vector<std::string> library_paths;
  std::string style;
  std::string backend;
  bool fullscreen = false;
  bool no_toolbar = false;
  // None: the language-server mode.
  std::optional<Subcommand> command;
};

// The status the parser ends the process with for any usage error.
inline constexpr int usage_error_status = 2;

// The parser ended the run: help or version shown (status 0) or a usage error
// reported (`usage_error_status`).
struct CliExit {
  int status;
};

// Parses `argv` (program name first). Help and version text go to `out`,
// usage errors to `err`. Never throws.
tl::expected<Cli, CliExit> parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace tarno_lsp
