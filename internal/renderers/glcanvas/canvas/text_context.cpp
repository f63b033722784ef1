#include "renderers/glcanvas/canvas/text_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_BITMAP_H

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

FT_FaceRec_* TextContext::prepare(FontId id, float size, std::span<const FontVariation> variations) {
  if (id >= impl_->fonts.size() || !(size > 0)) return nullptr;
  Impl::Font& font = impl_->fonts[id];
  FT_Face face = font.face;
  if (!face) return nullptr;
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
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0) return nullptr;
  return face;
}

std::optional<GlyphBitmap> TextContext::rasterize(FontId id, std::uint32_t glyph, float size, float shift_x,
                                                  float stroke_width, std::span<const FontVariation> variations) {
  if (!(size <= 1000)) return std::nullopt;
  FT_Face face = prepare(id, size, variations);
  if (!face) return std::nullopt;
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

bool TextContext::with_device_outline(FontId id, std::uint32_t glyph, float size, std::array<float, 4> matrix,
                                      float pen_x, float pen_y, float stroke_width,
                                      std::span<const FontVariation> variations, Region clip,
                                      const std::function<void(FT_Outline_*, double, double, Region)>& use) {
  // Loaded at a modest size and scaled by the matrix: FreeType's sizes and 26.6
  // coordinates stay small whatever the device size, as the outline is unhinted.
  constexpr float load_size = 256;
  const float factor = size / load_size;
  // The outline's points, a few times the size from the pen, stay well within 26.6's range.
  if (!(factor > 0) || !(size <= 65536)) return false;
  for (float m : matrix) {
    if (!std::isfinite(m) || std::abs(m * factor) > 30000) return false;
  }
  FT_Face face = prepare(id, load_size, variations);
  if (!face) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Glyph loaded = nullptr;
  if (FT_Get_Glyph(face->glyph, &loaded) != 0) return false;
  const auto done = [&](bool result) {
    FT_Done_Glyph(loaded);
    return result;
  };
  // The device frame with y up, so that FreeType's outline maps into it as drawn.
  const auto fixed = [&](float v) { return static_cast<FT_Fixed>(std::lround(v * factor * 65536.0)); };
  FT_Matrix m{fixed(matrix[0]), fixed(-matrix[2]), fixed(-matrix[1]), fixed(matrix[3])};
  FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(loaded)->outline;
  FT_Outline_Transform(outline, &m);
  if (stroke_width > 0 && impl_->stroker) {
    FT_Stroker_Set(impl_->stroker, static_cast<FT_Fixed>(std::lround(stroke_width * 32)), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    if (FT_Glyph_Stroke(&loaded, impl_->stroker, 1) != 0) return done(false);
    outline = &reinterpret_cast<FT_OutlineGlyph>(loaded)->outline;
  }
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  // The ink's device rectangle (y down), met with the clip.
  const double ox = std::floor(pen_x * 64.0) / 64.0, oy = std::floor(pen_y * 64.0) / 64.0;
  const double ink_x0 = ox + std::floor(box.xMin / 64.0), ink_x1 = ox + std::ceil(box.xMax / 64.0);
  const double ink_y0 = oy - std::ceil(box.yMax / 64.0), ink_y1 = oy - std::floor(box.yMin / 64.0);
  Region ink{static_cast<std::int32_t>(std::max<double>(clip.x0, std::floor(ink_x0))),
             static_cast<std::int32_t>(std::max<double>(clip.y0, std::floor(ink_y0))),
             static_cast<std::int32_t>(std::min<double>(clip.x1, std::ceil(ink_x1))),
             static_cast<std::int32_t>(std::min<double>(clip.y1, std::ceil(ink_y1)))};
  if (ink.x0 >= ink.x1 || ink.y0 >= ink.y1) ink = {clip.x0, clip.y0, clip.x0, clip.y0};
  use(outline, ox, oy, ink);
  return done(true);
}

std::optional<TextContext::Region> TextContext::clipped_ink(FontId id, std::uint32_t glyph, float size,
                                                            std::array<float, 4> matrix, float pen_x, float pen_y,
                                                            float stroke_width,
                                                            std::span<const FontVariation> variations, Region clip) {
  Region found;
  if (!with_device_outline(id, glyph, size, matrix, pen_x, pen_y, stroke_width, variations, clip,
                           [&](FT_Outline_*, double, double, Region ink) { found = ink; })) {
    return std::nullopt;
  }
  return found;
}

bool TextContext::rasterize_clipped(FontId id, std::uint32_t glyph, float size, std::array<float, 4> matrix, float pen_x,
                                    float pen_y, float stroke_width, std::span<const FontVariation> variations,
                                    Region clip, std::uint32_t tile, const TileSink& sink, const TileFilter& wanted) {
  if (tile == 0) return false;
  bool rasterised = true;
  const bool made = with_device_outline(
      id, glyph, size, matrix, pen_x, pen_y, stroke_width, variations, clip,
      [&](FT_Outline* outline, double ox, double oy, Region ink) {
        GlyphBitmap out;
        for (std::int32_t ty = ink.y0; ty < ink.y1 && rasterised; ty += static_cast<std::int32_t>(tile)) {
          for (std::int32_t tx = ink.x0; tx < ink.x1; tx += static_cast<std::int32_t>(tile)) {
            const auto w = static_cast<std::uint32_t>(std::min<std::int32_t>(ink.x1 - tx, static_cast<std::int32_t>(tile)));
            const auto h = static_cast<std::uint32_t>(std::min<std::int32_t>(ink.y1 - ty, static_cast<std::int32_t>(tile)));
            if (wanted && !wanted(Region{tx, ty, tx + static_cast<std::int32_t>(w), ty + static_cast<std::int32_t>(h)})) {
              continue;
            }
            out.left = tx;
            out.top = ty;
            out.width = w;
            out.height = h;
            out.coverage.assign(std::size_t{w} * h, 0);
            // The tile's bottom-left corner at the bitmap's origin; FreeType clips to the bitmap.
            const auto dx = static_cast<FT_Pos>(std::lround((ox - tx) * 64)),
                       dy = static_cast<FT_Pos>(std::lround((ty + h - oy) * 64));
            FT_Outline_Translate(outline, dx, dy);
            FT_Bitmap bitmap;
            FT_Bitmap_Init(&bitmap);
            bitmap.rows = h;
            bitmap.width = w;
            bitmap.pitch = static_cast<int>(w);
            bitmap.buffer = out.coverage.data();
            bitmap.num_grays = 256;
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            const FT_Error error = FT_Outline_Get_Bitmap(impl_->library, outline, &bitmap);
            FT_Outline_Translate(outline, -dx, -dy);
            if (error != 0) {
              rasterised = false;
              break;
            }
            if (std::any_of(out.coverage.begin(), out.coverage.end(), [](std::uint8_t c) { return c != 0; })) sink(out);
          }
        }
      });
  return made && rasterised;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
