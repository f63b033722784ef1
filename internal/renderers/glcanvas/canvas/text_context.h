// TextContext: the font store the canvases of one thread share. Fonts are registered
// once from data the caller keeps alive (through the owner handle) and rasterised with
// FreeType into coverage bitmaps that each canvas packs into its own glyph atlas. Glyphs
// too large for an atlas are loaded once as device outlines, whose tiles threads of the
// context's own rasterise, each with its FreeType library; everything else is one thread's.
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

// A glyph's outline mapped to the device, its pen on a whole pixel, and the whole pixels
// its ink may reach from that pixel (y down). Immutable once made, so threads share it.
class DeviceOutline;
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
    friend bool operator==(const Region&, const Region&) = default;
  };
  // A large glyph's outline mapped to the device (a, b, c, d of a device transform per
  // pixel of `size`, y down) with its pen `fraction_x`, `fraction_y` (1/64 px, 0..63)
  // right of and below a whole pixel, stroked with a pen of `stroke_width` pixels when it
  // is above 0. Its tiles are rasterised from it on any thread. None when FreeType
  // refuses the glyph or it is too large for its coordinates.
  std::shared_ptr<const DeviceOutline> device_outline(FontId font, std::uint32_t glyph, float size,
                                                      std::array<float, 4> matrix, std::uint8_t fraction_x,
                                                      std::uint8_t fraction_y, float stroke_width,
                                                      std::span<const FontVariation> variations);
  // A tile to rasterise: the outline's coverage over `rect` (pixels from the pen's whole
  // pixel) into `coverage`, room for rect's width × height bytes (or, in a stream, none:
  // the thread that makes it lends its own).
  struct TileRequest {
    const DeviceOutline* outline = nullptr;
    Region rect;
    std::uint8_t* coverage = nullptr;
    // False when FreeType refused it (the coverage stays blank).
    bool rasterised = false;
  };
  // The whole pixels the outline's ink may reach from its pen's whole pixel, and what it
  // takes of memory.
  static Region ink_box(const DeviceOutline& outline);
  static std::size_t bytes(const DeviceOutline& outline);
  // Rasterises the tiles, spread over a few threads of the context's own when there are
  // several, each then handed to `then` by its index on the thread that made it; returns
  // when all are done.
  using TileDone = std::function<void(std::size_t index)>;
  void rasterize_tiles(std::span<TileRequest> tiles, const TileDone& then = {});

  // A stream of tiles the context's threads rasterise in their order while the caller goes
  // on: each handed to `cut` on the thread that made it with its coverage (the rect's width
  // a row, lent for the call) and whether FreeType made it. The tiles stay the caller's
  // until the stream ends; one stream at a time, a new one ending the last.
  using TileCut = std::function<void(std::size_t index, bool rasterised, const std::uint8_t* coverage)>;
  void start_tiles(std::span<const TileRequest> tiles, TileCut cut);
  // Until tile `index` of the stream is cut (made on the caller's thread where no other has
  // begun it); false where it was skipped or FreeType refused it.
  bool wait_tile(std::size_t index);
  // A tile the caller no longer needs: left unmade where no thread has begun it.
  void skip_tile(std::size_t index);
  // Ends the stream: the tiles begun are waited for, the rest left unmade.
  void end_tiles();

 private:
  // The face set for the glyph at `size`, its axes at the given values.
  FT_FaceRec_* prepare(FontId font, float size, std::span<const FontVariation> variations);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  // Started on the first batch of several tiles.
  struct Workers;
  struct Stream;
  std::unique_ptr<Workers> workers_;
  // The stream in hand, and the coverage the caller's thread makes its tiles into.
  std::shared_ptr<Stream> stream_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
