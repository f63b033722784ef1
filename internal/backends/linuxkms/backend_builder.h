// The entry of the full-screen backend: the few choices the backend selector makes (renderer
// name, requested graphics API), an input hook and a DRM lease a caller may hand over, made
// into the backend with its real devices: the renderer chosen by name, the virtual
// terminal, libinput on seat0, the rotation from TARNO_KMS_ROTATION and the lease from
// TARNO_DRM_LEASE_FD unless one was given.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "backends/linuxkms/drmoutput/drmoutput.h"
#include "backends/linuxkms/poll_backend/input/input_device.h"
#include "backends/linuxkms/poll_backend/poll_backend.h"
#include "core/graphics/requested_graphics_api.h"

namespace i_tarno_backend_linuxkms {

class BackendBuilder {
 public:
  BackendBuilder() = default;
  BackendBuilder(BackendBuilder&&) = default;
  BackendBuilder& operator=(BackendBuilder&&) = default;
  // Closes a lease handed over but not built.
  ~BackendBuilder();

  BackendBuilder& with_renderer_name(std::optional<std::string> name) {
    renderer_name_ = std::move(name);
    return *this;
  }
  BackendBuilder& with_input_event_hook(poll_backend::input::InputEventHook hook) {
    input_event_hook_ = std::move(hook);
    return *this;
  }
  BackendBuilder& with_graphics_api(std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> api) {
    requested_graphics_api_ = std::move(api);
    return *this;
  }
  // Takes `fd`.
  BackendBuilder& with_drm_lease_fd(int fd);

  // An unknown renderer name is warned about, before the lease is looked for.
  tl::expected<std::unique_ptr<poll_backend::Backend>, i_tarno_core::context::PlatformError> build() &&;

 private:
  std::optional<std::string> renderer_name_;
  poll_backend::input::InputEventHook input_event_hook_;
  std::optional<i_tarno_core::graphics::RequestedGraphicsAPI> requested_graphics_api_;
  std::optional<int> drm_lease_fd_;
};

// Opens a device node read-write the way every display does; the error names the path.
tl::expected<drmoutput::SharedFd, i_tarno_core::context::PlatformError> open_drm_device(const std::string& path);

}  // namespace i_tarno_backend_linuxkms
