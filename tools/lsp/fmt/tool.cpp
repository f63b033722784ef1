// The `format` command: reads each path, formats it by its extension and
// prints the result or writes it back.
//
// Writing back keeps the file itself (its inode, so hard links, owner and mode
// stay): the old text goes to a backup beside it first, the file is then
// rewritten in place and the backup removed. A run that dies midway leaves the
// backup with the old text. Only regular files are written back, and only
// those whose mode bits let their user write them: root bypasses the
// permission check, and would otherwise rewrite a file its owner made
// read-only.
#include "lsp/fmt/tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/internal_error.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/lexer.h"
#include "compiler/syntax/load_source.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/rust_macro.h"
#include "compiler/syntax/source_path.h"
#include "lsp/fmt/fmt.h"

namespace tarno_lsp::formatter {

namespace {

namespace fs = std::filesystem;

IoErrorKind kind_of_error(int error_number) {
  switch (error_number) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EISDIR: return IoErrorKind::IsADirectory;
    case EPIPE: return IoErrorKind::BrokenPipe;
    default: return IoErrorKind::Other;
  }
}

IoError os_error(int error_number, const fs::path& path) {
  return {kind_of_error(error_number), std::string(std::strerror(error_number)) + ": " + path.string()};
}

IoError load_error(IoErrorKind kind, const fs::path& path, const std::string& reason) {
  return {kind, "Could not load " + path.string() + ": " + reason};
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

// Reads the whole text from `fd`, at most what the language server reads of a
// source file: a larger regular file is refused before reading, and a pipe or
// device (standard input, /dev/zero) is read up to that bound and no further.
tl::expected<std::string, IoError> read_text(int fd, const fs::path& path) {
  auto text = i_tarno_compiler::read_source_text(fd, i_tarno_compiler::kMaxSourceFileSize);
  if (text) return std::move(*text);
  const int error_number = text.error().error_number;
  const IoErrorKind kind = error_number != 0 ? kind_of_error(error_number) : IoErrorKind::InvalidData;
  return tl::unexpected(load_error(kind, path, text.error().reason));
}

tl::expected<std::string, IoError> read_path(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error_number = errno;
    return tl::unexpected(load_error(kind_of_error(error_number), path, std::strerror(error_number)));
  }
  return read_text(fd.get(), path);
}

bool write_all_at(int fd, std::string_view bytes) {
  off_t offset = 0;
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// The file's content becomes `bytes`, written from the start over the old
// text and cut to length.
bool replace_content(int fd, std::string_view bytes) {
  return write_all_at(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

std::string file_type_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

IoError cannot_rewrite(const fs::path& path, const std::string& reason) {
  return {IoErrorKind::Other, "Could not format " + path.string() + " in place: " + reason};
}

// Whether the mode bits that apply to this process let it write the file. For
// root, which the kernel lets write anything, the owner's bits when it owns
// the file and otherwise any write bit.
bool mode_allows_writing(const struct stat& info) {
  const uid_t user = ::geteuid();
  if (user == info.st_uid) return (info.st_mode & S_IWUSR) != 0;
  if (user == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (::getegid() == info.st_gid) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

// A file to be rewritten in place: open for reading and writing, checked to be
// a regular file the user may write before it was opened, and again after
// (the same file), so a FIFO is never opened and a swapped path never written.
class InPlaceFile {
 public:
  static tl::expected<InPlaceFile, IoError> open(const fs::path& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
      const int error_number = errno;
      return tl::unexpected(load_error(kind_of_error(error_number), path, std::strerror(error_number)));
    }
    if (!S_ISREG(before.st_mode))
      return tl::unexpected(cannot_rewrite(path, "it is " + file_type_name(before.st_mode)));
    if (!mode_allows_writing(before)) return tl::unexpected(cannot_rewrite(path, "it is not writable"));
    Descriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return tl::unexpected(cannot_rewrite(path, std::strerror(errno)));
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) return tl::unexpected(cannot_rewrite(path, std::strerror(errno)));
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino || !S_ISREG(after.st_mode))
      return tl::unexpected(cannot_rewrite(path, "it was replaced while being opened"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return tl::unexpected(cannot_rewrite(path, std::strerror(errno)));
    // Beside the file itself, also when the path is a symbolic link to it.
    std::error_code error;
    fs::path target = fs::canonical(path, error);
    if (error) return tl::unexpected(cannot_rewrite(path, error.message()));
    return InPlaceFile(fd.release(), path, std::move(target));
  }

  InPlaceFile(InPlaceFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), target_(std::move(other.target_)) {}
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;
  ~InPlaceFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  int descriptor() const { return fd_; }

  // Replaces `old_text`, the file's content, by `new_text`, with the old
  // text in a backup beside the file until the new one is on disk.
  tl::expected<void, IoError> rewrite(std::string_view old_text, std::string_view new_text) {
    // Writing the same bytes again cannot leave the file broken: no backup.
    if (old_text == new_text) {
      if (!replace_content(fd_, new_text)) return tl::unexpected(os_error(errno, path_));
      return {};
    }
    std::string backup = target_.string() + ".tarno-backup-XXXXXX";
    Descriptor backup_fd(::mkstemp(backup.data()));
    if (backup_fd.get() < 0)
      return tl::unexpected(cannot_rewrite(path_, std::string("no backup: ") + std::strerror(errno)));
    if (!replace_content(backup_fd.get(), old_text)) {
      const int error_number = errno;
      ::unlink(backup.c_str());
      return tl::unexpected(cannot_rewrite(path_, std::string("no backup: ") + std::strerror(error_number)));
    }
    if (!replace_content(fd_, new_text)) {
      const int error_number = errno;
      // Put the old text back; keep the backup when even that fails.
      if (!replace_content(fd_, old_text))
        return tl::unexpected(
            cannot_rewrite(path_, std::string(std::strerror(error_number)) + "; the old text is kept in " + backup));
      ::unlink(backup.c_str());
      return tl::unexpected(os_error(error_number, path_));
    }
    ::unlink(backup.c_str());
    return {};
  }

 private:
  InPlaceFile(int fd, fs::path path, fs::path target) : fd_(fd), path_(std::move(path)), target_(std::move(target)) {}

  int fd_;
  fs::path path_;
  fs::path target_;
};

bool is_standard_input(const fs::path& path) {
  static const fs::path standard_input("/dev/stdin");
  return std::equal(path.begin(), path.end(), standard_input.begin(), standard_input.end());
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

// The blanks from the start of the line up to `at`, when nothing else stands
// there; empty otherwise. The line may not start before `floor`.
std::string_view blanks_before(std::string_view text, std::size_t at, std::size_t floor) {
  std::size_t start = at;
  while (start > floor && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  if (start == 0 || text[start - 1] == '\n') return text.substr(start, at - start);
  return {};
}

// The lines of a block without the indent of its fence, when every line that
// is not blank starts with it; none otherwise.
std::optional<std::string> without_indent(std::string_view block, std::string_view indent) {
  if (indent.empty()) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    end = end == std::string_view::npos ? block.size() : end + 1;
    std::string_view line = block.substr(start, end - start);
    if (line.starts_with(indent))
      line.remove_prefix(indent.size());
    else if (line.find_first_not_of(" \t\r\n") != std::string_view::npos)
      return std::nullopt;
    else
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    out.append(line);
    start = end;
  }
  return out;
}

// Every line that is not empty, after `indent`.
std::string with_indent(std::string_view text, std::string_view indent) {
  if (indent.empty()) return std::string(text);
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && c != '\n') out.append(indent);
    out.push_back(c);
    line_start = c == '\n';
  }
  return out;
}

// The blanks that start the first line of `body` holding more than blanks,
// when a line break comes before it; empty otherwise.
std::string_view first_line_indent(std::string_view body) {
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t line_feed = body.rfind('\n', first);
  if (line_feed == std::string_view::npos) return {};
  return body.substr(line_feed + 1, first - line_feed - 1);
}

// Formats every `tarno!` macro body; the rest is copied.
tl::expected<bool, IoError> process_rust(std::string_view text, FileWriter& writer) {
  bool errors = false;
  std::size_t position = 0;
  for (const i_tarno_compiler::ByteRange& body : i_tarno_compiler::locate_tarno_macro(text)) {
    if (body.start < position || body.end < body.start || body.end > text.size())
      i_tarno_common::internal_error("macro body outside the Rust source");
    if (auto r = writer.write(text.substr(position, body.start - position)); !r)
      return tl::unexpected(to_io_error(r.error()));
    // The blanks in front of the closing delimiter on its own line are the
    // Rust file's layout, not the body's: they stay.
    std::size_t indent = body.end;
    while (indent > body.start && (text[indent - 1] == ' ' || text[indent - 1] == '\t')) --indent;
    const bool own_line = indent > body.start && text[indent - 1] == '\n';
    // A body on lines of its own keeps them at the indent of its first one,
    // where the formatter lays a text out from the first column.
    const std::string_view source_body = text.substr(body.start, body.end - body.start);
    const std::string_view body_indent = first_line_indent(source_body);
    const std::optional<std::string> unindented = without_indent(source_body, body_indent);
    std::string formatted_body;
    {
      FileWriter into(formatted_body);
      auto formatted = process_tarno_code(unindented ? std::string_view(*unindented) : source_body, std::nullopt, into);
      if (!formatted) return formatted;
      errors = errors || *formatted;
    }
    if (unindented) formatted_body = with_indent(formatted_body, body_indent);
    if (own_line && formatted_body.ends_with('\n')) formatted_body.append(text.substr(indent, body.end - indent));
    if (auto r = writer.write(formatted_body); !r) return tl::unexpected(to_io_error(r.error()));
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
    if (auto r = writer.write(text.substr(position, code - position)); !r)
      return tl::unexpected(to_io_error(r.error()));
    // A block indented with its fence (in a list item) keeps its lines at
    // that indent, and the closing fence stays where it stood.
    const std::string_view block = text.substr(code, close - code);
    const std::optional<std::string> unindented = without_indent(block, blanks_before(text, open, position));
    const std::string_view keep_before_close = blanks_before(text, close, code);
    std::string formatted_block;
    {
      FileWriter into(formatted_block);
      auto formatted = process_tarno_code(unindented ? std::string_view(*unindented) : block, std::nullopt, into);
      if (!formatted) return formatted;
      errors = errors || *formatted;
    }
    if (unindented) formatted_block = with_indent(formatted_block, blanks_before(text, open, position));
    if (!keep_before_close.empty() && formatted_block.ends_with('\n')) formatted_block.append(keep_before_close);
    if (auto r = writer.write(formatted_block); !r) return tl::unexpected(to_io_error(r.error()));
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
  // Standard input has no file to receive the result, so it is printed.
  const bool rewrite = in_place && !is_standard_input(path);
  std::optional<InPlaceFile> file;
  if (rewrite) {
    auto opened = InPlaceFile::open(path);
    if (!opened) return tl::unexpected(opened.error());
    file.emplace(std::move(*opened));
  }
  auto text = rewrite ? read_text(file->descriptor(), path) : read_path(path);
  if (!text) return tl::unexpected(text.error());
  std::string buffer;
  FileWriter writer = rewrite ? FileWriter(buffer) : FileWriter(stdout, StreamWrites::in_blocks);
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
  if (!rewrite) return {};
  writer.sync();
  return file->rewrite(*text, buffer);
}

}  // namespace

tl::expected<bool, IoError> process_tarno_code(std::string_view text, const std::optional<fs::path>& path,
                                               FileWriter& writer) {
  std::optional<i_tarno_compiler::SourcePath> source;
  if (path) source = i_tarno_compiler::SourcePath::from_path(*path);
  i_tarno_compiler::BuildDiagnostics diags;
  i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(std::string(text), std::move(source), diags);
  if (root.kind() != i_tarno_compiler::SyntaxKind::Document)
    return tl::unexpected(IoError{IoErrorKind::Other, "Not a Document"});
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

}  // namespace tarno_lsp::formatter
