// SceneBuilder: the software renderer's item renderer. It keeps the drawing state (clip,
// origin, opacity from the shared base, plus the rounded clips in physical pixels), turns
// each item's drawing into primitives in buffer pixels (scaled, rounded, rotated, clipped)
// and hands them to a scene processor: drawn at once into a buffer, or recorded for the
// line-by-line sweep. Invisible items are dropped before any brush is read.
//
// One builder per frame; UI thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/graphics/image_fit.h"
#include "core/item_rendering/render_layer.h"
#include "core/item_rendering/stateful_item_renderer.h"
#include "core/textlayout/sharedrichtext/draw.h"
#include "core/textlayout/textlayout.h"
#include "core/window/window.h"
#include "renderers/software/fonts/match_font.h"
#include "renderers/software/scene/paths.h"
#include "renderers/software/scene/process_scene.h"

namespace i_tarno_core::window {
class WindowInner;
}

namespace i_tarno_renderer_software {

struct FloatRadii {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
};

class SceneBuilder final : public i_tarno_core::item_rendering::StatefulItemRenderer {
 public:
  using ItemRc = i_tarno_core::item_tree::ItemRc;
  using LogicalSize = i_tarno_core::LogicalSize;
  using ItemRenderingCache = i_tarno_core::items::ItemRenderingCache;
  using RenderingDecision = i_tarno_core::items::RenderingDecision;

  // `width` × `height` physical pixels of the window before rotation; `region` is the
  // frame's dirty region in buffer pixels.
  SceneBuilder(ProcessScene& processor, i_tarno_core::window::WindowInner& window, float scale_factor,
               std::int16_t width, std::int16_t height, RenderingRotation rotation, const PhysicalRegion& region,
               i_tarno_core::item_rendering::TextLayoutCache* text_layout_cache = nullptr);
  // The paths still held are drawn.
  ~SceneBuilder() override;
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  // Consecutive paths are held and drawn together, band by band, when anything else is
  // drawn or here: a walk that draws through the builder ends with this.
  void flush_paths() { flushing_.flush(); }

  // The glyph renderer of the rich text layout: a solid colour (a gradient text brush
  // paints in its first stop's colour) and, for strokes, the width in physical pixels.
  struct GlyphPaint {
    i_tarno_core::graphics::Color color;
    float stroke_width = 0;
  };
  std::optional<GlyphPaint> platform_brush_for_text_fill(const i_tarno_core::graphics::Brush& brush, LogicalSize);
  std::optional<GlyphPaint> platform_brush_for_text_stroke(const i_tarno_core::graphics::Brush& brush, float width,
                                                           LogicalSize);
  std::optional<GlyphPaint> platform_brush_for_color(const i_tarno_core::graphics::Color& color);
  void fill_rectangle(const i_tarno_core::sharedrichtext::layout::Rect& rect, const GlyphPaint& paint, float radius,
                      const std::optional<std::pair<GlyphPaint, float>>& border);
  void draw_glyph_run(const i_tarno_common::sharedfonts::Font& font, float font_size,
                      const i_tarno_core::sharedrichtext::FontSynthesis& synthesis, const GlyphPaint& paint,
                      float y_offset, std::span<const i_tarno_core::sharedrichtext::PositionedGlyph> glyphs);
  float snap_to_device_pixel(float value, i_tarno_core::sharedrichtext::Axis) { return std::round(value); }

  void draw_rectangle(const i_tarno_core::item_rendering::RenderRectangle& rectangle, const ItemRc& self,
                      LogicalSize size, ItemRenderingCache& cache) override;
  void draw_border_rectangle(const i_tarno_core::item_rendering::RenderBorderRectangle& rectangle, const ItemRc& self,
                             LogicalSize size, ItemRenderingCache& cache) override;
  // The frame fills the background before the items. Read here, inside the window item's
  // drawing, a new background makes that item, and with it the whole window, dirty.
  void draw_window_background(const i_tarno_core::item_rendering::RenderRectangle& rectangle, const ItemRc&, LogicalSize,
                              ItemRenderingCache&) override {
    (void)rectangle.background();
  }
  void draw_image(const i_tarno_core::item_rendering::RenderImage& image, const ItemRc& self, LogicalSize size,
                  ItemRenderingCache& cache) override;
  void draw_text(const i_tarno_core::item_rendering::RenderText& text, const ItemRc& self, LogicalSize size,
                 ItemRenderingCache& cache) override;
  void draw_text_input(const i_tarno_core::item_rendering::RenderTextInput& input, const ItemRc& self,
                       LogicalSize size) override;
  void draw_path(const i_tarno_core::item_rendering::RenderPath& path, const ItemRc& self, LogicalSize size) override;
  void draw_box_shadow(i_tarno_core::items::BoxShadow& shadow, const ItemRc& self, LogicalSize size) override;
  void draw_backdrop_blur(i_tarno_core::items::BackdropBlur&, const ItemRc&, LogicalSize) override {}
  RenderingDecision visit_opacity(i_tarno_core::items::Opacity& opacity, const ItemRc& self, LogicalSize size) override;
  RenderingDecision visit_layer(i_tarno_core::items::Layer&, const ItemRc&, LogicalSize) override {
    return RenderingDecision::draw_children;
  }
  RenderingDecision visit_clip(i_tarno_core::items::Clip& clip, const ItemRc& self, LogicalSize size) override;
  // The software renderer draws no rotated or scaled children.
  void rotate(float) override {}
  void scale(float, float) override {}
  void save_state() override;
  void restore_state() override;
  float scale_factor() override { return scale_factor_; }
  void draw_cached_pixmap(const ItemRc& self, const std::function<void(const DrawPixmap&)>& update) override;
  void draw_string(std::string_view text, i_tarno_core::graphics::Color color) override;
  // A cached layer of premultiplied RGBA pixels, `width` × `height`, at the current origin;
  // a byte count that does not match stops the program.
  void draw_layer_pixels(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bytes);
  void draw_image_direct(const i_tarno_core::graphics::Image& image) override;
  i_tarno_core::window::WindowInner& window() override { return window_; }
  void enter_embedded_component() override;
  void leave_embedded_component() override;

  // The current clip in buffer pixels, intersected with every rounded clip's rectangle.
  std::optional<PhysicalRect> physical_clip() const;
  // A logical rectangle at the current origin in buffer pixels, and its radii rotated with
  // it, scaled down together where two of one side overlap.
  std::pair<FloatRect, FloatRadii> physical_rounded_rect(float width, float height, FloatRadii radii) const;
  // The ring of a border of `border_width` inside `rect` (buffer pixels) filled with a
  // gradient `brush` spanning the rectangle.
  void draw_gradient_border(const FloatRect& rect, const FloatRadii& radii, float border_width,
                            const i_tarno_core::graphics::Brush& brush, const PhysicalRect& clip);
  // A rectangle in window pixels rotated into the buffer.
  template <class T>
  RotatedRect<T> rotated(RotatedRect<T> r) const {
    return rotate_rect<T>(r, rotation_, static_cast<T>(width_), static_cast<T>(height_));
  }
  RoundedClips rounded_clips() const { return rounded_clips_; }
  ProcessScene& processor() { return *processor_; }
  const PhysicalRegion& region() const { return region_; }
  void set_region(const PhysicalRegion& region) { region_ = region; }
  RenderingRotation rotation() const { return rotation_; }
  // The opacity as a byte.
  std::uint8_t alpha_byte() const;

  // Runs `walk` (which draws items through this builder) so that the items under the
  // topmost one whose opaque fill covers the whole region are not drawn: a first walk draws
  // nothing and finds that item, the second draws it and what follows. Should the second
  // walk not meet it where the first did, `restart` clears the region and a third walk
  // draws everything. A hidden item still takes from the frame's blend budget what it
  // would blend, as the GL canvas, which draws it, charges it: both leave out the same
  // pieces after the cover. With `read_hidden`, the drawing walk runs the hidden items'
  // drawing into nothing instead of leaving it out, so that each reads what it would draw
  // with (the partial renderer's trackers then hear of changes to the parts the region did
  // not cover).
  void draw_unoccluded(const std::function<void()>& walk, const std::function<void()>& restart,
                       bool read_hidden = false);
  // How many items the last `draw_unoccluded` left undrawn.
  std::size_t hidden_items() const { return hidden_items_; }

 private:
  enum class Occlusion : std::uint8_t { off, probe, skip };
  // Counts an item's drawing; whether this walk only probes for the cover (nothing is
  // drawn or charged). An item under the cover draws into `discard_` and, unless read in
  // full, stops once charged (`charge_only_`).
  bool probing_item();
  // Forwards every primitive to the processor, the paths held first, so that the paths
  // and what follows them are drawn in order.
  class PathFlushingScene final : public ProcessScene {
   public:
    explicit PathFlushingScene(ProcessScene& real) : real_(real) {}
    void process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) override {
      flush();
      real_.process_scene_texture(texture, geometry, clips);
    }
    void process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) override {
      flush();
      real_.process_shared_buffer(std::move(command), geometry, clips);
    }
    void process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) override {
      flush();
      real_.process_target_texture(texture, clip, clips);
    }
    void process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) override {
      flush();
      real_.process_rectangle(args, clip, clips);
    }
    void process_simple_rectangle(const PhysicalRect& geometry, PremultipliedRgbaColor color,
                                  RoundedClips clips) override {
      flush();
      real_.process_simple_rectangle(geometry, color, clips);
    }
    void process_rounded_rectangle(const PhysicalRect& geometry, const RoundedRectangle& rectangle,
                                   RoundedClips clips) override {
      flush();
      real_.process_rounded_rectangle(geometry, rectangle, clips);
    }
    void process_linear_gradient(const PhysicalRect& geometry, const LinearGradientCommand& command, RoundedClips clips,
                                 std::optional<ShapeClip> extra_clip) override {
      flush();
      real_.process_linear_gradient(geometry, command, clips, extra_clip);
    }
    void process_radial_gradient(const PhysicalRect& geometry, const RadialGradientCommand& command, RoundedClips clips,
                                 std::optional<ShapeClip> extra_clip) override {
      flush();
      real_.process_radial_gradient(geometry, command, clips, extra_clip);
    }
    void process_conic_gradient(const PhysicalRect& geometry, const ConicGradientCommand& command, RoundedClips clips,
                                std::optional<ShapeClip> extra_clip) override {
      flush();
      real_.process_conic_gradient(geometry, command, clips, extra_clip);
    }
    void process_box_shadow(const PhysicalRect& geometry, const BoxShadowCommand& command,
                            RoundedClips clips) override {
      flush();
      real_.process_box_shadow(geometry, command, clips);
    }
    void process_coverage_runs(const CoverageRunsCommand& command, const PhysicalRect& geometry,
                               RoundedClips clips) override {
      flush();
      real_.process_coverage_runs(command, geometry, clips);
    }
    FramePools& pools() override { return real_.pools(); }
    float scale_factor() const override { return real_.scale_factor(); }

    void add_path(const PixelWindow& path_rect, const PhysicalRect& visible, const PathCommands& commands,
                  const PathPaint& paint, const PathStyle& style, RoundedClips clips) {
      paths_.add(real_, path_rect, visible, commands, paint, style, clips);
    }
    void flush() { paths_.flush(real_); }

   private:
    ProcessScene& real_;
    PathBatch paths_;
  };
  // Drops every primitive; the frame's pools are the real processor's.
  class DiscardScene final : public ProcessScene {
   public:
    explicit DiscardScene(ProcessScene& real) : real_(real) {}
    void process_scene_texture(const SceneTexture&, const PhysicalRect&, RoundedClips) override {}
    void process_shared_buffer(SharedBufferCommand, const PhysicalRect&, RoundedClips) override {}
    void process_target_texture(const TargetTexture&, const PhysicalRect&, RoundedClips) override {}
    void process_rectangle(const DrawRectangleArgs&, const PhysicalRect&, RoundedClips) override {}
    void process_simple_rectangle(const PhysicalRect&, PremultipliedRgbaColor, RoundedClips) override {}
    void process_rounded_rectangle(const PhysicalRect&, const RoundedRectangle&, RoundedClips) override {}
    void process_linear_gradient(const PhysicalRect&, const LinearGradientCommand&, RoundedClips,
                                 std::optional<ShapeClip>) override {}
    void process_radial_gradient(const PhysicalRect&, const RadialGradientCommand&, RoundedClips,
                                 std::optional<ShapeClip>) override {}
    void process_conic_gradient(const PhysicalRect&, const ConicGradientCommand&, RoundedClips,
                                std::optional<ShapeClip>) override {}
    void process_box_shadow(const PhysicalRect&, const BoxShadowCommand&, RoundedClips) override {}
    void process_coverage_runs(const CoverageRunsCommand&, const PhysicalRect&, RoundedClips) override {}
    FramePools& pools() override { return real_.pools(); }
    float scale_factor() const override { return real_.scale_factor(); }

   private:
    ProcessScene& real_;
  };
  // While probing, the rectangle just counted becomes the cover if it hides the region;
  // in the drawing walk, the cover found is confirmed.
  void note_cover(const DrawRectangleArgs& args, const PhysicalRect& clip);
  // Whether a translucent primitive whose bounding box is (x, y, width, height) in buffer
  // pixels is drawn: its area within the clip and the frame's region, times what `piece`
  // costs a pixel, is taken from the frame's blend budget, an item's under the cover too;
  // none while probing.
  bool blend_allowed(double x, double y, double width, double height,
                     const i_tarno_core::item_rendering::BlendPiece& piece = {});
  // The same for `box` in the current item's logical coordinates.
  bool blend_allowed_over(const i_tarno_core::LogicalRect& box, const i_tarno_core::item_rendering::BlendPiece& piece = {});
  // Whether a faded group that takes a layer on the GL canvas is drawn: the layer is
  // charged as the GL canvas charges it.
  bool faded_layer_allowed(const ItemRc& group);
  // The same for a translucent text (none: an opaque text).
  bool text_blend_allowed(const std::optional<i_tarno_core::item_rendering::TranslucentText>& text);
  // Visible size, alpha above 0.01 and the item's rectangle meets the clip.
  bool visible(LogicalSize size) const;
  // Draws only the part of an SVG's raster that shows; false when the whole raster must
  // be drawn instead.
  bool draw_svg_part(const i_tarno_core::graphics::ImageInner& image, const i_tarno_core::graphics::FitResult& f,
                     i_tarno_core::graphics::IntSize render_size, const RotatedRect<std::int32_t>& target,
                     const PhysicalRect& visible_rect, i_tarno_core::graphics::Color colorize);
  // Draws a tiling of an SVG whose tile is too large to rasterise whole, or longer than the
  // SVG library draws at once, from the parts of the tile that the copies that show cover,
  // sampled as the tiling's steps would sample the whole raster, into a buffer of what
  // shows; false when the whole raster is to be repeated instead.
  bool draw_tiled_svg_part(const i_tarno_core::graphics::ImageInner& image, const i_tarno_core::graphics::FitResult& f,
                           i_tarno_core::graphics::IntSize render_size, const RotatedRect<std::int32_t>& target,
                           const PhysicalRect& visible_rect, i_tarno_core::graphics::Color colorize);
  // `source` (raster pixels) of an SVG raster the drawing budget shrank, at `texture`'s
  // target, resampled here at the exact scale into the pixels that show: texture steps in
  // 256ths of a source pixel would misplace a raster magnified hundreds of times. From
  // `whole`, or the part rasterised alone when none.
  void draw_magnified_svg(TargetTexture& texture, const i_tarno_common::PixelRect& source, const PhysicalRect& visible_rect,
                          const i_tarno_core::graphics::SharedImageBuffer* whole,
                          const i_tarno_core::graphics::ImageInner& image, i_tarno_core::graphics::IntSize render_size);
  void draw_image_placement(const i_tarno_core::graphics::ImageInner& image,
                            const i_tarno_core::graphics::FitResult& placement, i_tarno_core::graphics::Color colorize);
  // Pre-rendered pieces drawn one by one from the image's own bytes; `px`, `py` is the
  // placement's origin in window pixels.
  void draw_pre_rendered(const i_tarno_common::StaticTextures& textures, const i_tarno_core::graphics::FitResult& placement,
                         i_tarno_core::graphics::Color colorize, float px, float py, const PhysicalRect& clip);
  // `texture` at `target` (window pixels, within `bounds`), rotated and clipped.
  void hand_texture(TargetTexture& texture, const RotatedRect<std::int32_t>& target, const RotatedRect<std::int32_t>& bounds,
                    const PhysicalRect& clip);

  // A glyph image at a rectangle in window pixels, clipped and rotated.
  void draw_glyph_image(const struct RenderableVectorGlyph& glyph, std::int32_t left, std::int32_t top,
                        const std::optional<PhysicalRect>& clip, i_tarno_core::graphics::Color color, std::uint8_t alpha);
  // The tiles of a large glyph in `glyph_tiles_`, with its pen and baseline in window
  // pixels, left to the processor to make when it draws them.
  void draw_glyph_tiles(const std::shared_ptr<const CoverageRunsMaker>& maker, std::int64_t pen, std::int64_t baseline,
                        const PhysicalRect& clip, i_tarno_core::graphics::Color color, std::uint8_t alpha);
  // Where a large glyph's tiles go; none in a turned window, whose glyphs are turned as masks.
  std::vector<GlyphWindow>* tiles_wanted() {
    return rotation_ == RenderingRotation::none ? &glyph_tiles_ : nullptr;
  }
  void draw_glyph_texture(const SharedBufferData& buffer, std::uint16_t width, std::uint16_t height, bool is_color,
                          std::int32_t left, std::int32_t top, const std::optional<PhysicalRect>& clip,
                          i_tarno_core::graphics::Color color, std::uint8_t alpha);
  // A selected byte range of a paragraph and its colours.
  struct ParagraphSelection {
    std::size_t start = 0, end = 0;
    i_tarno_core::graphics::Color foreground, background;
  };
  // The font a request selects at this frame's scale; none without the window's context.
  std::optional<Font> font_for(const i_tarno_core::graphics::RequestedFont& request);
  // The current clip within the item's box (0, 0, size) in buffer pixels.
  std::optional<PhysicalRect> physical_clip_within(LogicalSize size);
  // A rectangle relative to the item in window pixels, moved to the item, rotated into the
  // buffer and clipped; none when nothing remains.
  std::optional<PhysicalRect> clip_text_rect(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                                             const PhysicalRect& clip) const;
  // The built-in layout's lines of a paragraph at the current origin: the selection's
  // backgrounds, then every glyph in its colour, within `clip` (buffer pixels).
  template <class FontType>
  void draw_text_paragraph(const FontType& font, const i_tarno_core::textlayout::TextParagraphLayout& paragraph,
                           const PhysicalRect& clip, i_tarno_core::graphics::Color color,
                           const std::optional<ParagraphSelection>& selection);
  // The clip in window pixels, before the buffer's rotation.
  RotatedRect<std::int32_t> unrotated_clip(const PhysicalRect& clip) const;
  // The part of a glyph with its pen at `pen_x` and its baseline at `baseline` (window
  // pixels) that `clip` (buffer pixels) lets show.
  GlyphWindow visible_glyph_window(std::int64_t pen_x, std::int64_t baseline, const PhysicalRect& clip) const;
  // A distance-field glyph at (left, top) in window pixels, stepped by its scale.
  void draw_distance_field_glyph(const PixelGlyph& glyph, std::int32_t left, std::int32_t top, const PhysicalRect& clip,
                                 i_tarno_core::graphics::Color color, std::uint8_t alpha);
  // The built-in paragraph layout of a pixel font, or of a vector font with rich text off.
  template <class FontType>
  void draw_text_built_in(const FontType& font, const i_tarno_core::item_rendering::RenderText& text, const ItemRc& self,
                          LogicalSize size);
  template <class FontType>
  void draw_text_input_built_in(const FontType& font, const i_tarno_core::item_rendering::RenderTextInput& input,
                                const ItemRc& self, LogicalSize size);

  PathFlushingScene flushing_;
  ProcessScene& real_processor_;
  DiscardScene discard_{real_processor_};
  // The real processor, or `discard_` while a hidden item is read.
  ProcessScene* processor_ = &real_processor_;
  i_tarno_core::window::WindowInner& window_;
  i_tarno_core::item_rendering::TextLayoutCache* text_layout_cache_;
  float scale_factor_;
  std::int16_t width_, height_;
  RenderingRotation rotation_;
  PhysicalRegion region_;
  std::vector<RoundedClip> rounded_clips_;
  // How many rounded clips each saved state owned.
  std::vector<std::size_t> saved_rounded_clip_counts_;
  Occlusion occlusion_ = Occlusion::off;
  std::size_t items_seen_ = 0;
  // The items before this one in painting order are hidden; none when 0.
  std::size_t cover_ = 0;
  bool cover_confirmed_ = false;
  bool read_hidden_ = false;
  // The item being drawn is under the cover and not read in full: nothing after its
  // charges to the blend budget is worth doing.
  bool charge_only_ = false;
  std::size_t hidden_items_ = 0;
  // The tiles of the large glyph being drawn.
  std::vector<GlyphWindow> glyph_tiles_;
  i_tarno_core::item_rendering::FadedGroupBounds faded_group_bounds_;
};

}  // namespace i_tarno_renderer_software
