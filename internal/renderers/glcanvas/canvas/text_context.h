// TextContext: the font store the canvases of one thread share. Fonts are registered
// once from data the caller keeps alive (through the owner handle) and rasterised with
// FreeType into coverage bitmaps that each canvas packs into its own glyph atlas.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

struct FT_FaceRec_;
struct FT_Outline_;

namespace i_tarno_renderer_glcanvas::canvas {

using FontId = std::uint32_t;

// A design value for one axis of a variable font ('wght' 700, for example).
struct FontVariation {
  std::uint32_t tag = 0;
  float value = 0;
};

struct GlyphBitmap {
  std::int32_t left = 0, top = 0;  // from the pen position to the top-left, y up
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> coverage;
};

class TextContext {
 public:
  TextContext();
  ~TextContext();
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;

  // `data` stays valid while `owner` lives.
  tl::expected<FontId, std::string> add_font(std::shared_ptr<const void> owner, std::span<const std::uint8_t> data,
                                             std::uint32_t face_index);
  // The font's face and data are let go; its id is never given out again.
  void remove_font(FontId font);
  // Fonts registered and not removed.
  std::size_t font_count() const;
  // The glyph at `size` pixels, moved right by `shift_x` (0..1) pixels; outlined with a
  // pen of `stroke_width` pixels when it is above 0, the axes not named at their defaults.
  // None when FreeType refuses it.
  std::optional<GlyphBitmap> rasterize(FontId font, std::uint32_t glyph, float size, float shift_x, float stroke_width,
                                       std::span<const FontVariation> variations);

  // A device-pixel rectangle, the right and bottom edges outside it.
  struct Region {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  // A tile of coverage, `left` and `top` its device position (y down).
  using TileSink = std::function<void(const GlyphBitmap& tile)>;
  // Whether a tile's rectangle is wanted at all (one hidden under later drawing is not).
  using TileFilter = std::function<bool(const Region& tile)>;
  // The glyph with its pen at the device point, mapped by `matrix` (a, b, c, d of a device
  // transform per pixel of `size`, y down), rasterised only where it meets `clip`, in
  // tiles of at most `tile` pixels a side; tiles the glyph leaves blank or `wanted`
  // refuses are not given. False when FreeType refuses it or it is too large for its
  // coordinates.
  bool rasterize_clipped(FontId font, std::uint32_t glyph, float size, std::array<float, 4> matrix, float pen_x,
                         float pen_y, float stroke_width, std::span<const FontVariation> variations, Region clip,
                         std::uint32_t tile, const TileSink& sink, const TileFilter& wanted = {});
  // The device rectangle of that glyph's ink met with `clip` (empty where they do not meet),
  // the one `rasterize_clipped` tiles; none when it would refuse the glyph.
  std::optional<Region> clipped_ink(FontId font, std::uint32_t glyph, float size, std::array<float, 4> matrix,
                                    float pen_x, float pen_y, float stroke_width,
                                    std::span<const FontVariation> variations, Region clip);

 private:
  // The face set for the glyph at `size`, its axes at the given values.
  FT_FaceRec_* prepare(FontId font, float size, std::span<const FontVariation> variations);
  // The glyph's outline mapped to the device as `rasterize_clipped` places it, handed to
  // `use` with its pen in 1/64 px and its ink met with the clip; false where refused.
  bool with_device_outline(FontId font, std::uint32_t glyph, float size, std::array<float, 4> matrix, float pen_x,
                           float pen_y, float stroke_width, std::span<const FontVariation> variations, Region clip,
                           const std::function<void(FT_Outline_*, double ox, double oy, Region ink)>& use);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
