/*
 * Turns a path into a program name and uses that for the default window title. The title comes
 * from the first command-line argument or, when that yields no name, from the target of the
 * process's executable link; both go through program_name.
 */
#include "core/window/program_name.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unicode/utf8.h>

namespace i_tarno_core::window {

namespace {

// Invalid sequences become U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  // U8_NEXT moves i past one sequence and makes c negative when it is ill-formed; a valid sequence
  // is copied byte for byte.
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool equals_exe(std::string_view extension) {
  if (extension.size() != 3) return false;
  const char* exe = "exe";
  for (std::size_t i = 0; i < 3; ++i)
    if (std::tolower(static_cast<unsigned char>(extension[i])) != exe[i]) return false;
  return true;
}

// The first command-line argument of this process, from the kernel's record of it.
std::optional<std::string> first_argument() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  // Arguments in this record end with a NUL, so the read stops after the first; an empty record
  // gives nothing.
  if (!in || !std::getline(in, argument, '\0')) return std::nullopt;
  return argument;
}

}  // namespace

std::optional<string::SharedString> program_name(std::string_view path) {
  std::string_view trimmed = path;
  // Trailing separators and "." components do not end a path's last component.
  for (;;) {
    // "/opt/app/./" becomes "/opt/app/.", then "/opt/app". The size checks keep "/" from shrinking
    // to nothing.
    if (trimmed.size() > 1 && trimmed.back() == '/') {
      trimmed.remove_suffix(1);
    } else if (trimmed.size() > 2 && trimmed.ends_with("/.")) {
      trimmed.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // "Tool.EXE" becomes "Tool", while ".exe" stays whole because its dot is at index 0.
  if (dot != std::string_view::npos && dot > 0 && equals_exe(name.substr(dot + 1))) name = name.substr(0, dot);
  std::string text = replace_invalid_utf8(name);
  if (text.empty()) return std::nullopt;
  return string::SharedString(text);
}

string::SharedString default_window_title() {
  // The initialiser of a local static runs once, even when several threads make the first call
  // together.
  static const string::SharedString title = [] {
    if (std::optional<std::string> argument = first_argument())
      if (std::optional<string::SharedString> name = program_name(*argument)) return *name;
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
      if (std::optional<string::SharedString> name = program_name(executable.string())) return *name;
    return string::SharedString();
  }();
  return title;
}

}  // namespace i_tarno_core::window
