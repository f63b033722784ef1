// The default title of a window: the name the program was started under.
#pragma once

#include <optional>
#include <string_view>

#include "core/string/shared_string.h"

namespace i_tarno_core::window {

// The last component of `path`, without a three-letter "exe" extension (any case) unless
// the name starts with a dot; nothing when the component is not a file name or is empty.
// Invalid UTF-8 is replaced.
std::optional<string::SharedString> program_name(std::string_view path);

// program_name of the first command-line argument, else of the running executable, else
// the empty string; computed once per process.
string::SharedString default_window_title();

}  // namespace i_tarno_core::window
