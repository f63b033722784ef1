// The `format` command: formats Tarno files, the Tarno blocks of Markdown
// files and the bodies of `tarno!` macros in Rust sources.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "lsp/fmt/writer.h"

namespace tarno_lsp::formatter {

// Formats every path in order, printing to standard output or, with
// `in_place`, rewriting each file. Stops at the first failing path.
tl::expected<void, IoError> run(const std::vector<std::filesystem::path>& paths, bool in_place);

// Formats one Tarno text into `writer`. Answers true when the text had syntax
// errors (the diagnostics are then printed to standard error, and the text is
// still written out completely).
tl::expected<bool, IoError> process_tarno_code(std::string_view text, const std::optional<std::filesystem::path>& path,
                                               FileWriter& writer);

}  // namespace tarno_lsp::formatter
