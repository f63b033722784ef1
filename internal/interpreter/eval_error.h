// How evaluation meets a lowered program that breaks the lowering's guarantees (a
// reference of the wrong kind, an index out of range): raised inside the interpreter,
// answered as a value by `eval::evaluate`, so the error never unwinds through the frames
// of another library. Defined beside `evaluate` (eval.cpp), which catches what these raise.
#pragma once

#include <string>
#include <string_view>

namespace tarno_interpreter::eval {

// A lowered program that breaks the lowering's guarantees; the message begins
// "internal error: ". An evaluation stopped at its budget of steps has told so already
// and carries no message.
struct InternalError {
  std::string message;
};

// Logs the error, unless it was told already.
void tell(const InternalError& error);

// Raises an InternalError with "internal error: " and `message`.
[[noreturn]] void internal_error(std::string_view message);
// Raises `error` again as it is: for one met where it could not be raised at once.
[[noreturn]] void raise(const InternalError& error);

}  // namespace tarno_interpreter::eval
