// The KMS backend end to end on a virtual GPU: a virtual machine of the machine's own kernel
// boots an image of the test program, its libraries, the kernel modules of virtio-gpu and
// virtio input and a small init script. The program shows a known picture full screen; the
// frame is read back through the machine's monitor and compared pixel by pixel, then keys
// and pointer events injected through the monitor must reach the window's items, and
// Ctrl+Alt+Backspace must end the loop.
//
// The image is built once per build of the program. Skipped, naming what is missing, where
// the emulator, a kernel or its modules, or the image tools are absent.
#include <dirent.h>
#include <fcntl.h>
#include <linux/kvm.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace i_tarno_backend_linuxkms {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t screen_width = 640, screen_height = 480;

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Standard output of a shell command, and whether it succeeded.
std::pair<bool, std::string> shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {false, {}};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return {pclose(pipe) == 0, out};
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Orders versions like "6.1.0-59-amd64" by their numbers.
bool version_less(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      const unsigned long x = std::stoul(a.substr(i, ei - i)), y = std::stoul(b.substr(j, ej - j));
      if (x != y) return x < y;
      i = ei, j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i, ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

// Whether a guest actually runs on /dev/kvm: a nested or crippled one may open and create
// machines yet never run them. A child runs one halt instruction in a fresh machine; one
// that has not ended after half a minute (a loaded host is slow, not stuck) runs nothing.
bool kvm_runs_guests() {
  const pid_t child = fork();
  if (child == 0) {
    const int kvm = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (kvm < 0 || ioctl(kvm, KVM_GET_API_VERSION, 0) != KVM_API_VERSION) _exit(1);
    const int vm = ioctl(kvm, KVM_CREATE_VM, 0);
    if (vm < 0) _exit(1);
    void* memory = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) _exit(1);
    static_cast<std::uint8_t*>(memory)[0] = 0xf4;  // hlt
    kvm_userspace_memory_region region{0, 0, 0x1000, 0x1000, reinterpret_cast<std::uint64_t>(memory)};
    if (ioctl(vm, KVM_SET_USER_MEMORY_REGION, &region) < 0) _exit(1);
    const int cpu = ioctl(vm, KVM_CREATE_VCPU, 0);
    const int run_size = ioctl(kvm, KVM_GET_VCPU_MMAP_SIZE, 0);
    if (cpu < 0 || run_size <= 0) _exit(1);
    auto* run = static_cast<kvm_run*>(mmap(nullptr, std::size_t(run_size), PROT_READ | PROT_WRITE, MAP_SHARED, cpu, 0));
    if (run == MAP_FAILED) _exit(1);
    kvm_sregs sregs{};
    if (ioctl(cpu, KVM_GET_SREGS, &sregs) < 0) _exit(1);
    sregs.cs.base = 0;
    sregs.cs.selector = 0;
    if (ioctl(cpu, KVM_SET_SREGS, &sregs) < 0) _exit(1);
    kvm_regs regs{};
    regs.rip = 0x1000;
    regs.rflags = 2;
    if (ioctl(cpu, KVM_SET_REGS, &regs) < 0) _exit(1);
    if (ioctl(cpu, KVM_RUN, 0) < 0) _exit(1);
    _exit(run->exit_reason == KVM_EXIT_HLT ? 0 : 1);
  }
  if (child < 0) return false;
  for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return false;
}

struct Machine {
  std::string qemu, kernel, modules, busybox, cpio;
  bool kvm = false;
  std::string missing;
};

Machine find_machine() {
  Machine m;
  std::vector<std::string> missing;
  m.qemu = find_on_path("qemu-system-x86_64");
  if (m.qemu.empty()) missing.emplace_back("qemu-system-x86_64 (package qemu-system-x86)");
  std::string newest;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/boot", error)) {
    const std::string name = entry.path().filename();
    if (name.rfind("vmlinuz-", 0) != 0) continue;
    const std::string version = name.substr(8);
    if (!fs::exists(fs::path("/lib/modules") / version / "modules.dep")) continue;
    if (newest.empty() || version_less(newest, version)) newest = version;
  }
  if (newest.empty()) {
    missing.emplace_back("a kernel in /boot with its modules in /lib/modules (package linux-image-amd64)");
  } else {
    m.kernel = "/boot/vmlinuz-" + newest;
    m.modules = "/lib/modules/" + newest;
    if (access(m.kernel.c_str(), R_OK) != 0) missing.push_back(m.kernel + " readable");
  }
  for (const char* candidate : {"/bin/busybox", "/usr/bin/busybox"}) {
    if (access(candidate, X_OK) == 0 && shell(fmt::format("ldd {} 2>&1", candidate)).second.find("=>") == std::string::npos) {
      m.busybox = candidate;
      break;
    }
  }
  if (m.busybox.empty()) missing.emplace_back("a statically linked busybox (package busybox-static)");
  m.cpio = find_on_path("cpio");
  if (m.cpio.empty()) missing.emplace_back("cpio");
  m.kvm = kvm_runs_guests();
  for (std::size_t i = 0; i < missing.size(); ++i) m.missing += (i ? ", " : "") + missing[i];
  return m;
}

// The modules and everything they need, dependencies first, as modules.dep names them.
std::vector<std::string> modules_in_load_order(const std::string& modules_dir, const std::vector<std::string>& wanted) {
  std::map<std::string, std::vector<std::string>> dependencies;
  std::ifstream dep(modules_dir + "/modules.dep");
  for (std::string line; std::getline(dep, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::stringstream rest(line.substr(colon + 1));
    std::vector<std::string> needs;
    for (std::string name; rest >> name;) needs.push_back(name);
    dependencies[line.substr(0, colon)] = std::move(needs);
  }
  const auto by_name = [&](const std::string& name) -> std::string {
    for (const auto& [path, needs] : dependencies) {
      std::string base = fs::path(path).filename();
      base = base.substr(0, base.find(".ko"));
      std::replace(base.begin(), base.end(), '-', '_');
      if (base == name) return path;
    }
    return {};
  };
  std::vector<std::string> order;
  std::set<std::string> placed;
  // Depth-first over a bounded graph, with an explicit stack of (module, next dependency).
  for (const std::string& name : wanted) {
    const std::string start = by_name(name);
    if (start.empty()) return {};
    std::vector<std::pair<std::string, std::size_t>> stack{{start, 0}};
    std::set<std::string> on_stack{start};
    while (!stack.empty()) {
      auto& [module, next] = stack.back();
      const std::vector<std::string>& needs = dependencies[module];
      if (next < needs.size()) {
        const std::string dependency = needs[next++];
        if (!placed.count(dependency) && !on_stack.count(dependency)) {
          on_stack.insert(dependency);
          stack.emplace_back(dependency, 0);
        }
        continue;
      }
      if (placed.insert(module).second) order.push_back(module);
      on_stack.erase(module);
      stack.pop_back();
    }
  }
  return order;
}

constexpr const char* init_script = R"(#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules.order); do insmod /$module; done
n=0
while [ ! -e /dev/dri/card0 ] && [ $n -lt 100 ]; do usleep 50000; n=$((n+1)); done
# What udev would have said of the input devices: libinput reads it from udev's database.
mkdir -p /run/udev/data
n=0
while [ $n -lt 40 ] && ! grep -qi keyboard /sys/class/input/event*/device/name 2>/dev/null; do usleep 50000; n=$((n+1)); done
for event in /sys/class/input/event*; do
  name=$(cat $event/device/name)
  case "$name" in
    *[Kk]eyboard*) kind="E:ID_INPUT_KEY=1
E:ID_INPUT_KEYBOARD=1" ;;
    *[Mm]ouse*) kind="E:ID_INPUT_MOUSE=1" ;;
    *) kind="" ;;
  esac
  printf 'I:1\nE:ID_INPUT=1\n%s\n' "$kind" > /run/udev/data/c$(cat $event/dev)
done
echo "ok booted"
export XKB_DEFAULT_LAYOUT=us ASAN_OPTIONS=detect_leaks=0
/kms_vm_program $(cat /renderer) < /dev/null 2>&1
echo "ok exit $?"
poweroff -f
)";

// Copies `path` to the same place under `root`, and, for a shared object or program, every
// library it loads.
std::string copy_with_libraries(const fs::path& root, const std::string& path) {
  std::error_code error;
  const auto copy = [&](const std::string& from) -> std::string {
    const fs::path target = root / fs::path(from).relative_path();
    if (fs::exists(target)) return {};
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::canonical(from), target, fs::copy_options::overwrite_existing, error);
    return error ? "copying " + from + ": " + error.message() : "";
  };
  if (std::string failed = copy(path); !failed.empty()) return failed;
  auto [ldd_ok, libraries] = shell(fmt::format("ldd {}", quoted(path)));
  if (!ldd_ok) return "ldd " + path + " failed";
  std::stringstream lines(libraries);
  for (std::string line; std::getline(lines, line);) {
    std::string library;
    if (const std::size_t arrow = line.find("=> "); arrow != std::string::npos) {
      library = line.substr(arrow + 3, line.find(" (") - arrow - 3);
    } else if (const std::size_t slash = line.find('/'); slash != std::string::npos) {
      library = line.substr(slash, line.find(" (") - slash);
    }
    if (library.empty() || library[0] != '/') continue;
    if (std::string failed = copy(library); !failed.empty()) return failed;
  }
  return {};
}

// What an image holds besides the program and the kernel modules.
struct ImageContents {
  // Empty: the backend's own choice.
  std::string renderer;
  // Shared objects loaded at run time, with their libraries.
  std::vector<std::string> loaded;
  std::vector<std::string> data;
};

// Builds the image unless the one there is newer than the program and this test; an error
// text or empty.
std::string build_image(const Machine& m, const fs::path& dir, const ImageContents& contents) {
  const fs::path image = dir / "initramfs.cpio";
  std::error_code error;
  // The init script is this test's own: a newer test rebuilds the image too.
  const auto built_from = std::max(fs::last_write_time(TARNO_KMS_VM_PROGRAM, error), fs::last_write_time("/proc/self/exe", error));
  if (fs::exists(image, error) && fs::last_write_time(image, error) > built_from) return {};
  const fs::path root = dir / "root";
  fs::remove_all(root, error);
  for (const char* sub : {"bin", "proc", "sys", "dev", "run", "tmp", "usr/share"}) fs::create_directories(root / sub);
  fs::copy_file(m.busybox, root / "bin/busybox");
  if (!shell(fmt::format("strip --strip-debug -o {} {}", quoted(root / "kms_vm_program"), quoted(TARNO_KMS_VM_PROGRAM))).first)
    return "strip failed";
  if (std::string failed = copy_with_libraries(root, TARNO_KMS_VM_PROGRAM); !failed.empty()) return failed;
  fs::remove(root / fs::path(TARNO_KMS_VM_PROGRAM).relative_path(), error);
  for (const std::string& loaded : contents.loaded) {
    if (std::string failed = copy_with_libraries(root, loaded); !failed.empty()) return failed;
  }
  const std::vector<std::string> modules =
      modules_in_load_order(m.modules, {"virtio_pci", "virtio_gpu", "virtio_input", "evdev"});
  if (modules.empty()) return "the virtio-gpu, virtio input or evdev modules in " + m.modules;
  std::ofstream order(root / "modules.order");
  for (const std::string& module : modules) {
    const fs::path target = root / "lib/modules" / module;
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::path(m.modules) / module, target, fs::copy_options::overwrite_existing, error);
    if (error) return "copying module " + module + ": " + error.message();
    order << "lib/modules/" << module << "\n";
  }
  order.close();
  std::vector<std::string> trees = {"/usr/share/X11/xkb", "/usr/share/libinput"};
  trees.insert(trees.end(), contents.data.begin(), contents.data.end());
  for (const std::string& tree : trees) {
    if (!fs::exists(tree)) continue;
    fs::create_directories(root / fs::path(tree).relative_path().parent_path());
    fs::copy(tree, root / fs::path(tree).relative_path(), fs::copy_options::recursive, error);
  }
  std::ofstream(root / "renderer") << contents.renderer << "\n";
  std::ofstream(root / "init") << init_script;
  fs::permissions(root / "init", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const fs::path partial = dir / "initramfs.cpio.partial";
  if (!shell(fmt::format("cd {} && find . | {} -o -H newc --quiet > {}", quoted(root), quoted(m.cpio), quoted(partial))).first)
    return "cpio failed";
  fs::rename(partial, image);
  fs::remove_all(root, error);
  return {};
}

// A fresh directory of a short path, for sockets: a socket's path has at most 107 bytes,
// which a build directory may exceed.
class SocketDirectory {
 public:
  SocketDirectory() {
    char pattern[] = "/tmp/tarno-vm-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~SocketDirectory() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  SocketDirectory(const SocketDirectory&) = delete;
  SocketDirectory& operator=(const SocketDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The running machine: its serial console in a file, its monitor on a socket.
class VirtualMachine {
 public:
  VirtualMachine(const Machine& m, const fs::path& dir, bool kvm)
      : serial_(dir / "serial.log"), monitor_path_(sockets_.path() / "monitor.sock") {
    std::error_code error;
    fs::remove(serial_, error);
    std::vector<std::string> args = {m.qemu, "-nodefaults", "-no-reboot", "-m", "2048", "-smp", "2"};
    if (kvm) args.insert(args.end(), {"-enable-kvm", "-cpu", "host"});
    else args.insert(args.end(), {"-accel", "tcg"});
    args.insert(args.end(), {"-kernel", m.kernel, "-initrd", (dir / "initramfs.cpio").string(), "-append",
                             "console=ttyS0 panic=-1 rdinit=/init", "-display", "none", "-serial",
                             "file:" + serial_.string(), "-monitor", "unix:" + monitor_path_.string() + ",server,nowait",
                             "-device", fmt::format("virtio-gpu-pci,xres={},yres={}", screen_width, screen_height),
                             "-device", "virtio-keyboard-pci", "-device", "virtio-mouse-pci"});
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~VirtualMachine() {
    if (monitor_ >= 0) close(monitor_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The serial console so far.
  std::string serial() const {
    std::ifstream in(serial_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for a line holding `text` after what was already seen; the whole line or empty.
  std::string wait_for(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::string all = serial();
      if (const std::size_t at = all.find(text, seen_); at != std::string::npos) {
        const std::size_t start = all.rfind('\n', at) == std::string::npos ? 0 : all.rfind('\n', at) + 1;
        const std::size_t stop = all.find('\n', at);
        if (stop != std::string::npos) {
          seen_ = stop;
          std::string line = all.substr(start, stop - start);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          return line;
        }
      }
      if (std::chrono::steady_clock::now() > end || has_exited()) return {};
      std::this_thread::sleep_for(20ms);
    }
  }
  // Sends a command to the monitor and waits for its answer; false when the monitor cannot
  // be reached or the machine is gone.
  bool monitor(const std::string& command, std::string* answer_out = nullptr) {
    if (monitor_ < 0) {
      // The emulator makes the socket as it starts: it is there once the emulator runs.
      for (const auto end = std::chrono::steady_clock::now() + 60s; monitor_ < 0;) {
        if (has_exited() || std::chrono::steady_clock::now() > end) return false;
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", monitor_path_.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          monitor_ = fd;
        } else {
          close(fd);
          std::this_thread::sleep_for(20ms);
        }
      }
      if (monitor_ < 0) return false;
    }
    const std::string line = command + "\n";
    if (write(monitor_, line.data(), line.size()) != ssize_t(line.size())) return false;
    // The monitor echoes and answers; its prompt ends each answer.
    std::string answer;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (answer.find(command) == std::string::npos || answer.rfind("(qemu)") < answer.find(command)) {
      if (std::chrono::steady_clock::now() > end || has_exited()) return false;
      char buffer[1024];
      timeval timeout{0, 100000};
      setsockopt(monitor_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      const ssize_t n = read(monitor_, buffer, sizeof buffer);
      if (n > 0) answer.append(buffer, std::size_t(n));
    }
    if (answer_out) *answer_out = std::move(answer);
    return true;
  }
  // Whether the emulator stopped running the guest (a virtual CPU it could not run).
  bool guest_stopped() {
    std::string answer;
    if (!monitor("info status", &answer)) return has_exited();
    return answer.find("VM status: running") == std::string::npos;
  }
  bool has_exited() {
    if (exited_) return true;
    int status = 0;
    exited_ = waitpid(pid_, &status, WNOHANG) == pid_;
    return exited_;
  }
  bool wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!has_exited()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  SocketDirectory sockets_;
  fs::path serial_, monitor_path_;
  pid_t pid_ = -1;
  int monitor_ = -1;
  bool exited_ = false;
  std::size_t seen_ = 0;
};

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// A binary PPM as the monitor writes it.
std::optional<Picture> read_ppm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maximum = 0;
  Picture picture;
  if (!(in >> magic >> picture.width >> picture.height >> maximum) || magic != "P6" || maximum != 255) return std::nullopt;
  in.get();
  picture.rgb.resize(std::size_t(picture.width) * picture.height * 3);
  if (!in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()))) return std::nullopt;
  return picture;
}

// Pixels that differ from the program's picture: the background, one rectangle.
std::size_t wrong_pixels(const Picture& picture) {
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const bool inside = x >= 100 && x < 300 && y >= 60 && y < 180;
      const std::uint8_t expected[3] = {std::uint8_t(inside ? 200 : 20), std::uint8_t(inside ? 30 : 40),
                                        std::uint8_t(inside ? 90 : 60)};
      const std::uint8_t* got = &picture.rgb[(std::size_t(y) * picture.width + x) * 3];
      if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2]) ++wrong;
    }
  }
  return wrong;
}

// A machine booted on an image of `contents` in `dir`, up to the program's first frame, and
// the frame read back. Skips the test where a machine cannot be had.
class KmsVirtualMachine : public ::testing::Test {
 protected:
  void boot(const std::string& image, const ImageContents& contents) {
    const Machine machine = find_machine();
    if (!machine.missing.empty()) GTEST_SKIP() << "cannot start the virtual machine, missing: " << machine.missing;
    const fs::path dir = fs::path(TARNO_KMS_VM_DIR) / image;
    fs::create_directories(dir);
    if (const std::string failed = build_image(machine, dir, contents); !failed.empty())
      GTEST_SKIP() << "cannot build the virtual machine's image: " << failed;
    // Some hosts offer /dev/kvm but never get a kernel into long mode (nested set-ups): the
    // kernel's first line must come at once, else the machine runs emulated from then on.
    // That shows as the emulator stopping the guest, or as a kernel that prints nothing for
    // long after the guest runs.
    static bool kvm_boots = true;
    bool accelerated = machine.kvm && kvm_boots;
    if (accelerated) {
      vm = std::make_unique<VirtualMachine>(machine, dir, true);
      bool booting = false;
      for (const auto end = std::chrono::steady_clock::now() + 90s; !booting && std::chrono::steady_clock::now() < end;) {
        booting = !vm->wait_for("Linux version", 1s).empty();
        if (!booting && vm->guest_stopped()) break;
      }
      if (!booting) {
        vm.reset();
        accelerated = kvm_boots = false;
      }
    }
    if (!vm) vm = std::make_unique<VirtualMachine>(machine, dir, false);
    ASSERT_FALSE(vm->wait_for("ok frame", accelerated ? 150s : 240s).empty()) << "serial console:\n" << vm->serial();
    EXPECT_NE(vm->serial().find(fmt::format("ok window {}x{}", screen_width, screen_height)), std::string::npos);

    // The first frame may still be on its way to the scan-out.
    const fs::path dump = dir / "screen.ppm";
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      std::error_code error;
      fs::remove(dump, error);
      ASSERT_TRUE(vm->monitor("screendump " + dump.string()));
      picture = read_ppm(dump);
      if (picture && picture->width == screen_width && picture->height == screen_height && wrong_pixels(*picture) == 0) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(picture) << "no screen dump";
  }
  void expect_the_picture() {
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, screen_width);
    EXPECT_EQ(picture->height, screen_height);
    EXPECT_EQ(wrong_pixels(*picture), 0u);
  }
  void quit() {
    ASSERT_TRUE(vm->monitor("sendkey ctrl-alt-backspace"));
    EXPECT_FALSE(vm->wait_for("ok quit", 60s).empty()) << vm->serial();
    EXPECT_FALSE(vm->wait_for("ok exit 0", 60s).empty()) << vm->serial();
    EXPECT_TRUE(vm->wait_exit(60s));
  }

  std::unique_ptr<VirtualMachine> vm;
  std::optional<Picture> picture;
};

TEST_F(KmsVirtualMachine, ThePictureIsScannedOutAndInputReachesTheWindow) {
  boot("software", {"software", {}, {}});
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(vm->serial().find("Using Software renderer"), std::string::npos) << vm->serial();
  expect_the_picture();
  VirtualMachine& vm = *this->vm;

  ASSERT_TRUE(vm.monitor("sendkey a"));
  EXPECT_EQ(vm.wait_for("key down", 60s), "key down a") << vm.serial();
  EXPECT_EQ(vm.wait_for("key up", 60s), "key up a") << vm.serial();
  ASSERT_TRUE(vm.monitor("sendkey shift-b"));
  EXPECT_NE(vm.wait_for("key down B", 60s), "") << vm.serial();

  // Relative motion, accelerated by libinput, from the centre of the screen down and right;
  // the press comes once the window saw the pointer move.
  ASSERT_TRUE(vm.monitor("mouse_move 40 30"));
  EXPECT_NE(vm.wait_for("pointer move at", 60s), "") << vm.serial();
  ASSERT_TRUE(vm.monitor("mouse_button 1"));
  const std::string down = vm.wait_for("pointer down", 60s);
  float x = 0, y = 0;
  ASSERT_EQ(std::sscanf(down.c_str(), "pointer down 1 at %f %f", &x, &y), 2) << vm.serial();
  EXPECT_GT(x, screen_width / 2.0f);
  EXPECT_GT(y, screen_height / 2.0f);
  EXPECT_LE(x, float(screen_width));
  EXPECT_LE(y, float(screen_height));
  ASSERT_TRUE(vm.monitor("mouse_button 0"));
  EXPECT_NE(vm.wait_for("pointer up 1", 60s), "") << vm.serial();

  quit();
}

// With the software rasteriser of the system's GL drivers in the image, the chain's first
// renderer that can be made is the GL canvas renderer on GBM and EGL.
TEST_F(KmsVirtualMachine, TheDefaultChainDrawsWithTheGlCanvasRendererOnGbm) {
  const std::string dri = "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so";
  const std::string egl = "/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0";
  for (const std::string& needed : {dri, egl}) {
    if (!fs::exists(needed)) GTEST_SKIP() << "no GL driver for the virtual GPU: " << needed << " (package libegl-mesa0, libgl1-mesa-dri)";
  }
  boot("glcanvas", {"", {dri, egl}, {"/usr/share/glvnd/egl_vendor.d"}});
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_NE(vm->serial().find("Using GLCanvas OpenGL renderer"), std::string::npos) << vm->serial();
  expect_the_picture();
  quit();
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms
