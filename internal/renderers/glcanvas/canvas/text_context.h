// TextContext: the font store the canvases of one thread share. Fonts are registered
// once from data the caller keeps alive (through the owner handle) and rasterised with
// FreeType into coverage bitmaps that each canvas packs into its own glyph atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
