/*
 * Finds and reads sources, which are either files on disk or entries of the embedded widget
 * library. Both readers go through `read_contents`, which picks the disk or the library by the
 * kind of path; the text reader then adds an encoding check. Library names are normalised by
 * `find_builtin_in`, which also turns a style alias into its directory, so that different
 * spellings end in one canonical path. The library table is built on first use and then shared,
 * and the views given out point into the program image.
 */
#include "compiler/loader/fileaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "compiler/loader/embedded_files.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/load_source.h"

namespace i_tarno_compiler {

namespace {

// Alias, style directory: the suffix only fixes the colour scheme.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kStyleAliases = {{
    {"cosmic-light", "cosmic"},
    {"cosmic-dark", "cosmic"},
    {"fluent-light", "fluent"},
    {"fluent-dark", "fluent"},
    {"material-light", "material"},
    {"material-dark", "material"},
    {"cupertino-light", "cupertino"},
    {"cupertino-dark", "cupertino"},
}};

std::vector<BuiltinDirectory> make_library() {
  std::vector<BuiltinDirectory> directories;
  const embedded::EmbeddedFile* file = embedded::files();
  for (std::size_t i = 0; i < embedded::file_count(); ++i, ++file) {
    // A new directory starts whenever the name changes from the entry before, which gives one
    // group per directory only because the table is sorted by directory.
    if (directories.empty() || directories.back().name != file->directory) directories.push_back({file->directory, {}});
    directories.back().files.emplace_back(file->name,
                                          std::string_view(reinterpret_cast<const char*>(file->data), file->size));
  }
  return directories;
}

std::optional<std::string> current_directory() {
  std::string buffer(PATH_MAX, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return std::nullopt;
  // Cuts the buffer at the terminating null; without this the path would carry the rest of the
  // PATH_MAX zeros.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

bool has_metadata(const std::filesystem::path& path) {
  struct stat info;
  // `stat` follows symbolic links, so a link whose target is gone does not exist here.
  return ::stat(path.c_str(), &info) == 0;
}

ReadError error_of(int code) {
  std::error_code error(code, std::generic_category());
  return {error, error.message()};
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

tl::expected<std::string, ReadError> read_regular_file(const std::filesystem::path& path, bool utf8) {
  // Non-blocking, so that opening a FIFO without a writer does not hang.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return tl::make_unexpected(error_of(errno));
  struct stat info;
  // Asks the open descriptor rather than the path, so the checks below concern the very file that
  // is read, even if the path is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return tl::make_unexpected(error_of(errno));
  if (S_ISDIR(info.st_mode)) return tl::make_unexpected(error_of(EISDIR));
  if (!S_ISREG(info.st_mode))
    return tl::make_unexpected(ReadError{std::make_error_code(std::errc::invalid_argument), "not a regular file"});
  if (static_cast<std::uint64_t>(info.st_size) > kMaxSourceFileSize)
    return tl::make_unexpected(ReadError{std::make_error_code(std::errc::file_too_large),
                                         fmt::format("the file is larger than {} MiB", kMaxSourceFileSize >> 20)});
  // The limit is passed again because the file can grow after its size was taken above.
  auto text = read_source_bytes(file.fd, kMaxSourceFileSize, utf8);
  if (!text) {
    const auto& failure = text.error();
    // A failure with no system error number is given the code for an illegal byte sequence.
    std::error_code code = failure.error_number ? std::error_code(failure.error_number, std::generic_category())
                                                : std::make_error_code(std::errc::illegal_byte_sequence);
    return tl::make_unexpected(ReadError{code, failure.reason});
  }
  return std::move(*text);
}

}  // namespace

namespace {

tl::expected<std::string, ReadError> read_contents(const SourcePath& path, bool utf8) {
  if (const auto* file = path.as_file()) return read_regular_file(*file, utf8);
  if (const auto* name = path.as_builtin())
    if (auto contents = builtin_contents(*name)) return std::string(*contents);
  // A library name that is not found and a path that is neither a file nor a library path both end
  // here, as a missing file.
  return tl::make_unexpected(error_of(ENOENT));
}

}  // namespace

tl::expected<std::vector<std::uint8_t>, ReadError> read_to_bytes(const SourcePath& path) {
  return read_contents(path, false).map([](const std::string& contents) {
    return std::vector<std::uint8_t>(contents.begin(), contents.end());
  });
}

tl::expected<std::string, ReadError> read_to_string(const SourcePath& path) {
  tl::expected<std::string, ReadError> text = read_contents(path, true);
  if (!text) return text;
  // Covers library contents too, which do not pass through `read_regular_file`.
  if (auto offset = first_invalid_utf8(*text))
    return tl::make_unexpected(ReadError{std::make_error_code(std::errc::illegal_byte_sequence),
                                         fmt::format("stream did not contain valid UTF-8 (at byte {})", *offset)});
  return text;
}

const std::vector<BuiltinDirectory>& builtin_library() {
  // Initialised once by the first caller, and the language makes concurrent first calls wait, so
  // the reference can be shared between threads.
  static const std::vector<BuiltinDirectory> library = make_library();
  return library;
}

std::optional<BuiltinFile> find_builtin(std::string_view name) { return find_builtin_in(builtin_library(), name); }

std::optional<BuiltinFile> find_builtin_in(const std::vector<BuiltinDirectory>& library, std::string_view name) {
  std::vector<std::string_view> pieces;
  while (!name.empty()) {
    std::size_t end = name.find('/');
    std::string_view piece = name.substr(0, end);
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A ".." with nothing before it is dropped, so a name cannot climb above the library root.
      if (!pieces.empty()) pieces.pop_back();
      continue;
    }
    pieces.push_back(piece);
  }
  if (pieces.empty()) return std::nullopt;
  // Replaced only after the dots are resolved, so the alias is recognised in
  // "x/../fluent-dark/button.tarno" as well; that name becomes "fluent/button.tarno".
  for (const auto& [alias, style] : kStyleAliases)
    if (pieces.front() == alias) pieces.front() = style;
  // The library is exactly one level deep: a directory alone or a deeper path names no file.
  if (pieces.size() != 2) return std::nullopt;
  for (const BuiltinDirectory& directory : library) {
    if (directory.name != pieces[0]) continue;
    for (const auto& [file, contents] : directory.files) {
      if (file != pieces[1]) continue;
      return BuiltinFile{SourcePath::builtin(std::string(pieces[0]) + "/" + std::string(pieces[1])), contents};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> builtin_contents(std::string_view name) {
  auto found = find_builtin(name);
  if (!found) return std::nullopt;
  // The view outlives `found`, as it points into the embedded data and not into the result.
  return found->contents;
}

std::vector<std::string> styles() { return styles_of(builtin_library()); }

std::vector<std::string> styles_of(const std::vector<BuiltinDirectory>& library) {
  std::vector<std::string> out;
  for (const BuiltinDirectory& directory : library) {
    bool is_style = std::any_of(directory.files.begin(), directory.files.end(),
                                [](const auto& file) { return file.first == "std-widgets.tarno"; });
    if (is_style) out.emplace_back(directory.name);
  }
  // Aliases are added whatever `library` holds, even when it lacks the style directory they stand
  // for.
  for (const auto& alias : kStyleAliases) out.emplace_back(alias.first);
  return out;
}

bool exists(const SourcePath& path) {
  const std::filesystem::path* file = path.as_file();
  return file && has_metadata(*file);
}

std::optional<SourcePath> find_file(const SourcePath& path) {
  if (const std::string* name = path.as_builtin()) {
    auto found = find_builtin(*name);
    if (!found) return std::nullopt;
    return found->path;
  }
  const std::filesystem::path* file = path.as_file();
  if (!file || !has_metadata(*file)) return std::nullopt;
  std::string text = file->native();
  // Keeps the "." out of the path joined to the working directory below.
  if (text.starts_with("./")) text.erase(0, 2);
  if (text.starts_with("/")) return SourcePath::file(clean_path(text));
  auto cwd = current_directory();
  // Without a working directory the path stays relative, cleaned only.
  if (!cwd) return SourcePath::file(clean_path(*file));
  return SourcePath::file(clean_path(std::filesystem::path(*cwd) / text));
}

}  // namespace i_tarno_compiler
