#include "renderers/software/api/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/item_rendering/item_walks.h"
#include "core/items/window_item.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "renderers/software/fonts/pixel_font.h"
#include "renderers/software/saturating.h"
#include "renderers/software/scene/scene_builder.h"

namespace i_tarno_renderer_software {

namespace core = i_tarno_core;
using core::item_rendering::Box;
using core::item_rendering::DirtyRegion;

void SoftwareRenderer::set_repaint_buffer_kind(RepaintBufferKind kind) {
  if (kind == repaint_buffer_kind_) return;
  repaint_buffer_kind_ = kind;
  partial_rendering_state_.clear_cache();
}

void SoftwareRenderer::mark_dirty_region(const DirtyRegion& region) { partial_rendering_state_.mark_dirty_region(region); }

tl::expected<void, core::context::PlatformError> SoftwareRenderer::register_bitmap_font(
    const core::item_rendering::BitmapFont& font) {
  i_tarno_renderer_software::register_bitmap_font(font);
  return {};
}

tl::expected<void, core::context::PlatformError> SoftwareRenderer::free_graphics_resources(
    core::item_tree::ItemTreeRef tree, std::span<const core::item_tree::ItemRef> items) {
  text_layout_cache_.component_destroyed(tree.object);
  partial_rendering_state_.free_graphics_resources(tree, items);
  return {};
}

void SoftwareRenderer::set_window_adapter(const core::window::WindowAdapterWeak& adapter) {
  RichTextRenderer::set_window_adapter(adapter);
  text_layout_cache_.clear_all();
  partial_rendering_state_.clear_cache();
}

std::optional<SoftwareRenderer::Frame> SoftwareRenderer::begin_frame() {
  Frame frame;
  frame.adapter = window_adapter();
  if (!frame.adapter) return std::nullopt;
  frame.window = &frame.adapter->window().inner();
  const core::items::WindowItem* item = frame.window->window_item();
  if (!item) return std::nullopt;
  frame.scale_factor = frame.window->scale_factor();
  // Coordinates are 16-bit: of a window past them the first 32,767 columns and lines are
  // drawn, never a wrapped position.
  const float width = std::trunc(item->width.get().value * frame.scale_factor);
  const float height = std::trunc(item->height.get().value * frame.scale_factor);
  frame.width = saturating_cast<std::int16_t>(width);
  frame.height = saturating_cast<std::int16_t>(height);
  frame.clipped = width > 32767 || height > 32767;
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  return frame;
}

PhysicalRegion SoftwareRenderer::draw_frame(const Frame& frame, ProcessScene& processor,
                                            const std::function<void(const PhysicalRegion&)>& region_ready) {
  core::window::WindowInner& window = *frame.window;
  window.ensure_tree_instantiated();
  text_layout_cache_.next_generation();
  if (const core::context::TarnoContext* context = core::sharedrichtext::context_of(&window)) {
    core::sharedrichtext::FontContextBorrow fonts(*context);
    fonts->begin_frame();
  }
  const float s = frame.scale_factor;
  SceneBuilder builder(processor, window, s, frame.width, frame.height, rotation_, {}, &text_layout_cache_);
  core::partial_renderer::PartialRenderer partial(partial_rendering_state_, builder, frame.adapter);
  const core::LogicalSize logical_size{static_cast<float>(frame.width) / s, static_cast<float>(frame.height) / s};

  std::vector<core::partial_renderer::WindowItemTree> trees;
  if (const core::item_tree::ItemTreeRc root = window.try_component()) trees.push_back({root.downgrade(), {}});
  for (const auto& popup : window.active_popups()) {
    if (const auto* position = std::get_if<core::LogicalPosition>(&popup->location)) {
      trees.push_back({popup->component.downgrade(), *position});
    }
  }

  DirtyRegion logical;
  switch (repaint_buffer_kind_) {
    case RepaintBufferKind::new_buffer:
      logical.add_box(Box{0, 0, logical_size.width, logical_size.height});
      partial_rendering_state_.clear_cache();
      break;
    case RepaintBufferKind::reused_buffer:
      partial_rendering_state_.apply_dirty_region(partial, trees, logical_size);
      logical = partial.dirty_region;
      break;
    case RepaintBufferKind::swapped_buffers: {
      const DirtyRegion previous = std::exchange(previous_frame_dirty_region_, DirtyRegion{});
      previous_frame_dirty_region_ = partial_rendering_state_.apply_dirty_region(partial, trees, logical_size, previous);
      logical = partial.dirty_region;
      break;
    }
  }
  const PhysicalRegion region = to_physical_region(logical, s, rotation_, frame.width, frame.height, alignment_);
  if (alignment_ != DirtyRegionAlignment{} && repaint_buffer_kind_ != RepaintBufferKind::new_buffer) {
    partial.dirty_region = expand_dirty_region_for_alignment(logical, s, rotation_, alignment_);
  }
  builder.set_region(region);
  region_ready(region);

  core::item_rendering::ItemRenderer& renderer =
      repaint_buffer_kind_ == RepaintBufferKind::new_buffer ? static_cast<core::item_rendering::ItemRenderer&>(builder) : partial;
  // What the frame reads becomes what the next redraw waits for.
  window.redraw_tracker().evaluate_as_dependency_root([&] {
    for (const core::partial_renderer::WindowItemTree& tree : trees) {
      const core::item_tree::ItemTreeRc alive = tree.tree.upgrade();
      if (!alive) continue;
      renderer.save_state();
      renderer.translate(tree.origin);
      core::item_rendering::render_item_children(renderer, alive, -1, frame.adapter);
      renderer.restore_state();
    }
    window.render_image_overlays(renderer);
  });
  return region;
}

tl::expected<core::item_rendering::SnapshotBuffer, core::context::PlatformError> SoftwareRenderer::take_snapshot() {
  const core::window::WindowAdapterRc adapter = window_adapter();
  if (!adapter) return tl::unexpected(core::context::PlatformError("SoftwareRenderer's screenshot called without a window adapter present"));
  const core::window::PhysicalSize size = adapter->size();
  if (size.width == 0 || size.height == 0) {
    return tl::unexpected(core::context::PlatformError("take_snapshot() called on window with invalid size"));
  }
  // A quarter turn makes the buffer as wide as the window is high.
  const bool swapped = swaps_axes(rotation_);
  const std::uint32_t width = swapped ? size.height : size.width, height = swapped ? size.width : size.height;
  std::vector<PremultipliedRgbaColor> pixels(std::size_t{width} * height);
  const RepaintBufferKind kind = repaint_buffer_kind_;
  set_repaint_buffer_kind(RepaintBufferKind::new_buffer);
  render<PremultipliedRgbaColor>(pixels, width);
  set_repaint_buffer_kind(kind);
  auto straight = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[pixels.size() * 4]());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const PremultipliedRgbaColor p = pixels[i];
    if (p.alpha == 0) continue;
    const auto unpremultiply = [&](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255u + p.alpha / 2u) / p.alpha));
    };
    straight[i * 4] = unpremultiply(p.red);
    straight[i * 4 + 1] = unpremultiply(p.green);
    straight[i * 4 + 2] = unpremultiply(p.blue);
    straight[i * 4 + 3] = p.alpha;
  }
  return core::item_rendering::SnapshotBuffer{{width, height}, std::move(straight)};
}

}  // namespace i_tarno_renderer_software
