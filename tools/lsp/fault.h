// The process-wide fault handler: what runs when the program hits a failure
// it cannot recover from.
//
// Faults arrive from `fault(...)`, from `std::terminate` (an exception nobody
// caught) and from fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT;
// `internal_error` ends in SIGABRT). Each reaches the installed handler once,
// on the faulting thread, and then the process ends abnormally.
//
// Handlers run in a process that is already broken, possibly inside a signal
// handler: they must not wait for locks other threads may hold.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace tarno_lsp {

struct FaultLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Fault {
  // Signals and uncaught exceptions have no source location of their own;
  // theirs is `unknown_fault_location`.
  FaultLocation location;
  std::optional<std::string> message;
};

using FaultHandler = std::function<void(const Fault&)>;

FaultLocation unknown_fault_location();
// "file:line:column".
std::string format_fault_location(const FaultLocation& location);

// The handler in place before any other is installed: the report on standard error.
void print_fault_report(const Fault& fault);

// Takes the installed handler out, leaving the default one in its place.
FaultHandler take_fault_handler();
// Installs `handler`, dropping the current one. Only while the process has a
// single thread: there is no lock.
void set_fault_handler(FaultHandler handler);
// Hands `fault` to the installed handler and returns.
void report_fault(const Fault& fault);

// The location of the call that this is a default argument of. Clang 14
// (the fuzz build) has no std::source_location over libstdc++ 12; there the
// column is unknown.
#if defined(__cpp_lib_source_location)
inline FaultLocation caller_location(std::source_location where = std::source_location::current()) {
  return FaultLocation{where.file_name(), where.line(), where.column()};
}
#else
inline FaultLocation caller_location(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
  return FaultLocation{file, line, 0};
}
#endif

// Reports a fault at the caller's location, then aborts.
[[noreturn]] void fault(std::string message, FaultLocation where = caller_location());

// Routes `std::terminate` and the fatal signals to the installed handler.
// Once, at start-up.
void install_fault_hooks();

}  // namespace tarno_lsp
