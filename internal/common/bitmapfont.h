// Bitmap fonts: glyphs the compiler pre-rendered at fixed pixel sizes for the software
// renderer, in the storage forms of `pre_rendered.h` (owned lists copy deeply, so a copy
// outlives the font it came from).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/pre_rendered.h"

namespace i_tarno_common {

template <class Storage>
struct BasicBitmapGlyph {
  // Left edge from the pen, 1/64 pixel.
  std::int16_t x = 0;
  // Bottom edge from the baseline (top minus height), 1/64 pixel.
  std::int16_t y = 0;
  std::int16_t width = 0, height = 0;
  // 1/64 pixel.
  std::int16_t x_advance = 0;
  // width × height coverages (or distances); empty for a glyph without a bitmap.
  typename Storage::template List<std::uint8_t> data;
};

template <class Storage>
struct BasicBitmapGlyphs {
  std::int16_t pixel_size = 0;
  // One per character of the font's `character_map`, in its order.
  typename Storage::template List<BasicBitmapGlyph<Storage>> glyph_data;
};

template <class Storage>
struct BasicBitmapFont {
  // UTF-8.
  typename Storage::template List<std::uint8_t> family_name;
  // Ascending.
  typename Storage::template List<char32_t> character_map;
  float units_per_em = 0;
  // Design units; the descent is negative below the baseline.
  float ascent = 0, descent = 0;
  // 0 when the font does not give them.
  float x_height = 0, cap_height = 0;
  // One entry per pre-rendered pixel size.
  typename Storage::template List<BasicBitmapGlyphs<Storage>> glyphs;
  std::uint16_t weight = 400;
  bool italic = false;
  // Glyph data are signed distance fields instead of coverage maps.
  bool sdf = false;

  std::string_view family() const {
    return {reinterpret_cast<const char*>(family_name.data()), family_name.size()};
  }
};

using BitmapFont = BasicBitmapFont<StaticStorage>;
using OwnedBitmapFont = BasicBitmapFont<OwnedStorage>;
using BitmapGlyph = BasicBitmapGlyph<StaticStorage>;
using BitmapGlyphs = BasicBitmapGlyphs<StaticStorage>;

}  // namespace i_tarno_common
