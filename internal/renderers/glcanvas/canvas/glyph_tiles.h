// The tiles of glyphs too large for the atlas, kept between frames: each tile lies at a
// fixed place of its glyph (columns and rows of `tile_size` from the top-left of the
// glyph's ink box, the pen on a whole pixel), so that the same text in the next frame, in
// a resized window or beside an edited one finds its tiles made. A tile is kept as cells
// of `cell_size` pixels: blank ones left out, wholly inked ones as plain runs, partly
// inked ones as their coverage on single-channel pages and a bit mask each of the pixels
// they ink and ink wholly (what decides, each frame, whether later drawing hides them).
//
// The cache knows nothing of GL: it places runs on pages and says which pages to make;
// the canvas uploads. Pages are given up whole, the least recently used first, never
// one the frame in hand draws from: a frame that needs more than the cache holds finds
// the same part kept at every frame, and draws the rest from scratch. One thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "renderers/glcanvas/canvas/text_context.h"

namespace i_tarno_renderer_glcanvas::canvas {

inline constexpr std::int32_t glyph_tile_size = 128;
inline constexpr std::int32_t glyph_cell_size = 8;
inline constexpr std::uint32_t glyph_tile_page_size = 2048;

// What a glyph's outline depends on: exact bits of its floats, as a key a unit apart
// would rasterise otherwise.
struct GlyphOutlineKey {
  FontId font = 0;
  std::uint32_t glyph = 0;
  std::uint32_t size_bits = 0, stroke_bits = 0;
  std::array<std::uint32_t, 4> matrix_bits{};
  std::uint64_t coordinates = 0;
  // The pen's fraction of a pixel, 1/64 px.
  std::uint8_t fraction_x = 0, fraction_y = 0;
  friend bool operator==(const GlyphOutlineKey&, const GlyphOutlineKey&) = default;
};

struct GlyphTileKey {
  GlyphOutlineKey outline;
  std::int32_t column = 0, row = 0;
  friend bool operator==(const GlyphTileKey&, const GlyphTileKey&) = default;
};

struct GlyphOutlineKeyHash {
  std::size_t operator()(const GlyphOutlineKey& k) const;
};
struct GlyphTileKeyHash {
  std::size_t operator()(const GlyphTileKey& k) const;
};

// The tile (column, row) of a glyph whose ink box is `box`, in pixels from its pen's
// whole pixel: cut at the box's right and bottom.
TextContext::Region glyph_tile_rect(const TextContext::Region& box, std::int32_t column, std::int32_t row);
// Tiles are rasterised in bands along their row, each from the left of its group of
// `glyph_band_columns`: FreeType walks every edge left of what it is asked for on each row,
// so a band costs little more than one of its tiles, and it folds what lies left into the
// first column, a coverage level apart from where the band begins elsewhere. A tile's
// pixels follow from its key alone.
inline constexpr std::int32_t glyph_band_columns = 4;
std::int32_t glyph_band_left(const TextContext::Region& box, std::int32_t column);
// The columns and rows (first and last, inclusive) of the tiles that meet `part` of the
// box; none where it meets none.
std::optional<std::array<std::int32_t, 4>> glyph_tiles_meeting(const TextContext::Region& box,
                                                               const TextContext::Region& part);

// A run of cells along a cell row of a tile, all wholly inked or all partly.
struct CellRun {
  std::uint8_t row = 0, first = 0, end = 0;
  bool solid = false;
  // Partly inked: where its first cell's coverage lies on the tile's page (its cells
  // follow one another), and the index of its first cell's masks in `masks`.
  std::uint16_t x = 0, y = 0;
  std::uint32_t mask_first = 0;
};

// A tile cut into runs of cells, as read by the walk that draws it.
struct GlyphCellsView {
  std::int32_t width = 0, height = 0;
  std::span<const CellRun> runs;
  // Per partly inked cell, by the runs' `mask_first`: the pixels it inks, then those it
  // inks wholly, bit 8 × row + column.
  const std::uint64_t* masks = nullptr;
  // The coverage bytes of the partly inked runs, a run after another, rows of each in
  // turn; none once the tile is kept.
  std::span<const std::uint8_t> texels;
  std::int32_t run_width(const CellRun& run) const;
  std::int32_t run_height(const CellRun& run) const;
};

// A tile cut into runs of cells, its own storage (kept between cuts to spare allocations).
struct GlyphTileCells {
  std::int32_t width = 0, height = 0;
  std::vector<CellRun> runs;
  std::vector<std::uint64_t> masks;
  std::vector<std::uint8_t> texels;

  // The tile's coverage (width × height bytes, rows `stride` bytes apart) cut into cells,
  // the storage reused.
  void cut(const std::uint8_t* coverage, std::size_t stride, std::int32_t width, std::int32_t height);
  GlyphCellsView view() const { return {width, height, runs, masks.data(), texels}; }
  std::int32_t run_width(const CellRun& run) const { return view().run_width(run); }
  std::int32_t run_height(const CellRun& run) const { return view().run_height(run); }
};

class GlyphTileCache {
 public:
  // A kept tile: its runs and masks on its page's lists, its texels on the page.
  struct Tile {
    std::uint32_t page = 0;
    std::int32_t width = 0, height = 0;
    std::uint32_t run_first = 0, run_count = 0;
  };
  // `max_pages` pages of `page_size()` squared; a page holds at most
  // `max_tiles_per_page` tiles, so that blank and wholly inked tiles, which take no room on
  // it, are bounded too.
  explicit GlyphTileCache(std::size_t max_pages) : max_pages_(max_pages) {}
  static constexpr std::size_t max_tiles_per_page = 4096;

  // A new frame: what it draws from is kept until the next.
  void start_frame() { ++frame_; }
  // The tile, its page marked as drawn from by this frame; none when not kept. Valid until
  // the next insert.
  const Tile* find(const GlyphTileKey& key);
  GlyphCellsView cells(const Tile& tile) const;
  // Keeps the tile, its partly inked runs placed on a page (a new one, or the least
  // recently used one emptied, when the page being filled has no room); `place` is told
  // the page and the cells as placed (each partly inked run's `x`, `y` its place, the
  // texels those of `cells`), to upload them. None when every page is drawn from by this
  // frame: the tile is not kept.
  const Tile* insert(const GlyphTileKey& key, const GlyphTileCells& cells,
                     const std::function<void(std::uint32_t page, bool made, const GlyphCellsView& placed)>& place);

  std::size_t pages() const { return pages_.size(); }
  std::size_t tiles() const { return tiles_.size(); }
  // Sets the bound and the pages' size; pages past the bound, or all of them when the size
  // changes, are given up at once (the canvas deletes their textures through `dropped`).
  void set_limits(std::size_t max_pages, std::uint32_t page_size, const std::function<void(std::uint32_t page)>& dropped);
  std::uint32_t page_size() const { return page_size_; }

 private:
  struct Page {
    std::uint64_t used_frame = 0;
    std::uint32_t x = 0, y = 0;
    std::vector<GlyphTileKey> keys;
    // The runs and masks of its tiles, one after another.
    std::vector<CellRun> runs;
    std::vector<std::uint64_t> masks;
  };
  // Places the runs (appended to the page's) from the page's shelf on; false where they do
  // not all fit, the page as it was.
  bool fit(Page& page, const GlyphTileCells& cells) const;
  void empty(std::uint32_t page);

  std::size_t max_pages_;
  std::uint32_t page_size_ = glyph_tile_page_size;
  std::uint64_t frame_ = 1;
  std::vector<Page> pages_;
  std::uint32_t filling_ = 0;
  std::unordered_map<GlyphTileKey, Tile, GlyphTileKeyHash> tiles_;
};

}  // namespace i_tarno_renderer_glcanvas::canvas
