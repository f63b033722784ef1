// The trap that turns a broken invariant into an exception for one entry point.
//
// For code that must survive a fault of what it runs (the preview building a user's
// document): while an InternalErrorTrap lives on the calling thread, `internal_error`
// throws TrappedInternalError instead of aborting; the entry point catches it and discards
// everything the failed work touched. Traps nest. Elsewhere a broken invariant still stops
// the program.
#pragma once

#include <exception>
#include <string>

namespace i_tarno_common {

// The broken invariant met under a trap; `message` begins "internal error: ".
struct TrappedInternalError : std::exception {
  explicit TrappedInternalError(std::string text) : message(std::move(text)) {}
  const char* what() const noexcept override { return message.c_str(); }
  std::string message;
};

class InternalErrorTrap {
 public:
  InternalErrorTrap();
  ~InternalErrorTrap();
  InternalErrorTrap(const InternalErrorTrap&) = delete;
  InternalErrorTrap& operator=(const InternalErrorTrap&) = delete;
};

}  // namespace i_tarno_common
