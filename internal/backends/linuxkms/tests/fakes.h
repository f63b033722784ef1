// Recording fakes of the backend's seams: a renderer adapter, an input source over an
// event descriptor the test makes readable, and a console that counts loop iterations.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <drm.h>

#include <cstring>
#include <deque>
#include <map>

#include <fmt/format.h>

#include "backends/linuxkms/drmoutput/drmoutput.h"
#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "backends/linuxkms/poll_backend/poll_backend.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_backend_linuxkms::testing {

// Shared between the test and the fake, because the adapter takes ownership of the renderer it is
// given. The test keeps its own reference to script outcomes beforehand and to read the counts
// afterwards.
struct RendererRecord {
  std::vector<i_tarno_renderer_software::RenderingRotation> renders;
  int idles = 0;
  // Answered by the next renders; past the end, false.
  std::vector<bool> render_again;
  // Runs inside the render, after the rotation is recorded and before fail_render is looked at, so
  // a callback can still make that same render fail.
  std::function<void()> on_render;
  std::function<void()> on_idle;
  bool fail_render = false;
  bool fail_idle = false;
};

class FakeFullscreenRenderer final : public fullscreenwindowadapter::FullscreenRenderer {
 public:
  FakeFullscreenRenderer(std::shared_ptr<RendererRecord> record, i_tarno_core::item_rendering::PhysicalSize size)
      : record_(std::move(record)), size_(size) {}
  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return core_; }
  tl::expected<bool, i_tarno_core::context::PlatformError> render_and_present(
      i_tarno_renderer_software::RenderingRotation rotation) override {
    // Taken before the push, so that the first render answers with render_again[0]. A failed
    // render uses up its entry too: with {false, true} and a failure first, the second render
    // answers true.
    const std::size_t index = record_->renders.size();
    record_->renders.push_back(rotation);
    if (record_->on_render) record_->on_render();
    if (record_->fail_render) return tl::unexpected(i_tarno_core::context::PlatformError("page flip failed"));
    return index < record_->render_again.size() && record_->render_again[index];
  }
  tl::expected<void, i_tarno_core::context::PlatformError> idle() override {
    // Counted before the failure check, so idles holds the attempts and not the successes.
    ++record_->idles;
    if (record_->on_idle) record_->on_idle();
    if (record_->fail_idle) return tl::unexpected(i_tarno_core::context::PlatformError("idle failed"));
    return {};
  }
  i_tarno_core::item_rendering::PhysicalSize size() override { return size_; }

 private:
  std::shared_ptr<RendererRecord> record_;
  i_tarno_core::item_rendering::PhysicalSize size_;
  i_tarno_core::testing::FakeRenderer core_;
};

// Outlives the console, which lets a test see through released that the console's owner has
// destroyed it.
struct ConsoleRecord {
  int updates = 0;
  bool released = false;
};

class FakeConsole final : public poll_backend::LoopConsole {
 public:
  explicit FakeConsole(std::shared_ptr<ConsoleRecord> record) : record_(std::move(record)) {}
  ~FakeConsole() override { record_->released = true; }
  void update() override { ++record_->updates; }

 private:
  std::shared_ptr<ConsoleRecord> record_;
};

// Owns the eventfd. The fake source and the test hold the record through a shared_ptr, so the
// descriptor stays open until the last of them lets go and is closed once.
struct InputRecord {
  InputRecord() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~InputRecord() { close(fd); }
  // Any thread.
  void make_readable() const {
    // An eventfd adds up what is written to it. Two calls before a read leave a count of 2, which
    // one read takes away, so they end up in a single batch.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd, &one, sizeof one);
  }
  int fd;
  int batches = 0;
  std::function<void()> on_batch;
  // Empty means that the batches succeed.
  std::string fail_with;
};

class FakeInputSource final : public poll_backend::InputSource {
 public:
  explicit FakeInputSource(std::shared_ptr<InputRecord> record) : record_(std::move(record)) {}
  int fd() const override { return record_->fd; }
  // The read resets the counter to zero; without it the descriptor would stay readable and a
  // polling loop would come back at once. With nothing written, EFD_NONBLOCK makes the read return
  // instead of blocking. The batch is counted and on_batch runs before the failure is answered.
  tl::expected<void, std::string> process_events() override {
    std::uint64_t count = 0;
    [[maybe_unused]] auto read_bytes = read(record_->fd, &count, sizeof count);
    ++record_->batches;
    if (record_->on_batch) record_->on_batch();
    if (!record_->fail_with.empty()) return tl::unexpected(record_->fail_with);
    return {};
  }

 private:
  std::shared_ptr<InputRecord> record_;
};

// A device of connectors, encoders and CRTCs the test describes; records what is shown.
class FakeDrmDevice final : public drmoutput::DrmDevice {
 public:
  // Holds the ids in the order in which the test added them, unlike the maps below, which sort by
  // id.
  tl::expected<drmoutput::Resources, int> resources() override { return resources_; }
  // Errors of this interface are errno values; an id the test never described answers ENOENT, as
  // do the lookups below.
  tl::expected<drmoutput::Connector, int> connector(std::uint32_t id) override {
    auto found = connectors.find(id);
    if (found == connectors.end()) return tl::unexpected(ENOENT);
    return found->second;
  }
  tl::expected<drmoutput::Encoder, int> encoder(std::uint32_t id) override {
    auto found = encoders.find(id);
    if (found == encoders.end()) return tl::unexpected(ENOENT);
    return found->second;
  }
  tl::expected<drmoutput::Crtc, int> crtc(std::uint32_t id) override {
    auto found = crtcs.find(id);
    if (found == crtcs.end()) return tl::unexpected(ENOENT);
    return found->second;
  }
  tl::expected<void, int> set_crtc(std::uint32_t crtc, std::uint32_t framebuffer, std::uint32_t connector,
                                   const drmoutput::Mode& mode) override {
    // Logged before the failure check, so calls shows attempts, including those that fail_show
    // turns down with EBUSY.
    calls.push_back(fmt::format("set_crtc {} {} {} {}", crtc, framebuffer, connector, mode.name));
    if (fail_show) return tl::unexpected(EBUSY);
    return {};
  }
  tl::expected<void, int> page_flip(std::uint32_t crtc, std::uint32_t framebuffer) override {
    calls.push_back(fmt::format("page_flip {} {}", crtc, framebuffer));
    if (fail_show) return tl::unexpected(EBUSY);
    return {};
  }
  // Returns at once whatever the timeout. False stands for a timeout with no event queued.
  tl::expected<bool, int> wait_readable(std::chrono::milliseconds) override {
    calls.push_back("wait");
    return !events.empty();
  }
  // Hands out one queued block per call. It needs a block to be queued, which wait_readable tells,
  // and a buffer at least as large as that block, since the copy is not cut to fit.
  tl::expected<std::size_t, int> read_events(std::span<std::uint8_t> buffer) override {
    std::vector<std::uint8_t> bytes = std::move(events.front());
    events.pop_front();
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return bytes.size();
  }
  tl::expected<void, int> set_client_capability(std::uint64_t, std::uint64_t) override { return {}; }
  tl::expected<std::vector<std::uint32_t>, int> planes() override {
    std::vector<std::uint32_t> ids;
    // Ascending by id, since the map is ordered, whatever the order of insertion.
    for (const auto& [id, plane] : plane_records) ids.push_back(id);
    return ids;
  }
  tl::expected<drmoutput::Plane, int> plane(std::uint32_t id) override {
    auto found = plane_records.find(id);
    if (found == plane_records.end()) return tl::unexpected(ENOENT);
    return found->second;
  }
  // Buffers get handles from 1 and framebuffers ids from 101; rows are padded to 64 bytes.
  tl::expected<drmoutput::DumbBufferHandle, int> create_dumb_buffer(std::uint32_t width, std::uint32_t height,
                                                                    std::uint32_t bpp) override {
    if (fail_dumb_buffers) return tl::unexpected(ENOMEM);
    // Rounds the row up to the next multiple of 64 bytes. 100 pixels at 32 bits take 400 bytes,
    // and (400 + 63) / 64 * 64 gives 448; 64 pixels take 256 and stay at 256. Code that assumes
    // width times bytes per pixel therefore shows up for widths that need padding.
    const std::uint32_t pitch = (width * bpp / 8 + 63) / 64 * 64;
    dumb_buffers.emplace_back(std::size_t{pitch} * height, 0);
    // The handle is the size after the insertion, so handle 1 names index 0 and map_dumb_buffer
    // subtracts one again.
    return drmoutput::DumbBufferHandle{static_cast<std::uint32_t>(dumb_buffers.size()), pitch, std::uint64_t{pitch} * height};
  }
  tl::expected<std::uint32_t, int> add_framebuffer(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                                   std::uint8_t bpp, std::uint32_t pitch, std::uint32_t handle) override {
    calls.push_back(fmt::format("add_fb {}x{} {}/{} pitch {} handle {}", width, height, depth, bpp, pitch, handle));
    return 100 + handle;
  }
  tl::expected<std::span<std::uint8_t>, int> map_dumb_buffer(std::uint32_t handle, std::uint64_t length) override {
    // A handle that was never given out throws from at(); 0 wraps round to a huge index and throws
    // as well. Spans handed out earlier survive further buffers, because growing the outer vector
    // moves the inner ones and they keep their storage.
    std::vector<std::uint8_t>& buffer = dumb_buffers.at(handle - 1);
    return std::span<std::uint8_t>(buffer.data(), std::min<std::size_t>(buffer.size(), length));
  }
  void unmap(std::span<std::uint8_t>) override { ++unmaps; }
  // There is no kernel device behind the fake, so whatever needs a real descriptor fails.
  int raw_fd() const override { return -1; }
  tl::expected<std::uint64_t, int> capability(std::uint64_t) override { return tl::unexpected(EINVAL); }
  tl::expected<std::uint32_t, int> add_framebuffer2(std::uint32_t width, std::uint32_t height, std::uint32_t,
                                                    const drmoutput::FramebufferPlanes& planes, bool with_modifiers) override {
    calls.push_back(fmt::format("add_fb2 {}x{} handle {}{}", width, height, planes.handles[0], with_modifiers ? " modifiers" : ""));
    // A different base from the 100 of add_framebuffer, so an rm_fb entry in the log tells which
    // call made the framebuffer: 101 or 201 for handle 1.
    return 200 + planes.handles[0];
  }
  tl::expected<void, int> remove_framebuffer(std::uint32_t framebuffer) override {
    calls.push_back(fmt::format("rm_fb {}", framebuffer));
    return {};
  }

  void add_connector(drmoutput::Connector connector) {
    // The id has to be listed before the record is moved away. Encoders and planes have no such
    // helper; tests write to their maps directly.
    resources_.connectors.push_back(connector.id);
    connectors[connector.id] = std::move(connector);
  }
  void add_crtc(drmoutput::Crtc crtc) {
    resources_.crtcs.push_back(crtc.id);
    crtcs[crtc.id] = crtc;
  }
  // A read holding these events.
  void queue_events(std::initializer_list<std::uint32_t> types) {
    // Packs the events back to back into one block, which a single read_events returns whole. Each
    // carries its own length, by which a reader steps to the next.
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t type : types) {
      // Zeroed, so the fields other than type and length are the same in every run.
      drm_event_vblank event{};
      event.base.type = type;
      event.base.length = sizeof event;
      const auto* raw = reinterpret_cast<const std::uint8_t*>(&event);
      bytes.insert(bytes.end(), raw, raw + sizeof event);
    }
    events.push_back(std::move(bytes));
  }

  std::map<std::uint32_t, drmoutput::Connector> connectors;
  std::map<std::uint32_t, drmoutput::Encoder> encoders;
  std::map<std::uint32_t, drmoutput::Crtc> crtcs;
  std::vector<std::string> calls;
  std::deque<std::vector<std::uint8_t>> events;
  // Makes set_crtc and page_flip fail alike.
  bool fail_show = false;
  bool fail_dumb_buffers = false;
  std::map<std::uint32_t, drmoutput::Plane> plane_records;
  std::vector<std::vector<std::uint8_t>> dumb_buffers;
  int unmaps = 0;

 private:
  drmoutput::Resources resources_;
};

}  // namespace i_tarno_backend_linuxkms::testing
