/*
 * Drives a terminal device through a non-blocking descriptor, with poll doing the waiting. open()
 * locks and configures it, clone() duplicates the descriptor, and read() and write() wait for
 * readiness before one system call, so both can move fewer bytes than asked. from_errno() sorts
 * system errors into kinds, by which write_patiently() tells a busy port from a dead one. Each
 * SerialPort closes its own descriptor; the lock goes once the last duplicate is closed.
 */
#include "editor-preview/serial_port.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace i_tarno_editor_preview::serial {

namespace {

std::string error_text(int error) { return std::strerror(error); }

PortError from_errno(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return {PortError::Kind::WouldBlock, error_text(error)};
  if (error == EINTR) return {PortError::Kind::Interrupted, error_text(error)};
  // A hung-up line fails writes and drains with EIO, as it ends reads.
  if (error == EIO) return {PortError::Kind::Closed, "the port was closed"};
  return {PortError::Kind::Other, error_text(error)};
}

// Waits for `events` at most the port's time-out: false when it passed.
tl::expected<bool, PortError> wait_for(int fd, short events) {
  pollfd entry{fd, events, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(SerialPort::kTimeout.count()));
  if (ready < 0) return tl::unexpected(from_errno(errno));
  // Hang-ups and errors count as ready too, since poll reports them unasked; the read or write
  // that follows finds out which it was.
  return ready > 0;
}

}  // namespace

tl::expected<SerialPort, std::string> SerialPort::open(const std::string& path) {
  // Never the controlling terminal; non-blocking, so the time-outs are ours.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(error_text(errno));
  // Owns the descriptor from here, so each failing return below closes it; the error text is made
  // before that close can change errno.
  SerialPort port(fd);
  if (!::isatty(fd)) return tl::unexpected(std::string("not a terminal"));
  // flock() only holds off programs that lock as well, while TIOCEXCL makes later unprivileged
  // opens fail. A port already locked fails here at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return tl::unexpected(error_text(errno));
  if (::ioctl(fd, TIOCEXCL) != 0) return tl::unexpected(error_text(errno));
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return tl::unexpected(error_text(errno));
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both zero a read returns at once, possibly with 0 bytes on an idle line. Since 0 means
  // closed to callers of read(), the poll there has to come first.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B115200) != 0 || ::cfsetospeed(&settings, B115200) != 0 ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    return tl::unexpected(error_text(errno));
  }
  return port;
}

tl::expected<SerialPort, std::string> SerialPort::clone() const {
  // The duplicate shares the open file and so its lock and settings; a second open() would fail at
  // the lock.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return tl::unexpected(error_text(errno));
  return SerialPort(fd);
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  fd_ = other.fd_;
  other.fd_ = -1;
  return *this;
}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

void SerialPort::lower_control_lines() {
  int rts = TIOCM_RTS;
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd_, TIOCMBIC, &rts);
  (void)::ioctl(fd_, TIOCMBIC, &dtr);
}

tl::expected<std::size_t, PortError> SerialPort::read(std::span<std::uint8_t> buffer) {
  auto ready = wait_for(fd_, POLLIN);
  if (!ready) return tl::unexpected(ready.error());
  if (!*ready) return tl::unexpected(PortError{PortError::Kind::TimedOut, "Operation timed out"});
  const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
  if (got < 0) {
    // A hung-up line reads as its end.
    if (errno == EIO) return 0;
    auto error = from_errno(errno);
    // Readiness can be gone by the time of the read; that counts as a time-out, so the reader
    // simply tries again.
    if (error.kind == PortError::Kind::WouldBlock) error.kind = PortError::Kind::TimedOut;
    return tl::unexpected(error);
  }
  return static_cast<std::size_t>(got);
}

tl::expected<std::size_t, PortError> SerialPort::write(std::span<const std::uint8_t> bytes) {
  auto ready = wait_for(fd_, POLLOUT);
  if (!ready) return tl::unexpected(ready.error());
  if (!*ready) return tl::unexpected(PortError{PortError::Kind::TimedOut, "Operation timed out"});
  const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  if (written < 0) return tl::unexpected(from_errno(errno));
  return static_cast<std::size_t>(written);
}

tl::expected<void, PortError> SerialPort::flush() {
  if (::tcdrain(fd_) != 0) return tl::unexpected(from_errno(errno));
  return {};
}

void SerialPort::discard_output() { (void)::tcflush(fd_, TCOFLUSH); }

tl::expected<void, PortError> write_patiently(SerialPort& port, std::span<const std::uint8_t> frame) {
  using Clock = std::chrono::steady_clock;
  // Start of the current stall, empty while bytes move. If a write fails at 3 s and none succeeds
  // afterwards, the first failure past 13 s is returned; a single byte accepted at 12 s starts the
  // count anew.
  std::optional<Clock::time_point> stalled_since;
  while (!frame.empty()) {
    auto written = port.write(frame);
    if (written) {
      if (*written == 0) return tl::unexpected(PortError{PortError::Kind::WriteZero, "failed to write whole buffer"});
      frame = frame.subspan(*written);
      stalled_since.reset();
      continue;
    }
    const auto kind = written.error().kind;
    if (kind != PortError::Kind::WouldBlock && kind != PortError::Kind::TimedOut &&
        kind != PortError::Kind::Interrupted) {
      return tl::unexpected(written.error());
    }
    const auto now = Clock::now();
    if (!stalled_since) stalled_since = now;
    if (now - *stalled_since > std::chrono::seconds(10)) return tl::unexpected(written.error());
  }
  return port.flush();
}

}  // namespace i_tarno_editor_preview::serial
