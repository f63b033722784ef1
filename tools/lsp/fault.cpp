// Signal handlers here call code that is not async-signal-safe (allocation,
// stdio): a report that usually works is worth more than a guaranteed silent
// crash. SA_RESETHAND makes a second crash inside the handler fatal at once.
#include "lsp/fault.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "lsp/version.h"

namespace tarno_lsp {
namespace {

FaultHandler& installed_handler() {
  // Never destroyed: a fault may come while static destructors run.
  static FaultHandler* handler = new FaultHandler(print_fault_report);
  return *handler;
}

[[noreturn]] void abort_without_report() {
  // abort() raises SIGABRT; the fault has been reported already.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void on_terminate() {
  std::string message = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      message = std::string("uncaught exception: ") + error.what();
    } catch (...) {
      message = "uncaught exception of unknown type";
    }
  }
  report_fault(Fault{unknown_fault_location(), std::move(message)});
  abort_without_report();
}

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_fatal_signal(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  report_fault(Fault{unknown_fault_location(),
                     fmt::format("fatal signal {} (SIG{})", signal_number, name != nullptr ? name : "?")});
  // The disposition is back to default (SA_RESETHAND); the raised signal is
  // delivered when this handler returns and ends the process, also when the
  // signal came from kill() and nothing would re-raise it.
  std::raise(signal_number);
}

}  // namespace

FaultLocation unknown_fault_location() { return FaultLocation{"<unknown>", 0, 0}; }

std::string format_fault_location(const FaultLocation& location) {
  return fmt::format("{}:{}:{}", location.file, location.line, location.column);
}

void print_fault_report(const Fault& fault) {
  std::string report = fmt::format("{}: fault at {}", program_name, format_fault_location(fault.location));
  if (fault.message) report += ":\n" + *fault.message;
  report += '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

FaultHandler take_fault_handler() { return std::exchange(installed_handler(), FaultHandler(print_fault_report)); }

void set_fault_handler(FaultHandler handler) { installed_handler() = std::move(handler); }

void report_fault(const Fault& fault) {
  const FaultHandler& handler = installed_handler();
  if (handler) handler(fault);
}

void fault(std::string message, FaultLocation where) {
  report_fault(Fault{std::move(where), std::move(message)});
  abort_without_report();
}

void install_fault_hooks() {
  // Built now rather than on first use, which may be inside a signal handler.
  installed_handler();
  std::set_terminate(on_terminate);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : fatal_signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace tarno_lsp
