#include "editor-preview/settings_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/context/operating_system.h"

namespace i_tarno_editor_preview {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 512);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<fs::path> home_directory(const Environment& environment) {
  if (std::optional<std::string> home = environment("HOME"); home && !home->empty()) return fs::path(*home);
  if (std::optional<std::string> home = password_database_home()) return fs::path(*home);
  return std::nullopt;
}

std::optional<std::string> non_empty(const Environment& environment, const char* variable) {
  std::optional<std::string> value = environment(variable);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The directory the settings live in, by the system the program believes it runs on: the
// user's configuration base on Linux and the other XDG systems, the application's folder in
// "Library/Application Support" on macOS, the roaming application data (as the system
// publishes it in APPDATA, else below the profile) on Windows.
std::optional<fs::path> settings_directory(const Environment& environment) {
  using i_tarno_core::context::OperatingSystemType;
  switch (i_tarno_core::context::detect_operating_system()) {
    case OperatingSystemType::Macos: {
      std::optional<fs::path> home = home_directory(environment);
      if (!home) return std::nullopt;
      return *home / "Library" / "Application Support" / "dev.Tarno.lsp";
    }
    case OperatingSystemType::Windows: {
      fs::path roaming;
      if (std::optional<std::string> appdata = non_empty(environment, "APPDATA")) {
        roaming = *appdata;
      } else if (std::optional<std::string> profile = non_empty(environment, "USERPROFILE")) {
        roaming = fs::path(*profile) / "AppData" / "Roaming";
      } else {
        return std::nullopt;
      }
      return roaming / "Tarno" / "lsp" / "config";
    }
    case OperatingSystemType::Android:
    case OperatingSystemType::Ios:
    case OperatingSystemType::Linux:
    case OperatingSystemType::Other: break;
  }
  std::optional<fs::path> home = home_directory(environment);
  if (!home) return std::nullopt;
  fs::path base = *home / ".config";
  if (std::optional<std::string> xdg = environment("XDG_CONFIG_HOME"); xdg && xdg->starts_with("/")) base = *xdg;
  return base / "tarno" / "lsp";
}

}  // namespace

std::optional<fs::path> settings_path(const std::string& name) {
  return settings_path(name, [](const char* variable) -> std::optional<std::string> {
    const char* value = std::getenv(variable);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::optional<fs::path> settings_path(const std::string& name, const Environment& environment) {
  std::optional<fs::path> found = settings_directory(environment);
  if (!found) return std::nullopt;
  const fs::path& directory = *found;
  const fs::path candidate = directory / name;
  // The name must be one plain component: the candidate's parent is the
  // directory itself. A backslash is refused too, as the separator of other
  // systems, and so is a NUL that would cut the name short.
  const bool inside = !name.empty() && name != "." && name != ".." && candidate.parent_path() == directory &&
                      candidate.filename().string() == name && name.find('\\') == std::string::npos &&
                      name.find('\0') == std::string::npos;
  if (!inside) {
    spdlog::warn("Rejected config name: `{}` which attempted to escape config directory.", name);
    return std::nullopt;
  }
  return candidate;
}

}  // namespace i_tarno_editor_preview
