/*
 * Drives LazyConsole against a fake terminal that logs each call, then compares the log with the
 * expected sequence of opens, mode changes and closes. The graphics-mode request, the ownership of
 * the terminal and the signal handlers are shared by the whole process, so the fixture resets the
 * request and the handlers around each test and a console must be destroyed before its release can
 * be checked. Descriptors count up from next_fd, which lets a log line tell which open it belongs
 * to. The death tests run in a child process and read the restore from standard error instead.
 */
#include "backends/linuxkms/poll_backend/console.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace i_tarno_backend_linuxkms::poll_backend {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records every terminal call as one line. The mode changes also go to standard error
// with write(2), which a signal handler may call, so death tests can see the restore.
class RecordingTerminal final : public TerminalDevice {
 public:
  tl::expected<int, int> open(const std::string& path) override {
    calls.push_back("open " + path);
    // A failing path uses up no descriptor number. With no errors, /dev/tty0 gets 100 and the
    // terminal opened next gets 101.
    if (auto error = open_errors.find(path); error != open_errors.end()) return tl::unexpected(error->second);
    return next_fd++;
  }
  void close(int fd) override { calls.push_back(fmt::format("close {}", fd)); }
  tl::expected<int, int> active_terminal(int fd) override {
    calls.push_back(fmt::format("VT_GETSTATE {}", fd));
    // The fixed answer 3 is why the tests expect /dev/tty3 to be opened.
    return 3;
  }
  tl::expected<int, int> keyboard_mode(int fd) override {
    calls.push_back(fmt::format("KDGKBMODE {}", fd));
    // The mode found before the switch; releasing the console must write this same 2 back.
    return 2;
  }
  tl::expected<void, int> set_keyboard_mode(int fd, int mode) override { return record("KDSKBMODE", fd, mode); }
  tl::expected<void, int> set_display_mode(int fd, int mode) override {
    // Logged with "failed" at the end and not written to standard error, so a refused change
    // cannot pass for one that was made.
    if (fail_display_mode) {
      calls.push_back(fmt::format("KDSETMODE {} {} failed", fd, mode));
      return tl::unexpected(EIO);
    }
    return record("KDSETMODE", fd, mode);
  }
  tl::expected<void, int> set_switching_mode(int fd, int mode) override { return record("VT_SETMODE", fd, mode); }
  void flush_input(int fd) override { calls.push_back(fmt::format("TCFLSH {}", fd)); }

  std::vector<std::string> calls;
  std::map<std::string, int> open_errors;
  bool fail_display_mode = false;
  int next_fd = 100;

 private:
  tl::expected<void, int> record(const char* name, int fd, int mode) {
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %d %d\n", name, fd, mode);
    // One write for the whole line, newline included; the logged copy below drops the newline,
    // giving "KDSKBMODE 101 4".
    [[maybe_unused]] auto written = write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    calls.push_back(std::string(line, static_cast<std::size_t>(length - 1)));
    return {};
  }
};

// Each test starts with default actions and no graphics-mode request.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    test_hooks::reset_graphics_mode_request();
    unsetenv("TARNO_KMS_NO_SIGNAL_HANDLER");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) ::signal(signal, SIG_DFL);
  }
  // Repeats the reset, so no request or handler is left behind for whatever runs next.
  void TearDown() override { SetUp(); }

  static bool handler_installed(int signal) {
    // With a null new action, sigaction only reads the current one.
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
  }

  // The test keeps its own reference, so the log can still be read after the console is destroyed.
  std::shared_ptr<RecordingTerminal> terminal = std::make_shared<RecordingTerminal>();
};

TEST_F(Console, PreparingSwitchesTheKeyboardOffAndReleasingPutsItBack) {
  {
    LazyConsole console(terminal, true);
    console.update();
    // A second update must add nothing: the list below holds each call once.
    console.update();
    EXPECT_TRUE(test_hooks::owns_terminal());
    EXPECT_TRUE(handler_installed(SIGTERM));
    EXPECT_TRUE(handler_installed(SIGABRT));
    EXPECT_THAT(terminal->calls, ElementsAre("open /dev/tty0", "VT_GETSTATE 100", "open /dev/tty3", "KDGKBMODE 101",
                                             "KDSKBMODE 101 4", "close 100"));
  }
  EXPECT_FALSE(test_hooks::owns_terminal());
  EXPECT_FALSE(handler_installed(SIGTERM));
  EXPECT_FALSE(handler_installed(SIGABRT));
  // The first six calls are those of the preparation checked above. Pending input is discarded
  // before the keyboard mode is restored, and the descriptor is closed last because both steps
  // need it.
  EXPECT_THAT(std::vector(terminal->calls.begin() + 6, terminal->calls.end()),
              ElementsAre("TCFLSH 101", "KDSKBMODE 101 2", "close 101"));
}

TEST_F(Console, GraphicsModeIsEnteredByWhicheverComesSecond) {
  {
    // Asked for first: entered at the end of preparation.
    request_graphics_mode();
    LazyConsole console(terminal, true);
    console.update();
    EXPECT_THAT(terminal->calls, ::testing::IsSupersetOf({"KDSETMODE 101 1", "VT_SETMODE 101 1"}));
  }
  // The release undoes the switch in reverse: switching mode first, then display mode, then the
  // keyboard.
  EXPECT_THAT(std::vector(terminal->calls.end() - 5, terminal->calls.end()),
              ElementsAre("VT_SETMODE 101 0", "KDSETMODE 101 0", "TCFLSH 101", "KDSKBMODE 101 2", "close 101"));

  test_hooks::reset_graphics_mode_request();
  terminal->calls.clear();
  // Clearing the log does not reset next_fd. The first console used 100 and 101, so here /dev/tty0
  // is 102 and the terminal is 103.
  LazyConsole console(terminal, true);
  console.update();
  EXPECT_EQ(std::count(terminal->calls.begin(), terminal->calls.end(), "KDSETMODE 103 1"), 0);
  request_graphics_mode();
  // With the console already prepared, the request takes effect at once, without another update().
  EXPECT_EQ(terminal->calls.back(), "VT_SETMODE 103 1");
  // Entered once only.
  enter_graphics_mode();
  EXPECT_EQ(std::count(terminal->calls.begin(), terminal->calls.end(), "KDSETMODE 103 1"), 1);
}

TEST_F(Console, WithoutTheKeyboardSwitchItWaitsForAGraphicsModeRequest) {
  LazyConsole console(terminal, false);
  console.update();
  // With the keyboard switch off there is nothing to do until graphics mode is wanted, so not even
  // /dev/tty0 is opened. The later list also has no keyboard calls.
  EXPECT_TRUE(terminal->calls.empty());
  request_graphics_mode();
  console.update();
  EXPECT_THAT(terminal->calls, ElementsAre("open /dev/tty0", "VT_GETSTATE 100", "open /dev/tty3", "KDSETMODE 101 1",
                                           "VT_SETMODE 101 1", "close 100"));
}

// An ignored signal is often inherited from the parent, as under nohup. It must stay ignored while
// the console is held and after its release, so it is checked at both points.
TEST_F(Console, AnIgnoredSignalStaysIgnored) {
  ::signal(SIGINT, SIG_IGN);
  {
    LazyConsole console(terminal, true);
    console.update();
    EXPECT_TRUE(handler_installed(SIGTERM));
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
  }
  struct sigaction action {};
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST_F(Console, AnEmptyNoSignalHandlerVariableStillSwitchesTheKeyboard) {
  // Being set is what counts, even to an empty value: no handlers are installed, but the keyboard
  // is still switched and put back.
  setenv("TARNO_KMS_NO_SIGNAL_HANDLER", "", 1);
  {
    LazyConsole console(terminal, true);
    console.update();
    EXPECT_FALSE(handler_installed(SIGINT));
    EXPECT_FALSE(handler_installed(SIGTERM));
    EXPECT_THAT(terminal->calls, ::testing::Contains("KDSKBMODE 101 4"));
  }
  EXPECT_THAT(terminal->calls, ::testing::Contains("KDSKBMODE 101 2"));
}

// The unary plus turns the lambda into a plain function pointer, the type that signal() takes and
// sa_handler holds. On release, only a handler that is still the console's own may be replaced.
TEST_F(Console, AHandlerInstalledMeanwhileIsKept) {
  const auto other = [](int) {};
  {
    LazyConsole console(terminal, true);
    console.update();
    ::signal(SIGHUP, +other);
  }
  struct sigaction action {};
  sigaction(SIGHUP, nullptr, &action);
  EXPECT_EQ(action.sa_handler, +other);
}

TEST_F(Console, ASecondConsoleIsBusyAndWarns) {
  LazyConsole first(terminal, true);
  first.update();
  auto second_terminal = std::make_shared<RecordingTerminal>();
  // Starting at 200 keeps the second console's descriptors apart from the first's: both 200 and
  // 201 must be closed when it is turned away, while the first keeps the terminal.
  second_terminal->next_fd = 200;
  LazyConsole second(second_terminal, true);
  ::testing::internal::CaptureStderr();
  second.update();
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(warning, "Warning: Could not prepare the virtual console: Could not prepare /dev/tty3: Device or resource busy\n");
  EXPECT_THAT(second_terminal->calls, ::testing::IsSupersetOf({"close 201", "close 200"}));
  EXPECT_TRUE(test_hooks::owns_terminal());
}

TEST_F(Console, NoVirtualTerminalsIsSilentAndOtherOpenFailuresWarn) {
  // A missing /dev/tty0 means there are no virtual terminals, which is no error. Being denied the
  // active terminal is one, and the already opened 100 must then be closed.
  terminal->open_errors["/dev/tty0"] = ENOENT;
  LazyConsole absent(terminal, true);
  ::testing::internal::CaptureStderr();
  absent.update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  auto denied_terminal = std::make_shared<RecordingTerminal>();
  denied_terminal->open_errors["/dev/tty3"] = EACCES;
  LazyConsole denied(denied_terminal, true);
  ::testing::internal::CaptureStderr();
  denied.update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Could not prepare the virtual console: Could not open /dev/tty3: Permission denied\n");
  EXPECT_FALSE(test_hooks::owns_terminal());
  EXPECT_EQ(denied_terminal->calls.back(), "close 100");
}

TEST_F(Console, AFailedGraphicsSwitchWarnsAndIsNotRetried) {
  terminal->fail_display_mode = true;
  LazyConsole console(terminal, true);
  console.update();
  ::testing::internal::CaptureStderr();
  request_graphics_mode();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Warning: Could not switch the console to graphics mode: Input/output error\n");
  enter_graphics_mode();
  // Matching by prefix also counts the line marked "failed", so a count of 1 means the second call
  // made no new attempt.
  EXPECT_EQ(std::count_if(terminal->calls.begin(), terminal->calls.end(),
                          [](const std::string& call) { return call.starts_with("KDSETMODE"); }),
            1);
}

using ConsoleDeathTest = Console;

// The log of a child process is lost with it, so the restore is matched in its standard error. No
// TCFLSH line can show there, as flush_input only logs. The process must still die of SIGTERM, so
// that its parent sees the true cause.
TEST_F(ConsoleDeathTest, ATerminatingSignalRestoresTheTerminalThenEndsTheProcessWithIt) {
  EXPECT_EXIT(
      {
        request_graphics_mode();
        LazyConsole console(terminal, true);
        console.update();
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "VT_SETMODE 101 0\nKDSETMODE 101 0\nKDSKBMODE 101 2\n");
}

// Graphics mode was not requested, so the keyboard is all there is to restore.
TEST_F(ConsoleDeathTest, AnAbortRestoresTheTerminalToo) {
  EXPECT_EXIT(
      {
        LazyConsole console(terminal, true);
        console.update();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "KDSKBMODE 101 4\nKDSKBMODE 101 2\n");
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::poll_backend
