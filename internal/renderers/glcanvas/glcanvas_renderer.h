// GLCanvasRenderer: the window renderer that draws with the GPU canvas on an OpenGL
// context its backend owns. It keeps the canvas, the per-window caches (item textures,
// layers, shadows, uploads shared between items), the text layout cache and the rendering
// notifier. Each frame makes the context current, clears with the window background,
// walks the window's item trees through a GLItemRenderer and presents; snapshots render
// the same frame into an offscreen image and read it back.
//
// Made suspended (no context) by the desktop backend, which attaches a context on resume
// (`set_opengl_context`) and drops it on suspend (`clear_graphics_context`); made with a
// context by the KMS backend, which draws rotated frames (`internal_render_transformed`).
// The context's framebuffer needs a stencil buffer. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "core/graphics/rendering_metrics_collector.h"
#include "core/partial_renderer/partial_renderer.h"
#include "core/textlayout/sharedrichtext/rich_text_renderer.h"
#include "renderers/glcanvas/itemrenderer.h"
#include "renderers/glcanvas/opengl.h"

namespace i_tarno_renderer_glcanvas {

class GLCanvasRenderer final : public i_tarno_core::sharedrichtext::RichTextRenderer {
 public:
  using PlatformError = i_tarno_core::context::PlatformError;

  // Without a context: frames fail until one is attached.
  GLCanvasRenderer();
  ~GLCanvasRenderer() override;
  static std::unique_ptr<GLCanvasRenderer> new_suspended() { return std::make_unique<GLCanvasRenderer>(); }
  // With `context`, which must be current.
  static tl::expected<std::unique_ptr<GLCanvasRenderer>, PlatformError> make(std::unique_ptr<OpenGLInterface> context);

  // A new canvas over `context` (current); the next frame tells the notifier Setup.
  tl::expected<void, PlatformError> set_opengl_context(std::unique_ptr<OpenGLInterface> context);
  // Drops everything living in the GL context and goes back to the suspended state.
  tl::expected<void, PlatformError> clear_graphics_context();

  // One frame at the window's size, unrotated.
  tl::expected<void, PlatformError> render();
  // One frame rotated by 0, 90, 180 or 270 degrees, then moved by the translation
  // (physical pixels, in the rotated frame), into a surface of the given size.
  tl::expected<void, PlatformError> internal_render_transformed(float rotation_degrees, float translation_x,
                                                                float translation_y, std::uint32_t surface_width,
                                                                std::uint32_t surface_height);
  tl::expected<void, PlatformError> with_graphics_api(const std::function<void(const GraphicsAPI&)>& callback);

  // The renderer contract.
  tl::expected<void, PlatformError> free_graphics_resources(i_tarno_core::item_tree::ItemTreeRef tree,
                                                            std::span<const i_tarno_core::item_tree::ItemRef> items) override;
  void mark_dirty_region(const i_tarno_core::item_rendering::DirtyRegion&) override {}
  // A second notifier is refused: the first stays.
  tl::expected<void, i_tarno_core::item_rendering::SetRenderingNotifierError> set_rendering_notifier(
      std::unique_ptr<i_tarno_core::item_rendering::RenderingNotifier> notifier) override;
  void set_window_adapter(const i_tarno_core::window::WindowAdapterWeak& adapter) override;
  tl::expected<void, PlatformError> resize(i_tarno_core::item_rendering::PhysicalSize size) override;
  // The frame's bytes as drawn (premultiplied), top row first.
  tl::expected<i_tarno_core::item_rendering::SnapshotBuffer, PlatformError> take_snapshot() override;
  bool supports_transformations() override { return true; }

  // For tests and statistics.
  const SharedCanvas& canvas() const { return canvas_; }
  GraphicsCache& graphics_cache() { return graphics_cache_; }
  LayerCache& layer_cache() { return layer_cache_; }
  // The bytes of the layers' textures alive.
  std::size_t layer_bytes() const { return *layer_bytes_; }
  TextureCache& texture_cache() { return texture_cache_; }
  BoxShadowCache& box_shadow_cache() { return box_shadow_cache_; }
  SvgPartCache& svg_part_cache() { return svg_part_cache_; }
  std::size_t layers_created_last_frame() const { return layers_created_last_frame_; }
  // What the last frame took from its blend budget.
  const i_tarno_core::item_rendering::BlendBudget& blend_budget() const { return blend_budget_; }
  bool setup_pending() const { return setup_pending_; }

 private:
  tl::expected<void, PlatformError> draw_contents(const i_tarno_core::window::WindowAdapterRc& adapter,
                                                  const FrameSurface& surface, float rotation_degrees,
                                                  float translation_x, float translation_y, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t device_pixel_ratio);
  void notify(i_tarno_core::item_rendering::RenderingPhase phase);

  // Before the caches, which hold the textures it counts.
  std::shared_ptr<std::size_t> layer_bytes_ = std::make_shared<std::size_t>(0);
  GraphicsCache graphics_cache_;
  LayerCache layer_cache_;
  BoxShadowCache box_shadow_cache_;
  std::unique_ptr<i_tarno_core::item_rendering::RenderingNotifier> rendering_notifier_;
  bool notifier_in_use_ = false;
  SharedCanvas canvas_;
  TextureCache texture_cache_;
  SvgPartCache svg_part_cache_;
  std::shared_ptr<i_tarno_core::graphics::RenderingMetricsCollector> rendering_metrics_collector_;
  OpenGLBackend graphics_backend_;
  bool setup_pending_ = true;
  // The frame in hand makes every shadow it draws (a snapshot's).
  bool whole_frame_ = false;
  // Whether the last frame's strokes ran out of dashes, which the console was told.
  bool dashes_ran_out_ = false;
  std::uint64_t dashes_told_for_ = 0;
  // The translucent pixels a frame blends, which the console is told when they run out.
  i_tarno_core::item_rendering::BlendBudget blend_budget_;
  FontUser font_user_ = FontCache::new_user();
  std::size_t layers_created_last_frame_ = 0;
  // The frame's item trees with their origins, kept for the next frame.
  std::vector<i_tarno_core::item_rendering::WindowItemTree> trees_;
};

}  // namespace i_tarno_renderer_glcanvas
