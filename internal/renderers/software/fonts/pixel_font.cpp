/*
 * Turns text into glyph ids and advances, and ids into placed bitmaps, for fonts stored as pixels.
 * One stored size is picked when the font is made, and both shaping and drawing read that set. An
 * id is the character's place in the sorted character map plus one, so a set's glyph data must run
 * parallel to the map, and 0 stays free for no glyph. Fonts are held by pointer and must outlive
 * the registry and the objects made from them.
 */
#include "renderers/software/fonts/pixel_font.h"

#include <algorithm>

#include "renderers/software/fonts/code_points.h"
#include "renderers/software/saturating.h"

namespace i_tarno_renderer_software {

using i_tarno_core::textlayout::Glyph;

namespace {

std::vector<const i_tarno_common::BitmapFont*>& bitmap_fonts() {
  thread_local std::vector<const i_tarno_common::BitmapFont*> fonts;
  return fonts;
}

// C++'s % keeps the dividend's sign: -3 with m = 256 gives -3, then 253.
std::int32_t non_negative_mod(std::int64_t v, std::int64_t m) { return static_cast<std::int32_t>(((v % m) + m) % m); }

}  // namespace

void register_bitmap_font(const i_tarno_common::BitmapFont& font) {
  auto& fonts = bitmap_fonts();
  // Fonts are told apart by address, so an equal copy elsewhere counts as another font.
  if (std::find(fonts.begin(), fonts.end(), &font) == fonts.end()) fonts.push_back(&font);
}

// The span views the thread's vector; a later registration may move its storage, so it should not
// be held across one.
std::span<const i_tarno_common::BitmapFont* const> registered_bitmap_fonts() { return bitmap_fonts(); }

PixelFont PixelFont::make(const i_tarno_common::BitmapFont& font, std::int16_t requested_pixel_size) {
  const auto& sets = font.glyphs;
  // The largest set not above the request, the first when all are larger.
  const auto after = std::upper_bound(sets.begin(), sets.end(), requested_pixel_size,
                                      [](std::int16_t size, const auto& set) { return size < set.pixel_size; });
  // The search needs sets in ascending size. With 8, 12 and 16, a request of 14 stops at 16 and
  // steps back to 12; a request of 6 stops at the first, which has none before it.
  const std::size_t index = after == sets.begin() ? 0 : static_cast<std::size_t>(after - sets.begin()) - 1;
  if (font.sdf || sets.empty()) return PixelFont(font, index, requested_pixel_size);
  return PixelFont(font, index, sets[index].pixel_size);
}

std::int32_t PixelFont::scaled(float font_units) const {
  // Written as a negation so that a NaN em size also gives 0.
  if (!(font_->units_per_em > 0)) return 0;
  return saturating_cast<std::int32_t>(static_cast<float>(pixel_size_) * font_units / font_->units_per_em);
}

std::int32_t PixelFont::height() const { return scaled(font_->ascent - font_->descent); }

void PixelFont::shape_text(std::string_view text, std::vector<Glyph>& glyphs) const {
  const auto& map = font_->character_map;
  std::size_t position = 0;
  while (position < text.size()) {
    const std::size_t offset = position;
    const char32_t c = next_code_point(text, position);
    Glyph glyph;
    glyph.text_byte_offset = offset;
    // A character the set lacks still yields a glyph, one pixel size wide, so each code point read
    // has its entry.
    glyph.advance = pixel_size_;
    const auto found = std::lower_bound(map.begin(), map.end(), c);
    if (found != map.end() && *found == c && glyph_set_ < font_->glyphs.size()) {
      const auto n = static_cast<std::size_t>(found - map.begin());
      const auto& set = font_->glyphs[glyph_set_];
      // The last bound keeps n + 1 within the 16-bit id.
      if (n < set.glyph_data.size() && set.pixel_size > 0 && n < 0xFFFF) {
        glyph.glyph_id = static_cast<std::uint16_t>(n + 1);
        // Stored advances are in 1/64 pixel; adding 32 rounds to whole pixels. At size 24 from a
        // set of 12, 448 becomes 896, then 928 / 64 = 14.
        glyph.advance = static_cast<std::int32_t>(
            (std::int64_t{pixel_size_} * set.glyph_data[n].x_advance / set.pixel_size + 32) / 64);
      }
    }
    glyphs.push_back(glyph);
  }
}

// Encodes the character as UTF-8 and shapes it, so its id and advance are those it has in text.
std::optional<Glyph> PixelFont::glyph_for_char(char32_t c) const {
  std::vector<Glyph> glyphs;
  char buffer[4];
  std::size_t length = 0;
  if (c < 0x80) {
    buffer[length++] = static_cast<char>(c);
  } else if (c < 0x800) {
    buffer[length++] = static_cast<char>(0xC0 | (c >> 6));
    buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    buffer[length++] = static_cast<char>(0xE0 | (c >> 12));
    buffer[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    buffer[length++] = static_cast<char>(0xF0 | (c >> 18));
    buffer[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buffer[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  shape_text(std::string_view(buffer, length), glyphs);
  if (glyphs.empty() || !glyphs[0].glyph_id) return std::nullopt;
  return glyphs[0];
}

std::optional<PixelGlyph> PixelFont::render_glyph(std::uint32_t glyph_id) const {
  if (glyph_set_ >= font_->glyphs.size() || glyph_id == 0) return std::nullopt;
  const auto& set = font_->glyphs[glyph_set_];
  if (glyph_id - 1 >= set.glyph_data.size()) return std::nullopt;
  const auto& glyph = set.glyph_data[glyph_id - 1];
  if (glyph.data.empty() || pixel_size_ <= 0) return std::nullopt;
  const std::int64_t s = std::int64_t{set.pixel_size} * 256 / pixel_size_;
  // A set too small for the requested size truncates to 0, which must not reach the divisions
  // below.
  if (s <= 0 || s >= 65536) return std::nullopt;
  const std::int64_t x = std::int64_t{glyph.x} * 1024 / s;
  const std::int64_t t = (std::int64_t{glyph.y} * 1024 + std::int64_t{glyph.height} * 65536) / s;
  // Counts target rows so that the last one sampled still has a whole source pixel from its start.
  // For height 10, s = 128 and t a multiple of 256: (2560 - 0 - 256) / 128 + 1 = 19 rows, not 20.
  const std::int64_t h = (std::int64_t{glyph.height} * 256 - non_negative_mod(t, 256) - 256) / s + 1;
  const std::int64_t w = (std::int64_t{glyph.width} * 256 - non_negative_mod(-x, 256) - 256) / s + 1;
  PixelGlyph result;
  result.data = glyph.data;
  result.x = static_cast<std::int32_t>(x);
  // Measured down from the top edge t, so a dropped row raises the bottom edge.
  result.y = static_cast<std::int32_t>(t - h * 256);
  result.width = static_cast<std::int32_t>(w);
  result.height = static_cast<std::int32_t>(h);
  result.source_width = glyph.width;
  result.signed_distance_field = font_->sdf;
  result.scale = static_cast<std::int32_t>(s);
  return result;
}

}  // namespace i_tarno_renderer_software
