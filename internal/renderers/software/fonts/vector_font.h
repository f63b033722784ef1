// Vector fonts of the software renderer: OpenType and TrueType faces at one pixel size,
// shaped one glyph per character for the built-in paragraph layout and rasterised on
// demand by FreeType into alpha masks, or premultiplied colour images for colour glyphs,
// kept in a per-thread glyph cache bounded by 1 MiB of pixel data. A large glyph is kept
// instead as its outline (loaded once, stroked when first drawn, beside the frame's other
// new strokes on the runs workers) and the coverage runs of the tiles that show, in caches of their own: a frame of glyphs far larger than the window costs their
// edges and the pixels they cover, and the next frame, another text at the same size and
// stroke, or a resized window finds the tiles again.
//
// Faces are opened once per (font bytes, face index) per thread and kept for the thread's
// life. A font file that does not parse, or a face index beyond its collection, is
// reported once as a warning and replaced by the embedded fallback face; nothing here
// stops the program on bad font data. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/sharedfonts.h"
#include "core/graphics/color.h"
#include "core/graphics/image.h"
#include "core/textlayout/shaping/shaping.h"
#include "renderers/software/draw_functions/coverage_runs.h"

struct FT_FaceRec_;

namespace i_tarno_renderer_software {

// A variation axis value: an OpenType tag ('wght') and its design value.
struct FontVariation {
  std::uint32_t tag = 0;
  float value = 0;
  friend bool operator==(const FontVariation&, const FontVariation&) = default;
};

// A rasterised glyph. x is its left edge from the pen and y its bottom edge above the
// baseline, both in 1/256 pixel; `left` is the left edge in whole pixels.
struct RenderableVectorGlyph {
  // One of the three, or none for a glyph without pixels (a space, or one outside the
  // part asked for).
  std::shared_ptr<const std::vector<std::uint8_t>> alpha_mask;
  std::shared_ptr<const CoverageRuns> coverage_runs;
  i_tarno_core::graphics::SharedImageBuffer color_image;
  // Instead, for a large glyph asked for as tiles: what makes the runs of its tiles.
  std::shared_ptr<const CoverageRunsMaker> tile_maker;
  bool is_color = false;
  std::int32_t x = 0, y = 0;
  float left = 0;
  std::uint16_t width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

class VectorFont final : public i_tarno_core::textlayout::TextShaper {
 public:
  // The face at `pixel_size` (physical). Never fails: unusable font data gives the
  // embedded fallback face.
  static VectorFont make(const i_tarno_common::sharedfonts::Font& font, std::int16_t pixel_size,
                         std::span<const FontVariation> variations = {}, std::int32_t synthetic_slant = 0);

  void shape_text(std::string_view text, std::vector<i_tarno_core::textlayout::Glyph>& glyphs) const override;
  std::optional<i_tarno_core::textlayout::Glyph> glyph_for_char(char32_t c) const override;
  std::int32_t height() const override { return height_; }

  // `subpixel` in quarter pixels (0 to 3); `stroke_width` in 1/8 pixel, 0 to fill; a
  // foreground colour allows colour glyphs. Cached; nothing for a glyph the face lacks.
  // With `visible`, an outline glyph of `coverage_runs_area` pixels or more (of more
  // pixels than the glyph cache holds, for one with colour layers) is rasterised only
  // within it, as coverage runs kept in their own cache, so that a huge font size costs
  // the edges that show; it is then drawn without colour layers, and a glyph wholly
  // outside `visible` is not rasterised again once its box is known. With `tiles` too,
  // such a glyph is not rasterised here at all: the parts of its tiles that `visible` shows
  // are appended and the glyph returned holds their maker, which rasterises them when they
  // are drawn; a stroked one not yet stroked appends one part, and its maker is pending.
  std::optional<RenderableVectorGlyph> render_glyph(std::uint32_t glyph_id, std::uint8_t subpixel,
                                                     std::int32_t stroke_width,
                                                     std::optional<i_tarno_core::graphics::Color> foreground,
                                                     const std::optional<GlyphWindow>& visible = std::nullopt,
                                                     std::vector<GlyphWindow>* tiles = nullptr) const;

  std::int16_t pixel_size() const { return pixel_size_; }
  std::int32_t ascent() const { return ascent_; }
  std::int32_t descent() const { return descent_; }
  std::int32_t x_height() const { return x_height_; }
  std::int32_t cap_height() const { return cap_height_; }

 private:
  FT_FaceRec_* face_ = nullptr;
  std::uint64_t face_key_ = 0;
  std::int16_t pixel_size_ = 0;
  std::vector<FontVariation> variations_;
  std::uint64_t variation_hash_ = 0;
  std::int32_t synthetic_slant_ = 0;
  float units_per_em_ = 0;
  std::int32_t ascent_ = 0, descent_ = 0, height_ = 0, x_height_ = 0, cap_height_ = 0;
  bool symbol_map_ = false;
  // Whether the face has colour layers (a COLR table).
  bool color_layers_ = false;
};

// What the glyph cache holds, for tests.
std::size_t glyph_cache_weight();
std::size_t glyph_cache_entries();
inline constexpr std::size_t glyph_cache_capacity = 0x100000;
// A glyph 128 px square and larger is kept as coverage runs of the part that shows.
inline constexpr std::size_t coverage_runs_area = 128 * 128;
// The bytes of coverage runs kept; a window's part of a glyph of any size takes a few
// kilobytes, and a frame of 1,000 translucent texts stroked up to 500 px wide at sizes to
// 2,000 px in a window of 640 x 480, none hiding another, about 83 MiB of them.
inline constexpr std::size_t coverage_runs_cache_capacity = 128 << 20;
std::size_t coverage_runs_cache_weight();
std::size_t coverage_runs_cache_entries();
// The bytes of large glyphs' outlines kept, loaded and stroked once for all their tiles.
inline constexpr std::size_t large_glyph_cache_capacity = 32 << 20;
std::size_t large_glyph_cache_weight();
// How many large glyphs' strokes were made, on every thread, for tests: each glyph is
// stroked once, when first drawn.
std::size_t large_glyph_strokes_made();
// A new frame of the thread: the coverage runs the frame before used may now be given up
// for others.
void start_glyph_frame();

// The font's bytes when it is usable, else the embedded fallback font (with a warning,
// once per font data).
i_tarno_common::sharedfonts::Font usable_font(const i_tarno_common::sharedfonts::Font& font);

}  // namespace i_tarno_renderer_software
