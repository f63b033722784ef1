// A private D-Bus session bus for the tests, started once per test program, with
// DBUS_SESSION_BUS_ADDRESS pointing at it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helpers/testing/server_spawn.h"

extern char** environ;

namespace i_tarno_backend_desktop::testing {

// A private session bus, started once per test program.
class SessionBus {
 public:
  static SessionBus* get() {
    static SessionBus bus;
    return bus.address_.empty() ? nullptr : &bus;
  }
  const std::string& address() const { return address_; }

 private:
  SessionBus() {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The bus's address comes on its standard output, the pipe kept on descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    tarno_testing::detach_server_descriptors(actions, 4);
    posix_spawn_file_actions_adddup2(&actions, 3, 1);
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const bool spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned) {
      ::close(out[0]);
      return;
    }
    pollfd poll_fd{out[0], POLLIN, 0};
    while (::poll(&poll_fd, 1, 10000) > 0) {
      char c;
      if (::read(out[0], &c, 1) != 1 || c == '\n') break;
      address_.push_back(c);
    }
    ::close(out[0]);
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = 0;
  std::string address_;
};

}  // namespace i_tarno_backend_desktop::testing
