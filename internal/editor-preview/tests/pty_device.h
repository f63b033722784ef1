// A serial device of the test's own on the other end of a pty: it reads the
// host's frames and writes whatever the test makes it say.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "helpers/testing/wait_limits.h"
#include "live-preview/serial/frames.h"

namespace i_tarno_editor_preview::testing {

// The test acts on the master side, and the host opens path, the name of the slave side. The slave
// descriptor is kept open as well: on Linux a read from the master fails with EIO while nobody
// holds the slave.
struct PtyDevice {
  using Bytes = std::vector<std::uint8_t>;
  PtyDevice() {
    char name[256];
    EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
  }
  ~PtyDevice() {
    // A test that closes master itself has to set it to -1, or it would be closed twice.
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  void write(const Bytes& bytes) const { EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void write(std::string_view text) const { write(Bytes(text.begin(), text.end())); }
  // The next host frame, within `timeout`.
  std::optional<i_tarno_live_preview::serial::HostMessage> next(
      std::chrono::milliseconds timeout = tarno_testing::event_limit) {
    // Fixed once, so that bytes trickling in do not prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // A zero byte ends a frame. Buffered bytes are searched before waiting, as one read may
      // bring several frames. From 0 A B 0 C the empty piece is skipped, A B is decoded, and C
      // stays for later; a piece that does not decode is dropped.
      for (auto zero = std::find(pending.begin(), pending.end(), 0); zero != pending.end();
           zero = std::find(pending.begin(), pending.end(), 0)) {
        Bytes between(pending.begin(), zero);
        pending.erase(pending.begin(), zero + 1);
        if (between.empty()) continue;
        if (auto message = i_tarno_live_preview::serial::decode_host_frame(between)) return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd entry{master, POLLIN, 0};
      if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      std::uint8_t buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      pending.insert(pending.end(), buffer, buffer + got);
    }
  }
  int master = -1;
  int slave = -1;
  std::string path;
  Bytes pending;
};

}  // namespace i_tarno_editor_preview::testing
