// sway on its headless backend, for what weston 10 lacks: xdg-activation, a virtual pointer
// that moves a window by its move area, and data devices that all get the clipboard. Run
// as root, it starts as the unprivileged user nobody, since it refuses to keep root.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace i_tarno_backend_desktop::testing {

class HeadlessSway {
 public:
  // `config` is sway's configuration beyond the output's size.
  HeadlessSway(const std::string& name, const std::string& config) {
    runtime_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    const bool as_root = ::getuid() == 0;
    if (as_root && ::chown(runtime_.c_str(), 65534, 65534) != 0) {
      why_ = "the runtime folder cannot be handed to the user nobody";
      return;
    }
    std::ofstream(runtime_ / "config") << "output HEADLESS-1 resolution 640x480 position 0 0\nxwayland disable\n" << config;
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
          entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("SWAYSOCK=", 0) != 0)
        env_strings.emplace_back(entry);
    }
    for (const char* entry : {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"})
      env_strings.emplace_back(entry);
    env_strings.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    env_strings.push_back("HOME=" + runtime_.string());
    std::vector<char*> env;
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> args;
    if (as_root) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), {"sway", "-c", (runtime_ / "config").string()});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!std::filesystem::exists("/usr/bin/sway")) {
      why_ = "sway is not installed (package sway)";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Nothing of the test's own (the runner's pipes above all) stays open in it, should the
    // test end without ending it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (runtime_ / "log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = 0;
      why_ = std::string(argv[0]) + " cannot be started";
      return;
    }
    // The Wayland socket and the control socket appear once it runs.
    for (int i = 0; i < 400 && (socket_.empty() || control_.empty()); ++i) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_, ignored)) {
        const std::string file = entry.path().filename().string();
        if (entry.is_socket() && file.rfind("wayland-", 0) == 0) socket_ = entry.path().string();
        if (entry.is_socket() && file.rfind("sway-ipc.", 0) == 0) control_ = entry.path().string();
      }
      if (socket_.empty() || control_.empty()) ::usleep(25000);
    }
    if (socket_.empty() || control_.empty()) why_ = "sway did not start";

  }
  ~HeadlessSway() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ignored);
  }
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  // Ends sway at once, as a compositor that goes away under its clients.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  bool started() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& socket() const { return socket_; }

  // Runs one of sway's commands, as swaymsg does; whether sway took it.
  bool command(const std::string& text) const {
    const std::string line = "swaymsg -s '" + control_ + "' '" + text + "' >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }

  // The windows sway manages, tiled or floating, as its tree tells of them: the place and
  // size of their content, without sway's decorations.
  struct View {
    std::string name;
    // Its application id; empty when it has none.
    std::string app_id;
    bool focused = false, urgent = false;
    // Its title bar drawn above the content.
    bool titled = false;
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::vector<View> views() const {
    // The tree, flattened to one line per window by the system's Python.
    static constexpr const char* flatten =
        "import json, sys\n"
        "stack = [json.load(sys.stdin)]\n"
        "while stack:\n"
        "    node = stack.pop()\n"
        "    if node.get('pid') and node.get('type') in ('con', 'floating_con'):\n"
        "        r, w = node['rect'], node['window_rect']\n"
        "        print(int(node.get('focused', False)), int(node.get('urgent', False)), int(node['deco_rect']['height'] > 0), r['x'] + w['x'],\n"
        "              r['y'] + w['y'], w['width'], w['height'], repr(node.get('app_id') or ''), node.get('name') or '')\n"
        "    stack.extend(node.get('nodes', []) + node.get('floating_nodes', []))\n";
    const std::string command = "swaymsg -r -s '" + control_ + "' -t get_tree | python3 -c \"" + flatten + "\"";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<View> found;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
      View view;
      int focused = 0, urgent = 0, titled = 0, consumed = 0;
      if (std::sscanf(line, "%d %d %d %d %d %d %d %n", &focused, &urgent, &titled, &view.x, &view.y, &view.width,
                      &view.height, &consumed) < 7)
        continue;
      // The application id as Python quotes it, without quotes or blanks of its own.
      const std::string_view rest(line + consumed);
      const std::size_t end = rest.find(' ');
      if (end == std::string_view::npos || end < 2) continue;
      view.app_id = std::string(rest.substr(1, end - 2));
      consumed += static_cast<int>(end) + 1;
      view.focused = focused != 0;
      view.urgent = urgent != 0;
      view.titled = titled != 0;
      view.name = line + consumed;
      while (!view.name.empty() && view.name.back() == '\n') view.name.pop_back();
      found.push_back(std::move(view));
    }
    ::pclose(pipe);
    return found;
  }
  std::optional<View> view(std::string_view name) const {
    for (View& v : views())
      if (v.name == name) return v;
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
  std::filesystem::path runtime_;
  std::string socket_, control_;
  std::string why_;
};

}  // namespace i_tarno_backend_desktop::testing
