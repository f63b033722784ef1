// The virtual terminal under a full-screen program: its keyboard switched off so typed keys
// do not reach the text console, graphics mode when a legacy-framebuffer display asks for
// it, and everything put back when the program ends, also when a signal ends it.
//
// The state is process-wide (one terminal per process) and guarded by a spin lock that
// blocks the handled signals in the locking thread first, so the signal handler, which
// takes the same lock, never interrupts a holder on its own thread. Fatal signals
// (SIGSEGV, SIGABRT, SIGBUS, SIGFPE) restore too, but give up on the lock after a bounded
// wait: they may strike while the lock is held. The terminal is reached through
// `TerminalDevice`, so tests record the calls instead of touching a real console.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "backends/linuxkms/poll_backend/poll_backend.h"

namespace i_tarno_backend_linuxkms::poll_backend {

// The terminal calls the console makes. Failures are error numbers. The handler of a
// terminating signal calls the mode-setting operations, so they must be safe in one.
class TerminalDevice {
 public:
  virtual ~TerminalDevice() = default;
  // Read-write, without becoming the controlling terminal.
  virtual tl::expected<int, int> open(const std::string& path) = 0;
  virtual void close(int fd) = 0;
  // The number of the active virtual terminal.
  virtual tl::expected<int, int> active_terminal(int fd) = 0;
  virtual tl::expected<int, int> keyboard_mode(int fd) = 0;
  virtual tl::expected<void, int> set_keyboard_mode(int fd, int mode) = 0;
  // Text 0, graphics 1.
  virtual tl::expected<void, int> set_display_mode(int fd, int mode) = 0;
  // Automatic 0, under process control 1 (no signals asked for).
  virtual tl::expected<void, int> set_switching_mode(int fd, int mode) = 0;
  // Discards unread input.
  virtual void flush_input(int fd) = 0;
};

// The real terminals, through their ioctls.
std::shared_ptr<TerminalDevice> system_terminal_device();

// A display asks for graphics mode; it is entered now if the terminal is prepared, else
// when it is.
void request_graphics_mode();
// Switches the owned terminal to graphics mode if that was asked for and not done yet.
void enter_graphics_mode();

// Prepares the terminal the first time it is needed (at once with `disable_keyboard`,
// else once graphics mode is asked for); releasing it restores the terminal.
class LazyConsole final : public LoopConsole {
 public:
  LazyConsole(std::shared_ptr<TerminalDevice> device, bool disable_keyboard);
  ~LazyConsole() override;
  void update() override;

 private:
  struct Console;
  enum class State { not_prepared, unavailable, prepared };
  tl::expected<std::unique_ptr<Console>, std::string> prepare();

  std::shared_ptr<TerminalDevice> device_;
  bool disable_keyboard_;
  State state_ = State::not_prepared;
  std::unique_ptr<Console> console_;
};

namespace test_hooks {
// Whether the process-wide state owns a terminal; for tests only.
bool owns_terminal();
void reset_graphics_mode_request();
}  // namespace test_hooks

}  // namespace i_tarno_backend_linuxkms::poll_backend
