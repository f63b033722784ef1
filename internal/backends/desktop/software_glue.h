// DesktopSoftwareRenderer: the software renderer drawing into the native window's
// framebuffer, presented with damage rectangles. On X11 the presenter is SDL's window
// surface: it keeps its buffer between frames (age 1) until the window is resized or
// re-created (age 0). On Wayland SDL's window surface has one pixel per window unit, which
// a scaled output enlarges: there the frame is a buffer of the window's physical size,
// shown through a texture of the window library's renderer at the output's scale. With TARNO_LINE_BY_LINE set (read at start-up), frames are drawn line by line
// through one RGB565 scratch line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "backends/desktop/renderer.h"
#include "renderers/software/api/software_renderer.h"

namespace i_tarno_backend_desktop {

namespace sw = i_tarno_renderer_software;

// x, y, width, height in buffer pixels; width and height never zero.
struct DamageRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DamageRect&, const DamageRect&) = default;
};

// The region's lines in bands, each band's spans in order: rectangles that never overlap.
std::vector<DamageRect> damage_from_region(const sw::PhysicalRegion& region);
// The repaint mode a buffer of this age allows.
sw::RepaintBufferKind repaint_kind_for_age(std::uint8_t age);
// An RGB565 pixel as an opaque window pixel, the channels widened by repeating their bits.
sw::WindowBufferPixel window_pixel_from_rgb565(sw::Rgb565Pixel pixel);

// The framebuffer of one native window.
class FramebufferSurface {
 public:
  struct Buffer {
    std::uint32_t* pixels = nullptr;
    std::size_t stride = 0;
    std::uint8_t age = 0;
  };
  static tl::expected<std::unique_ptr<FramebufferSurface>, std::string> create(std::shared_ptr<NativeWindow> window);
  ~FramebufferSurface();
  FramebufferSurface(const FramebufferSurface&) = delete;
  FramebufferSurface& operator=(const FramebufferSurface&) = delete;
  tl::expected<void, std::string> resize(std::uint32_t width, std::uint32_t height);
  tl::expected<Buffer, std::string> buffer_mut();
  tl::expected<void, std::string> present(const std::vector<DamageRect>& damage);
  const std::shared_ptr<NativeWindow>& window() const { return window_; }
  // Shows the whole buffer again as the last frame left it; nothing before a first frame.
  tl::expected<void, std::string> present_again();
  // The next buffer holds no earlier frame. SDL makes the window surface anew after a
  // change of size, often at the address of the one it freed, so that the surface's
  // address does not tell.
  void forget_frames() { presented_ = false; }

 private:
  explicit FramebufferSurface(std::shared_ptr<NativeWindow> window) : window_(std::move(window)) {}
  // The Wayland presenter, made with the first frame.
  tl::expected<void, std::string> resize_texture(std::uint32_t width, std::uint32_t height);
  tl::expected<void, std::string> show_texture();
  std::shared_ptr<NativeWindow> window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint32_t> pixels_;
  std::uint32_t width_ = 0, height_ = 0;
  bool presented_ = false;
};

class DesktopSoftwareRenderer final : public DesktopCompatibleRenderer {
 public:
  static RendererBox new_suspended() { return std::make_unique<DesktopSoftwareRenderer>(); }

  tl::expected<bool, i_tarno_core::context::PlatformError> render(i_tarno_core::window::Window& window) override;
  i_tarno_core::item_rendering::RendererSealed& as_core_renderer() override { return renderer_; }
  void occluded(bool occluded) override;
  void exposed() override;
  void size_changed() override;
  tl::expected<void, i_tarno_core::context::PlatformError> suspend() override;
  tl::expected<std::shared_ptr<NativeWindow>, i_tarno_core::context::PlatformError> resume(
      const std::shared_ptr<NativeVideo>& video, WindowAttributes attributes,
      std::weak_ptr<DesktopWindowAdapter> adapter) override;

  sw::SoftwareRenderer& software() { return renderer_; }
  // How many frames were presented, and the damage of the last one.
  std::uint64_t presented_frames() const { return presented_frames_; }
  const std::vector<DamageRect>& last_damage() const { return last_damage_; }

 private:
  sw::SoftwareRenderer renderer_;
  std::unique_ptr<FramebufferSurface> surface_;
  std::uint64_t presented_frames_ = 0;
  std::vector<DamageRect> last_damage_;
};

}  // namespace i_tarno_backend_desktop
