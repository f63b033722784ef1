// Loading a source from a file, standard input or a Rust file.
#include "compiler/load_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "compiler/lexer.h"
#include "compiler/rust_macro.h"
#include "compiler/source_path.h"

namespace i_tarno_compiler::diagnostics {

namespace {

// The optional is tested for presence and not for its value, so a bad first byte, at offset 0, is
// an error like one further on.
tl::expected<std::string, std::string> checked_utf8(std::string bytes) {
  if (auto offset = lexer::first_invalid_utf8(bytes))
    return tl::make_unexpected(fmt::format("invalid UTF-8 sequence at byte {}", *offset));
  return bytes;
}

tl::expected<std::string, std::string> read_stream(std::istream& input) {
  std::string bytes(std::istreambuf_iterator<char>(input), {});
  if (input.bad()) return tl::make_unexpected(std::string("read error on standard input"));
  return checked_utf8(std::move(bytes));
}

std::string errno_text(int error) { return std::generic_category().message(error); }

// POSIX rather than iostreams: only they tell why a read failed.
struct FileDescriptor {
  // Takes ownership of the descriptor, also of the -1 of a failed open, which the destructor
  // leaves alone. Copying is deleted because two owners would close the same number twice.
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  int fd;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

tl::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // `errno` is read at once, as a later library call may overwrite it.
  if (file.fd < 0) return tl::make_unexpected(errno_text(errno));
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    // A read may give fewer bytes than asked for, so only 0 means the end, and the append takes
    // exactly `n` bytes.
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal arrived before any data was read; nothing is lost, so the read is simply tried
      // again.
      if (errno == EINTR) continue;
      return tl::make_unexpected(errno_text(errno));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // Checked once over the whole text, not per buffer: a multi-byte character can straddle the
  // boundary after byte 65536 and would look broken in each half.
  return checked_utf8(std::move(bytes));
}

// The location of a failure to load `path`: the path alone, no position.
SourceLocation path_only_location(const std::filesystem::path& path) {
  return {std::make_shared<const SourceFileInner>(source_path::SourcePath::from_path(path)), Span::invalid()};
}

Diagnostic load_error(const std::filesystem::path& path, std::string message) {
  return {std::move(message), path_only_location(path), DiagnosticLevel::Error};
}

// The extension test is by hand because std::filesystem would call "." and
// ".." names too; a name that starts with its only '.' has no extension.
bool is_rust_file(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  std::size_t dot = name.rfind('.');
  // "ui.rs" has its last dot at 2 and "rs" after it, so it matches; ".rs" has it at 0 and does
  // not, nor does "ui.rs.txt".
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "rs";
}

}  // namespace

tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path) {
  return load_from_path(path, std::cin);
}

tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path,
                                                     std::istream& standard_input) {
  // The path is compared as a whole, so "./-" still reads a file named "-".
  tl::expected<std::string, std::string> text =
      path == std::filesystem::path("-") ? read_stream(standard_input) : read_file(path);
  if (!text) {
    std::string shown = source_path::SourcePath::file(path).display();
    return tl::make_unexpected(load_error(path, fmt::format("Could not load {}: {}", shown, text.error())));
  }
  // "-" has no extension, so standard input is returned as it is, without a search for the macro.
  if (!is_rust_file(path)) return std::move(*text);
  std::optional<std::string> extracted = lexer::extract_rust_macro(std::move(*text));
  if (!extracted) return tl::make_unexpected(load_error(path, "No `tarno!` macro"));
  return std::move(*extracted);
}

}  // namespace i_tarno_compiler::diagnostics
