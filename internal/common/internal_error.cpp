/*
 * Counts live traps per thread, so that internal_error throws on a trapped thread and otherwise
 * prints and aborts.
 */
#include "common/internal_error.h"
#include "common/internal_error_trap.h"

#include <cstdio>
#include <cstdlib>

namespace i_tarno_common {

namespace {
thread_local int traps = 0;
}  // namespace

InternalErrorTrap::InternalErrorTrap() { ++traps; }
InternalErrorTrap::~InternalErrorTrap() { --traps; }

void internal_error(std::string_view message) {
  if (traps > 0) throw TrappedInternalError("internal error: " + std::string(message));
  // The length is passed because a string_view need not end in a null.
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace i_tarno_common
