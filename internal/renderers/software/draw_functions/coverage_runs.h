// A shape's coverage as runs along each row, the form a large glyph is kept in: its size
// follows the shape's edges (a few runs a row), not its pixels, so the part a window shows
// of a glyph 2,000 px high is a few kilobytes, kept between frames, and its inside is drawn
// as a fill. A run is of one value, or, where an edge crosses the row at a slant and its
// pixels each have their own coverage, of a byte a pixel drawn four pixels at a time.
// Drawn, a run gives each pixel what an alpha map of the same bytes gives it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "core/graphics/color.h"
#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

// A part of a glyph's pixel grid, in whole pixels from the pen (x to the right) and from
// the baseline (y up): [left, right) × [bottom, top).
struct GlyphWindow {
  std::int32_t left = 0, right = 0, bottom = 0, top = 0;
  friend bool operator==(const GlyphWindow&, const GlyphWindow&) = default;
};

struct CoverageRun {
  std::int16_t x = 0;
  std::uint16_t length = 0;
  // 0 for a run of varied coverage, whose bytes are the next `length` of its row's in
  // `coverages`.
  std::uint8_t coverage = 0;
};

// Rows from the top, `width` pixels each; the runs of a row lie left to right, apart,
// inside the row.
struct CoverageRuns {
  std::uint16_t width = 0, height = 0;
  // The runs of row r are runs[row_starts[r]] to runs[row_starts[r + 1]]; height + 1 entries.
  std::vector<std::uint32_t> row_starts;
  std::vector<CoverageRun> runs;
  // The bytes of row r's varied runs start at coverages[coverage_starts[r]]; height entries,
  // or none when no run is varied.
  std::vector<std::uint32_t> coverage_starts;
  std::vector<std::uint8_t> coverages;

  std::size_t bytes() const {
    return sizeof(*this) + (row_starts.size() + coverage_starts.size()) * sizeof(std::uint32_t) +
           runs.size() * sizeof(CoverageRun) + coverages.size();
  }
  // The same coverage as an alpha map of width × height bytes.
  std::vector<std::uint8_t> to_mask() const;
};

// The coverage runs of a shape's tiles, made when a tile is first drawn rather than when
// the shape is placed, so that a tile hidden under opaque ones drawn after it is never
// made. UI thread only, within the frame that placed the shape.
class CoverageRunsMaker {
 public:
  // The runs kept of each of `parts` (of the shape's pixel grid) into the same place of
  // `runs`, of the part's size; the others are left null.
  virtual void find_kept(std::span<const GlyphWindow> parts, std::span<std::shared_ptr<const CoverageRuns>> runs) const = 0;
  // The runs of each of `parts`, null where they cannot be made, from one pass over the
  // shape whose cost is the parts' rows' edges. Touches nothing shared: it may run on
  // another thread while the UI thread goes on, the maker kept alive meanwhile.
  virtual std::vector<std::shared_ptr<const CoverageRuns>> rasterise(std::span<const GlyphWindow> parts) const = 0;
  // Keeps what `rasterise` made for the shape's other uses.
  virtual void keep(std::span<const GlyphWindow> parts, std::span<const std::shared_ptr<const CoverageRuns>> runs) const = 0;

  // A pending shape (a glyph whose stroke is not made yet) is placed as one part, of a box
  // sure to hold it, and must be settled before its tiles are known or it is rasterised:
  // `prepare` does the work and touches nothing shared, so that the frame's pending shapes
  // are prepared on the runs workers side by side; `settle` then finishes on the UI
  // thread (and prepares, when that was not done).
  virtual bool pending() const { return false; }
  virtual void prepare() const {}
  virtual void settle() const {}
  // The parts of the shape's tiles that `visible` shows, appended; a pending shape's is one.
  virtual void append_tiles(const GlyphWindow& visible, std::vector<GlyphWindow>& tiles) const = 0;

  // The three in turn: the runs of each of `parts` into `runs`, made when not kept.
  void make_runs(std::span<const GlyphWindow> parts, std::span<std::shared_ptr<const CoverageRuns>> runs) const {
    find_kept(parts, runs);
    std::vector<GlyphWindow> missing;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (runs[i]) continue;
      missing.push_back(parts[i]);
      places.push_back(i);
    }
    if (missing.empty()) return;
    const std::vector<std::shared_ptr<const CoverageRuns>> made = rasterise(missing);
    keep(missing, made);
    for (std::size_t j = 0; j < made.size(); ++j) runs[places[j]] = made[j];
  }

 protected:
  ~CoverageRunsMaker() = default;
};

// Coverage runs painted in a colour at an opacity, their first pixel at (left, top) of the
// buffer, unrotated.
struct CoverageRunsCommand {
  std::shared_ptr<const CoverageRuns> runs;
  std::int32_t left = 0, top = 0;
  // Its red, green and blue; the alpha is `alpha`.
  i_tarno_core::graphics::Color color;
  std::uint8_t alpha = 255;
  // Without `runs`: those of this part of `maker`'s shape, made when drawn.
  std::shared_ptr<const CoverageRunsMaker> maker;
  GlyphWindow part;

  bool has_runs() const { return runs != nullptr || maker != nullptr; }
  // The runs made, when they were left to the maker; a command without either has none.
  // A pending maker's part becomes all its tiles' at once.
  void make_runs() {
    if (runs || !maker) return;
    if (maker->pending()) {
      maker->settle();
      std::vector<GlyphWindow> tiles;
      maker->append_tiles(part, tiles);
      GlyphWindow reached{0, 0, 0, 0};
      for (const GlyphWindow& tile : tiles) {
        reached = reached.left == reached.right ? tile
                                                : GlyphWindow{std::min(reached.left, tile.left), std::max(reached.right, tile.right),
                                                              std::min(reached.bottom, tile.bottom), std::max(reached.top, tile.top)};
      }
      if (reached.left >= reached.right || reached.bottom >= reached.top) {
        maker.reset();
        return;
      }
      left += reached.left - part.left;
      top += part.top - reached.top;
      part = reached;
    }
    maker->make_runs({&part, 1}, {&runs, 1});
    maker.reset();
  }
};

template <BlendablePixel P>
void draw_line(const CoverageRunsCommand& command, const PhysicalRect& geometry, std::int16_t line, std::span<P> pixels,
               std::int16_t extra_left, std::int16_t) {
  const CoverageRuns& runs = *command.runs;
  const std::int64_t row = std::int64_t{line} - command.top;
  if (row < 0 || row >= runs.height || pixels.empty()) return;
  // The runs' column of the slice's first pixel.
  const std::int64_t first = std::int64_t{geometry.x} + extra_left - command.left;
  const std::int64_t last = first + static_cast<std::int64_t>(pixels.size());
  const auto [red, green, blue, unused] = command.color;
  const P opaque = P::opaque_rgb(red, green, blue);
  std::size_t varied = runs.coverage_starts.empty() ? 0 : runs.coverage_starts[static_cast<std::size_t>(row)];
  for (std::uint32_t i = runs.row_starts[static_cast<std::size_t>(row)], end = runs.row_starts[static_cast<std::size_t>(row) + 1];
       i < end; ++i) {
    const CoverageRun& run = runs.runs[i];
    const std::int64_t from = std::max<std::int64_t>(run.x, first);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{run.x} + run.length, last);
    const std::size_t bytes = varied;
    if (run.coverage == 0) varied += run.length;
    if (from >= to) {
      if (run.x >= last) return;
      continue;
    }
    const std::span<P> part = pixels.subspan(static_cast<std::size_t>(from - first), static_cast<std::size_t>(to - from));
    if (run.coverage == 0) {
      const std::uint8_t* mask = runs.coverages.data() + bytes + static_cast<std::size_t>(from - run.x);
      std::size_t done = 0;
      if constexpr (sizeof(P) == 4 && std::is_trivially_copyable_v<P>) {
        done = part.size() & ~std::size_t{3};
        if (done != 0) detail::blend_coverage_words(part.data(), mask, done, red, green, blue, command.alpha);
      }
      for (; done < part.size(); ++done) {
        const std::uint32_t q = div255(std::uint32_t{mask[done]} * command.alpha);
        if (q == 0) continue;
        if (q == 255) {
          part[done] = opaque;
          continue;
        }
        part[done].blend({static_cast<std::uint8_t>(div255(red * q)), static_cast<std::uint8_t>(div255(green * q)),
                          static_cast<std::uint8_t>(div255(blue * q)), static_cast<std::uint8_t>(q)});
      }
      continue;
    }
    const std::uint32_t q = command.alpha == 255 ? run.coverage : div255(std::uint32_t{run.coverage} * command.alpha);
    if (q == 0) continue;
    if (q == 255) {
      store_span(part, opaque);
      continue;
    }
    blend_span(part, {static_cast<std::uint8_t>(div255(red * q)), static_cast<std::uint8_t>(div255(green * q)),
                      static_cast<std::uint8_t>(div255(blue * q)), static_cast<std::uint8_t>(q)});
  }
}

}  // namespace i_tarno_renderer_software
