// Process-wide virtual-terminal state, its signal-blocking spin lock, preparation,
// restoring and the signal handler.
#include "backends/linuxkms/poll_backend/console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::poll_backend {

namespace {

std::atomic<int> TTY_FD{-1};
std::atomic<int> KEYBOARD_MODE{-1};
std::atomic<bool> GRAPHICS_MODE{false};
std::atomic<bool> GRAPHICS_MODE_REQUESTED{false};
std::atomic<bool> PROCESS_SWITCHING{false};
std::atomic<bool> LOCKED{false};
// The device of the console that owns TTY_FD, for the signal handler; set and cleared
// together with TTY_FD under the lock.
std::atomic<TerminalDevice*> DEVICE{nullptr};

constexpr std::array<int, 3> terminating_signals = {SIGINT, SIGTERM, SIGHUP};
// Restored too, or a crash would leave the console without keyboard in graphics mode.
constexpr std::array<int, 4> fatal_signals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr std::array<int, 7> handled_signals = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

bool is_fatal(int signal) {
  for (const int fatal : fatal_signals) {
    if (fatal == signal) return true;
  }
  return false;
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool try_lock() {
  bool expected = false;
  return LOCKED.compare_exchange_weak(expected, true, std::memory_order_acquire);
}

sigset_t terminating_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : terminating_signals) sigaddset(&set, signal);
  return set;
}

// Blocks the terminating signals of this thread, then holds LOCKED.
class ConsoleLock {
 public:
  // None when the signals cannot be blocked.
  static std::optional<ConsoleLock> take() {
    const sigset_t blocked = terminating_signal_set();
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &blocked, &previous) != 0) return std::nullopt;
    while (!try_lock()) spin_pause();
    return ConsoleLock(previous);
  }
  ConsoleLock(ConsoleLock&& other) noexcept : previous_(other.previous_), held_(std::exchange(other.held_, false)) {}
  ConsoleLock& operator=(ConsoleLock&&) = delete;
  ~ConsoleLock() {
    if (!held_) return;
    LOCKED.store(false, std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  explicit ConsoleLock(sigset_t previous) : previous_(previous) {}
  sigset_t previous_;
  bool held_ = true;
};

// Every step runs; the first error is the result. Safe in a signal handler.
tl::expected<void, int> restore(TerminalDevice& device, int fd) {
  tl::expected<void, int> result;
  const auto keep_first = [&result](tl::expected<void, int> step) {
    if (result && !step) result = step;
  };
  if (PROCESS_SWITCHING.exchange(false)) keep_first(device.set_switching_mode(fd, VT_AUTO));
  if (GRAPHICS_MODE.exchange(false)) keep_first(device.set_display_mode(fd, KD_TEXT));
  if (const int mode = KEYBOARD_MODE.exchange(-1); mode != -1) {
    device.flush_input(fd);
    keep_first(device.set_keyboard_mode(fd, mode));
  }
  return result;
}

// Long enough for a holder on another thread to finish; a fatal signal on the holder's
// own thread would otherwise wait forever.
constexpr long fatal_lock_attempts = 1L << 22;

void handle_signal(int signal) {
  const bool fatal = is_fatal(signal);
  bool locked = false;
  for (long attempt = 0; !locked; ++attempt) {
    locked = try_lock();
    if (!locked && fatal && attempt >= fatal_lock_attempts) break;
    if (!locked) spin_pause();
  }
  // The lock stays held: the process ends here.
  if (locked) {
    TerminalDevice* device = DEVICE.load();
    const int fd = TTY_FD.load();
    if (fd != -1 && device != nullptr) (void)restore(*device, fd);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  raise(signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  _exit(128 + signal);
}

bool is_handle_signal(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == handle_signal;
}

std::string error_text(int error) { return std::strerror(error); }

class SystemTerminalDevice final : public TerminalDevice {
 public:
  tl::expected<int, int> open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(errno);
    return fd;
  }
  void close(int fd) override { ::close(fd); }
  tl::expected<int, int> active_terminal(int fd) override {
    vt_stat state{};
    if (ioctl(fd, VT_GETSTATE, &state) < 0) return tl::unexpected(errno);
    return state.v_active;
  }
  tl::expected<int, int> keyboard_mode(int fd) override {
    int mode = 0;
    if (ioctl(fd, KDGKBMODE, &mode) < 0) return tl::unexpected(errno);
    return mode;
  }
  tl::expected<void, int> set_keyboard_mode(int fd, int mode) override {
    return checked(ioctl(fd, KDSKBMODE, static_cast<unsigned long>(mode)));
  }
  tl::expected<void, int> set_display_mode(int fd, int mode) override {
    return checked(ioctl(fd, KDSETMODE, static_cast<unsigned long>(mode)));
  }
  tl::expected<void, int> set_switching_mode(int fd, int mode) override {
    vt_mode switching{};
    switching.mode = static_cast<char>(mode);
    return checked(ioctl(fd, VT_SETMODE, &switching));
  }
  void flush_input(int fd) override { ioctl(fd, TCFLSH, TCIFLUSH); }

 private:
  static tl::expected<void, int> checked(int result) {
    if (result < 0) return tl::unexpected(errno);
    return {};
  }
};

}  // namespace

std::shared_ptr<TerminalDevice> system_terminal_device() { return std::make_shared<SystemTerminalDevice>(); }

void request_graphics_mode() {
  GRAPHICS_MODE_REQUESTED.store(true);
  enter_graphics_mode();
}

void enter_graphics_mode() {
  if (!GRAPHICS_MODE_REQUESTED.load()) return;
  std::string warning;
  {
    auto lock = ConsoleLock::take();
    if (!lock) return;
    const int fd = TTY_FD.load();
    TerminalDevice* device = DEVICE.load();
    if (fd == -1 || device == nullptr || GRAPHICS_MODE.load()) return;
    GRAPHICS_MODE.store(true);
    if (auto set = device->set_display_mode(fd, KD_GRAPHICS); !set) {
      warning = fmt::format("Warning: Could not switch the console to graphics mode: {}\n", error_text(set.error()));
    } else {
      PROCESS_SWITCHING.store(true);
      if (auto switching = device->set_switching_mode(fd, VT_PROCESS); !switching) {
        warning = fmt::format("Warning: Could not set up the console to reset after a crash: {}\n",
                              error_text(switching.error()));
      }
    }
  }
  if (!warning.empty()) std::fputs(warning.c_str(), stderr);
}

struct LazyConsole::Console {
  std::shared_ptr<TerminalDevice> device;
  std::array<std::optional<struct sigaction>, handled_signals.size()> saved_actions;
  int fd = -1;
  bool owns_terminal = false;

  Console(std::shared_ptr<TerminalDevice> device, int fd) : device(std::move(device)), fd(fd) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    release();
    device->close(fd);
  }

  void release() {
    if (!owns_terminal) return;
    tl::expected<void, int> restored;
    {
      auto lock = ConsoleLock::take();
      if (!lock) return;
      restored = restore(*device, fd);
      TTY_FD.store(-1);
      DEVICE.store(nullptr);
      owns_terminal = false;
      for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        if (!saved_actions[i]) continue;
        struct sigaction current {};
        // Someone who replaced the handler meanwhile keeps theirs.
        if (sigaction(handled_signals[i], nullptr, &current) == 0 && is_handle_signal(current)) {
          sigaction(handled_signals[i], &*saved_actions[i], nullptr);
        }
      }
    }
    if (!restored) std::fputs(fmt::format("Warning: Could not restore the console mode: {}\n", error_text(restored.error())).c_str(), stderr);
  }
};

LazyConsole::LazyConsole(std::shared_ptr<TerminalDevice> device, bool disable_keyboard)
    : device_(std::move(device)), disable_keyboard_(disable_keyboard) {}

LazyConsole::~LazyConsole() = default;

void LazyConsole::update() {
  if (state_ != State::not_prepared) return;
  if (!disable_keyboard_ && !GRAPHICS_MODE_REQUESTED.load()) return;
  auto prepared = prepare();
  if (!prepared) {
    // An empty text: there are no virtual terminals here, which is not worth a warning.
    if (!prepared.error().empty()) {
      std::fputs(fmt::format("Warning: Could not prepare the virtual console: {}\n", prepared.error()).c_str(), stderr);
    }
    state_ = State::unavailable;
    return;
  }
  console_ = std::move(*prepared);
  state_ = State::prepared;
}

tl::expected<std::unique_ptr<LazyConsole::Console>, std::string> LazyConsole::prepare() {
  auto tty0 = device_->open("/dev/tty0");
  if (!tty0) {
    if (tty0.error() == ENOENT) return tl::unexpected(std::string());
    return tl::unexpected(fmt::format("Could not open /dev/tty0: {}", error_text(tty0.error())));
  }
  struct Tty0 {
    TerminalDevice& device;
    int fd;
    ~Tty0() { device.close(fd); }
  } tty0_owner{*device_, *tty0};

  auto active = device_->active_terminal(*tty0);
  if (!active) return tl::unexpected(fmt::format("VT_GETSTATE ioctl failed: {}", error_text(active.error())));
  const std::string path = fmt::format("/dev/tty{}", *active);
  auto terminal = device_->open(path);
  if (!terminal) return tl::unexpected(fmt::format("Could not open {}: {}", path, error_text(terminal.error())));
  auto console = std::make_unique<Console>(device_, *terminal);
  const bool install_handlers = std::getenv("TARNO_KMS_NO_SIGNAL_HANDLER") == nullptr;

  const auto failed = [&path](int error) {
    return tl::unexpected(fmt::format("Could not prepare {}: {}", path, error_text(error)));
  };
  {
    auto lock = ConsoleLock::take();
    if (!lock) return failed(errno);
    if (TTY_FD.load() != -1) return failed(EBUSY);
    int saved_mode = -1;
    if (disable_keyboard_) {
      auto mode = device_->keyboard_mode(console->fd);
      if (!mode) return failed(mode.error());
      saved_mode = *mode;
    }
    TTY_FD.store(console->fd);
    DEVICE.store(console->device.get());
    KEYBOARD_MODE.store(saved_mode);
    console->owns_terminal = true;
    if (install_handlers) {
      for (std::size_t i = 0; i < handled_signals.size(); ++i) {
        struct sigaction current {};
        if (sigaction(handled_signals[i], nullptr, &current) != 0) {
          const int error = errno;
          lock.reset();
          return failed(error);
        }
        // Ignored or handled by someone else: theirs to keep.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction handler {};
        handler.sa_handler = handle_signal;
        handler.sa_mask = terminating_signal_set();
        if (sigaction(handled_signals[i], &handler, nullptr) != 0) {
          const int error = errno;
          lock.reset();
          return failed(error);
        }
        console->saved_actions[i] = current;
      }
    }
    if (disable_keyboard_) {
      if (auto off = device_->set_keyboard_mode(console->fd, K_OFF); !off) {
        lock.reset();
        return failed(off.error());
      }
    }
  }
  enter_graphics_mode();
  return console;
}

namespace test_hooks {
bool owns_terminal() { return TTY_FD.load() != -1; }
void reset_graphics_mode_request() { GRAPHICS_MODE_REQUESTED.store(false); }
}  // namespace test_hooks

}  // namespace i_tarno_backend_linuxkms::poll_backend
