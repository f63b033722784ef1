// weston nested in the tests' X server, for the Wayland paths: its headless backend offers no
// seat, and the window library's video start-up needs one.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "backends/desktop/tests/desktop_fixture.h"
#include "helpers/testing/server_spawn.h"

namespace i_tarno_backend_desktop::testing {

class NestedWeston {
 public:
  // `name` names the socket and the runtime folder; `arguments` are weston's own beyond its
  // X11 backend on pixman.
  NestedWeston(const std::string& name, const std::vector<std::string>& arguments) {
    if (!XServer::get()) {
      why_ = "no X server to nest weston in: " + XServer::why();
      return;
    }
    // The window library and EGL load these at run time and unload them when they quit; kept
    // loaded, what they keep for the process is attributed to them in the leak report.
    for (const char* library : {"libwayland-client.so.0", "libwayland-cursor.so.0", "libwayland-egl.so.1",
                                "libxkbcommon.so.0", "libdecor-0.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
                                "libGLESv2.so.2", "libglapi.so.0", "libgbm.so.1",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      (void)dlopen(library, RTLD_NOW | RTLD_NODELETE);
    runtime_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
        env_strings.emplace_back(*e);
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    std::vector<char*> env;
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> args = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + name,
                                     "--idle-time=0", "--no-config"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    tarno_testing::detach_server_descriptors(actions);
    const int spawned = ::posix_spawnp(&pid_, "weston", &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      why_ = "weston is not installed (package weston)";
      return;
    }
    socket_ = (runtime_ / name).string();
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) ::usleep(25000);
    if (!std::filesystem::exists(socket_)) why_ = "weston did not start";
  }
  ~NestedWeston() {
    stop();
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
  }
  NestedWeston(const NestedWeston&) = delete;
  NestedWeston& operator=(const NestedWeston&) = delete;

  // Ends the compositor under its clients.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  bool started() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& socket() const { return socket_; }

 private:
  pid_t pid_ = 0;
  std::filesystem::path runtime_;
  std::string socket_;
  std::string why_;
};

// The compositor of one test suite, made by the suite's SetUpTestSuite and ended by its
// TearDownTestSuite. A repeated run of the whole program so starts each suite with a fresh
// compositor, the only one in the X server, with an empty clipboard, as a run of the suite
// alone has it: a compositor kept for the process covered the next suite's window with its
// own and held the clipboard an earlier round left.
class SuiteWeston {
 public:
  SuiteWeston(std::string name, std::vector<std::string> arguments)
      : name_(std::move(name)), arguments_(std::move(arguments)) {}
  void start() { compositor_.emplace(name_, arguments_); }
  void end() { compositor_.reset(); }
  NestedWeston& operator*() {
    if (!compositor_) start();
    return *compositor_;
  }

 private:
  std::string name_;
  std::vector<std::string> arguments_;
  std::optional<NestedWeston> compositor_;
};

// The window library talks to the compositor at `socket` from here on.
inline void use_wayland(const std::string& socket) {
  ::setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "wayland", 1);
}
inline void use_wayland(const NestedWeston& weston) { use_wayland(weston.socket()); }

// ... and to the X server again.
inline void leave_wayland() {
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
}

// weston's own window in the X server, which shows its output and takes the keys for its
// clients: the topmost one of the output's size in pixels, the compositor started last.
inline Window weston_x_window(Display* display, int width, int height) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width == width && attributes.height == height)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// What another client reads from the clipboard of the compositor at `socket` with wl-paste,
// while the loop serves it; none when wl-paste fails or gives up after a few seconds.
inline std::optional<std::string> other_client_paste(Backend& backend, const std::string& socket) {
  std::string text;
  int status = -1;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    const std::string command = "WAYLAND_DISPLAY='" + socket + "' timeout 5 wl-paste --no-newline 2>/dev/null";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
      status = ::pclose(pipe);
    }
    done = true;
  });
  pump_until(backend, [&] { return done.load(); }, std::chrono::seconds(10));
  reader.join();
  if (status != 0) return std::nullopt;
  return text;
}

// The window library's Wayland driver and Mesa keep allocations of their own past their end;
// what the backend's own code allocates is checked by the same paths on X11.
struct WaylandLibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  WaylandLibraryAllocations() { __lsan_disable(); }
  ~WaylandLibraryAllocations() { __lsan_enable(); }
#endif
};

// Runs `body` with the desktop backend on the compositor `use_wayland` chose, drawing with
// `renderer`.
inline void with_wayland_desktop(const char* renderer, const std::function<void(Backend&)>& body) {
  core::testing::use_test_fonts();
  core::testing::on_fresh_thread([&] {
    [[maybe_unused]] WaylandLibraryAllocations allocations;
    core::context::test_hooks::reset_event_loop_proxy();
    BackendBuilder builder;
    builder.with_renderer_name(renderer);
    auto backend = std::move(builder).build();
    ASSERT_TRUE(backend) << backend.error().to_string();
    Backend& installed = **backend;
    ASSERT_TRUE(core::context::set_platform(std::move(*backend)));
    ASSERT_TRUE(installed.shared()->is_wayland);
    body(installed);
  });
}

}  // namespace i_tarno_backend_desktop::testing
