// The process-wide log sink and its filter.
//
// Every record goes, as one plain-text line without colour, to standard
// error: standard output carries the protocol or the preview messages and must
// never see a log line. Records are tagged with a target, the namespace path
// of the emitting code ("tarno_lsp", "tarno_lsp::server", ...), and the filter
// chooses a level per target.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <tl/expected.hpp>

namespace tarno_lsp {

// The environment variable the filter is read from.
inline constexpr const char* filter_variable = "TARNO_LOG";

using Level = spdlog::level::level_enum;

// "level", "target" (everything of that target) or "target=level"; levels are
// trace, debug, info, warn, error and off, in any letter case.
struct Directive {
  std::optional<std::string> target;
  Level level;
  bool operator==(const Directive&) const = default;
};

class LogFilter {
 public:
  // Comma-separated directives; empty parts are skipped, a part that does not
  // parse is skipped and described in `notes` ("ignoring `part`: reason").
  // Without a valid directive the filter lets error records through only.
  static LogFilter parse(std::string_view text, std::vector<std::string>& notes);

  // The least severe level shown for `target`: the directive with the longest
  // target that is `target` or one of its `::` ancestors decides, a later
  // directive beating an equal earlier one; records no directive covers are off.
  Level level_for(std::string_view target) const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// Installs the filter and the sink process-wide, also for code that logs
// through spdlog's default logger. Fails when they are already installed.
tl::expected<void, std::string> install_logging(LogFilter filter);

// The logger of `target`, created on first use; cheap to call again. Before
// `install` it is spdlog's default logger.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// The logger of the server's own target, "tarno_lsp".
std::shared_ptr<spdlog::logger> server_logger();

}  // namespace tarno_lsp
