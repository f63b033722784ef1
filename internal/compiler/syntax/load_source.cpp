// Loading a source from a file, standard input or a Rust file.
#include "compiler/syntax/load_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "compiler/syntax/lexer.h"
#include "compiler/syntax/rust_macro.h"
#include "compiler/syntax/source_path.h"

namespace i_tarno_compiler {

namespace {

tl::expected<std::string, ReadFailure> checked_utf8(std::string bytes) {
  if (auto offset = i_tarno_compiler::first_invalid_utf8(bytes))
    return tl::make_unexpected(ReadFailure{0, fmt::format("invalid UTF-8 sequence at byte {}", *offset)});
  return bytes;
}

std::string errno_text(int error) { return std::generic_category().message(error); }

ReadFailure system_failure(int error) { return {error, errno_text(error)}; }

ReadFailure too_long(std::size_t limit) {
  return {0, fmt::format("longer than {} bytes, the most one document can hold", limit)};
}

// Reads with `read_some` (bytes read into its buffer, 0 at the end, -1 with
// errno set) until the end, at most `limit` bytes in all. In blocks rather
// than one growing string: growing it copies what was read and, for a moment,
// holds it twice. `expected` is the size the input claims, 0 if none.
tl::expected<std::string, ReadFailure> read_blocks(std::size_t expected, std::size_t limit,
                                                   const std::function<long(char*, std::size_t)>& read_some,
                                                   bool utf8 = true) {
  constexpr std::size_t kFirstBlock = std::size_t{1} << 16;
  constexpr std::size_t kLargestBlock = std::size_t{1} << 26;
  std::vector<std::string> blocks;
  std::size_t total = 0;
  std::size_t used = 0;
  // One byte more than claimed, so that a file which grew meanwhile is read whole.
  std::size_t next_size = std::max(kFirstBlock, std::min(expected, limit) + 1);
  for (;;) {
    if (blocks.empty() || used == blocks.back().size()) {
      // No block past the byte that tells a text too long: an endless stream holds `limit` bytes at most.
      blocks.emplace_back(std::min(next_size, limit - total + 1), '\0');
      next_size = std::min(next_size * 2, std::max(kLargestBlock, next_size));
      used = 0;
    }
    std::string& block = blocks.back();
    const long n = read_some(block.data() + used, block.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::make_unexpected(system_failure(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    total += static_cast<std::size_t>(n);
    if (total > limit) return tl::make_unexpected(too_long(limit));
  }
  blocks.back().resize(used);
  std::string text;
  if (blocks.size() == 1) {
    text = std::move(blocks.front());
  } else {
    text.reserve(total);
    for (const std::string& block : blocks) text += block;
  }
  if (!utf8) return text;
  return checked_utf8(std::move(text));
}

tl::expected<std::string, std::string> read_stream(std::istream& input) {
  bool failed = false;
  auto text = read_blocks(0, kMaxSourceFileSize, [&](char* buffer, std::size_t size) -> long {
    input.read(buffer, static_cast<std::streamsize>(size));
    if (input.bad()) {
      failed = true;
      errno = EIO;
      return -1;
    }
    return static_cast<long>(input.gcount());
  });
  if (failed) return tl::make_unexpected(std::string("read error on standard input"));
  if (!text) return tl::make_unexpected(std::move(text.error().reason));
  return std::move(*text);
}

// POSIX rather than iostreams: only they tell why a read failed.
struct FileDescriptor {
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
  if (file.fd < 0) return tl::make_unexpected(errno_text(errno));
  auto text = read_source_text(file.fd, kMaxSourceFileSize);
  if (!text) return tl::make_unexpected(std::move(text.error().reason));
  return std::move(*text);
}

// The location of a failure to load `path`: the path alone, no position.
SourceLocation path_only_location(const std::filesystem::path& path) {
  return {std::make_shared<const SourceFileInner>(i_tarno_compiler::SourcePath::from_path(path)), Span::invalid()};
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
  return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "rs";
}

}  // namespace

tl::expected<std::string, ReadFailure> read_source_text(int fd, std::size_t limit) {
  return read_source_bytes(fd, limit, true);
}

tl::expected<std::string, ReadFailure> read_source_bytes(int fd, std::size_t limit, bool utf8) {
  struct stat info {};
  std::size_t expected = 0;
  if (::fstat(fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return tl::make_unexpected(system_failure(EISDIR));
    if (S_ISREG(info.st_mode)) {
      if (static_cast<std::uintmax_t>(info.st_size) > limit) return tl::make_unexpected(too_long(limit));
      expected = static_cast<std::size_t>(info.st_size);
    }
  }
  return read_blocks(expected, limit, [&](char* buffer, std::size_t size) -> long {
    return static_cast<long>(::read(fd, buffer, size));
  }, utf8);
}

tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path) {
  return load_from_path(path, std::cin);
}

tl::expected<std::string, Diagnostic> load_from_path(const std::filesystem::path& path, std::istream& standard_input) {
  tl::expected<std::string, std::string> text =
      path == std::filesystem::path("-") ? read_stream(standard_input) : read_file(path);
  if (!text) {
    std::string shown = i_tarno_compiler::SourcePath::file(path).display();
    return tl::make_unexpected(load_error(path, fmt::format("Could not load {}: {}", shown, text.error())));
  }
  if (!is_rust_file(path)) return std::move(*text);
  std::optional<std::string> extracted = i_tarno_compiler::extract_rust_macro(std::move(*text));
  if (!extracted) return tl::make_unexpected(load_error(path, "No `tarno!` macro"));
  return std::move(*extracted);
}

}  // namespace i_tarno_compiler
