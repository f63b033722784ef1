/*
 * Checks how a lease descriptor is read from the environment, in the order the value is judged:
 * whether it counts as set, whether it parses as a descriptor number, whether it is open, and
 * whether it is a DRM device. Each stage has its own error text, which the tests compare exactly.
 * The variables are unset again after each reading, as they are shared by the whole process.
 */
#include "backends/linuxkms/drmoutput/drm_lease.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace i_tarno_backend_linuxkms::drmoutput {
namespace {

// An empty result means no error, whether or not there was a lease. The variable is unset before
// returning, so callers can loop over values.
std::string lease_error(const std::string& value) {
  setenv("TARNO_DRM_LEASE_FD", value.c_str(), 1);
  auto lease = drm_lease_from_environment();
  unsetenv("TARNO_DRM_LEASE_FD");
  return lease ? "" : lease.error().to_string();
}

TEST(DrmLease, UnsetMeansNoLease) {
  unsetenv("TARNO_DRM_LEASE_FD");
  auto lease = drm_lease_from_environment();
  ASSERT_TRUE(lease);
  EXPECT_FALSE(*lease);
}

// Invalid UTF-8 in the descriptor variable makes it count as unset, so the name is looked at next
// and refused. The last row is valid UTF-8 but not a number, so it is an error.
TEST(DrmLease, AValueThatIsNotUtf8CountsAsUnset) {
  const std::string name_refused =
      "TARNO_DRM_LEASE_NAME is set to \"seat0\" but this build has no drm-lease-manager support: enable the "
      "backend-linuxkms-libdlmclient feature and have libdlmclient installed when building";
  const struct {
    const char* fd;
    const char* name;
    std::string error;  // empty: no lease and no error
  } cases[] = {
      {"7\xff", nullptr, ""},
      {"\xc3", "seat0", name_refused},
      {nullptr, "seat\xe2\x82", ""},
      {"7\xc3\xa9", nullptr, "TARNO_DRM_LEASE_FD \"7\xc3\xa9\" is not a file descriptor number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fd ? c.fd : "(unset)");
    if (c.fd) setenv("TARNO_DRM_LEASE_FD", c.fd, 1);
    if (c.name) setenv("TARNO_DRM_LEASE_NAME", c.name, 1);
    auto lease = drm_lease_from_environment();
    // Unset before the assertions, because a failing ASSERT returns from the test at once.
    unsetenv("TARNO_DRM_LEASE_FD");
    unsetenv("TARNO_DRM_LEASE_NAME");
    if (c.error.empty()) {
      ASSERT_TRUE(lease) << lease.error().to_string();
      EXPECT_FALSE(*lease);
    } else {
      ASSERT_FALSE(lease);
      EXPECT_EQ(lease.error().to_string(), c.error);
    }
  }
}

TEST(DrmLease, OnlyDescriptorNumbersAreRead) {
  // 2147483648 is one more than the largest int. An empty value is set, and so is an error, unlike
  // an unset one.
  for (const char* value : {"-1", "", "x", "2147483648", " 7x"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(lease_error(value), fmt::format("TARNO_DRM_LEASE_FD \"{}\" is not a file descriptor number", value));
  }
  EXPECT_EQ(lease_error("a\"b"), "TARNO_DRM_LEASE_FD \"a\\\"b\" is not a file descriptor number");
}

TEST(DrmLease, TheStandardStreamsAndOtherFilesAreRefused) {
  // Releasing the lease closes it: standard input or a protocol pipe must never be taken.
  for (const char* value : {"0", "-0", " 1 ", "+2"}) {
    // Signs and surrounding spaces are accepted by the number parser, so these values get as far
    // as the device check as 0, 1 and 2.
    SCOPED_TRACE(value);
    EXPECT_EQ(lease_error(value), fmt::format("TARNO_DRM_LEASE_FD \"{}\" does not name an open DRM device", value));
  }
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // A character device, as DRM nodes are, so being one must not be enough.
  const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  for (const int fd : {pipe_ends[0], null_device}) {
    SCOPED_TRACE(fd);
    EXPECT_EQ(lease_error(std::to_string(fd)), fmt::format("TARNO_DRM_LEASE_FD \"{}\" does not name an open DRM device", fd));
  }
  // Still open: a refused descriptor is not taken.
  EXPECT_NE(fcntl(pipe_ends[0], F_GETFD), -1);
  EXPECT_NE(fcntl(null_device, F_GETFD), -1);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  close(null_device);
}

TEST(DrmLease, ADescriptorThatIsNotOpenFailsOnItsFlags) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  // The first two numbers were just closed, and 999 is taken not to be open. They fail on reading
  // the flags, before the question of a DRM device comes up.
  for (const std::string& value : {std::to_string(pipe_ends[0]), "+" + std::to_string(pipe_ends[1]), std::string(" 999 ")}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(lease_error(value), "Error getting file descriptor flags: Bad file descriptor");
  }
}

}  // namespace
}  // namespace i_tarno_backend_linuxkms::drmoutput
