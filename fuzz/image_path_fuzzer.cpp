// Fuzz target: the image loader through its file path, as a document's
// `@image-url` or an image typed in the simulation data reaches it. The first
// byte chooses what the path names, built afresh in a private directory: a
// regular file holding the rest of the input (its extension chosen by the
// second byte), a symbolic link to one, a device, a link to a device, a FIFO
// that nobody writes, a FIFO that a writer fills with the input, a directory,
// a dangling or looping link, or a file that cannot be read. The load gives an
// image or an error; it never blocks, and reads no more than a bounded amount.
// Crashes, hangs and memory blow-ups are found by the fuzzer itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "core/graphics/image.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz target broken: %s\n", what.c_str());
  std::abort();
}

const fs::path& directory() {
  static const fs::path made = [] {
    // A loader that refuses a FIFO closes it under its writer, whose next write must fail
    // with EPIPE rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "tarno-image-path-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary directory");
    return fs::path(pattern);
  }();
  return made;
}

// Writes the input into a FIFO once a reader has opened it, until `done`.
class FifoWriter {
 public:
  FifoWriter(const fs::path& fifo, std::string_view bytes)
      : thread_([this, fifo, bytes] {
          int fd = -1;
          // Opening for writing without blocking fails until there is a reader.
          while (!done_.load() && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) std::this_thread::yield();
          if (fd < 0) return;
          std::string_view left = bytes;
          while (!left.empty() && !done_.load()) {
            const ssize_t wrote = ::write(fd, left.data(), left.size());
            if (wrote > 0) left.remove_prefix(static_cast<std::size_t>(wrote));
            else std::this_thread::yield();
          }
          ::close(fd);
        }) {}
  ~FifoWriter() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kExtensions[] = {".png", ".jpg", ".gif", ".webp", ".svg", ".svgz", ".bmp", ".qoi", ""};
  static constexpr const char* kDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/full"};
  static unsigned long counter = 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t kind = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
  const std::uint8_t choice = bytes.size() < 2 ? 0 : static_cast<std::uint8_t>(bytes[1]);
  bytes.remove_prefix(std::min<std::size_t>(bytes.size(), 2));

  // A name of its own per input: the image cache knows a path by its name, time and size.
  const fs::path path = directory() / ("image-" + std::to_string(++counter) + kExtensions[choice % std::size(kExtensions)]);
  const fs::path target = directory() / ("target-" + std::to_string(counter) + kExtensions[choice % std::size(kExtensions)]);
  const char* device = kDevices[choice % std::size(kDevices)];
  std::unique_ptr<FifoWriter> writer;
  std::error_code ignored;
  std::string load = path.string();
  switch (kind % 10) {
    case 0: write_file(path, bytes); break;
    case 1:
      write_file(target, bytes);
      fs::create_symlink(target, path);
      break;
    case 2: load = device; break;
    case 3: fs::create_symlink(device, path); break;
    case 4:
      if (::mkfifo(path.c_str(), 0600) != 0) fail("no FIFO");
      break;
    case 5:
      if (::mkfifo(path.c_str(), 0600) != 0) fail("no FIFO");
      writer = std::make_unique<FifoWriter>(path, bytes);
      break;
    case 6: fs::create_directory(path); break;
    case 7: fs::create_symlink(target, path); break;
    case 8: fs::create_symlink(path, path); break;
    case 9:
      write_file(path, bytes);
      fs::permissions(path, fs::perms::none);
      break;
  }
  (void)i_tarno_core::graphics::Image::load_from_path(load);
  writer.reset();
  fs::remove(path, ignored);
  fs::remove(target, ignored);
  return 0;
}
