// A private X server for tests and benchmarks: Xvfb on a display it picks
// itself (-displayfd), with a client connection that has XTest for real
// input; and a window's pixels as read back with XGetImage.
//
// Header only: its users link the X libraries themselves.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helpers/testing/server_spawn.h"

extern char** environ;

namespace tarno_testing {

class Xvfb {
 public:
  // Where the server's display number comes from. Servers started with -displayfd take
  // the lowest free number, and they take one whose server just went even when its lock
  // names a live process: a test that keeps the number of a server it ends starts its
  // server on a number so high that those servers never reach it.
  enum class Numbering { lowest_free, far_from_others };

  // One screen of `width` × `height`; `display()` is null and `why()` says
  // what is missing when the server cannot start or has no XTest. The
  // server's own messages stay out of the program's output.
  Xvfb(int width, int height, Numbering numbering = Numbering::lowest_free) {
    XInitThreads();
    if (numbering == Numbering::lowest_free) {
      start(width, height, std::nullopt);
    } else {
      // Another test's or helper's server may hold a number, or take it before this one.
      std::mt19937 random(std::random_device{}());
      std::uniform_int_distribution<int> far(20000, 59000);
      for (int tried = 0; tried < 20 && name_.empty(); ++tried) {
        const std::string number = std::to_string(far(random));
        if (::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0 ||
            ::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0)
          continue;
        if (!start(width, height, number)) break;
      }
    }
    if (name_.empty() && why_.empty()) why_ = "Xvfb did not start";
    if (name_.empty()) return;
    display_ = XOpenDisplay(name_.c_str());
    int event_base, error_base, major, minor;
    if (!display_) {
      why_ = "cannot connect to Xvfb";
    } else if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      why_ = "the X server has no XTest extension";
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() {
    stop();
    for (const int fd : kept_) ::close(fd);
    if (!kept_path_.empty()) ::unlink(kept_path_.c_str());
    if (!kept_lock_.empty()) ::unlink(kept_lock_.c_str());
  }

  // Ends the server, as one that goes away under its clients.
  void stop() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // The server can miss a SIGTERM that comes just before it waits for its clients and
      // then waits for ever: after a few seconds it is killed.
      for (int waited = 0; ::waitpid(pid_, nullptr, WNOHANG) == 0; ++waited) {
        if (waited == 300) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        ::usleep(10000);
      }
    }
    pid_ = 0;
  }

  // Ends the server and keeps its display's number from another X server (another test's)
  // for as long as this lives: sockets of this process, bound where the server listened
  // and never listening, so a client pointed at the gone display is refused, as by no
  // server, and a new server passes the number by. False when the number was taken meanwhile
  // (`why()` says how), as it can be unless the server was started `far_from_others`.
  bool stop_keeping_the_number() {
    if (name_.size() < 2 || pid_ <= 0) {
      stop();
      return false;
    }
    // A server started on this number looks at the lock file first, and takes a stale one's:
    // the lock names this process before the server goes, and the server is killed so that
    // it cannot remove the lock on its way out. A server picking the lowest free number
    // looks at no lock and takes a number in the moment between the kill and the binds
    // below: only one started far from the others is out of their reach.
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    const std::string lock = "/tmp/.X" + name_.substr(1) + "-lock";
    const int lock_fd = ::open(lock.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (lock_fd >= 0) {
      char text[16];
      const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(::getpid()));
      const bool written = ::write(lock_fd, text, static_cast<std::size_t>(length)) == length;
      ::close(lock_fd);
      if (written) kept_lock_ = lock;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    const std::string path = "/tmp/.X11-unix/X" + name_.substr(1);
    // The abstract name first, as the server and its clients use it first.
    for (const bool abstract : {true, false}) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::size_t offset = abstract ? 1 : 0;
      path.copy(address.sun_path + offset, sizeof address.sun_path - 1 - offset);
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
      // Held by no one once the abstract name is this process's: a server's file left behind.
      if (!abstract) ::unlink(path.c_str());
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        why_ = std::string(abstract ? "the name @" : "the file ") + path + " is taken: " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      kept_.push_back(fd);
    }
    kept_path_ = path;
    return true;
  }

  Display* display() const { return display_; }
  pid_t pid() const { return pid_; }
  // ":N", once the server has named its display.
  const std::string& name() const { return name_; }
  const std::string& why() const { return why_; }

 private:
  // Starts the server on `number`, or on the lowest free one, and waits for it to name its
  // display. False, with `why_` saying why, when no server can start at all; else `name_`
  // is empty when this one did not (its number was taken).
  bool start(int width, int height, std::optional<std::string> number) {
    int fds[2];
    if (::pipe(fds) != 0) {
      why_ = "no pipe for Xvfb";
      return false;
    }
    std::vector<std::string> args = {"Xvfb"};
    if (number) args.push_back(":" + *number);
    for (const char* arg : {"-displayfd", "3", "-screen", "0"}) args.emplace_back(arg);
    args.push_back(std::to_string(width) + "x" + std::to_string(height) + "x24");
    for (const char* arg : {"-nolisten", "tcp", "-noreset"}) args.emplace_back(arg);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display's number comes on descriptor 3, the only one the server keeps.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    detach_server_descriptors(actions, 4);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid_ = 0;
      why_ = "Xvfb is not installed (package xvfb)";
      ::close(fds[0]);
      return false;
    }
    std::string named;
    pollfd poll_fd{fds[0], POLLIN, 0};
    while (::poll(&poll_fd, 1, 20000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      named.push_back(c);
    }
    ::close(fds[0]);
    if (named.empty()) {
      // A server that found its number taken has ended; one that never answered is ended.
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
      return true;
    }
    name_ = ":" + named;
    return true;
  }

  pid_t pid_ = 0;
  std::string name_;
  Display* display_ = nullptr;
  std::string why_;
  // The sockets that keep the display's number once the server is gone, and the path of one.
  std::vector<int> kept_;
  std::string kept_path_;
  // The server's lock file, naming this process while it keeps the number.
  std::string kept_lock_;
};

// The image's `width` × `height` pixels as straight RGBA, opaque, rows top to
// bottom; the image stays the caller's.
inline std::vector<std::uint8_t> rgba_of(XImage* image, unsigned width, unsigned height) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      rgba.push_back(static_cast<std::uint8_t>((pixel >> 16) & 0xFF));
      rgba.push_back(static_cast<std::uint8_t>((pixel >> 8) & 0xFF));
      rgba.push_back(static_cast<std::uint8_t>(pixel & 0xFF));
      rgba.push_back(255);
    }
  }
  return rgba;
}

}  // namespace tarno_testing
