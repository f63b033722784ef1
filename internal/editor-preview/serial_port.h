// A serial port as the device connection uses it: opened by path as a
// terminal (never as the process's controlling one), locked for exclusive
// use, raw 115,200 baud 8N1 without flow control, with reads and writes that
// give up after the port's 100 ms time-out.
#pragma once

#include <chrono>
#include <optional>
#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace i_tarno_editor_preview::serial {

struct PortError {
  // `Closed`: the other end hung up (a device unplugged, a pty closed).
  enum class Kind { WouldBlock, TimedOut, Interrupted, WriteZero, Closed, Other };
  Kind kind = Kind::Other;
  std::string text;
};

class SerialPort {
 public:
  static constexpr std::chrono::milliseconds kTimeout{100};

  // Fails (with the system's text) for a path that is no terminal, a port
  // another program holds, or settings the port refuses.
  static tl::expected<SerialPort, std::string> open(const std::string& path);
  // A second handle of the same open port, for the reader thread.
  tl::expected<SerialPort, std::string> clone() const;

  SerialPort(SerialPort&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // RTS and DTR low; errors are the caller's to ignore.
  void lower_control_lines();
  // The bytes read (0: the line was closed), or TimedOut after 100 ms without any.
  tl::expected<std::size_t, PortError> read(std::span<std::uint8_t> buffer);
  // The bytes written, waiting at most 100 ms for room.
  tl::expected<std::size_t, PortError> write(std::span<const std::uint8_t> bytes);
  tl::expected<void, PortError> flush();
  void discard_output();

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Writes one whole frame and flushes: a busy port (would block, timed out,
// interrupted) is waited for while bytes keep moving or less than 10 s have
// passed since the last progress; each attempt waits in the port's own
// time-out, so this never spins. A write of zero bytes fails at once.
tl::expected<void, PortError> write_patiently(SerialPort& port, std::span<const std::uint8_t> frame);

}  // namespace i_tarno_editor_preview::serial
