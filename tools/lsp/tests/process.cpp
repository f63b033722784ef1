/*
 * Starts a child program with its standard streams on pipes or a pseudo-terminal, then returns
 * what it printed and how it ended. The constructor forks, sets the child up and writes any input;
 * `wait` drains both outputs and reaps the child, and the destructor kills and reaps one nobody
 * waited for. The two polling methods read only /proc, so `wait` still works after them. A failed
 * pipe, terminal or fork aborts the test run, while a failure the child checks for ends it with
 * status 126 or 127.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "helpers/testing/wait_limits.h"

namespace tarno_lsp::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

void make_pipe(int fds[2]) {
  // Close-on-exec keeps these ends out of the program: holding the write end of its own standard
  // input, it would never read end of file. The copies `dup2` makes lack the flag and survive
  // `execv`.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold `)`, so the search is for the last one: in `7 (a) b) S
  // 1` the state is the `S` two places on.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return '?';
  return text[close + 2];
}

}  // namespace

Process::Process(const std::filesystem::path& program, const ProcessOptions& options) {
  int input[2], output[2], error[2] = {-1, -1};
  make_pipe(input);
  make_pipe(output);
  int terminal = -1;
  if (options.error_to_terminal) {
    if (::openpty(&error[0], &terminal, nullptr, nullptr, nullptr) != 0) fail("openpty");
    ::fcntl(error[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    error[1] = terminal;
  } else {
    make_pipe(error);
  }
  if (options.close_output) {
    ::close(output[0]);
    // With -1 here, `wait` neither polls nor counts this output.
    output[0] = -1;
  }

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    if (!options.input_file.empty()) {
      const int file = ::open(options.input_file.c_str(), O_RDONLY);
      // `_exit` skips the exit handlers and stdio buffers the fork copied from the test runner.
      if (file < 0) _exit(126);
      ::dup2(file, input[0]);
    }
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(error[1], STDERR_FILENO);
    // The test runner may ignore SIGPIPE; the program must set its own.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, options.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
    if (options.file_size_limit) {
      const rlimit file_size{*options.file_size_limit, *options.file_size_limit};
      const rlimit no_core{0, 0};
      if (::setrlimit(RLIMIT_FSIZE, &file_size) != 0 || ::setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(126);
    }
    for (const auto& [name, value] : options.environment) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) _exit(126);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  input_ = input[1];
  output_ = output[0];
  error_ = error[0];
  if (!options.input.empty()) {
    std::string_view left = options.input;
    while (!left.empty()) {
      const ssize_t written = ::write(input_, left.data(), left.size());
      if (written <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (!options.keep_input_open) {
    ::close(input_);
    input_ = -1;
  }
}

Process::~Process() {
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// One sleeping sample may be a brief pause, so three in a row are needed: S, R, S, S, S counts 1,
// 0, 1, 2, 3.
bool Process::wait_until_blocked() const {
  int sleeping = 0;
  const auto end = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (sleeping < 3 && std::chrono::steady_clock::now() < end) {
    const char state = process_state(pid_);
    if (state == '?' || state == 'Z') return false;
    sleeping = state == 'S' ? sleeping + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return sleeping >= 3;
}

// An ended child stays a zombie until `wait` reaps it, so a late look still finds Z.
bool Process::wait_until_ended() const {
  const auto end = std::chrono::steady_clock::now() + tarno_testing::event_limit;
  while (std::chrono::steady_clock::now() < end) {
    const char state = process_state(pid_);
    if (state == '?' || state == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

ProcessResult Process::wait() {
  // Keeps the destructor from killing or waiting for a pid already reaped here.
  waited_ = true;
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  ProcessResult result;
  // Both outputs share one loop, because a program blocked on one full pipe would never finish the
  // other. `poll` skips negative descriptors, so an ended stream keeps its slot.
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 0;
  for (const pollfd& fd : fds) open += fd.fd >= 0 ? 1 : 0;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // End of file, or EIO once the last writer of a pseudo-terminal closes.
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_memory_kib = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ProcessResult run_process(const std::filesystem::path& program, const ProcessOptions& options) {
  Process process(program, options);
  return process.wait();
}

}  // namespace tarno_lsp::testing
