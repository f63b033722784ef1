// Reading the main source of a compilation: a file, standard input (the path
// "-"), or the `tarno!` macro of a Rust file (extension "rs"), whose UI text
// keeps the offsets and lines of the Rust file.
//
// Failures come back as one `Diagnostic` located at the path alone (no text,
// invalid span), so callers treat them like any other compile error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <string>

#include <tl/expected.hpp>

#include "compiler/syntax/diagnostics.h"

namespace i_tarno_compiler {

// The most bytes one source text may have: what a syntax tree can hold.
inline constexpr std::size_t kMaxSourceSize = std::numeric_limits<std::uint32_t>::max();

// The most bytes of a source file, or of a document the formatter reads, that
// are read at all: larger ones are refused, and a stream that never ends, such
// as a device, stops there rather than taking all memory.
inline constexpr std::size_t kMaxSourceFileSize = std::size_t{64} << 20;
static_assert(kMaxSourceFileSize <= kMaxSourceSize);

// Why a text could not be read: the reason alone ("Is a directory"), for the
// caller's "Could not load" message.
struct ReadFailure {
  int error_number = 0;  // errno of the failed call; 0 for a text too long or not UTF-8
  std::string reason;
};

// Reads the open descriptor `fd` to its end as UTF-8 text, refusing it as soon
// as more than `limit` bytes have come, so an endless stream ends in an error
// rather than in all memory. Holds at most `limit` bytes and a block while
// reading; a text read in several blocks is copied once at the end.
tl::expected<std::string, ReadFailure> read_source_text(int fd, std::size_t limit = kMaxSourceSize);
// The same read without the UTF-8 check when `utf8` is false: fonts, images.
tl::expected<std::string, ReadFailure> read_source_bytes(int fd, std::size_t limit, bool utf8);

// The UTF-8 text at `path`; "-" reads all of standard input, at most
// `kMaxSourceFileSize` bytes either way. Blocks until the whole input is read.
tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path);

// As above, with `standard_input` standing for the process's standard input.
tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path, std::istream& standard_input);

}  // namespace i_tarno_compiler
