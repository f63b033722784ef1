// Whether a source exists and where, and the embedded widget library: its
// files under "builtin:/" paths, read in place from the program image, and
// the widget styles it offers.
//
// The library is constant data made at build time from the .tarno files of
// widgets/; it may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/syntax/load_source.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler {

// The canonical form of an existing source: an absolute, cleaned file path
// (symbolic links kept), or the canonical library path. URLs give nothing.
std::optional<SourcePath> find_file(const SourcePath& path);

struct BuiltinFile {
  SourcePath path;
  std::string_view contents;
};

// A library file by name, "fluent-dark/button.tarno" or "fluent/./a/../b";
// a style alias may stand for the directory.
std::optional<BuiltinFile> find_builtin(std::string_view name);
std::optional<std::string_view> builtin_contents(std::string_view name);

// The style directories (those with a std-widgets.tarno), then the aliases.
std::vector<std::string> styles();

// Why a source could not be read: the system's error and its text.
struct ReadError {
  std::error_code code;
  std::string message;
};

// The whole text of a regular file (at most `kMaxSourceFileSize` bytes; a FIFO
// or a device is refused without blocking) or of a library file; URLs are
// never fetched here. Text that is not UTF-8 is an error.
tl::expected<std::string, ReadError> read_to_string(const SourcePath& path);

// The bytes of a font or an image, read as `read_to_string` reads a source,
// with the same size cap, but with no check of the encoding.
tl::expected<std::vector<std::uint8_t>, ReadError> read_to_bytes(const SourcePath& path);

// Only files with readable metadata exist; library paths and URLs do not.
bool exists(const SourcePath& path);

// The directories and files of the library, in order; for tests and tools.
struct BuiltinDirectory {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> files;  // name, contents
};
const std::vector<BuiltinDirectory>& builtin_library();
// `find_builtin` over another library.
std::optional<BuiltinFile> find_builtin_in(const std::vector<BuiltinDirectory>& library, std::string_view name);
std::vector<std::string> styles_of(const std::vector<BuiltinDirectory>& library);

}  // namespace i_tarno_compiler
