// Canvas: the small GPU 2D canvas the GL renderer draws with. It keeps a state stack
// (transform, scissor, global alpha, composite operation), fills and strokes paths with
// colours, gradients and images, draws glyph runs from an atlas, owns an image store
// whose images can be render targets, blurs images and backdrops, and reads pixels back.
//
// Drawing is queued: paths are tessellated on the CPU into one vertex list, and `flush`
// executes the queue with a few shaders (stencil-then-cover for general fills, a one-pixel
// coverage fringe for anti-aliasing). Image creation and uploads happen at once; deleted
// images live until the next flush so that queued drawing still finds them. Pixels are
// premultiplied RGBA8. The GL context must be current for every call. One thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "renderers/glcanvas/canvas/gl_functions.h"
#include "renderers/glcanvas/canvas/path.h"
#include "renderers/glcanvas/canvas/text_context.h"

namespace i_tarno_renderer_glcanvas::canvas {

// Straight (not premultiplied) colour, channels 0..1.
struct ColorF {
  float r = 0, g = 0, b = 0, a = 1;
  friend bool operator==(const ColorF&, const ColorF&) = default;
};

struct GradientStop {
  float offset = 0;
  ColorF color;
};

struct ImageId {
  std::uint32_t index = 0, generation = 0;
  friend bool operator==(const ImageId&, const ImageId&) = default;
};

namespace image_flags {
inline constexpr std::uint32_t repeat_x = 1;
inline constexpr std::uint32_t repeat_y = 2;
inline constexpr std::uint32_t nearest = 4;
inline constexpr std::uint32_t premultiplied = 8;
inline constexpr std::uint32_t flip_y = 16;
}  // namespace image_flags

enum class PixelFormat : std::uint8_t { rgb8, rgba8 };

// Rows of `stride` pixels, the first row on top.
struct ImageSource {
  PixelFormat format = PixelFormat::rgba8;
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0, height = 0, stride = 0;
};

// The last two serve the backdrop blur, which replaces what it covers.
enum class CompositeOperation : std::uint8_t { source_over, copy, source_in, destination_out, lighter };

// The window's framebuffer, or an image of the store.
struct RenderTarget {
  std::optional<ImageId> image;
  static RenderTarget screen() { return {}; }
  static RenderTarget of(ImageId id) { return {id}; }
  friend bool operator==(const RenderTarget&, const RenderTarget&) = default;
};

inline constexpr std::size_t max_dashes = 16;

class Paint {
 public:
  enum class Kind : std::uint8_t { color, linear, radial, conic, image };

  static Paint color(ColorF color);
  static Paint linear_gradient(float start_x, float start_y, float end_x, float end_y, std::span<const GradientStop> stops);
  // Circles around the centre; `y_scale` stretches them vertically into ellipses.
  static Paint radial_gradient(float cx, float cy, float inner_radius, float outer_radius,
                               std::span<const GradientStop> stops, float y_scale = 1);
  // Clockwise from `start_angle` (radians, 0 pointing right).
  static Paint conic_gradient(float cx, float cy, float start_angle, std::span<const GradientStop> stops);
  // The image placed at (x, y) with size w × h, turned by `angle` radians.
  static Paint image(ImageId id, float x, float y, float w, float h, float angle, float alpha);

  Kind kind() const { return kind_; }
  ColorF color_value() const { return color_; }
  std::span<const GradientStop> stops() const {
    return stop_count_ <= inline_stops ? std::span<const GradientStop>(few_stops_.data(), stop_count_)
                                       : std::span<const GradientStop>(many_stops_);
  }
  std::optional<ImageId> image_id() const { return kind_ == Kind::image ? std::optional(image_) : std::nullopt; }

  bool anti_alias = true;
  float line_width = 1;
  FillRule fill_rule = FillRule::nonzero;
  LineCap line_cap = LineCap::butt;
  LineJoin line_join = LineJoin::miter;
  float miter_limit = 10;
  float dash_offset = 0;
  float font_size = 16;
  // At most `max_dashes`; the rest is dropped.
  void set_line_dash(std::span<const float> dashes);
  std::span<const float> line_dash() const { return {dashes_.data(), dash_count_}; }

 private:
  friend class Canvas;
  Kind kind_ = Kind::color;
  ColorF color_;
  // Geometry by kind: linear (x0, y0, x1, y1); radial (cx, cy, r0, r1, y scale); conic
  // (cx, cy, start); image (x, y, w, h, angle, alpha).
  std::array<float, 6> geometry_{};
  ImageId image_;
  // Any number: the canvas lays them out in a ramp texture. A few are kept in place, so
  // that a frame's paints of common gradients allocate nothing.
  static constexpr std::size_t inline_stops = 4;
  void set_stops(std::span<const GradientStop> stops);
  std::array<GradientStop, inline_stops> few_stops_{};
  std::vector<GradientStop> many_stops_;
  std::size_t stop_count_ = 0;
  std::array<float, max_dashes> dashes_{};
  std::size_t dash_count_ = 0;
};

// A glyph of a run: its id and its origin on the baseline, in path coordinates.
struct PositionedGlyph {
  std::uint32_t id = 0;
  float x = 0, y = 0;
};

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// What the canvas did, for tests and frame statistics.
struct CanvasCounters {
  std::uint64_t texture_uploads = 0;
  std::uint64_t glyph_atlas_hits = 0;
  std::uint64_t glyph_atlas_misses = 0;
  // Atlas pages emptied for new glyphs.
  std::uint64_t glyph_atlas_evictions = 0;
  // Tiles of glyphs too large for the atlas rasterised, and those found kept.
  std::uint64_t large_glyph_tiles = 0;
  std::uint64_t large_glyph_tile_hits = 0;
  // Draws, glyphs and glyph pieces left out as later opaque drawing hides them whole.
  std::uint64_t hidden_draws = 0;
  // Times a flush's pieces of large glyphs filled the scratch pages and began them again.
  std::uint64_t scratch_refills = 0;
  std::uint64_t images_created = 0;
  // Rows of the gradient ramps filled with a gradient's colours and uploaded.
  std::uint64_t ramp_rows_filled = 0;
  std::uint64_t flushes = 0;
  // Draws of opaque insides with blending off.
  std::uint64_t unblended_draws = 0;
  // Times a flush waited for the GL to draw what it had been given.
  std::uint64_t drawn_waits = 0;
};

class Canvas {
 public:
  // Over the current context, resolving GL through `loader`.
  static tl::expected<std::unique_ptr<Canvas>, std::string> create(const GlLoader& loader,
                                                                   std::shared_ptr<TextContext> text_context);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The window framebuffer's size in physical pixels.
  void set_size(std::uint32_t width, std::uint32_t height, float device_pixel_ratio);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Fills the rectangle of the current target with the colour, ignoring state.
  void clear_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, ColorF color);

  void save();
  // Without a save, nothing happens.
  void restore();
  // Identity transform, no scissor, alpha 1, source-over.
  void reset();
  std::size_t save_count() const { return stack_.size(); }

  void translate(float x, float y);
  void rotate(float radians);
  void scale(float x, float y);
  Transform2D transform() const { return state_.transform; }
  void set_transform(const Transform2D& transform) { state_.transform = transform; }
  void reset_transform() { state_.transform = {}; }

  void set_global_alpha(float alpha) { state_.alpha = alpha; }
  float global_alpha() const { return state_.alpha; }
  void set_global_composite_operation(CompositeOperation operation) { state_.composite = operation; }

  // Narrows the scissor to the rectangle under the current transform.
  void intersect_scissor(float x, float y, float w, float h);
  void reset_scissor() {
    state_.scissor.reset();
    state_.outer_scissor.reset();
  }

  void fill_path(const Path& path, const Paint& paint);
  void stroke_path(const Path& path, const Paint& paint);
  // The path filled with a Gaussian blur (sigma in path units) of what the target holds
  // around it, faded by the global alpha.
  void fill_path_with_backdrop_blur(const Path& path, float sigma);

  // Glyphs of `font` at the paint's font size with the given axis values. Glyphs up to
  // a few hundred device pixels are kept in an atlas of at most `max_atlas_pages` pages;
  // larger ones are drawn by the flush in tiles where the target and the scissor show
  // them and nothing queued after them hides them, their blank parts left out, their parts
  // wholly ink filled plainly and, for an opaque paint, hiding what lies beneath; their
  // tiles are kept for later frames (see `max_tile_pages`).
  void fill_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                   std::span<const FontVariation> variations = {});
  void stroke_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                     std::span<const FontVariation> variations = {});

  tl::expected<ImageId, std::string> create_image(const ImageSource& source, std::uint32_t flags);
  tl::expected<ImageId, std::string> create_image_empty(std::uint32_t width, std::uint32_t height, PixelFormat format,
                                                        std::uint32_t flags);
  // An OpenGL texture the caller keeps owning.
  tl::expected<ImageId, std::string> create_image_from_native_texture(GLuint texture, std::uint32_t width,
                                                                      std::uint32_t height, std::uint32_t flags);
  tl::expected<void, std::string> update_image(ImageId id, const ImageSource& source, std::uint32_t x, std::uint32_t y);
  // The image is gone for the caller at once; its GL objects go after the next flush.
  void delete_image(ImageId id);
  // Once what is queued is drawn, the image keeps its pixels but lets go of what drawing
  // into it takes (its framebuffer and stencil), made again should it be drawn into.
  void release_target(ImageId id);
  // Bytes of images made or drawn into since the last flush: what the GL holds on to
  // until the queue is drawn.
  std::size_t bytes_pending() const;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size(ImageId id) const;
  std::optional<std::uint32_t> image_flags(ImageId id) const;

  void set_render_target(RenderTarget target);
  RenderTarget render_target() const { return target_; }

  // `target` becomes `source` blurred with a Gaussian of `sigma` pixels in both directions.
  void filter_image(ImageId target, ImageId source, float sigma);

  // A place in the queue of drawing, to look back from at what was queued since.
  std::size_t queue_mark() const;
  // Whether what was queued for the current target since `mark` is plain source-over
  // drawing of at most `max_pieces` pieces no two of which reach the same pixel: faded each
  // by itself, such pieces give the pixels they give faded together.
  bool drawn_apart_since(std::size_t mark, std::size_t max_pieces) const;
  // Drops what was queued for the current target since `mark`; what went to other targets
  // (the images it drew from) stays.
  void discard_since(std::size_t mark);

  // Executes the queued drawing. Drawing that later opaque drawing of the same flush hides
  // whole (rectangles, the clears, the inked parts of large glyphs) is left out.
  void flush();
  // Drops the queued drawing unexecuted.
  void discard();
  // Flushes and waits until the GPU has drawn everything.
  void finish();

  // A new frame, whose strokes share a budget of dashes: past it they are drawn undashed,
  // as a frame's time would otherwise grow with its number of finely dashed paths. A dash
  // costs Mesa's software rasteriser about 3.5 µs (its stencil and fringes), hence half
  // the software renderer's budget.
  static constexpr std::size_t max_frame_dashes = 1 << 15;
  void start_frame();
  // Whether the frame's strokes ran out of dashes.
  bool dashes_ran_out() const { return dashes_ran_out_; }

  // The current target's pixels, top row first (flushes first).
  tl::expected<Pixels, std::string> screenshot();

  // 1 MiB pages: a frame's glyphs up to the atlas's size fit many times over, so that the
  // pages emptied for new glyphs are ones no recent frame drew from.
  static constexpr std::size_t max_atlas_pages = 24;
  // 4 MiB pages for the partly inked pieces of large glyphs' tiles not kept (past what the
  // kept tiles' pages hold); a flush whose pieces fill them all draws what they hold and
  // fills them again.
  static constexpr std::size_t max_scratch_pages = 8;
  // Tiles of glyphs too large for the atlas are kept between frames on at most this many
  // 4 MiB pages, the least recently drawn given up first, never one the frame in hand
  // draws from; a frame that needs more draws the rest from the scratch pages.
  static constexpr std::size_t max_tile_pages = 16;
  static constexpr std::uint32_t tile_page_size = 2048;
  std::size_t glyph_tile_pages() const;
  std::size_t kept_glyph_tiles() const;
  // Other bounds on the pages, for tests whose frames outgrow them (flushes first).
  void limit_glyph_tile_pages(std::size_t pages, std::uint32_t page_size = tile_page_size);
  // What the atlas, the kept tiles and the scratch pages of glyphs take of the GPU's memory.
  std::size_t glyph_atlas_bytes() const;
  // Which cells of the large glyphs' tiles later drawing hides is decided in strips of the
  // target's rows, each on a thread of its own, once a flush draws at least `strip_tiles`
  // tiles (the walk over a pile of huge texts' 46,000 tiles held the thread 150 ms).
  static constexpr std::size_t strip_tiles = 256;
  static constexpr std::size_t max_hiding_strips = 8;
  // For tests: that many strips for any flush with a tile (0: as above).
  void set_hiding_strips(std::size_t strips) { hiding_strips_ = strips; }

  std::uint32_t max_texture_size() const { return max_texture_size_; }
  const CanvasCounters& counters() const { return counters_; }
  const std::shared_ptr<TextContext>& text_context() const { return text_context_; }
  std::size_t live_images() const;

  struct Impl;

 private:
  explicit Canvas(GlFunctions gl, std::shared_ptr<TextContext> text_context);

  struct Scissor {
    // From device pixels to the scissor's frame, centred on the rectangle.
    Transform2D to_local;
    float half_width = 0, half_height = 0;
    // Device pixels per local unit along each axis.
    float scale_x = 1, scale_y = 1;
  };
  struct State {
    Transform2D transform;
    std::optional<Scissor> scissor;
    // A scissor turned against the one inside it, kept whole: the two meet exactly.
    std::optional<Scissor> outer_scissor;
    float alpha = 1;
    CompositeOperation composite = CompositeOperation::source_over;
  };
  void draw_glyphs(FontId font, std::span<const PositionedGlyph> glyphs, const Paint& paint,
                   std::span<const FontVariation> variations, bool stroke);
  // From the last queued command back: marks what later opaque drawing hides whole, and
  // cuts the large glyphs' visible tiles into pieces, rasterising those not kept.
  void hide_covered();
  // The cells of the `tile_steps` tiles `hide_covered` met that later drawing does not
  // hide, as runs of each command, worked out in strips.
  void hide_in_strips(std::size_t tile_steps);
  // Streams to the text context's threads the tiles not kept that the walk of
  // `hide_covered` will meet from tile (column, row) of job `job` of command `command` on,
  // but for those that drawing it has passed already hides: they are rasterised and cut
  // into cells there while the walk goes on, and those it finds hidden by then are left.
  void stream_tiles_ahead(std::size_t command, std::uint32_t job, std::int32_t column, std::int32_t row);
  // The large glyphs' pieces placed on the scratch pages in drawing order, their vertices queued.
  void place_large_glyph_pieces();
  // Queues the command of a draw with `paint` in the current state, before its geometry;
  // false where the paint has nothing to draw with (a deleted image).
  bool push_paint_command(const Paint& paint);
  // The device pixels the current target and scissors let drawing reach, a little wider.
  std::array<float, 4> drawn_box() const;

  std::unique_ptr<Impl> impl_;
  std::shared_ptr<TextContext> text_context_;
  std::uint32_t width_ = 0, height_ = 0;
  State state_;
  std::vector<State> stack_;
  RenderTarget target_;
  std::uint32_t max_texture_size_ = 0;
  CanvasCounters counters_;
  // Until a frame is started, strokes have only their own limit.
  std::size_t dashes_left_ = SIZE_MAX;
  bool dashes_ran_out_ = false;
  std::size_t hiding_strips_ = 0;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
