// Where the server keeps the preview's user settings: the user's configuration
// directory of the application, and nothing outside it, whatever name a
// preview asks for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace i_tarno_editor_preview {

// The environment as the lookup reads it: a variable's value, none when unset.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// "{base}/tarno/lsp/{name}", the base being $XDG_CONFIG_HOME when that is an
// absolute path, else the home directory's ".config" ($HOME when not empty,
// else the password database's entry). On macOS (as the run-time library's
// operating-system override tells) "{home}/Library/Application Support/
// dev.Tarno.lsp/{name}"; on Windows "{roaming}/Tarno/lsp/config/{name}", the
// roaming application data being $APPDATA when not empty, else
// "$USERPROFILE/AppData/Roaming". None without a home directory (or roaming
// folder), and none, after a warning, for a name that would lead elsewhere (a
// separator, ".", "..", an empty or absolute name).
std::optional<std::filesystem::path> settings_path(const std::string& name);
std::optional<std::filesystem::path> settings_path(const std::string& name, const Environment& environment);

}  // namespace i_tarno_editor_preview
