// A window drawn by the software renderer, of the physical size it was last given, for the
// renderer's tests.
#pragma once

#include <memory>
#include <optional>

#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "core/window/window_event.h"
#include "renderers/software/api/software_renderer.h"

namespace i_tarno_renderer_software {

class SoftwareWindowAdapter final : public i_tarno_core::window::WindowAdapter {
 public:
  static std::shared_ptr<SoftwareWindowAdapter> make(i_tarno_core::item_rendering::PhysicalSize size) {
    std::shared_ptr<SoftwareWindowAdapter> adapter(new SoftwareWindowAdapter(size));
    adapter->window_.emplace(adapter);
    return adapter;
  }
  i_tarno_core::window::Window& window() override { return *window_; }
  tl::expected<void, i_tarno_core::context::PlatformError> set_visible(bool) override { return {}; }
  i_tarno_core::item_rendering::PhysicalSize size() override { return size_; }
  void request_redraw() override {}
  i_tarno_core::item_rendering::RendererSealed& renderer() override { return renderer_; }
  SoftwareRenderer& software() { return renderer_; }
  // As a window system resizes a window at scale factor 1: the size, then the event.
  void resize(i_tarno_core::item_rendering::PhysicalSize size) {
    size_ = size;
    window_->dispatch_event({i_tarno_core::window::WindowEvent::Resized{
        {static_cast<float>(size.width), static_cast<float>(size.height)}}});
  }

 private:
  explicit SoftwareWindowAdapter(i_tarno_core::item_rendering::PhysicalSize size) : size_(size) {}
  i_tarno_core::item_rendering::PhysicalSize size_;
  SoftwareRenderer renderer_;
  std::optional<i_tarno_core::window::Window> window_;
};

}  // namespace i_tarno_renderer_software
