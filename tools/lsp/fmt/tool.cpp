// The `format` command: reads each path, formats it by its extension and
// prints the result or writes it back.
//
// Writing back goes through a temporary file in the same directory that is
// renamed over the original, so a crash or a full disk mid-write leaves the
// source as it was.
#include "lsp/fmt/tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/internal_error.h"
#include "compiler/diagnostics.h"
#include "compiler/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/rust_macro.h"
#include "compiler/source_path.h"
#include "lsp/fmt/fmt.h"

namespace tarno_lsp::fmt::tool {

namespace {

namespace fs = std::filesystem;
using namespace i_tarno_compiler;

IoError os_error(int error_number, const fs::path& path) {
  IoErrorKind kind = IoErrorKind::Other;
  switch (error_number) {
    case ENOENT: kind = IoErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = IoErrorKind::PermissionDenied; break;
    case EISDIR: kind = IoErrorKind::IsADirectory; break;
    case EPIPE: kind = IoErrorKind::BrokenPipe; break;
    default: break;
  }
  return {kind, std::string(std::strerror(error_number)) + ": " + path.string()};
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

tl::expected<std::string, IoError> read_text(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(os_error(errno, path));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(os_error(errno, path));
  if (S_ISDIR(info.st_mode)) return tl::unexpected(os_error(EISDIR, path));
  std::string text;
  if (S_ISREG(info.st_mode) && info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(os_error(errno, path));
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  if (lexer::first_invalid_utf8(text))
    return tl::unexpected(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8: " + path.string()});
  return text;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Replaces the file's content by `bytes` without ever leaving it half
// written: a sibling temporary file, flushed to disk, is renamed over it. A
// symbolic link keeps pointing at the rewritten target.
tl::expected<void, IoError> write_in_place(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) target = path;
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::string temporary = (directory / ("." + target.filename().string() + ".tarno-fmt-XXXXXX")).string();
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) return tl::unexpected(os_error(errno, path));
  auto fail = [&](int error_number) {
    ::unlink(temporary.c_str());
    return tl::unexpected(os_error(error_number, path));
  };
  // A new file gets what creating it directly would have given it.
  mode_t mode = exists ? (info.st_mode & 07777) : 0666;
  if (!exists) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!write_all(fd.get(), bytes)) return fail(errno != 0 ? errno : EIO);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

bool is_standard_input(const fs::path& path) {
  return std::equal(path.begin(), path.end(), fs::path("/dev/stdin").begin(), fs::path("/dev/stdin").end());
}

// The text after the last "." of the final component; none for "..", or when
// the only "." starts the name.
std::optional<std::string> extension_of(const fs::path& path) {
  std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

IoError parsing_failed() { return {IoErrorKind::InvalidData, "Parsing failed."}; }

// Formats every `tarno!` macro body; the rest is copied.
tl::expected<bool, IoError> process_rust(std::string_view text, FileWriter& writer) {
  bool errors = false;
  std::size_t position = 0;
  for (const lexer::ByteRange& body : lexer::locate_tarno_macro(text)) {
    if (body.start < position || body.end < body.start || body.end > text.size())
      i_tarno_common::internal_error("macro body outside the Rust source");
    if (auto r = writer.write(text.substr(position, body.start - position)); !r) return tl::unexpected(to_io_error(r.error()));
    auto formatted = process_tarno_code(text.substr(body.start, body.end - body.start), std::nullopt, writer);
    if (!formatted) return formatted;
    errors = errors || *formatted;
    position = body.end;
  }
  if (auto r = writer.write(text.substr(position)); !r) return tl::unexpected(to_io_error(r.error()));
  if (auto r = writer.flush(); !r) return tl::unexpected(to_io_error(r.error()));
  return errors;
}

// Formats the fenced Tarno blocks of a Markdown text; the rest is copied.
tl::expected<bool, IoError> process_markdown(std::string_view text, FileWriter& writer) {
  constexpr std::string_view kOpening = "```tarno\n";
  constexpr std::string_view kClosing = "```\n";
  bool errors = false;
  std::size_t position = 0;
  for (;;) {
    std::size_t open = text.find(kOpening, position);
    if (open == std::string_view::npos) break;
    std::size_t code = open + kOpening.size();
    std::size_t close = text.find(kClosing, code);
    if (close == std::string_view::npos) break;
    if (auto r = writer.write(text.substr(position, code - position)); !r) return tl::unexpected(to_io_error(r.error()));
    auto formatted = process_tarno_code(text.substr(code, close - code), std::nullopt, writer);
    if (!formatted) return formatted;
    errors = errors || *formatted;
    position = close;
  }
  if (auto r = writer.write(text.substr(position)); !r) return tl::unexpected(to_io_error(r.error()));
  return errors;
}

tl::expected<bool, IoError> process_path_text(const fs::path& path, std::string_view text, FileWriter& writer) {
  auto extension = extension_of(path);
  if (extension == "rs") return process_rust(text, writer);
  if (extension == "md") return process_markdown(text, writer);
  if (extension == "tarno" || is_standard_input(path)) return process_tarno_code(text, path, writer);
  if (auto r = writer.write(text); !r) return tl::unexpected(to_io_error(r.error()));
  return false;
}

tl::expected<void, IoError> process_path(const fs::path& path, bool in_place) {
  auto text = read_text(path);
  if (!text) return tl::unexpected(text.error());
  // Standard input has no file to receive the result, so it is printed.
  const bool rewrite = in_place && !is_standard_input(path);
  std::string buffer;
  FileWriter writer = rewrite ? FileWriter(buffer) : FileWriter(stdout);
  auto result = process_path_text(path, *text, writer);
  std::optional<IoError> error;
  if (!result)
    error = result.error();
  else if (*result)
    error = parsing_failed();
  if (!error && !rewrite) {
    if (auto r = writer.flush(); !r) error = to_io_error(r.error());
  }
  if (error) {
    if (error->kind == IoErrorKind::InvalidData)
      return tl::unexpected(IoError{IoErrorKind::InvalidData, "Formatting " + path.string() + " failed"});
    return tl::unexpected(*error);
  }
  if (rewrite) return write_in_place(path, buffer);
  return {};
}

}  // namespace

tl::expected<bool, IoError> process_tarno_code(std::string_view text, const std::optional<fs::path>& path,
                                               FileWriter& writer) {
  std::optional<source_path::SourcePath> source;
  if (path) source = source_path::SourcePath::from_path(*path);
  diagnostics::BuildDiagnostics diags;
  parser::SyntaxNode root = parser::parse(std::string(text), std::move(source), diags);
  if (root.kind() != SyntaxKind::Document) return tl::unexpected(IoError{IoErrorKind::Other, "Not a Document"});
  FormatState state;
  if (auto r = format_node(root, writer, state); !r) return tl::unexpected(to_io_error(r.error()));
  if (!diags.has_errors()) return false;
  const std::size_t end = root.text_range().end;
  if (end < text.size()) {
    if (auto r = writer.write(text.substr(end)); !r) return tl::unexpected(to_io_error(r.error()));
  }
  // The piece goes out before its diagnostics, also when both reach one terminal.
  if (auto r = writer.flush(); !r) return tl::unexpected(to_io_error(r.error()));
  std::move(diags).print_styled_if_terminal();
  return true;
}

tl::expected<void, IoError> run(const std::vector<fs::path>& paths, bool in_place) {
  for (const fs::path& path : paths)
    if (auto r = process_path(path, in_place); !r) return r;
  return {};
}

}  // namespace tarno_lsp::fmt::tool
