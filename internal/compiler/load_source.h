// Reading the main source of a compilation: a file, standard input (the path
// "-"), or the `tarno!` macro of a Rust file (extension "rs"), whose UI text
// keeps the offsets and lines of the Rust file.
//
// Failures come back as one `Diagnostic` located at the path alone (no text,
// invalid span), so callers treat them like any other compile error.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include <tl/expected.hpp>

#include "compiler/diagnostics.h"

namespace i_tarno_compiler::diagnostics {

// The UTF-8 text at `path`; "-" reads all of standard input. Blocks until the
// whole input is read.
tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path);

// As above, with `standard_input` standing for the process's standard input.
tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path,
                                                     std::istream& standard_input);

}  // namespace i_tarno_compiler::diagnostics
