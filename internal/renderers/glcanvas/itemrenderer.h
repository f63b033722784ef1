// GLItemRenderer: the visitor that draws one frame's items of a window onto the GPU
// canvas. It keeps the shared clip, origin and alpha stack of the run-time library, plus
// where drawing goes (the window or a texture), and mirrors every save and restore on the
// canvas. Lengths come in logical and go to the canvas in physical pixels; the canvas
// keeps the physical transform.
//
// The caches belong to the GL canvas renderer and outlive the frame; textures the queued
// drawing still needs are kept alive until the item renderer is dropped, after the frame's
// flush. One per frame (or layer), UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/pre_rendered.h"
#include "core/graphics/rendering_metrics_collector.h"
#include "core/item_rendering/blend_budget.h"
#include "core/item_rendering/border_rect_layout.h"
#include "core/item_rendering/item_cache.h"
#include "core/item_rendering/render_layer.h"
#include "core/item_rendering/stateful_item_renderer.h"
#include "core/textlayout/sharedrichtext/cache.h"
#include "core/textlayout/sharedrichtext/draw.h"
#include "core/window/window.h"
#include "renderers/glcanvas/font_cache.h"
#include "renderers/glcanvas/images.h"
#include "renderers/glcanvas/svg_parts.h"

namespace i_tarno_renderer_glcanvas {

// The factor that turns the items' angles, in degrees, into the canvas's radians.
inline constexpr float degrees_to_radians = 0.017453292f;

// A box shadow as kept: its texture, blurred and coloured, at one texel for `scale` ×
// `scale` pixels (more than one only where the blur is wide enough for the picture to stay
// within a unit of the whole one), placed over the shadow's box of `width` × `height`
// pixels. An outer shadow of plain colours is constant along its straight edges and flat
// inside: along an axis with `removed` > 0 the texture holds the shadow with that much of
// its middle taken out, and is drawn in three runs: up to `cut` as it is, the flat texel
// at `cut` stretched over `removed` pixels, then the rest shifted by `removed`. Where
// nothing but the fill lies inside, `inside` is the plain colour of the middle.
struct KeptShadow {
  struct Axis {
    float cut = 0, removed = 0;
  };
  i_tarno_core::item_rendering::BoxShadowOptions options;
  // Null where the GPU refused it: nothing is drawn.
  TextureRc texture;
  float scale = 1;
  float width = 0, height = 0;
  Axis x, y;
  std::optional<canvas::ColorF> inside;
  std::size_t bytes = 0;
  std::uint64_t last_frame = 0, last_use = 0;
};

// A texture the item draws: plain, recoloured from an uploaded one that stays shared, or
// a box shadow's, which its cache owns (so that its budget holds).
struct ItemGraphicsCacheEntry {
  struct Colorized {
    TextureRc source;
    TextureRc colorized;
  };
  struct Shadow {
    std::weak_ptr<KeptShadow> kept;
    // While a new shadow of the item waits for a later frame (none kept), the one it drew
    // before, drawn meanwhile: a resize or an animation of many distinct shadows leaves
    // none of them bare.
    std::weak_ptr<KeptShadow> before;
  };
  std::variant<TextureRc, Colorized, Shadow> value;
  const TextureRc& texture() const {
    if (const auto* colorized = std::get_if<Colorized>(&value)) return colorized->colorized;
    if (const auto* plain = std::get_if<TextureRc>(&value)) return *plain;
    static const TextureRc none;
    return none;
  }
  bool is_colorized() const { return std::holds_alternative<Colorized>(value); }
  const Shadow* shadow() const { return std::get_if<Shadow>(&value); }
};

using GraphicsCache = i_tarno_core::item_rendering::ItemCache<std::optional<ItemGraphicsCacheEntry>>;
using LayerCache = i_tarno_core::item_rendering::LayerCache<TextureRc>;

// The box shadows kept for every box shadow of the window with equal options, the least
// recently used dropped past `budget_bytes` of texture; never one drawn by the frame in
// hand, so that a frame never makes a shadow twice (its shadows may pass the budget until
// a later frame drops them).
//
// Making a shadow costs the rasteriser a pass for each of its shape, its two blurs and its
// colour, each waiting on the one before: dozens of distinct shadows held a first frame
// for a second however small their textures. A frame makes its first shadow and more only
// while they stay within `max_made_per_frame` and `max_made_samples` texels read; the rest
// wait, undrawn, for the next frames, which the window is asked for. Past
// `ceiling_bytes` kept, it makes none (all those it draws are kept, so a wait would never
// end): the rest stay undrawn until shadows no longer drawn go at the frame's end. A whole
// frame (a snapshot) makes every one.
class BoxShadowCache {
 public:
  static constexpr std::size_t max_made_per_frame = 8;
  static constexpr double max_made_samples = 32e6;
  static constexpr std::size_t budget_bytes = std::size_t{64} << 20;
  // Past this, the shadows the frame in hand drew before its queue was last drawn go too
  // (made again when next drawn): a frame of tens of thousands of distinct shadows stays
  // bounded.
  static constexpr std::size_t ceiling_bytes = std::size_t{256} << 20;
  // Records of shadows that could not be made count for this much each.
  static constexpr std::size_t record_bytes = 256;
  using Kept = std::shared_ptr<KeptShadow>;
  // The shadow of `options`, made by `make` when no record has them; null where `make`
  // leaves it to a later frame.
  Kept get(const i_tarno_core::item_rendering::BoxShadowOptions& options,
           const std::function<std::optional<KeptShadow>()>& make);
  // Each frame starts one, `whole` where every shadow is made in it; `touch` marks a
  // shadow drawn in it.
  void start_frame(bool whole = false) {
    ++frame_;
    whole_frame_ = whole;
    made_ = 0;
    made_samples_ = 0;
    deferred_ = false;
    past_ceiling_ = false;
  }
  // The frame is drawn: past the ceiling, the shadows it did not draw go, and where that
  // makes room the next frame is asked for.
  void end_frame();
  // Whether the frame makes a shadow whose passes read `samples` texels, counted if so;
  // false (only where it `may_wait`) leaves it to a later frame.
  bool may_make(double samples, bool may_wait);
  // Whether the frame left a shadow to a later one.
  bool deferred() const { return deferred_; }
  void touch(KeptShadow& kept) {
    kept.last_frame = frame_;
    kept.last_use = ++uses_;
  }
  void clear_all() {
    records_.clear();
    count_ = 0;
    bytes_ = 0;
  }
  // The canvas drew its queue: the shadows drawn until now are read no more.
  void queue_drawn() { drawn_up_to_ = uses_; }
  bool empty() const { return count_ == 0; }
  // Each scale factor change empties it, as for the item caches.
  void clear_on_scale_factor_change(const i_tarno_core::window::WindowInner& window);
  std::size_t size() const { return count_; }
  // The bytes of the shadows' textures kept.
  std::size_t bytes() const { return bytes_; }

 private:
  static std::size_t cost(const KeptShadow& kept) { return std::max(kept.bytes, record_bytes); }
  // Drops the least recently used shadows not drawn this frame until the budget holds.
  void drop_past_budget();
  std::unordered_map<std::size_t, std::vector<Kept>> records_;
  std::size_t count_ = 0, bytes_ = 0;
  std::uint64_t frame_ = 1, uses_ = 0;
  bool whole_frame_ = false, deferred_ = false, past_ceiling_ = false;
  std::size_t made_ = 0;
  double made_samples_ = 0;
  // The frame in which every shadow kept was found drawn in it: none to drop.
  std::uint64_t nothing_to_drop_in_ = 0;
  // Uses up to which the queue is drawn, and up to which those were looked through.
  std::uint64_t drawn_up_to_ = 0, looked_through_ = 0;
  std::unique_ptr<i_tarno_core::properties::PropertyTracker<>> scale_factor_tracker_ =
      std::make_unique<i_tarno_core::properties::PropertyTracker<>>();
};

// Fills and strokes of text, as the rich text layout hands them back.
struct GlyphBrush {
  canvas::Paint paint;
  bool stroke = false;
};

class GLItemRenderer final : public i_tarno_core::item_rendering::StatefulItemRenderer {
 public:
  using ItemRc = i_tarno_core::item_tree::ItemRc;
  using LogicalSize = i_tarno_core::LogicalSize;
  using LogicalRect = i_tarno_core::LogicalRect;
  using ItemRenderingCache = i_tarno_core::items::ItemRenderingCache;
  using RenderingDecision = i_tarno_core::items::RenderingDecision;

  struct Caches {
    GraphicsCache& graphics;
    LayerCache& layers;
    TextureCache& textures;
    BoxShadowCache& box_shadows;
    i_tarno_core::item_rendering::TextLayoutCache* text_layout = nullptr;
    // The bytes of the layers' textures alive, which cached layers and opacity groups keep
    // within `max_cached_layer_windows` times the window's.
    std::shared_ptr<std::size_t> layer_bytes = nullptr;
    // Parts of SVG rasters too large to draw whole; without it such images are rasterised whole.
    SvgPartCache* svg_parts = nullptr;
    // The frame's translucent pixels; without it nothing is left out.
    i_tarno_core::item_rendering::BlendBudget* blends = nullptr;
  };
  static constexpr std::size_t max_cached_layer_windows = 16;

  // The first state clips to (0, 0, width / scale factor, height / scale factor) of the
  // surface, drawing into `target`.
  GLItemRenderer(SharedCanvas canvas, i_tarno_core::window::WindowInner& window, Caches caches, float scale_factor,
                 std::uint32_t width, std::uint32_t height, canvas::RenderTarget target, FontUser font_user);
  ~GLItemRenderer() override;

  void draw_rectangle(const i_tarno_core::item_rendering::RenderRectangle& rectangle, const ItemRc& self,
                      LogicalSize size, ItemRenderingCache& cache) override;
  void draw_border_rectangle(const i_tarno_core::item_rendering::RenderBorderRectangle& rectangle, const ItemRc& self,
                             LogicalSize size, ItemRenderingCache& cache) override;
  void draw_window_background(const i_tarno_core::item_rendering::RenderRectangle& rectangle, const ItemRc& self,
                              LogicalSize size, ItemRenderingCache& cache) override;
  void draw_image(const i_tarno_core::item_rendering::RenderImage& image, const ItemRc& self, LogicalSize size,
                  ItemRenderingCache& cache) override;
  void draw_text(const i_tarno_core::item_rendering::RenderText& text, const ItemRc& self, LogicalSize size,
                 ItemRenderingCache& cache) override;
  void draw_text_input(const i_tarno_core::item_rendering::RenderTextInput& input, const ItemRc& self,
                       LogicalSize size) override;
  void draw_path(const i_tarno_core::item_rendering::RenderPath& path, const ItemRc& self, LogicalSize size) override;
  void draw_box_shadow(i_tarno_core::items::BoxShadow& shadow, const ItemRc& self, LogicalSize size) override;
  void draw_backdrop_blur(i_tarno_core::items::BackdropBlur& blur, const ItemRc& self, LogicalSize size) override;
  RenderingDecision visit_opacity(i_tarno_core::items::Opacity& opacity, const ItemRc& self, LogicalSize size) override;
  RenderingDecision visit_layer(i_tarno_core::items::Layer& layer, const ItemRc& self, LogicalSize size) override;
  RenderingDecision visit_clip(i_tarno_core::items::Clip& clip, const ItemRc& self, LogicalSize size) override;
  bool combine_clip(LogicalRect rectangle, i_tarno_core::item_rendering::CornerRadii radius,
                    i_tarno_core::LogicalLength border_width) override;
  void translate(i_tarno_core::LogicalPosition distance) override;
  // The canvas's transform in logical pixels.
  i_tarno_core::ItemTransform current_transform() override;
  void rotate(float angle_in_degrees) override;
  void scale(float x_factor, float y_factor) override;
  void apply_opacity(float opacity) override;
  void save_state() override;
  // Never pops the first state; the canvas is restored all the same.
  void restore_state() override;
  float scale_factor() override { return scale_factor_; }
  void draw_cached_pixmap(const ItemRc& self, const std::function<void(const DrawPixmap& draw)>& update) override;
  void draw_string(std::string_view text, i_tarno_core::graphics::Color color) override;
  void draw_image_direct(const i_tarno_core::graphics::Image& image) override;
  i_tarno_core::window::WindowInner& window() override { return window_; }
  void enter_embedded_component() override {
    if (caches_.blends) caches_.blends->enter_embedded();
  }
  void leave_embedded_component() override {
    if (caches_.blends) caches_.blends->leave_embedded();
  }

  // The glyph contract of the rich text layout.
  using GlyphPaint = GlyphBrush;
  std::optional<GlyphBrush> platform_brush_for_text_fill(const i_tarno_core::graphics::Brush& brush, LogicalSize size);
  std::optional<GlyphBrush> platform_brush_for_text_stroke(const i_tarno_core::graphics::Brush& brush, float width,
                                                           LogicalSize size);
  std::optional<GlyphBrush> platform_brush_for_color(const i_tarno_core::graphics::Color& color);
  void fill_rectangle(const i_tarno_core::sharedrichtext::layout::Rect& rect, const GlyphBrush& brush, float radius,
                      const std::optional<std::pair<GlyphBrush, float>>& border);
  void draw_glyph_run(const i_tarno_common::sharedfonts::Font& font, float font_size,
                      const i_tarno_core::sharedrichtext::FontSynthesis& synthesis, const GlyphBrush& brush,
                      float y_offset, std::span<const i_tarno_core::sharedrichtext::PositionedGlyph> glyphs);
  float snap_to_device_pixel(float value, i_tarno_core::sharedrichtext::Axis) { return std::round(value); }

  // The paint of a brush over a shape of `width` × `height` physical pixels; none for a
  // brush that draws nothing.
  static std::optional<canvas::Paint> brush_to_paint(const i_tarno_core::graphics::Brush& brush, float scale_factor,
                                                     float width, float height);
  // Snaps `point` to whole device pixels under a pure translation; true when a canvas state
  // was saved that the caller restores.
  static bool pixel_align_origin(canvas::Canvas& canvas, float x, float y);

  const i_tarno_core::graphics::RenderingMetrics& metrics() const { return metrics_; }
  canvas::RenderTarget current_render_target() const { return targets_.back(); }
  std::size_t layers_created() const { return layers_created_; }

 private:
  // Whether a translucent drawing over `rect` (logical, at the current origin) is drawn:
  // the area of its bounding box on the target within the clip, times what `piece` costs
  // a pixel, is taken from the frame's blend budget, before anything of it (a shadow's or
  // a layer's texture) is made.
  bool blend_allowed(LogicalRect rect, const i_tarno_core::item_rendering::BlendPiece& piece = {});
  // The same for a translucent text (none: an opaque text).
  bool text_blend_allowed(const std::optional<i_tarno_core::item_rendering::TranslucentText>& text);
  // `covered`: the layer's rectangle where the caller measured it already.
  void render_and_blend_layer(const ItemRc& item, float alpha, std::optional<LogicalRect> covered);
  // Whether the item's cached layer can be blended as it is.
  bool has_clean_layer(const ItemRc& item);
  // Draws an opacity group's children faded one by one where that gives the layer's
  // pixels, within `covered` (its `layer_rectangle`); false, with nothing drawn, where it
  // takes a layer.
  bool draw_faded_when_apart(const ItemRc& item, float opacity, LogicalRect covered);
  // Whether the layers alive hold `max_cached_layer_windows` windows of texture.
  bool layer_budget_spent() const;
  // A group of more pieces than this takes a layer without looking further.
  static constexpr std::size_t max_pieces_drawn_apart = 64;
  // `blended_at`: the alpha the layer is drawn with, besides the current state's.
  std::optional<i_tarno_core::item_rendering::LayerImage<TextureRc>> make_layer(const ItemRc& item, LogicalRect rect,
                                                                                float blended_at);
  // Takes again from the frame's blend budget what the kept layer took when made; false
  // where it must be drawn anew: what it took does not fit, or it is now blended faded
  // where it was not, or the other way round (its pieces weigh otherwise).
  bool keep_layer(const i_tarno_core::item_rendering::LayerImage<TextureRc>& layer, float blended_at);
  // The alpha the budget weighs drawing at: the state's, times the alpha of the layers it
  // is drawn into, which draw at alpha 1 inside and fade once blended. A faded group left
  // to a layer so leaves out the same children as when drawn piece by piece.
  float budget_alpha() const { return state().alpha * layer_fade_; }
  void blur_backdrop(i_tarno_core::items::BackdropBlur& blur, LogicalSize size);
  // None where the frame leaves it to a later one (`may_wait`: drawn straight into the
  // frame's target, never into a layer that may be kept).
  std::optional<KeptShadow> make_box_shadow(const i_tarno_core::item_rendering::BoxShadowOptions& options,
                                            canvas::RenderTarget restore_to, float padding, bool may_wait);
  // The blurred shadow of a w × h texture made and drawn by `draw` (from the identity
  // transform, on a cleared target), coloured; null where the GPU refuses a texture.
  TextureRc blurred_shadow(std::uint32_t w, std::uint32_t h, float sigma, i_tarno_core::graphics::Color color,
                           canvas::RenderTarget restore_to, const std::function<void(canvas::Canvas&)>& draw);
  // A new w × h texture holding `source` drawn upside down into GL's row order, copied
  // rather than blended, with `tint` laid over it by source-in where given; null where the
  // GPU refuses the texture.
  TextureRc render_flipped(std::uint32_t w, std::uint32_t h, std::uint32_t flags, const canvas::Paint& source,
                           const canvas::Paint* tint);
  std::optional<ItemGraphicsCacheEntry> image_entry(const i_tarno_core::item_rendering::RenderImage& image,
                                                    float largest_scale);
  // The size an SVG source is rasterised at for the item under a transform of
  // `largest_scale`; none for other sources and empty results.
  std::optional<i_tarno_core::graphics::IntSize> svg_render_size(const i_tarno_core::item_rendering::RenderImage& image,
                                                                 float largest_scale) const;
  // Draws an SVG whose raster is too large to draw whole from the part of it the clip
  // shows; false, with nothing drawn, for any other image.
  bool draw_svg_part(const i_tarno_core::item_rendering::RenderImage& image, const ItemRc& self, LogicalSize size,
                     float largest_scale);
  // A copy of the texture of raster part `place` in the colours of `tint`, which spans the
  // whole raster, with the part's alpha; null where the GPU refuses the texture.
  TextureRc colorize_part(const TextureRc& part, const i_tarno_core::graphics::SvgRasterPart& place,
                          const canvas::Paint& tint);
  TextureRc cached_texture(const i_tarno_core::graphics::ImageInner& image,
                           std::optional<i_tarno_core::graphics::IntSize> target_size,
                           i_tarno_core::items::ImageRendering rendering, i_tarno_core::items::ImageTiling horizontal,
                           i_tarno_core::items::ImageTiling vertical);
  void align_text_origin(std::pair<i_tarno_core::items::TextHorizontalAlignment, i_tarno_core::items::TextVerticalAlignment>
                             alignment,
                         LogicalSize size, bool& aligned);

  SharedCanvas canvas_;
  i_tarno_core::window::WindowInner& window_;
  Caches caches_;
  float scale_factor_;
  // The frame's size in physical pixels.
  std::uint32_t frame_width_, frame_height_;
  // Beside the shared state stack: where each state draws.
  std::vector<canvas::RenderTarget> targets_;
  // Textures the queued drawing reads, until it is drawn.
  std::vector<TextureRc> keep_alive_textures_;
  // The parts of images tiled this frame, each made into a texture of its own to repeat:
  // the latest few, for the images that tile the same part of the same texture (held, so
  // that its id is not another's meanwhile).
  struct ClippedTile {
    TextureRc source;
    i_tarno_common::PixelRect clip;
    std::uint32_t width, height, flags;
    TextureRc texture;
  };
  static constexpr std::size_t kMostClippedTiles = 32;
  std::vector<ClippedTile> clipped_tiles_;
  // Opacity groups being tried piece by piece: what they queue may yet be taken back, so
  // the queue is not drawn before the frame ends.
  std::size_t groups_tried_ = 0;
  // The alpha the layers being drawn into will be blended with, one inside the other.
  float layer_fade_ = 1;
  i_tarno_core::graphics::RenderingMetrics metrics_;
  std::size_t layers_created_ = 0;
  // The opacity groups found this frame to need a layer.
  std::set<std::pair<const void*, std::uint32_t>> layered_groups_;
  i_tarno_core::item_rendering::FadedGroupBounds faded_group_bounds_;
  FontUser font_user_;
};

// A rounded rectangle with radii top-left, top-right, bottom-right, bottom-left, or a
// circle for a square whose corners are all half its side.
void append_rect_with_radius_to_path(canvas::Path& path, float x, float y, float w, float h, float r0, float r1, float r2,
                                     float r3);
// The canvas's stops into `out`, ending at 1; how many were written (at most out.size()).
std::size_t to_glcanvas_stops(std::span<const i_tarno_core::graphics::GradientStop> stops,
                              std::span<canvas::GradientStop> out);

}  // namespace i_tarno_renderer_glcanvas
