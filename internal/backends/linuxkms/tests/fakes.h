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

#include "backends/linuxkms/fullscreenwindowadapter.h"
#include "backends/linuxkms/poll_backend/poll_backend.h"
#include "core/testing/test_window_adapter.h"

namespace i_tarno_backend_linuxkms::testing {

using fullscreenwindowadapter::RenderingRotation;

struct RendererRecord {
  std::vector<RenderingRotation> renders;
  int idles = 0;
  // Answered by the next renders; past the end, false.
  std::vector<bool> render_again;
  std::function<void()> on_render;
  std::function<void()> on_idle;
  bool fail_render = false;
  bool fail_idle = false;
};

class FakeFullscreenRenderer final : public fullscreenwindowadapter::FullscreenRenderer {
 public:
  FakeFullscreenRenderer(std::shared_ptr<RendererRecord> record, i_tarno_core::window::PhysicalSize size)
      : record_(std::move(record)), size_(size) {}
  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return core_; }
  tl::expected<bool, i_tarno_core::context::PlatformError> render_and_present(RenderingRotation rotation) override {
    const std::size_t index = record_->renders.size();
    record_->renders.push_back(rotation);
    if (record_->on_render) record_->on_render();
    if (record_->fail_render) return tl::unexpected(i_tarno_core::context::PlatformError("page flip failed"));
    return index < record_->render_again.size() && record_->render_again[index];
  }
  tl::expected<void, i_tarno_core::context::PlatformError> idle() override {
    ++record_->idles;
    if (record_->on_idle) record_->on_idle();
    if (record_->fail_idle) return tl::unexpected(i_tarno_core::context::PlatformError("idle failed"));
    return {};
  }
  i_tarno_core::window::PhysicalSize size() override { return size_; }

 private:
  std::shared_ptr<RendererRecord> record_;
  i_tarno_core::window::PhysicalSize size_;
  i_tarno_core::testing::FakeRenderer core_;
};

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

struct InputRecord {
  InputRecord() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~InputRecord() { close(fd); }
  // Any thread.
  void make_readable() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd, &one, sizeof one);
  }
  int fd;
  int batches = 0;
  std::function<void()> on_batch;
  std::string fail_with;
};

class FakeInputSource final : public poll_backend::InputSource {
 public:
  explicit FakeInputSource(std::shared_ptr<InputRecord> record) : record_(std::move(record)) {}
  int fd() const override { return record_->fd; }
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

}  // namespace i_tarno_backend_linuxkms::testing
