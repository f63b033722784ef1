// Spawning the servers tests run beside them (X, Wayland, D-Bus, window
// managers): a server outlives a test that crashed or was stopped for its
// time, and one that held the test's standard output or error would keep the
// test runner waiting for their end for good.
#pragma once

#include <fcntl.h>
#include <spawn.h>

namespace tarno_testing {

// Adds to `actions`: standard input, output and error from and to /dev/null,
// and every descriptor from `first_closed` up closed. A server that writes to
// a pipe of the test's has it moved below `first_closed` first.
inline void detach_server_descriptors(posix_spawn_file_actions_t& actions, int first_closed = 3) {
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, first_closed);
}

}  // namespace tarno_testing
