// Choosing connector, CRTC and mode, and the mode-set and page-flip cycle.
#include "backends/linuxkms/drmoutput/drmoutput.h"

#include <dirent.h>
#include <drm.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xf86drm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace i_tarno_backend_linuxkms::drmoutput {

using i_tarno_core::context::PlatformError;

namespace {

std::string error_text(int error) { return std::strerror(error); }

// Indexed by the connector type number the kernel reports, so the order must stay as it is: 10 is
// DP and 11 is HDMI-A.
constexpr std::array<const char*, 21> connector_type_names = {
    "Unknown", "VGA", "DVI-I",   "DVI-D",   "DVI-A", "Composite", "SVIDEO",    "LVDS", "Component", "DIN", "DP",
    "HDMI-A",  "HDMI-B", "TV", "eDP", "Virtual", "DSI", "DPI", "Writeback", "SPI", "USB"};

bool is_preferred(const Mode& mode) { return (mode.type & DRM_MODE_TYPE_PREFERRED) != 0; }
// Widened before multiplying, as the product of two 16-bit sizes can exceed an int.
std::uint64_t area(const Mode& mode) { return std::uint64_t{mode.hdisplay} * mode.vdisplay; }

// An optional "+", then one or more digits, nothing else, at most `limit`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying, so the value can neither pass the limit nor wrap. With a limit of
    // 65535 and 6553 read so far, a 5 passes (6553 is not above 6553) and a 6 is refused (6553 is
    // above 6552).
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string lower(std::string text) {
  // The cast matters because tolower is undefined for negative values, which a plain char above
  // 0x7f may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

[[noreturn]] void print_and_exit(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  // std::exit does not unwind the callers, so their local objects are not destroyed; open
  // descriptors are left for the system to close.
  std::exit(1);
}

// The best of `modes` by the ranking: preferred first when `prefer` asks for it, then the
// larger area when `by_area`, then the higher refresh; a full tie goes to the later one.
std::optional<Mode> best_mode(const std::vector<const Mode*>& modes, bool prefer, bool by_area) {
  const Mode* best = nullptr;
  for (const Mode* mode : modes) {
    if (best == nullptr) {
      best = mode;
      continue;
    }
    // Tuples compare from left to right, and a criterion that is switched off is the same constant
    // for every mode, so it drops out. By area, 3840x2160 at 30 Hz beats 1920x1080 at 144 Hz;
    // refresh decides only between equal areas.
    const auto key = [&](const Mode* m) {
      return std::tuple(prefer ? is_preferred(*m) : false, by_area ? area(*m) : 0, refresh_millihertz(*m));
    };
    if (key(mode) >= key(best)) best = mode;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// The pointers refer into the caller's vector, which must outlive them and must not grow
// meanwhile.
std::vector<const Mode*> all_of(const std::vector<Mode>& modes) {
  std::vector<const Mode*> pointers;
  for (const Mode& mode : modes) pointers.push_back(&mode);
  return pointers;
}

// Without TARNO_DRM_MODE the largest preferred mode wins, then the mode the CRTC already runs,
// then the largest of all. With it, a value that matches no mode is an error and does not fall
// back to that order.
tl::expected<Mode, PlatformError> choose_mode(const Connector& connector, const std::optional<Mode>& current_mode) {
  const std::optional<std::string> value = environment_text("TARNO_DRM_MODE");
  if (!value) {
    std::vector<const Mode*> preferred;
    for (const Mode& mode : connector.modes) {
      if (is_preferred(mode)) preferred.push_back(&mode);
    }
    if (auto mode = best_mode(preferred, false, true)) return *mode;
    if (current_mode) return *current_mode;
    if (auto mode = best_mode(all_of(connector.modes), false, true)) return *mode;
    return tl::unexpected(PlatformError("No preferred or non-zero size display mode found"));
  }
  // The indexes printed are positions in connector.modes, the same ones the index form below
  // accepts.
  if (lower(*value) == "list") {
    std::string lines;
    for (std::size_t i = 0; i < connector.modes.size(); ++i) {
      const Mode& mode = connector.modes[i];
      if (i > 0) lines += '\n';
      lines += fmt::format("Index: {} Width: {} Height: {} Refresh Rate: {}", i, mode.hdisplay, mode.vdisplay, mode.vrefresh);
    }
    print_and_exit(fmt::format(
        "DRM Mode List Requested:\n{}\nPlease select a mode with the TARNO_DRM_MODE environment variable and re-run the "
        "program.\n",
        lines));
  }
  // Tried before the size form, so a value of digits alone is taken as an index: 1080 asks for
  // entry 1080, not for a height.
  if (auto index = parse_unsigned(*value, std::numeric_limits<std::uint64_t>::max())) {
    if (*index >= connector.modes.size()) return tl::unexpected(PlatformError(fmt::format("Mode index is out of bounds: {}", *index)));
    return connector.modes[*index];
  }
  std::string_view size_text = *value;
  std::optional<std::uint64_t> refresh;
  // The refresh is cut off first so that only the size is left to split: 1920x1080@60 gives 60 and
  // then 1920x1080.
  if (const auto at = size_text.find('@'); at != std::string_view::npos) {
    refresh = parse_unsigned(size_text.substr(at + 1), std::numeric_limits<std::uint32_t>::max());
    if (!refresh) return tl::unexpected(PlatformError(fmt::format("Invalid refresh rate in TARNO_DRM_MODE value '{}'", *value)));
    size_text = size_text.substr(0, at);
  }
  const auto x = size_text.find('x');
  if (x == std::string_view::npos) {
    return tl::unexpected(PlatformError(fmt::format(
        "Invalid TARNO_DRM_MODE value '{}': expected a mode index, WIDTHxHEIGHT, WIDTHxHEIGHT@HZ, or 'list'", *value)));
  }
  // Mode sizes are 16-bit, so a larger number could not match one. An empty part, as in x1080,
  // fails here as well.
  const auto width = parse_unsigned(size_text.substr(0, x), std::numeric_limits<std::uint16_t>::max());
  if (!width) return tl::unexpected(PlatformError(fmt::format("Invalid width in TARNO_DRM_MODE value '{}'", *value)));
  const auto height = parse_unsigned(size_text.substr(x + 1), std::numeric_limits<std::uint16_t>::max());
  if (!height) return tl::unexpected(PlatformError(fmt::format("Invalid height in TARNO_DRM_MODE value '{}'", *value)));
  std::vector<const Mode*> candidates;
  for (const Mode& mode : connector.modes) {
    // vrefresh is in whole hertz, so the request is compared in whole hertz too; without an @ part
    // every refresh of that size is a candidate.
    if (mode.hdisplay == *width && mode.vdisplay == *height && (!refresh || mode.vrefresh == *refresh)) {
      candidates.push_back(&mode);
    }
  }
  // The candidates share one size, so area is left out. A preferred 60 Hz mode wins over a 144 Hz
  // one that is not preferred; to get the latter the value has to name its refresh.
  if (auto mode = best_mode(candidates, true, false)) return *mode;
  if (refresh) {
    return tl::unexpected(PlatformError(fmt::format("Requested DRM mode {}x{}@{} is not available", *width, *height, *refresh)));
  }
  return tl::unexpected(PlatformError(fmt::format("Requested DRM mode {}x{} is not available", *width, *height)));
}

tl::expected<Connector, PlatformError> choose_connector(DrmDevice& device, const Resources& resources,
                                                        bool read_output_variable) {
  std::optional<std::string> requested;
  // When the flag is false the variable is not read at all, so it can neither pick a connector nor
  // ask for the list.
  if (read_output_variable) requested = environment_text("TARNO_DRM_OUTPUT");
  if (requested && lower(*requested) == "list") {
    std::string lines;
    for (const std::uint32_t id : resources.connectors) {
      auto connector = device.connector(id);
      if (!connector) continue;
      if (!lines.empty()) lines += '\n';
      lines += fmt::format("{} (connected: {})", connector_name(*connector), connector->connected);
    }
    print_and_exit(fmt::format(
        "\nDRM Output List Requested:\n{}\nPlease select an output with the TARNO_DRM_OUTPUT environment variable and "
        "re-run the program.\n",
        lines));
  }
  // Connectors that cannot be read are passed over. Without a requested name the first connected
  // one in the device's order is taken; a requested name must match exactly, including case,
  // although the word list may be in any case.
  for (const std::uint32_t id : resources.connectors) {
    auto connector = device.connector(id);
    if (!connector) continue;
    if (requested) {
      if (connector_name(*connector) != *requested) continue;
      // A named output that is unplugged ends the search, so the picture does not turn up on
      // another screen unasked.
      if (!connector->connected) return tl::unexpected(PlatformError(fmt::format("Requested output '{}' is not connected", *requested)));
      return *connector;
    }
    if (connector->connected) return *connector;
  }
  if (requested) return tl::unexpected(PlatformError(fmt::format("No output with the name '{}' found", *requested)));
  return tl::unexpected(PlatformError("No connected display connector found"));
}

}  // namespace

std::string connector_name(const Connector& connector) {
  // A type number past the table still gets a usable name. Type 11 with type_id 1 gives HDMI-A-1,
  // the form TARNO_DRM_OUTPUT is compared with.
  const char* type = connector.type < connector_type_names.size() ? connector_type_names[connector.type] : "Unknown";
  return fmt::format("{}-{}", type, connector.type_id);
}

// Text whose bytes do not form UTF-8 sequences gives nullopt just as an unset variable does, so
// callers treat the two alike.
std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xc3 shifted right by 5 is 6, so two
    // bytes. A continuation byte in the lead position matches no case and gives 0, which is
    // refused.
    const std::size_t length = byte < 0x80           ? 1
                               : (byte >> 5) == 0x6  ? 2
                               : (byte >> 4) == 0xe  ? 3
                               : (byte >> 3) == 0x1e ? 4
                                                     : 0;
    // The second test keeps the loop below from reading past the end when the text stops in the
    // middle of a sequence.
    if (length == 0 || i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return std::nullopt;
    }
    i += length;
  }
  return text;
}

std::uint64_t refresh_millihertz(const Mode& mode) {
  const std::uint64_t pixels = std::uint64_t{mode.htotal} * mode.vtotal;
  // Without totals there is nothing to divide by, so the rounded whole-hertz value stands in.
  if (pixels == 0) return std::uint64_t{mode.vrefresh} * 1000;
  // The clock is in kHz, hence the factor of a million to reach millihertz, and half the divisor
  // is added to round to nearest. A clock of 148500 with totals of 2200 by 1125 gives 60000. The
  // finer unit tells 59.94 Hz from 60 Hz, which vrefresh may not.
  return (std::uint64_t{mode.clock} * 1'000'000 + pixels / 2) / pixels;
}

tl::expected<DrmOutput, PlatformError> DrmOutput::make(const DeviceOpener& opener) {
  // A lease is the only device considered: if it yields no output, its error is returned and
  // /dev/dri/ is not searched.
  if (opener.lease) return make_from_drm_device(*opener.lease, false);
  DIR* directory = opendir("/dev/dri/");
  if (directory == nullptr) return tl::unexpected(PlatformError("Could not create an egl display"));
  std::optional<PlatformError> last_error;
  // Entries are tried in the order readdir gives them, which is not sorted, and the first that
  // yields an output wins. Entries that are no display device simply fail to open or to give
  // resources, and only the last error survives.
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto device = opener.open("/dev/dri/" + name);
    if (!device) {
      last_error = device.error();
      continue;
    }
    auto output = make_from_drm_device(std::move(*device), true);
    if (output) {
      closedir(directory);
      return output;
    }
    last_error = output.error();
  }
  closedir(directory);
  return tl::unexpected(last_error.value_or(PlatformError("Could not create an egl display")));
}

// The connector is chosen first, then the CRTC it already uses is looked up, because that CRTC's
// running mode is one of the choices for choose_mode. Only if there is none is a free choice of
// CRTC made from the encoders.
tl::expected<DrmOutput, PlatformError> DrmOutput::make_from_drm_device(SharedFd device, bool read_output_variable) {
  auto resources = device->resources();
  if (!resources) {
    return tl::unexpected(PlatformError(fmt::format("Error reading DRM resource handles: {}", error_text(resources.error()))));
  }
  auto connector = choose_connector(*device, *resources, read_output_variable);
  if (!connector) return tl::unexpected(connector.error());

  std::optional<std::uint32_t> crtc;
  std::optional<Mode> current_mode;
  const auto& encoders = connector->encoders;
  // An encoder_id of 0 means the connector is not being driven now. The id must also be among the
  // connector's own encoders to be followed.
  if (connector->encoder_id != 0 && std::find(encoders.begin(), encoders.end(), connector->encoder_id) != encoders.end()) {
    if (auto encoder = device->encoder(connector->encoder_id)) {
      if (encoder->crtc_id == 0) return tl::unexpected(PlatformError("no crtc for encoder"));
      crtc = encoder->crtc_id;
      // The mode stays empty when the CRTC cannot be read or has no valid mode; choose_mode then
      // goes on to its next choice.
      if (auto current = device->crtc(encoder->crtc_id)) current_mode = current->mode;
    }
  }
  auto mode = choose_mode(*connector, current_mode);
  if (!mode) return tl::unexpected(mode.error());
  if (!crtc) {
    for (const std::uint32_t encoder_id : encoders) {
      auto encoder = device->encoder(encoder_id);
      if (!encoder) continue;
      for (std::size_t index = 0; index < resources->crtcs.size() && index < 32 && !crtc; ++index) {
        // Bit n of the mask stands for the CRTC at position n in the resource list, not for an id:
        // a mask of 2 allows only the second one. The loop stops at 32 because the mask has 32
        // bits and a wider shift is undefined.
        if ((encoder->possible_crtcs & (1u << index)) == 0) continue;
        if (device->crtc(resources->crtcs[index])) crtc = resources->crtcs[index];
      }
      if (crtc) break;
    }
  }
  if (!crtc) {
    return tl::unexpected(PlatformError(
        fmt::format("Could not find any crtc for any encoder connected to output {}", connector_name(*connector))));
  }
  return DrmOutput(std::move(device), std::move(*connector), *crtc, *mode);
}

// The first post does a full mode set, which puts the framebuffer on screen with the chosen mode;
// later posts queue a page flip, which finishes at a later moment. Before posting again,
// wait_for_page_flip has to have run, as the kernel refuses a flip while another is pending on the
// CRTC.
tl::expected<void, PlatformError> DrmOutput::post(std::uint32_t framebuffer, std::any buffer_to_keep) {
  const bool first = std::holds_alternative<NothingPosted>(*page_flip_state_);
  auto shown = first ? device_->set_crtc(crtc_, framebuffer, connector_.id, mode_) : device_->page_flip(crtc_, framebuffer);
  if (!shown) {
    return tl::unexpected(PlatformError(fmt::format("Error presenting framebuffer on screen: {}", error_text(shown.error()))));
  }
  // The state moves on only after success, so a failed first post is followed by another mode set.
  // FlipPending holds the caller's buffer until the wait replaces the state, which releases it.
  if (first) {
    *page_flip_state_ = FirstFramePosted{};
  } else {
    *page_flip_state_ = FlipPending{std::move(buffer_to_keep)};
  }
  return {};
}

void DrmOutput::wait_for_page_flip() {
  // A mode set queues no flip event, so after the first frame there is nothing to wait for.
  if (!std::holds_alternative<FlipPending>(*page_flip_state_)) return;
  const auto deadline = std::chrono::steady_clock::now() + page_flip_timeout;
  std::array<std::uint8_t, 1024> buffer{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without end, so time that has run out is passed as
    // 0, which just checks once.
    auto readable = device_->wait_readable(std::max(left, std::chrono::milliseconds(0)));
    // A lost event or a broken device must not stop every later frame: the flip counts as
    // done, and the next post queues a new one.
    if (!readable || !*readable) break;
    auto read = device_->read_events(buffer);
    if (!read) break;
    // One read can return several events back to back, so they are walked by their own lengths.
    // Each header is copied out, as the byte buffer promises no alignment.
    for (std::size_t offset = 0; offset + sizeof(drm_event) <= *read;) {
      drm_event event{};
      std::memcpy(&event, buffer.data() + offset, sizeof event);
      if (event.type == DRM_EVENT_FLIP_COMPLETE) {
        *page_flip_state_ = FlipCompleted{};
        return;
      }
      // A length below the header's size would stall the walk, or with 0 repeat it for ever, so
      // the rest of this read is dropped and the wait goes on until the deadline.
      if (event.length < sizeof event) break;
      offset += event.length;
    }
  }
  *page_flip_state_ = FlipCompleted{};
}

namespace {

// The DrmDevice calls over libdrm. Getters copy what they need out of libdrm's structures before
// freeing them, so results stay valid on their own, and failures come back as errno values.
class SystemDrmDevice final : public DrmDevice {
 public:
  explicit SystemDrmDevice(int fd) : fd_(fd) {}
  // The object owns the descriptor, so users of raw_fd must not close it or keep it beyond the
  // device's life.
  ~SystemDrmDevice() override { close(fd_); }

  tl::expected<Resources, int> resources() override {
    drmModeRes* res = drmModeGetResources(fd_);
    if (res == nullptr) return tl::unexpected(errno);
    Resources out{{res->crtcs, res->crtcs + res->count_crtcs},
                  {res->connectors, res->connectors + res->count_connectors},
                  {res->encoders, res->encoders + res->count_encoders}};
    drmModeFreeResources(res);
    return out;
  }
  tl::expected<Connector, int> connector(std::uint32_t id) override {
    drmModeConnector* c = drmModeGetConnector(fd_, id);
    if (c == nullptr) return tl::unexpected(errno);
    // Only a definite connection counts: a connector whose state the driver reports as unknown is
    // treated as not connected.
    Connector out{c->connector_id, c->connector_type, c->connector_type_id, c->connection == DRM_MODE_CONNECTED,
                  {c->modes, c->modes + c->count_modes}, {c->encoders, c->encoders + c->count_encoders}, c->encoder_id};
    drmModeFreeConnector(c);
    return out;
  }
  tl::expected<Encoder, int> encoder(std::uint32_t id) override {
    drmModeEncoder* e = drmModeGetEncoder(fd_, id);
    if (e == nullptr) return tl::unexpected(errno);
    Encoder out{e->encoder_id, e->crtc_id, e->possible_crtcs};
    drmModeFreeEncoder(e);
    return out;
  }
  tl::expected<Crtc, int> crtc(std::uint32_t id) override {
    drmModeCrtc* c = drmModeGetCrtc(fd_, id);
    if (c == nullptr) return tl::unexpected(errno);
    // The mode field means something only when mode_valid is set, so a CRTC that is off is given
    // no mode.
    Crtc out{c->crtc_id, c->mode_valid ? std::optional<Mode>(c->mode) : std::nullopt};
    drmModeFreeCrtc(c);
    return out;
  }
  tl::expected<void, int> set_crtc(std::uint32_t crtc, std::uint32_t framebuffer, std::uint32_t connector,
                                   const Mode& mode) override {
    // libdrm takes the mode through a non-const pointer, hence the copy.
    Mode copy = mode;
    if (drmModeSetCrtc(fd_, crtc, framebuffer, 0, 0, &connector, 1, &copy) != 0) return tl::unexpected(errno);
    return {};
  }
  tl::expected<void, int> page_flip(std::uint32_t crtc, std::uint32_t framebuffer) override {
    // The event flag asks the kernel for the completion event that wait_for_page_flip reads;
    // without it each wait would run to its timeout.
    if (drmModePageFlip(fd_, crtc, framebuffer, DRM_MODE_PAGE_FLIP_EVENT,
                        reinterpret_cast<void*>(static_cast<std::uintptr_t>(crtc))) != 0) {
      return tl::unexpected(errno);
    }
    return {};
  }
  tl::expected<bool, int> wait_readable(std::chrono::milliseconds timeout) override {
    pollfd watched{fd_, POLLIN, 0};
    for (;;) {
      const int ready = poll(&watched, 1, static_cast<int>(timeout.count()));
      if (ready >= 0) return ready > 0;
      // A signal arriving during the wait is no failure, so poll is simply called again. False
      // means the time ran out.
      if (errno != EINTR) return tl::unexpected(errno);
    }
  }
  tl::expected<std::size_t, int> read_events(std::span<std::uint8_t> buffer) override {
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    if (count < 0) return tl::unexpected(errno);
    return static_cast<std::size_t>(count);
  }
  tl::expected<void, int> set_client_capability(std::uint64_t capability, std::uint64_t value) override {
    if (drmSetClientCap(fd_, capability, value) != 0) return tl::unexpected(errno);
    return {};
  }
  tl::expected<std::vector<std::uint32_t>, int> planes() override {
    drmModePlaneRes* res = drmModeGetPlaneResources(fd_);
    if (res == nullptr) return tl::unexpected(errno);
    std::vector<std::uint32_t> out(res->planes, res->planes + res->count_planes);
    drmModeFreePlaneResources(res);
    return out;
  }
  tl::expected<Plane, int> plane(std::uint32_t id) override {
    drmModePlane* p = drmModeGetPlane(fd_, id);
    if (p == nullptr) return tl::unexpected(errno);
    Plane out{p->plane_id, p->crtc_id, {p->formats, p->formats + p->count_formats}};
    drmModeFreePlane(p);
    return out;
  }
  tl::expected<DumbBufferHandle, int> create_dumb_buffer(std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t bpp) override {
    DumbBufferHandle out;
    // The driver picks the pitch and size, and the pitch may exceed width times bytes per pixel,
    // so rows must be stepped by the returned pitch.
    if (drmModeCreateDumbBuffer(fd_, width, height, bpp, 0, &out.handle, &out.pitch, &out.size) != 0) {
      return tl::unexpected(errno);
    }
    return out;
  }
  tl::expected<std::uint32_t, int> add_framebuffer(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                                   std::uint8_t bpp, std::uint32_t pitch, std::uint32_t handle) override {
    std::uint32_t id = 0;
    if (drmModeAddFB(fd_, width, height, depth, bpp, pitch, handle, &id) != 0) return tl::unexpected(errno);
    return id;
  }
  tl::expected<std::span<std::uint8_t>, int> map_dumb_buffer(std::uint32_t handle, std::uint64_t length) override {
    std::uint64_t offset = 0;
    // The offset is a token the driver gives for this buffer, meaningful only to mmap on the same
    // descriptor; it is not a position in memory.
    if (drmModeMapDumbBuffer(fd_, handle, &offset) != 0) return tl::unexpected(errno);
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return tl::unexpected(errno);
    return std::span<std::uint8_t>(static_cast<std::uint8_t*>(mapped), length);
  }
  int raw_fd() const override { return fd_; }
  tl::expected<std::uint64_t, int> capability(std::uint64_t capability) override {
    std::uint64_t value = 0;
    if (drmGetCap(fd_, capability, &value) != 0) return tl::unexpected(errno);
    return value;
  }
  tl::expected<std::uint32_t, int> add_framebuffer2(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                                    const FramebufferPlanes& planes, bool with_modifiers) override {
    std::uint32_t id = 0;
    // Without modifiers both the array and the flag are left out, which makes this a plain AddFB2
    // and leaves the buffer's layout to the driver.
    const int result = drmModeAddFB2WithModifiers(fd_, width, height, format, planes.handles, planes.pitches,
                                                  planes.offsets, with_modifiers ? planes.modifiers : nullptr, &id,
                                                  with_modifiers ? DRM_MODE_FB_MODIFIERS : 0);
    if (result != 0) return tl::unexpected(errno);
    return id;
  }
  tl::expected<void, int> remove_framebuffer(std::uint32_t framebuffer) override {
    // The kernel switches off a CRTC whose current framebuffer is removed, so a buffer has to
    // leave the screen before it comes here.
    if (drmModeRmFB(fd_, framebuffer) != 0) return tl::unexpected(errno);
    return {};
  }
  // Takes the whole span map_dumb_buffer returned, as its start and length are what munmap needs.
  void unmap(std::span<std::uint8_t> mapping) override { munmap(mapping.data(), mapping.size()); }

 private:
  int fd_;
};

}  // namespace

// The descriptor now belongs to the device and is closed when the last SharedFd goes, so the
// caller must not close it.
SharedFd system_drm_device(int fd) { return std::make_shared<SystemDrmDevice>(fd); }

}  // namespace i_tarno_backend_linuxkms::drmoutput
