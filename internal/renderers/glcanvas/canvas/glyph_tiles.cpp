/*
 * Cuts the coverage of large glyphs into runs of cells and packs those runs on a bounded set of
 * pages. A tile goes through `cut` into a `GlyphTileCells`, then through `insert`, which places it
 * with `fit` and hands the placed cells to a callback; later frames get it back with `find` and
 * `cells`. `tiles_` maps a key to a range of its page's lists, so emptying a page must erase its
 * keys too. The frame number that `find` and `insert` stamp on a page decides which page may be
 * emptied.
 */
#include "renderers/glcanvas/canvas/glyph_tiles.h"

#include <algorithm>
#include <cstring>

namespace i_tarno_renderer_glcanvas::canvas {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001B3ull + (h >> 29); }

// Rows of runs on a page: a cell row high, a texel apart.
constexpr std::uint32_t shelf_height = glyph_cell_size + 1;

}  // namespace

std::size_t GlyphOutlineKeyHash::operator()(const GlyphOutlineKey& k) const {
  std::uint64_t h = 0xCBF29CE484222325ull;
  h = mix(h, k.font);
  h = mix(h, k.glyph);
  h = mix(h, k.size_bits);
  h = mix(h, k.stroke_bits);
  for (std::uint32_t m : k.matrix_bits) h = mix(h, m);
  h = mix(h, k.coordinates);
  h = mix(h, std::uint64_t{k.fraction_x} << 8 | k.fraction_y);
  return static_cast<std::size_t>(h * 0x9E3779B97F4A7C15ull);
}

std::size_t GlyphTileKeyHash::operator()(const GlyphTileKey& k) const {
  // Through uint32 first: a negative row, sign-extended, would otherwise overwrite the column's
  // half.
  const std::uint64_t place = std::uint64_t{static_cast<std::uint32_t>(k.column)} << 32 | static_cast<std::uint32_t>(k.row);
  return GlyphOutlineKeyHash{}(k.outline) ^ static_cast<std::size_t>(place * 0xC2B2AE3D27D4EB4Full);
}

TextContext::Region glyph_tile_rect(const TextContext::Region& box, std::int32_t column, std::int32_t row) {
  // In 64 bits, so that a far column cannot overflow before the cut at the box's edge. A box 300
  // wide gives column 2 the span 256 to 300 from its left.
  const std::int64_t x0 = box.x0 + std::int64_t{column} * glyph_tile_size, y0 = box.y0 + std::int64_t{row} * glyph_tile_size;
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
          static_cast<std::int32_t>(std::min<std::int64_t>(x0 + glyph_tile_size, box.x1)),
          static_cast<std::int32_t>(std::min<std::int64_t>(y0 + glyph_tile_size, box.y1))};
}

std::int32_t glyph_band_left(const TextContext::Region& box, std::int32_t column) {
  // The division drops the place within the group: column 6 gives 6 / 4 = 1, hence 1 × 4 × 128 =
  // 512 pixels right of the box's left.
  return static_cast<std::int32_t>(box.x0 + std::int64_t{column / glyph_band_columns} * glyph_band_columns * glyph_tile_size);
}

std::optional<std::array<std::int32_t, 4>> glyph_tiles_meeting(const TextContext::Region& box,
                                                               const TextContext::Region& part) {
  const std::int64_t x0 = std::max(box.x0, part.x0), y0 = std::max(box.y0, part.y0);
  const std::int64_t x1 = std::min(box.x1, part.x1), y1 = std::min(box.y1, part.y1);
  if (x0 >= x1 || y0 >= y1) return std::nullopt;
  // Right and bottom edges are exclusive, hence the - 1: a part ending 256 pixels from the box's
  // left ends in column 255 / 128 = 1, not 2. Clipping to the box first keeps the offsets from
  // being negative, so the division rounds down.
  return std::array<std::int32_t, 4>{static_cast<std::int32_t>((x0 - box.x0) / glyph_tile_size),
                                     static_cast<std::int32_t>((y0 - box.y0) / glyph_tile_size),
                                     static_cast<std::int32_t>((x1 - 1 - box.x0) / glyph_tile_size),
                                     static_cast<std::int32_t>((y1 - 1 - box.y0) / glyph_tile_size)};
}

std::int32_t GlyphCellsView::run_width(const CellRun& run) const {
  // The tile's edge may cut the last cell: in a tile 20 wide, a run with first 1 and end 3 is
  // min(24, 20) - 8 = 12 pixels wide.
  return std::min<std::int32_t>(run.end * glyph_cell_size, width) - run.first * glyph_cell_size;
}

std::int32_t GlyphCellsView::run_height(const CellRun& run) const {
  return std::min<std::int32_t>(glyph_cell_size, height - run.row * glyph_cell_size);
}

// Works in two passes: the first classifies cells and gathers neighbours of one kind into runs,
// the second copies the coverage of the partly inked runs, whose widths are known only once their
// ends are.
void GlyphTileCells::cut(const std::uint8_t* coverage, std::size_t stride, std::int32_t tile_width, std::int32_t tile_height) {
  GlyphTileCells& out = *this;
  out.width = tile_width;
  out.height = tile_height;
  out.runs.clear();
  out.masks.clear();
  out.texels.clear();
  // Eight coverage bytes at a time: the top bit of each byte that is not zero (or, of the
  // complement, not full), gathered into eight bits.
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, high = 0x8080808080808080ull;
  const auto nonzero_bytes = [](std::uint64_t v) {
    // Adding 0x7F carries into a byte's top bit when any of its low seven bits is set, and `| v`
    // adds the top bit itself. The sum is at most 0xFE, so nothing spills into the next byte.
    const std::uint64_t t = (((v & low7) + low7) | v) & high;
    return static_cast<std::uint64_t>(((t >> 7) * 0x0102040810204080ull) >> 56);
  };
  for (std::int32_t cy = 0; cy * glyph_cell_size < height; ++cy) {
    const std::int32_t top = cy * glyph_cell_size, ch = std::min(glyph_cell_size, height - top);
    // 0 blank, 1 wholly ink, 2 partly: the kind of the run being gathered.
    int open_kind = 0;
    const auto close = [&](std::int32_t end) {
      if (open_kind != 0) out.runs.back().end = static_cast<std::uint8_t>(end);
      open_kind = 0;
    };
    for (std::int32_t cx = 0; cx * glyph_cell_size < width; ++cx) {
      const std::int32_t left = cx * glyph_cell_size, cw = std::min(glyph_cell_size, width - left);
      const std::uint64_t valid = (1ull << cw) - 1;
      std::uint64_t inked = 0, full = 0;
      for (std::int32_t y = 0; y < ch; ++y) {
        std::uint64_t eight = 0;
        // Only `cw` bytes are read, so a cell cut by the tile's right edge never reads past its
        // row; the other bytes of `eight` stay zero.
        std::memcpy(&eight, coverage + static_cast<std::size_t>(top + y) * stride + static_cast<std::size_t>(left),
                    static_cast<std::size_t>(cw));
        if (eight == 0) continue;
        inked |= (nonzero_bytes(eight) & valid) << (8 * y);
        // The complement turns the bytes that were not read into 0xFF; `valid` drops their bits.
        full |= (~nonzero_bytes(~eight) & valid) << (8 * y);
      }
      std::uint64_t all = 0;
      for (std::int32_t y = 0; y < ch; ++y) all |= valid << (8 * y);
      // `all` covers only the pixels the cell really has, so a cell cut by the tile's edge can
      // still be solid.
      const int kind = inked == 0 ? 0 : full == all ? 1 : 2;
      if (kind != open_kind) {
        close(cx);
        if (kind != 0) {
          CellRun run;
          run.row = static_cast<std::uint8_t>(cy);
          run.first = static_cast<std::uint8_t>(cx);
          run.solid = kind == 1;
          // Counted in cells, not words, as each partly inked cell pushes two masks. On a solid
          // run the value is unused.
          run.mask_first = static_cast<std::uint32_t>(out.masks.size() / 2);
          out.runs.push_back(run);
        }
        open_kind = kind;
      }
      if (kind == 2) {
        out.masks.push_back(inked);
        out.masks.push_back(full);
      }
    }
    // Ends the row's last run at the cell count rounded up (width 20 gives 3), so that no run goes
    // on into the next row.
    close(static_cast<std::int32_t>((width + glyph_cell_size - 1) / glyph_cell_size));
  }
  for (const CellRun& run : out.runs) {
    if (run.solid) continue;
    const std::int32_t left = run.first * glyph_cell_size, w = out.run_width(run);
    for (std::int32_t y = run.row * glyph_cell_size, end = y + out.run_height(run); y < end; ++y) {
      const std::uint8_t* row = coverage + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(left);
      out.texels.insert(out.texels.end(), row, row + w);
    }
  }
}

const GlyphTileCache::Tile* GlyphTileCache::find(const GlyphTileKey& key) {
  const auto found = tiles_.find(key);
  if (found == tiles_.end()) return nullptr;
  // The stamp keeps `insert` from emptying this page for the rest of the frame.
  pages_[found->second.page].used_frame = frame_;
  return &found->second;
}

GlyphCellsView GlyphTileCache::cells(const Tile& tile) const {
  const Page& page = pages_[tile.page];
  // The masks start at the page's first, not the tile's: `fit` has already shifted each partly
  // inked run's `mask_first` to count from there.
  return {tile.width, tile.height, std::span<const CellRun>(page.runs).subspan(tile.run_first, tile.run_count),
          page.masks.data(), {}};
}

bool GlyphTileCache::fit(Page& page, const GlyphTileCells& cells) const {
  if (page.keys.size() >= max_tiles_per_page) return false;
  // The shelf position advances in copies, written back only once every run has its place; a
  // failure then has just the appended runs to undo.
  std::uint32_t x = page.x, y = page.y;
  const std::size_t from = page.runs.size();
  const auto mask_shift = static_cast<std::uint32_t>(page.masks.size() / 2);
  const GlyphCellsView view = cells.view();
  // By value: the place and the shifted mask index belong to the page's copy, and `cells` stays as
  // it was cut.
  for (CellRun run : cells.runs) {
    if (!run.solid) {
      // One texel wider than the run, the gap to its neighbour: a full 128 pixel run takes 129, so
      // 15 of them fit on a shelf of 2048.
      const auto w = static_cast<std::uint32_t>(view.run_width(run)) + 1;
      if (x + w > page_size_) {
        x = 0;
        y += shelf_height;
      }
      if (y + shelf_height > page_size_) {
        page.runs.resize(from);
        return false;
      }
      run.x = static_cast<std::uint16_t>(x);
      run.y = static_cast<std::uint16_t>(y);
      run.mask_first += mask_shift;
      x += w;
    }
    page.runs.push_back(run);
  }
  page.masks.insert(page.masks.end(), cells.masks.begin(), cells.masks.end());
  page.x = x;
  page.y = y;
  return true;
}

void GlyphTileCache::empty(std::uint32_t index) {
  Page& page = pages_[index];
  for (const GlyphTileKey& key : page.keys) tiles_.erase(key);
  page.keys.clear();
  page.runs.clear();
  page.masks.clear();
  page.x = page.y = 0;
}

const GlyphTileCache::Tile* GlyphTileCache::insert(
    const GlyphTileKey& key, const GlyphTileCells& cells,
    const std::function<void(std::uint32_t page, bool made, const GlyphCellsView& placed)>& place) {
  if (max_pages_ == 0) return nullptr;
  bool made = false;
  // Read before `fit` appends, since the tile's runs begin where the page's list ends now.
  const std::size_t run_first = pages_.empty() ? 0 : pages_[filling_].runs.size();
  Tile tile{filling_, cells.width, cells.height, static_cast<std::uint32_t>(run_first),
            static_cast<std::uint32_t>(cells.runs.size())};
  if (pages_.empty() || !fit(pages_[filling_], cells)) {
    if (pages_.size() < max_pages_) {
      pages_.emplace_back();
      filling_ = static_cast<std::uint32_t>(pages_.size() - 1);
      made = true;
    } else {
      const auto oldest = std::min_element(pages_.begin(), pages_.end(),
                                           [](const Page& a, const Page& b) { return a.used_frame < b.used_frame; });
      // No stamp is later than `frame_`, so if the oldest page was used in this frame, all were.
      if (oldest->used_frame == frame_) return nullptr;
      // `made` stays false for an emptied page, telling the callback that the page existed before.
      filling_ = static_cast<std::uint32_t>(oldest - pages_.begin());
      empty(filling_);
    }
    // An empty page holds any tile: its runs are at most a tile wide, on a shelf each.
    fit(pages_[filling_], cells);
    tile.page = filling_;
    tile.run_first = 0;
  }
  Page& page = pages_[filling_];
  page.used_frame = frame_;
  page.keys.push_back(key);
  const auto [at, inserted] = tiles_.insert_or_assign(key, tile);
  (void)inserted;
  // Seen through the page's lists, where the runs carry their places; the page keeps no coverage,
  // so the texels come from the caller's cells.
  GlyphCellsView placed = this->cells(at->second);
  placed.texels = cells.texels;
  place(filling_, made, placed);
  return &at->second;
}

void GlyphTileCache::set_limits(std::size_t max_pages, std::uint32_t page_size,
                                const std::function<void(std::uint32_t page)>& dropped) {
  // A changed page size sets the bound to 0 for the loop below, which then drops every page; the
  // real bound is stored afterwards.
  max_pages_ = page_size == page_size_ ? max_pages : 0;
  while (pages_.size() > max_pages_) {
    const auto last = static_cast<std::uint32_t>(pages_.size() - 1);
    // Before the page goes, or `tiles_` would keep keys that point at a page no longer there.
    // Dropping from the end leaves the other pages' indices unchanged.
    empty(last);
    pages_.pop_back();
    dropped(last);
  }
  if (filling_ >= pages_.size()) filling_ = 0;
  max_pages_ = max_pages;
  page_size_ = page_size;
}

}  // namespace i_tarno_renderer_glcanvas::canvas
