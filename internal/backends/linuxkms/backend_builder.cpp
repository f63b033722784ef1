// Choosing the renderer, finding the lease and wiring the real devices into the backend.
#include "backends/linuxkms/backend_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "backends/linuxkms/drmoutput/drm_lease.h"
#include "backends/linuxkms/poll_backend/console.h"
#include "backends/linuxkms/poll_backend/input/libinput_handler.h"
#include "backends/linuxkms/renderer/renderer_chain.h"
#include "backends/linuxkms/renderer/sw.h"

namespace i_tarno_backend_linuxkms {

using i_tarno_core::context::PlatformError;

BackendBuilder::~BackendBuilder() {
  if (drm_lease_fd_) ::close(*drm_lease_fd_);
}

// A second call closes the descriptor of the first before storing its own, so the builder holds
// one lease at a time.
BackendBuilder& BackendBuilder::with_drm_lease_fd(int fd) {
  if (drm_lease_fd_) ::close(*drm_lease_fd_);
  drm_lease_fd_ = fd;
  return *this;
}

tl::expected<drmoutput::SharedFd, PlatformError> open_drm_device(const std::string& path) {
  // O_CLOEXEC keeps the device from leaking into programs the process starts, and O_NOCTTY keeps
  // the open from acquiring a controlling terminal. The mode has no effect, as nothing is created.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(PlatformError(fmt::format("Error opening device {}: {}", path, std::strerror(errno))));
  return drmoutput::system_drm_device(fd);
}

tl::expected<std::unique_ptr<poll_backend::Backend>, PlatformError> BackendBuilder::build() && {
  const renderer::RendererFactory factory = renderer::factory_for_name(renderer_name_);

  std::optional<drmoutput::SharedFd> lease;
  if (drm_lease_fd_) {
    // The exchange empties the member before the call, so the destructor finds nothing left to
    // close and ownership passes to the lease. A descriptor handed over takes precedence: the
    // environment is then not consulted.
    auto taken = drmoutput::drm_lease_from_descriptor(*std::exchange(drm_lease_fd_, std::nullopt));
    if (!taken) return tl::unexpected(taken.error());
    lease = std::move(*taken);
  } else {
    auto found = drmoutput::drm_lease_from_environment();
    if (!found) return tl::unexpected(found.error());
    lease = std::move(*found);
  }

  // The seams are stored here, not run: console, input, rotation and renderer come into being when
  // the backend calls them.
  poll_backend::BackendSeams seams;
  seams.make_console = [] {
    return std::make_unique<poll_backend::LazyConsole>(poll_backend::system_terminal_device(), true);
  };
  // The lambda shares ownership of the hook, which therefore outlives this builder for as long as
  // the seam exists.
  auto hook = std::make_shared<poll_backend::input::InputEventHook>(std::move(input_event_hook_));
  seams.make_input_source = [hook](poll_backend::Backend& backend)
      -> tl::expected<std::unique_ptr<poll_backend::InputSource>, std::string> {
    auto device = poll_backend::input::system_input_device();
    if (!device) return tl::unexpected(device.error());
    return std::make_unique<poll_backend::input::LibInputHandler>(backend, std::move(*device), *hook);
  };
  seams.read_rotation = []() -> tl::expected<i_tarno_renderer_software::RenderingRotation, PlatformError> {
    // Read when the seam is called. An unset variable means no rotation, while text that does not
    // parse is an error, not a silent fallback.
    const char* value = std::getenv("TARNO_KMS_ROTATION");
    if (value == nullptr) return i_tarno_renderer_software::RenderingRotation::none;
    auto rotation = renderer::rotation_from_text(value);
    if (!rotation) return tl::unexpected(PlatformError(fmt::format("Failed to parse TARNO_KMS_ROTATION: {}", rotation.error().to_string())));
    return *rotation;
  };
  // The lambda is not mutable, so the captured lease and API stay in place when it is called
  // again.
  seams.make_renderer = [factory, lease = std::move(lease), api = std::move(requested_graphics_api_)] {
    const drmoutput::DeviceOpener opener{open_drm_device, lease};
    return factory(opener, api);
  };
  return poll_backend::Backend::make(std::move(seams));
}

}  // namespace i_tarno_backend_linuxkms
