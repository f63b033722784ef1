#include "renderers/glcanvas/glcanvas_renderer.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_walks.h"
#include "core/item_rendering/window_trees.h"
#include "core/items/window_item.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"

namespace i_tarno_renderer_glcanvas {

namespace core = i_tarno_core;
using core::item_rendering::RenderingPhase;
using core::item_rendering::SetRenderingNotifierError;

namespace {
constexpr const char* no_adapter = "Renderer must be associated with component before use";

// The window item seen as a rectangle of its background.
class WindowBackground final : public core::item_rendering::RenderRectangle {
 public:
  explicit WindowBackground(const core::items::WindowItem& item) : item_(item) {}
  core::graphics::Brush background() const override { return item_.background.get(); }

 private:
  const core::items::WindowItem& item_;
};
}  // namespace

GLCanvasRenderer::GLCanvasRenderer() = default;

GLCanvasRenderer::~GLCanvasRenderer() {
  // Textures go back to the canvas while the context is still there.
  if (canvas_) (void)graphics_backend_.context().ensure_current();
  graphics_cache_.clear_all();
  layer_cache_.clear_all();
  texture_cache_.clear();
  svg_part_cache_.clear();
  box_shadow_cache_.clear_all();
  canvas_.reset();
  FontCache::with([&](FontCache& cache) {
    cache.release_user(font_user_);
    return 0;
  });
}

tl::expected<std::unique_ptr<GLCanvasRenderer>, core::context::PlatformError> GLCanvasRenderer::make(
    std::unique_ptr<OpenGLInterface> context) {
  auto renderer = new_suspended();
  if (auto attached = renderer->set_opengl_context(std::move(context)); !attached) return tl::unexpected(attached.error());
  return renderer;
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::set_opengl_context(std::unique_ptr<OpenGLInterface> context) {
  auto canvas = graphics_backend_.set_opengl_context(std::move(context));
  if (!canvas) return tl::unexpected(canvas.error());
  canvas_ = std::move(*canvas);
  setup_pending_ = true;
  return {};
}

void GLCanvasRenderer::notify(RenderingPhase phase) {
  if (notifier_in_use_) i_tarno_common::internal_error("the rendering notifier was re-entered");
  notifier_in_use_ = true;
  rendering_notifier_->notify(phase);
  notifier_in_use_ = false;
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::with_graphics_api(
    const std::function<void(const GraphicsAPI&)>& callback) {
  return graphics_backend_.with_graphics_api(callback);
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::render() {
  const core::window::WindowAdapterRc adapter = window_adapter();
  if (!adapter) return tl::unexpected(core::context::PlatformError(no_adapter));
  const core::item_rendering::PhysicalSize size = adapter->size();
  return internal_render_transformed(0, 0, 0, size.width, size.height);
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::internal_render_transformed(
    float rotation_degrees, float translation_x, float translation_y, std::uint32_t surface_width,
    std::uint32_t surface_height) {
  using core::context::PlatformError;
  if (auto current = graphics_backend_.context().ensure_current(); !current) {
    return tl::unexpected(PlatformError::other_error(current.error()));
  }
  const FrameSurface surface = graphics_backend_.snapshot_target();
  if (setup_pending_) {
    setup_pending_ = false;
    rendering_metrics_collector_ = core::graphics::RenderingMetricsCollector::make(
        std::string("GLCanvas renderer with ") + OpenGLBackend::display_name + " backend");
    if (rendering_notifier_) {
      if (auto current = graphics_backend_.context().ensure_current(); !current) {
        return tl::unexpected(PlatformError::other_error(current.error()));
      }
      notify(RenderingPhase::setup);
    }
  }
  const core::window::WindowAdapterRc adapter = window_adapter();
  if (!adapter) return tl::unexpected(PlatformError(no_adapter));
  const core::item_rendering::PhysicalSize window_size = adapter->size();
  if (window_size.width == 0 || window_size.height == 0) return {};
  if (!canvas_) return {};
  core::window::WindowInner& window = adapter->window().inner();
  const auto device_pixel_ratio = static_cast<std::uint32_t>(std::max(std::ceil(window.scale_factor()), 0.0f));
  core::properties::with_current_binding(nullptr, [&] { window.ensure_tree_instantiated(); });
  text_layout_cache_.next_generation();
  if (const core::context::TarnoContext* context = core::sharedrichtext::context_of(&window)) {
    core::sharedrichtext::FontContextBorrow fonts(*context);
    fonts->begin_frame();
  }
  if (window.try_component()) {
    tl::expected<void, PlatformError> drawn;
    window.redraw_tracker().evaluate_as_dependency_root([&] {
      drawn = draw_contents(adapter, surface, rotation_degrees, translation_x, translation_y, surface_width,
                            surface_height, device_pixel_ratio);
    });
    if (!drawn) {
      // A failed frame leaves nothing half-drawn queued for the next one.
      canvas_->borrow()->discard();
      return drawn;
    }
  }
  if (rendering_notifier_) {
    auto told = graphics_backend_.with_graphics_api([&](const GraphicsAPI&) { notify(RenderingPhase::after_draw); });
    if (!told) return told;
  }
  if (auto presented = graphics_backend_.present_surface(surface); !presented) {
    return tl::unexpected(PlatformError::other_error(presented.error()));
  }
  return {};
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::draw_contents(
    const core::window::WindowAdapterRc& adapter, const FrameSurface& surface, float rotation_degrees,
    float translation_x, float translation_y, std::uint32_t width, std::uint32_t height,
    std::uint32_t device_pixel_ratio) {
  using core::context::PlatformError;
  core::window::WindowInner& window = adapter->window().inner();
  const SharedCanvas canvas = canvas_;
  const core::items::WindowItem* window_item = window.window_item();
  const std::optional<core::graphics::Brush> background =
      window_item ? std::optional(window_item->background.get()) : std::nullopt;
  const auto point_at_target = [&](canvas::Canvas& c) {
    c.set_size(width, height, static_cast<float>(device_pixel_ratio));
    if (surface) {
      if (c.render_target() != canvas::RenderTarget::screen()) c.set_render_target(canvas::RenderTarget::screen());
      c.set_render_target(canvas::RenderTarget::of(*surface));
    }
  };
  {
    auto c = canvas->borrow();
    point_at_target(*c);
    if (background) {
      if (const core::graphics::Color* solid = background->as_solid_color()) {
        c->clear_rect(0, 0, width, height,
                      {static_cast<float>(solid->red) / 255, static_cast<float>(solid->green) / 255,
                       static_cast<float>(solid->blue) / 255, static_cast<float>(solid->alpha) / 255});
      } else {
        std::span<const core::graphics::GradientStop> stops;
        if (const auto* linear = background->as_linear_gradient()) stops = linear->stops();
        if (const auto* radial = background->as_radial_gradient()) stops = radial->stops();
        if (const auto* conic = background->as_conic_gradient()) stops = conic->stops();
        const bool opaque = !stops.empty() && std::all_of(stops.begin(), stops.end(), [](const auto& s) {
          return s.color.alpha == 255;
        });
        if (!opaque) c->clear_rect(0, 0, width, height, {0, 0, 0, 0});
      }
    }
    c->reset();
    c->start_frame();
    c->rotate(rotation_degrees * degrees_to_radians);
    c->translate(translation_x, translation_y);
  }
  if (rendering_notifier_) {
    {
      auto c = canvas->borrow();
      c->flush();
      point_at_target(*c);
    }
    if (auto current = graphics_backend_.context().ensure_current(); !current) {
      return tl::unexpected(PlatformError::other_error(current.error()));
    }
    notify(RenderingPhase::before_draw);
  }
  graphics_cache_.clear_on_scale_factor_change(window);
  layer_cache_.clear_on_scale_factor_change(window);
  box_shadow_cache_.clear_on_scale_factor_change(window);
  box_shadow_cache_.start_frame(whole_frame_);
  blend_budget_.start_frame();
  const float scale_factor = window.scale_factor();
  const canvas::RenderTarget target = surface ? canvas::RenderTarget::of(*surface) : canvas::RenderTarget::screen();
  tl::expected<void, PlatformError> result;
  {
    GLItemRenderer renderer(canvas, window,
                            {graphics_cache_, layer_cache_, texture_cache_, box_shadow_cache_, &text_layout_cache_, layer_bytes_,
                             &svg_part_cache_, &blend_budget_},
                            scale_factor, width, height, target, font_user_);
    if (window_item && background && !background->as_solid_color()) {
      const std::optional<core::item_tree::ItemRc> item = window.window_item_rc();
      if (!item) i_tarno_common::internal_error("the window's root item is not a WindowItem");
      const core::LogicalSize size{static_cast<float>(width) / scale_factor, static_cast<float>(height) / scale_factor};
      const WindowBackground rectangle(*window_item);
      renderer.draw_rectangle(rectangle, *item, size, core::items::rendering_cache(item->borrow()));
    }
    std::vector<core::item_rendering::WindowItemTree>& trees = trees_;
    core::item_rendering::window_item_trees(window, trees);
    for (const core::item_rendering::WindowItemTree& entry : trees) {
      const core::item_tree::ItemTreeRc tree = entry.tree.upgrade();
      if (!tree) continue;
      const core::window::WindowAdapterRc alive = window_adapter();
      if (!alive) return tl::unexpected(PlatformError(no_adapter));
      core::item_rendering::render_window_item_tree(renderer, tree, entry, alive);
    }
    trees.clear();
    window.render_image_overlays(renderer);
    layers_created_last_frame_ = renderer.layers_created();
    if (rendering_metrics_collector_) rendering_metrics_collector_->measure_frame_rendered(renderer, renderer.metrics());
    // Said once, not again at the next frames while their strokes run out too.
    const bool ran_out = canvas->borrow()->dashes_ran_out();
    // Told again once the console that showed it was cleared.
    if (ran_out && (!dashes_ran_out_ || dashes_told_for_ != core::debug_log::message_clearings())) {
      dashes_told_for_ = core::debug_log::message_clearings();
      core::debug_log::log_message(fmt::format(
          "A frame's strokes have more than {} dashes: the rest of them are drawn without dashes",
          canvas::Canvas::max_frame_dashes));
    }
    dashes_ran_out_ = ran_out;
    canvas->borrow()->flush();
    // The shadows left for later are made by the next frames.
    box_shadow_cache_.end_frame();
    if (box_shadow_cache_.deferred()) adapter->request_redraw();
    // Textures only the cache holds, whose image the canvas still knows, go.
    for (auto it = texture_cache_.begin(); it != texture_cache_.end();) {
      if (it->second.use_count() == 1 && it->second->size()) {
        it = texture_cache_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return result;
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::free_graphics_resources(
    core::item_tree::ItemTreeRef tree, std::span<const core::item_tree::ItemRef>) {
  text_layout_cache_.component_destroyed(tree.object);
  if (graphics_cache_.entries().empty() && layer_cache_.entries().empty()) return {};
  if (auto current = graphics_backend_.context().ensure_current(); !current) {
    return tl::unexpected(core::context::PlatformError::other_error(current.error()));
  }
  graphics_cache_.component_destroyed(tree.object);
  layer_cache_.component_destroyed(tree.object);
  return {};
}

tl::expected<void, SetRenderingNotifierError> GLCanvasRenderer::set_rendering_notifier(
    std::unique_ptr<core::item_rendering::RenderingNotifier> notifier) {
  if (rendering_notifier_) return tl::unexpected(SetRenderingNotifierError::already_set);
  rendering_notifier_ = std::move(notifier);
  return {};
}

void GLCanvasRenderer::set_window_adapter(const core::window::WindowAdapterWeak& adapter) {
  RichTextRenderer::set_window_adapter(adapter);
  text_layout_cache_.clear_all();
  if (!graphics_backend_.context().ensure_current()) return;
  graphics_cache_.clear_all();
  layer_cache_.clear_all();
  texture_cache_.clear();
  svg_part_cache_.clear();
  box_shadow_cache_.clear_all();
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::resize(core::item_rendering::PhysicalSize size) {
  if (size.width == 0 || size.height == 0) return {};
  if (auto resized = graphics_backend_.context().resize(size.width, size.height); !resized) {
    return tl::unexpected(core::context::PlatformError::other_error(resized.error()));
  }
  return {};
}

tl::expected<core::item_rendering::SnapshotBuffer, core::context::PlatformError> GLCanvasRenderer::take_snapshot() {
  using core::context::PlatformError;
  const core::window::WindowAdapterRc adapter = window_adapter();
  const core::item_rendering::PhysicalSize size = adapter ? adapter->size() : core::item_rendering::PhysicalSize{0, 0};
  if (size.width == 0 || size.height == 0) return tl::unexpected(PlatformError("take_snapshot: window size is zero"));
  auto pixels = graphics_backend_.take_snapshot_pixels(canvas_, size.width, size.height, [&]() -> tl::expected<void, PlatformError> {
    const core::window::WindowAdapterRc alive = window_adapter();
    if (!alive) return tl::unexpected(PlatformError(no_adapter));
    const core::item_rendering::PhysicalSize now = alive->size();
    // A snapshot is the whole picture: no shadow waits for a later frame.
    whole_frame_ = true;
    auto drawn = internal_render_transformed(0, 0, 0, now.width, now.height);
    whole_frame_ = false;
    return drawn;
  });
  if (!pixels) return tl::unexpected(PlatformError("take_snapshot is not supported by this GLCanvas backend"));
  if (!*pixels) return tl::unexpected(pixels->error());
  const std::span<const std::uint8_t> bytes = (*pixels)->as_bytes();
  auto copy = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[bytes.size()]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return core::item_rendering::SnapshotBuffer{{(*pixels)->width, (*pixels)->height}, std::move(copy)};
}

tl::expected<void, core::context::PlatformError> GLCanvasRenderer::clear_graphics_context() {
  using core::context::PlatformError;
  if (auto current = graphics_backend_.context().ensure_current(); !current) {
    return tl::unexpected(PlatformError::other_error(current.error()));
  }
  if (!setup_pending_ && rendering_notifier_) {
    if (graphics_backend_.context().ensure_current()) notify(RenderingPhase::teardown);
  }
  graphics_cache_.clear_all();
  layer_cache_.clear_all();
  texture_cache_.clear();
  svg_part_cache_.clear();
  box_shadow_cache_.clear_all();
  text_layout_cache_.clear_all();
  if (SharedCanvas canvas = std::move(canvas_)) {
    if (canvas.use_count() > 1) {
      core::debug_log::log_message(
          "internal warning: there are canvas references left when destroying the window. OpenGL resources will be leaked.");
    }
  }
  FontCache::with([&](FontCache& cache) {
    cache.release_user(font_user_);
    return 0;
  });
  graphics_backend_.clear_opengl_context();
  return {};
}

}  // namespace i_tarno_renderer_glcanvas
