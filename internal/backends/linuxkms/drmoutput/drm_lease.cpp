// Reading and checking TARNO_DRM_LEASE_FD.
#include "backends/linuxkms/drmoutput/drm_lease.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::drmoutput {

using i_tarno_core::context::PlatformError;

namespace {

// The character major number of DRM devices.
constexpr unsigned drm_major = 226;

// In double quotes with backslash escapes, as the message shows the raw value.
std::string quoted_value(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) out += fmt::format("\\u{{{:x}}}", c);
        else out += c;
    }
  }
  return out + "\"";
}

std::optional<int> parse_descriptor(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<int>(value);
}

bool is_drm_device(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == drm_major;
}

}  // namespace

tl::expected<std::optional<SharedFd>, PlatformError> drm_lease_from_environment() {
  const std::optional<std::string> value = environment_text("TARNO_DRM_LEASE_FD");
  if (!value) {
    if (const std::optional<std::string> name = environment_text("TARNO_DRM_LEASE_NAME")) {
      return tl::unexpected(PlatformError(
          fmt::format("TARNO_DRM_LEASE_NAME is set to {} but this build has no drm-lease-manager support: enable the "
                      "backend-linuxkms-libdlmclient feature and have libdlmclient installed when building",
                      quoted_value(*name))));
    }
    return std::nullopt;
  }
  const std::optional<int> fd = parse_descriptor(*value);
  if (!fd)
    return tl::unexpected(
        PlatformError(fmt::format("TARNO_DRM_LEASE_FD {} is not a file descriptor number", quoted_value(*value))));
  // A standard stream taken as the lease would be closed with it, and later output would
  // land in whatever file takes its number; an open file that is no DRM device is refused
  // before it is made blocking. A descriptor that is not open fails on its flags.
  const bool open = fcntl(*fd, F_GETFD) != -1;
  if (*fd <= 2 || (open && !is_drm_device(*fd))) {
    return tl::unexpected(
        PlatformError(fmt::format("TARNO_DRM_LEASE_FD {} does not name an open DRM device", quoted_value(*value))));
  }
  return drm_lease_from_descriptor(*fd);
}

tl::expected<SharedFd, PlatformError> drm_lease_from_descriptor(int fd) {
  // The device's reads must wait for their events, whatever the lease's giver set.
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) {
    const int error = errno;
    // A number that is not open is no one's to close: another thread may open it meanwhile.
    if (error != EBADF) close(fd);
    return tl::unexpected(PlatformError(fmt::format("Error getting file descriptor flags: {}", std::strerror(error))));
  }
  if (fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    const int error = errno;
    close(fd);
    return tl::unexpected(PlatformError(fmt::format("Error making file descriptor blocking: {}", std::strerror(error))));
  }
  return system_drm_device(fd);
}

}  // namespace i_tarno_backend_linuxkms::drmoutput
