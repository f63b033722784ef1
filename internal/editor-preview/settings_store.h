// Where the server keeps the preview's user settings: the directory "lsp" of
// the directory "tarno" of the user's configuration base, and nothing outside
// it, whatever name a preview asks for.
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
// else the password database's entry). None without a home directory, and
// none, after a warning, for a name that would lead elsewhere (a separator,
// ".", "..", an empty or absolute name).
std::optional<std::filesystem::path> settings_path(const std::string& name);
std::optional<std::filesystem::path> settings_path(const std::string& name, const Environment& environment);

}  // namespace i_tarno_editor_preview
