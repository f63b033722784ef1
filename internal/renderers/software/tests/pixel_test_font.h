// A bitmap font with two glyphs, 'A' and the password mask '●', alike: 2 × 3 pixels at
// 16 px, the left edge one pixel right of the pen and the bottom on the baseline; advance
// 10 px, ascent 12 px, descent 4 px.
#pragma once

#include <cstdint>

#include "renderers/software/fonts/pixel_font.h"

namespace i_tarno_renderer_software {

inline const char32_t pixel_characters[] = {U'A', U'\u25CF'};
inline const std::uint8_t pixel_coverage[] = {255, 255, 255, 255, 255, 255};
inline const i_tarno_common::BitmapGlyph pixel_glyphs[] = {{64, 0, 2, 3, 640, pixel_coverage}, {64, 0, 2, 3, 640, pixel_coverage}};
inline const i_tarno_common::BitmapGlyphs pixel_sets[] = {{16, pixel_glyphs}};
inline const std::uint8_t pixel_family[] = {'P', 'i', 'x', 'e', 'l'};

inline const i_tarno_common::BitmapFont& pixel_font() {
  static const i_tarno_common::BitmapFont font = [] {
    i_tarno_common::BitmapFont f;
    f.family_name = pixel_family;
    f.character_map = pixel_characters;
    f.units_per_em = 16;
    f.ascent = 12;
    f.descent = -4;
    f.x_height = 6;
    f.cap_height = 10;
    f.glyphs = pixel_sets;
    return f;
  }();
  return font;
}

}  // namespace i_tarno_renderer_software
