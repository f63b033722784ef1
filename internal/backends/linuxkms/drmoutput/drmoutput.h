// The one display output of the full-screen backend: a DRM device, the connector the
// picture goes to, the CRTC that scans it out and the display mode, chosen once through
// TARNO_DRM_OUTPUT and TARNO_DRM_MODE; then frames are shown, the first by a mode set,
// every later one by a page flip whose completion is awaited before a buffer is reused.
//
// Everything goes through `DrmDevice`, the kernel's mode-setting calls on one open device,
// so tests drive the choice and the flip cycle with a recording fake. UI thread only.
#pragma once

#include <xf86drmMode.h>

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace i_tarno_backend_linuxkms::drmoutput {

using Mode = drmModeModeInfo;

struct Resources {
  std::vector<std::uint32_t> crtcs, connectors, encoders;
};
struct Connector {
  std::uint32_t id = 0;
  std::uint32_t type = 0, type_id = 0;
  bool connected = false;
  std::vector<Mode> modes;
  std::vector<std::uint32_t> encoders;
  // 0: none.
  std::uint32_t encoder_id = 0;
};
struct Encoder {
  std::uint32_t id = 0, crtc_id = 0, possible_crtcs = 0;
};
struct Crtc {
  std::uint32_t id = 0;
  std::optional<Mode> mode;
};
struct Plane {
  std::uint32_t id = 0;
  // 0: attached to none.
  std::uint32_t crtc_id = 0;
  std::vector<std::uint32_t> formats;
};
struct FramebufferPlanes {
  std::uint32_t handles[4] = {}, pitches[4] = {}, offsets[4] = {};
  std::uint64_t modifiers[4] = {};
};
struct DumbBufferHandle {
  std::uint32_t handle = 0, pitch = 0;
  std::uint64_t size = 0;
};

// The mode-setting calls on one open DRM device; failures are error numbers. The device
// is closed when the last holder lets go.
class DrmDevice {
 public:
  virtual ~DrmDevice() = default;
  virtual tl::expected<Resources, int> resources() = 0;
  virtual tl::expected<Connector, int> connector(std::uint32_t id) = 0;
  virtual tl::expected<Encoder, int> encoder(std::uint32_t id) = 0;
  virtual tl::expected<Crtc, int> crtc(std::uint32_t id) = 0;
  virtual tl::expected<void, int> set_crtc(std::uint32_t crtc, std::uint32_t framebuffer, std::uint32_t connector,
                                           const Mode& mode) = 0;
  // Asks for a completion event carrying `crtc` as its user data.
  virtual tl::expected<void, int> page_flip(std::uint32_t crtc, std::uint32_t framebuffer) = 0;
  // Whether events can be read within `timeout`.
  virtual tl::expected<bool, int> wait_readable(std::chrono::milliseconds timeout) = 0;
  virtual tl::expected<std::size_t, int> read_events(std::span<std::uint8_t> buffer) = 0;

  virtual tl::expected<void, int> set_client_capability(std::uint64_t capability, std::uint64_t value) = 0;
  virtual tl::expected<std::vector<std::uint32_t>, int> planes() = 0;
  virtual tl::expected<Plane, int> plane(std::uint32_t id) = 0;
  virtual tl::expected<DumbBufferHandle, int> create_dumb_buffer(std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t bpp) = 0;
  // The legacy call: depth and bits per pixel instead of a format.
  virtual tl::expected<std::uint32_t, int> add_framebuffer(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                                           std::uint8_t bpp, std::uint32_t pitch,
                                                           std::uint32_t handle) = 0;
  // Maps `length` bytes of a dumb buffer read-write, shared; `unmap` gives them back.
  virtual tl::expected<std::span<std::uint8_t>, int> map_dumb_buffer(std::uint32_t handle, std::uint64_t length) = 0;
  virtual void unmap(std::span<std::uint8_t> mapping) = 0;

  // For libraries that work on the descriptor itself (GBM); -1 when there is none.
  virtual int raw_fd() const = 0;
  virtual tl::expected<std::uint64_t, int> capability(std::uint64_t capability) = 0;
  // Up to four planes; `modifiers` empty: none are passed.
  virtual tl::expected<std::uint32_t, int> add_framebuffer2(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t format, const FramebufferPlanes& planes,
                                                            bool with_modifiers) = 0;
  virtual tl::expected<void, int> remove_framebuffer(std::uint32_t framebuffer) = 0;
};
// The device in shared ownership: displays and framebuffer records hold clones.
using SharedFd = std::shared_ptr<DrmDevice>;

// A device opened on the kernel's DRM interface; takes `fd`.
SharedFd system_drm_device(int fd);

// What every display factory receives: opens a device path read-write, and the optional
// device of a DRM lease.
struct DeviceOpener {
  std::function<tl::expected<SharedFd, i_tarno_core::context::PlatformError>(const std::string& path)> open;
  std::optional<SharedFd> lease;
};

// The connector's kernel type name, a dash and its interface id ("HDMI-A-1").
std::string connector_name(const Connector& connector);
// Refresh in millihertz from the timings, else the whole-hertz field.
std::uint64_t refresh_millihertz(const Mode& mode);
// The variable's value when it is set and valid UTF-8; other bytes count as unset.
std::optional<std::string> environment_text(const char* name);

// A flip waits this long for its completion; past it the flip counts as done, so a lost
// event cannot stop the display for good.
inline constexpr std::chrono::milliseconds page_flip_timeout{1000};

class DrmOutput {
 public:
  // Walks /dev/dri/ through the opener, or takes the lease. The list requests print and
  // end the process with status 1.
  static tl::expected<DrmOutput, i_tarno_core::context::PlatformError> make(const DeviceOpener& opener);
  static tl::expected<DrmOutput, i_tarno_core::context::PlatformError> make_from_drm_device(SharedFd device,
                                                                                            bool read_output_variable);

  // Shows `framebuffer`; `buffer_to_keep` stays alive until the frame it replaces is off
  // screen (released at once after the first frame's mode set, or on failure).
  tl::expected<void, i_tarno_core::context::PlatformError> post(std::uint32_t framebuffer, std::any buffer_to_keep);
  // Blocks until a pending flip completed, at most `page_flip_timeout`; a read error or
  // the timeout ends the wait as if it had completed.
  void wait_for_page_flip();

  std::uint32_t width() const { return mode_.hdisplay; }
  std::uint32_t height() const { return mode_.vdisplay; }
  const SharedFd& drm_device() const { return device_; }
  const Connector& connector() const { return connector_; }
  std::uint32_t crtc() const { return crtc_; }
  const Mode& mode() const { return mode_; }
  std::any& presented_buffer() { return presented_buffer_; }

  struct NothingPosted {};
  struct FirstFramePosted {};
  struct FlipPending {
    std::any held;
  };
  struct FlipCompleted {};
  using PageFlipState = std::variant<NothingPosted, FirstFramePosted, FlipPending, FlipCompleted>;
  const PageFlipState& page_flip_state() const { return *page_flip_state_; }

 private:
  DrmOutput(SharedFd device, Connector connector, std::uint32_t crtc, Mode mode)
      : device_(std::move(device)), connector_(std::move(connector)), crtc_(crtc), mode_(mode) {}

  SharedFd device_;
  Connector connector_;
  std::uint32_t crtc_;
  Mode mode_;
  std::shared_ptr<PageFlipState> page_flip_state_ = std::make_shared<PageFlipState>(NothingPosted{});
  std::any presented_buffer_;
};

}  // namespace i_tarno_backend_linuxkms::drmoutput
