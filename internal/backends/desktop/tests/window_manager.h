// A window manager on the tests' X server, for what only a window manager carries out:
// interactive moves and resizes, maximizing, the stacking level. Started by the test that
// needs it and stopped with it, so the other tests keep a bare server.
#pragma once

#include "backends/desktop/tests/desktop_fixture.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helpers/testing/server_spawn.h"

extern char** environ;

namespace i_tarno_backend_desktop::testing {

class WindowManager {
 public:
  // Starts openbox on `display` and waits until it manages the screen; `why()` says what
  // is missing when it does not.
  explicit WindowManager(Display* display) : display_(display) {
    std::vector<std::string> args = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    tarno_testing::detach_server_descriptors(actions);
    const int spawned = ::posix_spawnp(&pid_, "openbox", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      why_ = "openbox is not installed (package openbox)";
      return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!managing()) {
      if (std::chrono::steady_clock::now() > end || ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        why_ = "openbox did not start on the test's X server";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    running_ = true;
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    go_on();
    ::waitpid(pid_, nullptr, 0);
    XSync(display_, False);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool running() const { return running_; }
  const std::string& why() const { return why_; }
  // A stopped window manager keeps the screen and answers nothing until it goes on.
  void stop() { ::kill(pid_, SIGSTOP); }
  void go_on() { ::kill(pid_, SIGCONT); }

 private:
  // A window manager owns the screen's manager selection; a killed one leaves its hints
  // on the root window, but not the selection.
  bool managing() {
    XSync(display_, False);
    const Atom selection = XInternAtom(display_, ("WM_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    return XGetSelectionOwner(display_, selection) != 0;
  }

  Display* display_;
  pid_t pid_ = 0;
  bool running_ = false;
  std::string why_;
};

// Tests on the X server with a window manager; skipped when either is missing.
class OnWindowManager : public OnXServer {
 public:
  void SetUp() override {
    OnXServer::SetUp();
    if (IsSkipped()) return;
    manager_ = std::make_unique<WindowManager>(XServer::get()->display());
    if (!manager_->running()) GTEST_SKIP() << "no window manager for the desktop backend: " << manager_->why();
  }
  void TearDown() override { manager_.reset(); }
  WindowManager& window_manager() { return *manager_; }

 private:
  std::unique_ptr<WindowManager> manager_;
};

}  // namespace i_tarno_backend_desktop::testing
