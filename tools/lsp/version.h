// The program's release version, shown by `--version`, in the initialize
// result and on the first line of a panic log.
#pragma once

#include <string_view>

namespace tarno_lsp {

inline constexpr std::string_view program_name = "tarno-lsp";
// Three decimal numbers separated by points.
inline constexpr std::string_view program_version = "0.1.0";

}  // namespace tarno_lsp
