// The run-time library's debug output: messages for the developer of a UI, on standard
// error (standard output carries the protocol).
#pragma once

#include <string_view>

namespace i_tarno_core::debug_log {

void log_message(std::string_view message);

}  // namespace i_tarno_core::debug_log
