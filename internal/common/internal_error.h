// The one way a broken invariant stops the program.
//
// Compile problems are diagnostics and platform failures are error values; this
// is only for states the code itself must never reach, so it never returns.
#pragma once

#include <string_view>

namespace i_tarno_common {

// Prints "internal error: " and the message to standard error, then aborts.
[[noreturn]] void internal_error(std::string_view message);

}  // namespace i_tarno_common
