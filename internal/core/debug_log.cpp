#include "core/debug_log.h"

#include <cstdio>

namespace i_tarno_core::debug_log {

void log_message(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace i_tarno_core::debug_log
