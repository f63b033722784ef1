// The DRM lease a compositor may hand the program: TARNO_DRM_LEASE_FD names a descriptor
// already open in this process. Only an open DRM character device above the standard
// streams is taken; anything else would close or take over the preview's protocol pipes
// when the device is released.
#pragma once

#include <optional>

#include "backends/linuxkms/drmoutput/drmoutput.h"

namespace i_tarno_backend_linuxkms::drmoutput {

// None when the variable is unset; the device owns the descriptor. A lease asked for by
// name (TARNO_DRM_LEASE_NAME) cannot be had in this build and is refused.
tl::expected<std::optional<SharedFd>, i_tarno_core::context::PlatformError> drm_lease_from_environment();
// Takes `fd`, made blocking; on failure it is closed.
tl::expected<SharedFd, i_tarno_core::context::PlatformError> drm_lease_from_descriptor(int fd);

}  // namespace i_tarno_backend_linuxkms::drmoutput
