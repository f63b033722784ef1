// SoftwareRenderer: the CPU renderer of one window. Through the renderer interface it
// measures text (the rich text layout; pre-rendered bitmap fonts are registered for
// drawing), takes bitmap fonts, forgets item trees that go away, marks regions dirty and
// takes snapshots; a backend draws frames with it into a buffer of any target pixel type,
// whole (`render`) or line by line (`render_line_by_line`).
//
// A frame draws the window's dirty region: everything for a new buffer, this frame's
// changes for a reused one, this and the previous frame's for swapped buffers. What
// persists between frames is the repaint mode, the rotation, the alignment, the previous
// region, the partial-rendering state and the pools; steady frames allocate nothing.
// UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/graphics/rendering_metrics_collector.h"
#include "core/items/window_item.h"
#include "core/partial_renderer/partial_renderer.h"
#include "core/textlayout/sharedrichtext/rich_text_renderer.h"
#include "core/window/window.h"
#include "renderers/software/fonts/match_font.h"
#include "renderers/software/scene/render_to_buffer.h"
#include "renderers/software/scene/scene_builder.h"
#include "renderers/software/scene/scene.h"

namespace i_tarno_renderer_software {

enum class RepaintBufferKind : std::uint8_t { new_buffer, reused_buffer, swapped_buffers };

class SoftwareRenderer final : public i_tarno_core::sharedrichtext::RichTextRenderer {
 public:
  SoftwareRenderer() = default;

  RepaintBufferKind repaint_buffer_kind() const { return repaint_buffer_kind_; }
  // A change of kind makes the next frame draw everything.
  void set_repaint_buffer_kind(RepaintBufferKind kind);
  RenderingRotation rendering_rotation() const { return rotation_; }
  void set_rendering_rotation(RenderingRotation rotation) { rotation_ = rotation; }
  void set_dirty_region_alignment(DirtyRegionAlignment alignment) { alignment_ = alignment; }

  // Draws the bound window into `pixels` (lines `stride` pixels apart, as many lines as
  // the frame is high) and answers the region drawn; nothing without a window, or when the
  // buffer is too small for the frame. A window with a side of 32,768 px or more is past
  // the 16-bit coordinates of drawing commands: it is drawn whole, in tiles of at most
  // 16,384 px, and the region answered is the whole window as far as 16 bits reach.
  template <BlendablePixel P>
  PhysicalRegion render(std::span<P> pixels, std::size_t stride);

  // Draws the dirty region line by line: for every line and x range, in increasing line
  // order, `target.fill_line(line, range, draw)` calls `draw` with a slice of exactly the
  // range's length. A window with a side of 32,768 px or more is drawn whole into a
  // scratch buffer and lent out line by line from there; lines and ranges are 16-bit, so
  // the first 32,767 columns and lines are lent.
  template <BlendablePixel P, class LineTarget>
  PhysicalRegion render_line_by_line(LineTarget&& target);

  // Text set in a bitmap font, or in any font while the rich text layout is switched off,
  // is measured by the built-in layout, as it is drawn; the rich text layout measures the
  // rest. Without a window or its context every answer is empty.
  i_tarno_core::LogicalSize text_size(const i_tarno_core::item_rendering::RenderString& text,
                                      const i_tarno_core::item_tree::ItemRc& item, std::optional<float> max_width,
                                      i_tarno_core::items::TextWrap wrap) override;
  std::optional<std::pair<float, float>> text_content_widths(const i_tarno_core::item_rendering::RenderText& text,
                                                             const i_tarno_core::item_tree::ItemRc& item) override;
  i_tarno_core::LogicalSize char_size(const i_tarno_core::graphics::RequestedFont& font,
                                      std::optional<float> line_height_factor, char32_t character) override;
  i_tarno_core::item_rendering::FontMetrics font_metrics(const i_tarno_core::graphics::RequestedFont& font) override;
  // Only the rich text layout has one.
  std::optional<float> text_line_height(const i_tarno_core::graphics::RequestedFont& font,
                                        std::optional<float> line_height_factor) override;
  i_tarno_core::item_rendering::ByteOffsetWithAffinity text_input_byte_offset_for_position(
      const i_tarno_core::items::TextInput& input, const i_tarno_core::item_tree::ItemRc& item,
      i_tarno_core::LogicalPosition position) override;
  i_tarno_core::LogicalRect text_input_cursor_rect_for_byte_offset(const i_tarno_core::items::TextInput& input,
                                                                   const i_tarno_core::item_tree::ItemRc& item,
                                                                   std::size_t offset, std::uint8_t affinity) override;
  bool text_input_has_rich_text_layout(const i_tarno_core::items::TextInput& input,
                                       const i_tarno_core::item_tree::ItemRc& item) override;
  bool text_has_rich_text_layout(const i_tarno_core::item_rendering::RenderText& text,
                                 const i_tarno_core::item_tree::ItemRc& item) override;
  // False without a window or its context.
  bool has_rich_text_layout(const i_tarno_core::graphics::RequestedFont& font);

  void mark_dirty_region(const i_tarno_core::item_rendering::DirtyRegion& region) override;
  tl::expected<void, i_tarno_core::context::PlatformError> register_bitmap_font(
      const i_tarno_common::BitmapFont& font) override;
  tl::expected<void, i_tarno_core::context::PlatformError> free_graphics_resources(
      i_tarno_core::item_tree::ItemTreeRef tree, std::span<const i_tarno_core::item_tree::ItemRef> items) override;
  void set_window_adapter(const i_tarno_core::window::WindowAdapterWeak& adapter) override;
  // RGBA8 with straight alpha of one whole frame, sized to the rotated extent.
  tl::expected<i_tarno_core::item_rendering::SnapshotBuffer, i_tarno_core::context::PlatformError> take_snapshot() override;
  // The blurred shadows kept from earlier frames.
  const ShadowCache& shadow_cache() const { return pools_.shadows; }
  // What the last frame took from its blend budget.
  const i_tarno_core::item_rendering::BlendBudget& blend_budget() const { return pools_.blends; }

 private:
  struct Frame {
    i_tarno_core::window::WindowAdapterRc adapter;
    i_tarno_core::window::WindowInner* window = nullptr;
    float scale_factor = 1;
    // Before rotation, clipped to 16 bits.
    std::int16_t width = 0, height = 0;
    // Before rotation; past 16 bits when `clipped`.
    std::size_t full_width = 0, full_height = 0;
    bool clipped = false;
  };
  // The font a request selects in the bound window at its scale factor; none without a
  // window or its context.
  struct MatchedFont {
    Font font;
    float scale_factor = 1;
    bool built_in() const { return !uses_rich_text_layout(font); }
  };
  std::optional<MatchedFont> match(const i_tarno_core::graphics::RequestedFont& request);
  std::optional<Frame> begin_frame();
  template <BlendablePixel P, class LineTarget>
  PhysicalRegion render_whole_line_by_line(const Frame& frame, LineTarget& target);
  // A window past 16 bits, drawn whole tile by tile.
  template <BlendablePixel P>
  PhysicalRegion render_tiles(const Frame& frame, std::span<P> pixels, std::size_t stride);
  // Computes the frame's region, then walks the window's item trees with the builder.
  // With `occlude`, the frame leaves undrawn the items hidden under an opaque fill of its
  // whole region; `region_ready` must then be able to clear the region again.
  PhysicalRegion draw_frame(const Frame& frame, ProcessScene& processor,
                            const std::function<void(const PhysicalRegion&)>& region_ready, bool occlude);
  // Brings the item trees up to date and starts the caches' frame.
  void start_frame(i_tarno_core::window::WindowInner& window);
  // The root tree at the origin and the popups shown inside the window at theirs.
  static std::vector<i_tarno_core::item_rendering::WindowItemTree> item_trees(
      i_tarno_core::window::WindowInner& window);
  // Runs `draw` as the window's redraw dependency root, with the driver's animation flag
  // cleared for it; the window learns whether the frame ran animations.
  void draw_tracked(i_tarno_core::window::WindowInner& window, const std::function<void()>& draw);
  // The trees and the image overlays through `renderer`.
  static void draw_trees(i_tarno_core::item_rendering::ItemRenderer& renderer, const Frame& frame,
                         std::span<const i_tarno_core::item_rendering::WindowItemTree> trees);
  // The window background over `bounds` of a processor's target; `whole` is the window in
  // the target's buffer pixels.
  template <BlendablePixel P>
  static void fill_background(RenderToBuffer<P>& processor, const i_tarno_core::graphics::Brush& background,
                              const PhysicalRect& bounds, const FloatRect& whole, RenderingRotation rotation);
  // Hands the frame to the metrics collector, whose overlay the builder draws.
  void measure_frame_rendered(i_tarno_core::item_rendering::ItemRenderer& renderer);

  RepaintBufferKind repaint_buffer_kind_ = RepaintBufferKind::new_buffer;
  RenderingRotation rotation_ = RenderingRotation::none;
  DirtyRegionAlignment alignment_;
  i_tarno_core::item_rendering::DirtyRegion previous_frame_dirty_region_;
  i_tarno_core::item_rendering::PartialRenderingState partial_rendering_state_;
  FramePools pools_;
  Scene scene_;
  // Only while TARNO_DEBUG_PERFORMANCE asks for it.
  std::shared_ptr<i_tarno_core::graphics::RenderingMetricsCollector> rendering_metrics_collector_ =
      i_tarno_core::graphics::RenderingMetricsCollector::make("software");
};

// The line target that lends one buffer of the window's width and copies each range into
// a frame buffer afterwards (the shape of the desktop backend's line-by-line frames).
template <BlendablePixel P>
struct CopyingLineTarget {
  std::span<P> frame;
  std::size_t stride = 0;
  std::vector<P> line;
  template <class Draw>
  void fill_line(std::int16_t y, LineRange range, Draw&& draw) {
    const auto length = static_cast<std::size_t>(range.end - range.start);
    if (line.size() < length) line.resize(length);
    const std::span<P> slice(line.data(), length);
    draw(slice);
    std::copy(slice.begin(), slice.end(), frame.begin() + static_cast<std::ptrdiff_t>(std::size_t(y) * stride + range.start));
  }
};

template <BlendablePixel P>
void SoftwareRenderer::fill_background(RenderToBuffer<P>& processor, const i_tarno_core::graphics::Brush& background,
                                       const PhysicalRect& bounds, const FloatRect& whole, RenderingRotation rotation) {
  if (const auto* color = background.as_solid_color()) {
    processor.fill_region(bounds, P::from_premultiplied(PremultipliedRgbaColor::premultiply(*color)));
    return;
  }
  if (!background.is_fully_opaque()) processor.fill_region(bounds, P::clear_value());
  DrawRectangleArgs args;
  args.x = whole.x;
  args.y = whole.y;
  args.width = whole.width;
  args.height = whole.height;
  args.background = background;
  args.rotation = rotation;
  processor.process_rectangle(args, bounds, {});
}

template <BlendablePixel P>
PhysicalRegion SoftwareRenderer::render(std::span<P> pixels, std::size_t stride) {
  const std::optional<Frame> frame = begin_frame();
  if (!frame) return {};
  const bool swapped = swaps_axes(rotation_);
  const std::size_t lines = swapped ? frame->full_width : frame->full_height;
  const std::size_t columns = swapped ? frame->full_height : frame->full_width;
  if (stride < columns || pixels.size() / stride < lines) return {};
  if (frame->clipped) return render_tiles(*frame, pixels, stride);
  pools_.clear();
  RenderToBuffer<P> processor(TargetPixelSlice<P>{pixels, stride}, {}, frame->scale_factor, pools_);
  const i_tarno_core::graphics::Brush background = frame->window->window_item() ? frame->window->window_item()->background.get()
                                                                                : i_tarno_core::graphics::Brush();
  return draw_frame(
      *frame, processor,
      [&](const PhysicalRegion& region) {
        processor.set_dirty_region(region);
        fill_background(processor, background, region.bounding_rect(),
                        FloatRect{0, 0, static_cast<float>(columns), static_cast<float>(lines)}, rotation_);
      },
      true);
}

template <BlendablePixel P>
PhysicalRegion SoftwareRenderer::render_tiles(const Frame& frame, std::span<P> pixels, std::size_t stride) {
  constexpr std::size_t tile = 16384;
  i_tarno_core::window::WindowInner& window = *frame.window;
  start_frame(window);
  // Drawn whole: the next partial frame starts from nothing known.
  partial_rendering_state_.clear_cache();
  const std::vector<i_tarno_core::item_rendering::WindowItemTree> trees = item_trees(window);
  const i_tarno_core::graphics::Brush background = window.window_item() ? window.window_item()->background.get()
                                                                        : i_tarno_core::graphics::Brush();
  const float s = frame.scale_factor;
  const bool swapped = swaps_axes(rotation_);
  const std::size_t columns = swapped ? frame.full_height : frame.full_width;
  const std::size_t lines = swapped ? frame.full_width : frame.full_height;
  const auto draw_tile = [&](std::size_t x, std::size_t y, bool fill, const std::function<void(SceneBuilder&)>& draw) {
    const std::size_t w = std::min(tile, frame.full_width - x), h = std::min(tile, frame.full_height - y);
    // The tile's place in the buffer: the window's rotation maps tiles to tiles.
    std::size_t bx = x, by = y;
    switch (rotation_) {
      case RenderingRotation::none: break;
      case RenderingRotation::rotate_90: bx = frame.full_height - y - h, by = x; break;
      case RenderingRotation::rotate_180: bx = frame.full_width - x - w, by = frame.full_height - y - h; break;
      case RenderingRotation::rotate_270: bx = y, by = frame.full_width - x - w; break;
    }
    const std::size_t bw = swapped ? h : w, bh = swapped ? w : h;
    PhysicalRegion region;
    region.boxes[region.count++] = {0, 0, static_cast<std::int16_t>(bw), static_cast<std::int16_t>(bh)};
    pools_.clear();
    RenderToBuffer<P> processor(TargetPixelSlice<P>{pixels.subspan(by * stride, bh * stride), stride, bx}, region, s, pools_);
    const auto fill_tile = [&] {
      fill_background(processor, background, region.bounding_rect(),
                      FloatRect{-static_cast<float>(bx), -static_cast<float>(by), static_cast<float>(columns),
                                static_cast<float>(lines)},
                      rotation_);
    };
    SceneBuilder builder(processor, window, s, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h), rotation_, region,
                         &text_layout_cache_);
    builder.translate({-static_cast<float>(x) / s, -static_cast<float>(y) / s});
    if (fill) {
      fill_tile();
      builder.draw_unoccluded([&] { draw(builder); }, fill_tile);
    } else {
      draw(builder);
    }
  };
  draw_tracked(window, [&] {
    for (std::size_t y = 0; y < frame.full_height; y += tile) {
      for (std::size_t x = 0; x < frame.full_width; x += tile) {
        draw_tile(x, y, true, [&](SceneBuilder& builder) { draw_trees(builder, frame, trees); });
      }
    }
  });
  if (rendering_metrics_collector_) draw_tile(0, 0, false, [&](SceneBuilder& builder) { measure_frame_rendered(builder); });
  PhysicalRegion region;
  region.boxes[region.count++] = {0, 0, static_cast<std::int16_t>(std::min<std::size_t>(columns, 32767)),
                                  static_cast<std::int16_t>(std::min<std::size_t>(lines, 32767))};
  return region;
}

template <BlendablePixel P, class LineTarget>
PhysicalRegion SoftwareRenderer::render_line_by_line(LineTarget&& target) {
  const std::optional<Frame> frame = begin_frame();
  if (!frame) return {};
  if (frame->clipped) return render_whole_line_by_line<P>(*frame, target);
  pools_.clear();
  scene_.clear();
  PrepareScene prepare(frame->scale_factor, pools_, scene_.items, scene_.store);
  const i_tarno_core::graphics::Brush background = frame->window->window_item() ? frame->window->window_item()->background.get()
                                                                                : i_tarno_core::graphics::Brush();
  const i_tarno_core::graphics::Color* solid = background.as_solid_color();
  const bool swapped = swaps_axes(rotation_);
  const PhysicalRegion region = draw_frame(*frame, prepare, [&](const PhysicalRegion&) {
    if (solid) return;
    DrawRectangleArgs args;
    args.width = static_cast<float>(swapped ? frame->height : frame->width);
    args.height = static_cast<float>(swapped ? frame->width : frame->height);
    args.background = background;
    args.rotation = rotation_;
    prepare.process_rectangle(args, {0, 0, static_cast<std::int16_t>(args.width), static_cast<std::int16_t>(args.height)}, {});
  }, false);
  scene_.start(region);
  const P fill = solid ? P::from_premultiplied(PremultipliedRgbaColor::premultiply(*solid)) : P::clear_value();
  render_scene_line_by_line(scene_, fill, target);
  return region;
}

template <BlendablePixel P, class LineTarget>
PhysicalRegion SoftwareRenderer::render_whole_line_by_line(const Frame& frame, LineTarget& target) {
  const bool swapped = swaps_axes(rotation_);
  const std::size_t columns = swapped ? frame.full_height : frame.full_width;
  const std::size_t lines = swapped ? frame.full_width : frame.full_height;
  std::vector<P> whole;
  try {
    whole.resize(columns * lines);
  } catch (const std::exception&) {
    return {};
  }
  const PhysicalRegion region = render(std::span<P>(whole), columns);
  const PhysicalRect bounds = region.bounding_rect();
  std::vector<LineRange> ranges;
  for (std::int32_t line = bounds.y; line < bounds.bottom(); ++line) {
    region_line_ranges(region, static_cast<std::int16_t>(line), ranges);
    for (const LineRange& range : ranges) {
      target.fill_line(static_cast<std::int16_t>(line), range, [&](std::span<P> pixels) {
        const auto first = whole.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(line) * columns + range.start);
        std::copy(first, first + static_cast<std::ptrdiff_t>(pixels.size()), pixels.begin());
      });
    }
  }
  return region;
}

}  // namespace i_tarno_renderer_software
