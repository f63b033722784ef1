// The report file is replaced, never opened through an existing name: the
// directory may be shared (/tmp), and opening a planted symlink or hard link
// for writing would let whoever planted it have us truncate any file we can
// write. So the old name is unlinked and the file created exclusively, without
// following links, readable by the user only (backtraces show the program's
// insides).
#include "lsp/panic_log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cxxabi.h>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "compiler/syntax/lexer.h"
#include "lsp/version.h"

namespace tarno_lsp {
namespace {

// "module(mangled+0x12) [0x...]" from backtrace_symbols, with the function
// name demangled when there is one.
std::string describe_frame(const char* symbol) {
  const std::string_view text(symbol);
  const std::size_t open = text.find('(');
  const std::size_t plus = text.find('+', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) return std::string(text);
  const std::string mangled(text.substr(open + 1, plus - open - 1));
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                        &std::free);
  const std::string name = status == 0 && demangled ? std::string(demangled.get()) : mangled;
  return fmt::format("{} ({})", name, text.substr(0, open));
}

// Every frame of the calling thread, as one line: ["frame", "frame", ...].
std::string capture_backtrace() {
  void* frames[128];
  const int count = backtrace(frames, static_cast<int>(std::size(frames)));
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string line = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += ", ";
    line += '"';
    line += symbols ? describe_frame(symbols.get()[i]) : fmt::format("{}", frames[i]);
    line += '"';
  }
  line += ']';
  return line;
}

// Failures are ignored: the next part is still worth trying.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_report(const std::filesystem::path& path, const Fault& fault) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string location = format_fault_location(fault.location);
  write_all(fd, fmt::format("{} v{}\n", program_name, program_version));
  write_all(fd, location + "\n");
  write_all(fd, capture_backtrace() + "\n");
  std::string description = "panicked at " + location;
  if (fault.message) description += ":\n" + *fault.message;
  write_all(fd, description + "\n");
  ::close(fd);
}

}  // namespace

std::optional<std::string> panic_log_dir_from_environment() {
  const char* value = std::getenv(panic_log_dir_variable);
  if (value == nullptr) return std::nullopt;
  std::string directory(value);
  if (i_tarno_compiler::first_invalid_utf8(directory)) return std::nullopt;
  return directory;
}

std::filesystem::path panic_log_path(std::string_view directory, pid_t pid) {
  return std::filesystem::path(directory) / fmt::format("tarno_lsp_panic_{}.log", pid);
}

FaultHandler make_panic_log_handler(std::filesystem::path path, FaultHandler previous) {
  return [path = std::move(path), previous = std::move(previous)](const Fault& fault) {
    write_report(path, fault);
    if (previous) previous(fault);
  };
}

void install_panic_log(std::string_view directory, pid_t pid) {
  set_fault_handler(make_panic_log_handler(panic_log_path(directory, pid), take_fault_handler()));
}

}  // namespace tarno_lsp
