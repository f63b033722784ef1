// Pixel fonts: bitmap fonts the compiler pre-rendered at a few pixel sizes (optionally as
// signed distance fields), registered per thread; glyphs are drawn at a stored size, so
// only distance fields are ever scaled.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/bitmapfont.h"
#include "core/textlayout/shaping/shaping.h"

namespace i_tarno_renderer_software {

// A glyph placed for drawing: x its left edge from the pen and y its bottom edge above the
// baseline, in 1/256 pixel; width and height in target pixels.
struct PixelGlyph {
  std::span<const std::uint8_t> data;
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  std::int32_t source_width = 0;
  bool signed_distance_field = false;
  // Source pixels per target pixel, 8 fractional bits.
  std::int32_t scale = 256;
};

class PixelFont final : public i_tarno_core::textlayout::TextShaper {
 public:
  PixelFont(const i_tarno_common::BitmapFont& font, std::size_t glyph_set, std::int16_t pixel_size)
      : font_(&font), glyph_set_(glyph_set), pixel_size_(pixel_size) {}

  // Non-distance-field fonts draw at the largest stored size not above the request (the
  // smallest when all are larger).
  static PixelFont make(const i_tarno_common::BitmapFont& font, std::int16_t requested_pixel_size);

  void shape_text(std::string_view text, std::vector<i_tarno_core::textlayout::Glyph>& glyphs) const override;
  std::optional<i_tarno_core::textlayout::Glyph> glyph_for_char(char32_t c) const override;
  std::int32_t height() const override;
  // Nothing for a glyph without pixels, an id outside the set or a scale out of range.
  std::optional<PixelGlyph> render_glyph(std::uint32_t glyph_id) const;

  const i_tarno_common::BitmapFont& font() const { return *font_; }
  std::int16_t pixel_size() const { return pixel_size_; }
  // Font units scaled to the pixel size, truncated.
  std::int32_t scaled(float font_units) const;

 private:
  const i_tarno_common::BitmapFont* font_;
  std::size_t glyph_set_;
  std::int16_t pixel_size_;
};

// The thread's registered bitmap fonts, in registration order; a font is kept once.
void register_bitmap_font(const i_tarno_common::BitmapFont& font);
std::span<const i_tarno_common::BitmapFont* const> registered_bitmap_fonts();

}  // namespace i_tarno_renderer_software
