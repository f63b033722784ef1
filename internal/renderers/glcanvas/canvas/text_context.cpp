#include "renderers/glcanvas/canvas/text_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MULTIPLE_MASTERS_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace i_tarno_renderer_glcanvas::canvas {

struct TextContext::Impl {
  struct Font {
    std::shared_ptr<const void> owner;
    FT_Face face = nullptr;
    bool variable = false;
  };
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
  std::vector<Font> fonts;
  std::vector<FT_Fixed> coordinates;
};

TextContext::TextContext() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
  if (impl_->library && FT_Stroker_New(impl_->library, &impl_->stroker) != 0) impl_->stroker = nullptr;
}

TextContext::~TextContext() {
  for (Impl::Font& font : impl_->fonts) {
    if (font.face) FT_Done_Face(font.face);
  }
  if (impl_->stroker) FT_Stroker_Done(impl_->stroker);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

tl::expected<FontId, std::string> TextContext::add_font(std::shared_ptr<const void> owner,
                                                        std::span<const std::uint8_t> data, std::uint32_t face_index) {
  if (!impl_->library) return tl::unexpected(std::string("FreeType is not available"));
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(impl_->library, data.data(), static_cast<FT_Long>(data.size()), static_cast<FT_Long>(face_index),
                         &face) != 0) {
    return tl::unexpected(std::string("the font data cannot be read"));
  }
  impl_->fonts.push_back({std::move(owner), face, FT_HAS_MULTIPLE_MASTERS(face) != 0});
  return static_cast<FontId>(impl_->fonts.size() - 1);
}

void TextContext::remove_font(FontId id) {
  if (id >= impl_->fonts.size() || !impl_->fonts[id].face) return;
  FT_Done_Face(impl_->fonts[id].face);
  impl_->fonts[id] = {};
}

std::size_t TextContext::font_count() const {
  return static_cast<std::size_t>(std::count_if(impl_->fonts.begin(), impl_->fonts.end(),
                                                [](const Impl::Font& font) { return font.face != nullptr; }));
}

std::optional<GlyphBitmap> TextContext::rasterize(FontId id, std::uint32_t glyph, float size, float shift_x,
                                                  float stroke_width, std::span<const FontVariation> variations) {
  if (id >= impl_->fonts.size() || !(size > 0) || size > 1000) return std::nullopt;
  Impl::Font& font = impl_->fonts[id];
  FT_Face face = font.face;
  if (!face) return std::nullopt;
  if (font.variable) {
    FT_MM_Var* axes = nullptr;
    if (FT_Get_MM_Var(face, &axes) == 0) {
      impl_->coordinates.assign(axes->num_axis, 0);
      for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        impl_->coordinates[i] = axes->axis[i].def;
        for (const FontVariation& v : variations) {
          if (axes->axis[i].tag == v.tag) impl_->coordinates[i] = static_cast<FT_Fixed>(std::lround(v.value * 65536.0f));
        }
      }
      FT_Set_Var_Design_Coordinates(face, axes->num_axis, impl_->coordinates.data());
      FT_Done_MM_Var(impl_->library, axes);
    }
  }
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0) return std::nullopt;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  FT_Glyph loaded = nullptr;
  if (FT_Get_Glyph(face->glyph, &loaded) != 0) return std::nullopt;
  if (loaded->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(loaded)->outline, static_cast<FT_Pos>(std::lround(shift_x * 64)), 0);
    if (stroke_width > 0 && impl_->stroker) {
      FT_Stroker_Set(impl_->stroker, static_cast<FT_Fixed>(std::lround(stroke_width * 32)), FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
      FT_Glyph_Stroke(&loaded, impl_->stroker, 1);
    }
  }
  if (FT_Glyph_To_Bitmap(&loaded, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    FT_Done_Glyph(loaded);
    return std::nullopt;
  }
  const FT_BitmapGlyph bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(loaded);
  const FT_Bitmap& bitmap = bitmap_glyph->bitmap;
  GlyphBitmap out;
  out.left = bitmap_glyph->left;
  out.top = bitmap_glyph->top;
  out.width = bitmap.width;
  out.height = bitmap.rows;
  out.coverage.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::memcpy(out.coverage.data() + std::size_t{y} * out.width, row, out.width);
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (std::uint32_t x = 0; x < out.width; ++x) {
        out.coverage[std::size_t{y} * out.width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      }
    }
  }
  FT_Done_Glyph(loaded);
  return out;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
