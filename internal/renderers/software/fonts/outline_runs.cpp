/*
 * Turns a FreeType outline into rows of coverage runs for several windows at once. FreeType's
 * decomposition drives one walk over the windows' union; curves are cut into lines, and lines
 * leave signed height and area in the cells they cross. The cells are then grouped by row, sorted
 * by column and swept from left to right into spans, which are clipped to each window and packed
 * into its runs. The walk has to be finished before the cells are read, because the cell under the
 * pen is stored only when the pen leaves it.
 */
#include "renderers/software/fonts/outline_runs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "common/internal_error.h"

namespace i_tarno_renderer_software {

namespace {

// Positions in 1/256 pixel, as FreeType's smooth rasteriser works (its 26.6 input times 4).
constexpr std::int64_t kOnePixel = 256;

// The shift rounds down for negative positions too: -1 is pixel -1 with fraction 255, so pixel
// times 256 plus fraction gives the position back.
std::int32_t pixel_of(std::int64_t position) { return static_cast<std::int32_t>(position >> 8); }
std::int32_t fraction_of(std::int64_t position) { return static_cast<std::int32_t>(position & (kOnePixel - 1)); }

// Rounds towards minus infinity where the built-in division rounds towards zero: -7 by 2 gives -4.
// The divisor must be positive; the callers arrange their signs for that.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// FreeType's division of a cell's offset by an edge's extent: a multiplication by the
// extent's reciprocal, whose rounding the cells' coverage follows.
std::int64_t reciprocal_of(std::int64_t extent) { return std::int64_t{0xFFFFFFFF} / std::llabs(extent); }
// The offset must not be negative, as the product is unsigned. An exact quotient can come out one
// lower: 25600 over an extent of 512 gives 49, not 50.
std::int32_t divided(std::int64_t offset, std::int64_t reciprocal) {
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(offset) * static_cast<std::uint64_t>(reciprocal)) >> 32);
}

// What the edges inside one pixel add up to: `cover` is the signed height they climb, 256 for a
// full pixel, and `area` is twice the area between them and the pixel's left side. One pixel may
// occur in several cells, which the sweep sums.
struct Cell {
  std::int32_t x = 0, y = 0;
  std::int32_t cover = 0;
  std::int64_t area = 0;
};

// One walk of an outline over rows [min_y, max_y) and columns [min_x, max_x): the cells
// its edges cross there, those left of min_x folded into column min_x - 1.
class CellWalk {
 public:
  CellWalk(std::int32_t min_x, std::int32_t max_x, std::int32_t min_y, std::int32_t max_y, std::vector<Cell>& cells)
      : min_x_(min_x), max_x_(max_x), min_y_(min_y), max_y_(max_y), cells_(cells) {}

  void move_to(std::int64_t x, std::int64_t y) {
    set_cell(pixel_of(x), pixel_of(y));
    x_ = x;
    y_ = y;
  }

  void line_to(std::int64_t to_x, std::int64_t to_y);
  void conic_to(std::int64_t control_x, std::int64_t control_y, std::int64_t to_x, std::int64_t to_y);
  void cubic_to(std::int64_t control1_x, std::int64_t control1_y, std::int64_t control2_x, std::int64_t control2_y,
                std::int64_t to_x, std::int64_t to_y);

  // The row below the kept ones is outside the walk, so this move stores the last cell and opens
  // no new one.
  void finish() { set_cell(max_x_, min_y_ - 1); }

 private:
  bool rows_miss(std::int32_t a, std::int32_t b) const {
    return (a >= max_y_ && b >= max_y_) || (a < min_y_ && b < min_y_);
  }
  // A curve stays within the hull of its points, so it misses when all of them are above, below or
  // to the right. Lying to the left is no reason to skip: such edges still set the cover of the
  // pixels to their right.
  template <std::size_t N>
  bool misses(const std::array<std::int64_t, N>& xs, const std::array<std::int64_t, N>& ys) const {
    bool above = true, below = true, right = true;
    for (std::size_t i = 0; i < N; ++i) {
      above = above && pixel_of(ys[i]) >= max_y_;
      below = below && pixel_of(ys[i]) < min_y_;
      right = right && pixel_of(xs[i]) >= max_x_;
    }
    return above || below || right;
  }
  // The pen moves to the end of a curve that leaves no cell in the walk's rows.
  void skip_to(std::int64_t x, std::int64_t y) {
    set_cell(pixel_of(x), pixel_of(y));
    x_ = x;
    y_ = y;
  }

  // Stores the cell being left, if it holds anything, and starts an empty one. Staying in the same
  // cell keeps accumulating, so consecutive short edges share a cell. Whether the place is inside
  // is decided before the column is clamped, and a place left of the window counts as inside.
  void set_cell(std::int32_t x, std::int32_t y) {
    const bool inside = y >= min_y_ && y < max_y_ && x < max_x_;
    x = std::max(x, min_x_ - 1);
    if (inside && in_walk_ && x == cell_.x && y == cell_.y) return;
    if (in_walk_ && (cell_.cover != 0 || cell_.area != 0)) cells_.push_back(cell_);
    in_walk_ = inside;
    cell_ = {x, y, 0, 0};
  }
  // Outside the walk this still adds up, but `set_cell` drops the sum because `in_walk_` is false.
  void add(std::int32_t cover, std::int64_t area) {
    cell_.cover += cover;
    cell_.area += area;
  }

  std::int32_t min_x_, max_x_, min_y_, max_y_;
  std::vector<Cell>& cells_;
  Cell cell_;
  bool in_walk_ = false;
  std::int64_t x_ = 0, y_ = 0;
};

// Expects the current cell to be the pen's, and leaves it at the end point's on every path. The
// pen moves at once, so the early returns need not do it; the start is kept in locals.
void CellWalk::line_to(std::int64_t to_x, std::int64_t to_y) {
  std::int32_t ex1 = pixel_of(x_), ey1 = pixel_of(y_);
  const std::int32_t ex2 = pixel_of(to_x), ey2 = pixel_of(to_y);
  const std::int64_t start_x = x_, start_y = y_;
  x_ = to_x;
  y_ = to_y;
  // An edge wholly right of the window affects no kept pixel, whereas one to the left has to be
  // walked for its cover.
  if (rows_miss(ey1, ey2) || (ex1 >= max_x_ && ex2 >= max_x_)) {
    set_cell(ex2, ey2);
    return;
  }
  std::int32_t fx1 = fraction_of(start_x), fy1 = fraction_of(start_y);
  const std::int64_t dx = to_x - start_x, dy = to_y - start_y;
  if (ex1 == ex2 && ey1 == ey2) {
    // Within one cell.
  } else if (dy == 0) {
    // A horizontal edge climbs nothing, so it adds neither cover nor area.
    set_cell(ex2, ey2);
    return;
  } else if (dx == 0) {
    // A vertical edge has the same horizontal fraction at both ends, hence the doubled `fx1`.
    // Climbing from fraction 64 at `fx1` 128 adds cover 192 and area 49152. Rows before the window
    // are jumped over by starting at its first row's border.
    if (dy > 0) {
      if (ey1 < min_y_) {
        ey1 = min_y_;
        fy1 = 0;
        set_cell(ex1, ey1);
      }
      while (ey1 != ey2) {
        if (ey1 >= max_y_) break;
        add(static_cast<std::int32_t>(kOnePixel) - fy1, std::int64_t{static_cast<std::int32_t>(kOnePixel) - fy1} * fx1 * 2);
        fy1 = 0;
        set_cell(ex1, ++ey1);
      }
    } else {
      if (ey1 >= max_y_) {
        ey1 = max_y_ - 1;
        fy1 = static_cast<std::int32_t>(kOnePixel);
        set_cell(ex1, ey1);
      }
      while (ey1 != ey2) {
        if (ey1 < min_y_) break;
        add(-fy1, std::int64_t{-fy1} * fx1 * 2);
        fy1 = static_cast<std::int32_t>(kOnePixel);
        set_cell(ex1, --ey1);
      }
    }
    // True only when the loop stopped at the window's border; otherwise the piece in the last cell
    // is added at the end of the method.
    if (ey1 != ey2) {
      set_cell(ex2, ey2);
      return;
    }
  } else {
    const std::int64_t x_reciprocal = ex1 != ex2 ? reciprocal_of(dx) : 0;
    const std::int64_t y_reciprocal = ey1 != ey2 ? reciprocal_of(dy) : 0;
    // The edge's cross product with a point's offset from its cell's corner: which side it
    // leaves a cell by, and where. It depends only on the cell, so a walk may start at the
    // first of the rows it keeps.
    const auto product_at = [&](std::int64_t cell_x, std::int64_t cell_y) {
      return dx * (start_y - cell_y * kOnePixel) - dy * (start_x - cell_x * kOnePixel);
    };
    // The cross product for the cell's bottom left corner. Subtracting `dx` times 256 gives the
    // top left corner's, adding `dy` times 256 the bottom right's, and both the top right's. The
    // edge leaves through the side whose two corners lie on different sides of it.
    std::int64_t prod = dx * fy1 - dy * fx1;
    if (dy > 0 && ey1 < min_y_) {
      // Entered from below: the one cell whose top edge the edge crosses, ties going as
      // the walk's own test sends them.
      const std::int64_t r = min_y_;
      ex1 = static_cast<std::int32_t>(floor_div(dy * start_x + dx * (r * kOnePixel - start_y), dy * kOnePixel));
      ey1 = static_cast<std::int32_t>(r);
      prod = product_at(ex1, ey1);
      // On the bottom side the product is minus `dy` times the horizontal offset. From (0, -256)
      // with `dx` 256 and `dy` 512 into row 0, it is -65536 and the offset becomes 127, one below
      // the exact 128.
      fx1 = divided(-prod, y_reciprocal);
      fy1 = 0;
      set_cell(ex1, ey1);
    } else if (dy < 0 && ey1 >= max_y_) {
      const std::int64_t r = max_y_ - 1;
      const std::int64_t v = dx * (start_y - (r + 1) * kOnePixel) - dy * start_x;
      const std::int64_t d = -dy * kOnePixel;
      // A crossing exactly on a column border belongs to the cell the edge goes into: at position
      // 512 that is column 2 going right, but column 1 going left, entered at fraction 256.
      ex1 = static_cast<std::int32_t>(dx > 0 ? floor_div(v, d) : ceil_div(v, d) - 1);
      const std::int64_t above = product_at(ex1, r + 1);
      fx1 = divided(above, y_reciprocal);
      fy1 = static_cast<std::int32_t>(kOnePixel);
      ey1 = static_cast<std::int32_t>(r);
      prod = above + dx * kOnePixel;
      set_cell(ex1, ey1);
    }
    std::int32_t fx2 = 0, fy2 = 0;
    // Each step moves a cell towards the end; more steps than that is a broken invariant
    // that would otherwise hang the frame.
    std::int64_t steps = std::llabs(std::int64_t{ex2} - ex1) + std::llabs(std::int64_t{ey2} - ey1);
    // Each branch finds the exit point, adds the piece up to it, and carries `prod` over to the
    // neighbour's corner, where the edge enters on the opposite side.
    while (ex1 != ex2 || ey1 != ey2) {
      if (steps-- == 0) i_tarno_common::internal_error("a glyph edge's walk went past its end");
      if (prod - dx * kOnePixel > 0 && prod <= 0) {  // left
        fx2 = 0;
        fy2 = divided(-prod, x_reciprocal);
        prod -= dy * kOnePixel;
        add(fy2 - fy1, std::int64_t{fy2 - fy1} * (fx1 + fx2));
        fx1 = static_cast<std::int32_t>(kOnePixel);
        fy1 = fy2;
        --ex1;
      } else if (prod - dx * kOnePixel + dy * kOnePixel > 0 && prod - dx * kOnePixel <= 0) {  // up
        prod -= dx * kOnePixel;
        fx2 = divided(-prod, y_reciprocal);
        fy2 = static_cast<std::int32_t>(kOnePixel);
        add(fy2 - fy1, std::int64_t{fy2 - fy1} * (fx1 + fx2));
        fx1 = fx2;
        fy1 = 0;
        ++ey1;
      } else if (prod + dy * kOnePixel >= 0 && prod - dx * kOnePixel + dy * kOnePixel <= 0) {  // right
        // Starting at fractions (128, 128) with `dx` 512 and `dy` 256, `prod` goes from 32768 to
        // 98304 and the exit height is 191, so the cell gets cover 63 and area 63 * (128 + 256) =
        // 24192.
        prod += dy * kOnePixel;
        fx2 = static_cast<std::int32_t>(kOnePixel);
        fy2 = divided(prod, x_reciprocal);
        add(fy2 - fy1, std::int64_t{fy2 - fy1} * (fx1 + fx2));
        fx1 = 0;
        fy1 = fy2;
        ++ex1;
      } else {  // down
        fx2 = divided(prod, y_reciprocal);
        fy2 = 0;
        prod += dx * kOnePixel;
        add(fy2 - fy1, std::int64_t{fy2 - fy1} * (fx1 + fx2));
        fx1 = fx2;
        fy1 = static_cast<std::int32_t>(kOnePixel);
        --ey1;
      }
      // Must follow the branch's `add`, which belongs to the cell being left.
      set_cell(ex1, ey1);
      // Past the kept rows, or right of the kept columns going right, the rest leaves nothing.
      if ((dy > 0 && ey1 >= max_y_) || (dy < 0 && ey1 < min_y_) || (dx > 0 && ex1 >= max_x_)) {
        set_cell(ex2, ey2);
        return;
      }
    }
  }
  // The last piece, from where the edge entered its final cell, or from its start if it never left
  // it, to the end point.
  const std::int32_t fx2 = fraction_of(to_x), fy2 = fraction_of(to_y);
  add(fy2 - fy1, std::int64_t{fy2 - fy1} * (fx1 + fx2));
}

void CellWalk::conic_to(std::int64_t control_x, std::int64_t control_y, std::int64_t to_x, std::int64_t to_y) {
  if (misses(std::array{x_, control_x, to_x}, std::array{y_, control_y, to_y})) {
    skip_to(to_x, to_y);
    return;
  }
  // With b the first control offset and a the second difference, the curve is start + 2bt + at².
  // It strays from its chord by at most a quarter of a, so the limit of 64 means a sixteenth of a
  // pixel along each axis.
  const std::int64_t bx = control_x - x_, by = control_y - y_;
  const std::int64_t ax = to_x - control_x - bx, ay = to_y - control_y - by;
  std::int64_t deviation = std::max(std::llabs(ax), std::llabs(ay));
  if (deviation <= kOnePixel / 4) {
    line_to(to_x, to_y);
    return;
  }
  // Each halving of the step divides the deviation by four; the points follow by forward
  // differences in 32.32.
  int shift = 0;
  // A deviation of 1000 goes to 250 and then 62, so `shift` is 2 and four lines are drawn.
  do {
    deviation >>= 2;
    ++shift;
  } while (deviation > kOnePixel / 4);
  const auto shifted = [](std::int64_t v, int by_bits) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << by_bits);
  };
  const std::int64_t rx = shifted(ax, 33 - 2 * shift), ry = shifted(ay, 33 - 2 * shift);
  std::int64_t qx = shifted(bx, 33 - shift) + shifted(ax, 32 - 2 * shift);
  std::int64_t qy = shifted(by, 33 - shift) + shifted(ay, 32 - 2 * shift);
  std::int64_t px = shifted(x_, 32), py = shifted(y_, 32);
  // The point moves by the old difference before the difference itself grows; swapping the two
  // would bend the curve. The left shifts drop no bits, so the last point is exactly the end
  // point.
  for (std::uint32_t count = 1u << shift; count > 0; --count) {
    px += qx;
    py += qy;
    qx += rx;
    qy += ry;
    line_to(px >> 32, py >> 32);
  }
}

void CellWalk::cubic_to(std::int64_t control1_x, std::int64_t control1_y, std::int64_t control2_x,
                        std::int64_t control2_y, std::int64_t to_x, std::int64_t to_y) {
  // Arcs from the end back to the start, split in halves until flat: the half nearer the
  // start above the other on the stack.
  struct Point {
    std::int64_t x, y;
  };
  // Neighbouring arcs share a point, so a split needs three more places. After 15 nested splits
  // the arc sits in the last four and is drawn as a line whatever its shape, as another split
  // would write past the end.
  std::array<Point, 16 * 3 + 1> stack;
  Point* arc = stack.data();
  arc[0] = {to_x, to_y};
  arc[1] = {control2_x, control2_y};
  arc[2] = {control1_x, control1_y};
  arc[3] = {x_, y_};
  constexpr std::int64_t kFlat = kOnePixel / 2;
  for (;;) {
    // Tested again for each part of the curve, so only those that may touch the window are split
    // further.
    if (misses(std::array{arc[0].x, arc[1].x, arc[2].x, arc[3].x}, std::array{arc[0].y, arc[1].y, arc[2].y, arc[3].y})) {
      skip_to(arc[0].x, arc[0].y);
    } else if (arc == stack.data() + stack.size() - 4 ||
               (std::llabs(2 * arc[0].x - 3 * arc[1].x + arc[3].x) <= kFlat &&
                std::llabs(2 * arc[0].y - 3 * arc[1].y + arc[3].y) <= kFlat &&
                std::llabs(arc[0].x - 3 * arc[2].x + 2 * arc[3].x) <= kFlat &&
                std::llabs(arc[0].y - 3 * arc[2].y + 2 * arc[3].y) <= kFlat)) {
      line_to(arc[0].x, arc[0].y);
    } else {
      // De Casteljau's halves, rounded down as FreeType rounds them.
      arc[6] = arc[3];
      // The sums are taken before anything is overwritten, and `arc[3]` has been copied to
      // `arc[6]` because its place receives the midpoint. Points 0, 0, 256, 256 become 0, 0, 64,
      // 128, 192, 256, 256.
      const auto split = [](std::int64_t& p0, std::int64_t& p1, std::int64_t& p2, std::int64_t& p3, std::int64_t& p4,
                            std::int64_t& p5) {
        std::int64_t a = p0 + p1, b = p1 + p2, c = p2 + p3;
        p5 = c >> 1;
        c += b;
        p4 = c >> 2;
        p1 = a >> 1;
        a += b;
        p2 = a >> 2;
        p3 = (a + c) >> 3;
      };
      split(arc[0].x, arc[1].x, arc[2].x, arc[3].x, arc[4].x, arc[5].x);
      split(arc[0].y, arc[1].y, arc[2].y, arc[3].y, arc[4].y, arc[5].y);
      // Goes on with the half nearer the start, so the lines come out in drawing order and each
      // begins where the pen is.
      arc += 3;
      continue;
    }
    if (arc == stack.data()) return;
    arc -= 3;
  }
}

// The coverage FreeType gives a cell's accumulated area (in 1/256 pixel squared, twice).
std::uint8_t coverage_of(std::int64_t area, bool even_odd) {
  // A fully covered pixel has area 131072, which gives 256; a half covered one gives 128.
  std::int64_t coverage = area >> 9;
  if (even_odd) {
    // Two full layers make 512, which wraps to 0 and leaves a hole; one makes 256, which folds to
    // 255.
    coverage &= 511;
    if (coverage >= 256) coverage = 511 - coverage;
    return static_cast<std::uint8_t>(coverage);
  }
  // The outline's direction does not matter: -256 becomes 255 and -1 becomes 0. Overlapping layers
  // are capped at 255.
  if (coverage < 0) coverage = ~coverage;
  return static_cast<std::uint8_t>(std::min<std::int64_t>(coverage, 255));
}

struct Span {
  std::int32_t x = 0, length = 0;
  std::uint8_t coverage = 0;
};

// A part's runs, built row by row from the top.
struct PartRuns {
  // `part` and the spans use the outline's pixel coordinates, while runs are relative to the
  // part's left side. `index` is the part's place in the caller's list, as skipped parts have no
  // entry here.
  GlyphWindow part;
  std::size_t index = 0;
  std::shared_ptr<CoverageRuns> runs;
  std::size_t row = 0;

  // Has to come before the row's first `append`, which uses the row's start to avoid joining a run
  // of the row above.
  void start_row() {
    runs->row_starts[row] = static_cast<std::uint32_t>(runs->runs.size());
    runs->coverage_starts[row] = static_cast<std::uint32_t>(runs->coverages.size());
  }
  // A slanted edge gives a span a pixel: those of a row that touch become one run of a
  // byte a pixel, smaller to keep and drawn several pixels at a time.
  void append(std::int32_t x, std::int32_t length, std::uint8_t coverage) {
    constexpr std::int32_t kShortest = 4;
    // A run with non-zero coverage is uniform and has no bytes; coverage 0 marks a run with one
    // byte per pixel in `coverages`. Spans never arrive with coverage 0, so the first test matches
    // uniform runs only. Touching spans of 1 pixel at 90, 1 at 200 and 10 at 255 give a byte run
    // of two and a uniform run of ten.
    CoverageRun* before = runs->runs.size() > runs->row_starts[row] ? &runs->runs.back() : nullptr;
    if (before != nullptr && before->coverage == coverage && std::int32_t{before->x} + before->length == x) {
      before->length = static_cast<std::uint16_t>(before->length + length);
      return;
    }
    if (length >= kShortest) {
      runs->runs.push_back({static_cast<std::int16_t>(x), static_cast<std::uint16_t>(length), coverage});
      return;
    }
    if (before == nullptr || before->coverage != 0 || std::int32_t{before->x} + before->length != x)
      before = &runs->runs.emplace_back(CoverageRun{static_cast<std::int16_t>(x), 0, 0});
    before->length = static_cast<std::uint16_t>(before->length + length);
    runs->coverages.insert(runs->coverages.end(), static_cast<std::size_t>(length), coverage);
  }
  void finish() {
    // The extra entry closes the last row, so a row's runs end where the next entry begins. An
    // empty `coverage_starts` means that no run has bytes.
    runs->row_starts[runs->height] = static_cast<std::uint32_t>(runs->runs.size());
    if (runs->coverages.empty()) runs->coverage_starts.clear();
    runs->runs.shrink_to_fit();
    runs->coverages.shrink_to_fit();
  }
};

// The callbacks turn FreeType's 1/64 pixel units into 1/256. Returning 0 lets the decomposition go
// on.
int walk_move_to(const FT_Vector* to, void* user) {
  static_cast<CellWalk*>(user)->move_to(std::int64_t{to->x} * 4, std::int64_t{to->y} * 4);
  return 0;
}
int walk_line_to(const FT_Vector* to, void* user) {
  static_cast<CellWalk*>(user)->line_to(std::int64_t{to->x} * 4, std::int64_t{to->y} * 4);
  return 0;
}
int walk_conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  static_cast<CellWalk*>(user)->conic_to(std::int64_t{control->x} * 4, std::int64_t{control->y} * 4, std::int64_t{to->x} * 4,
                                         std::int64_t{to->y} * 4);
  return 0;
}
int walk_cubic_to(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  static_cast<CellWalk*>(user)->cubic_to(std::int64_t{control1->x} * 4, std::int64_t{control1->y} * 4,
                                         std::int64_t{control2->x} * 4, std::int64_t{control2->y} * 4,
                                         std::int64_t{to->x} * 4, std::int64_t{to->y} * 4);
  return 0;
}

// Control points are checked too, and as curves stay within their hull this bounds the whole
// outline.
bool within_largest(const FT_Outline& outline) {
  constexpr std::int64_t kLimit = kLargestOutline * 64;
  for (int i = 0; i < outline.n_points; ++i) {
    if (std::llabs(outline.points[i].x) > kLimit || std::llabs(outline.points[i].y) > kLimit) return false;
  }
  return true;
}

}  // namespace

// Returns one entry per part, in the caller's order. An entry stays null for a part that is empty
// or too large, and all of them do when the outline exceeds the limit or its decomposition fails.
std::vector<std::shared_ptr<const CoverageRuns>> rasterise_outline_parts(const FT_Outline_& outline,
                                                                         std::span<const GlyphWindow> parts) {
  std::vector<std::shared_ptr<const CoverageRuns>> made(parts.size());
  std::vector<PartRuns> built;
  // Starts inside out, so the first accepted part replaces all four bounds.
  GlyphWindow region{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const GlyphWindow& part = parts[i];
    // Sides of up to 32767 pixels keep run positions and lengths within their 16-bit fields.
    if (part.right <= part.left || part.top <= part.bottom || std::int64_t{part.right} - part.left > 32767 ||
        std::int64_t{part.top} - part.bottom > 32767)
      continue;
    auto runs = std::make_shared<CoverageRuns>();
    runs->width = static_cast<std::uint16_t>(part.right - part.left);
    runs->height = static_cast<std::uint16_t>(part.top - part.bottom);
    runs->row_starts.assign(std::size_t{runs->height} + 1, 0);
    runs->coverage_starts.assign(runs->height, 0);
    built.push_back({part, i, std::move(runs), 0});
    region = {std::min(region.left, part.left), std::max(region.right, part.right), std::min(region.bottom, part.bottom),
              std::max(region.top, part.top)};
  }
  if (built.empty() || !within_largest(outline)) return made;

  // Kept for the thread's next glyph: a frame rasterises thousands.
  thread_local std::vector<Cell> cells, sorted;
  thread_local std::vector<std::uint32_t> row_starts;
  thread_local std::vector<Span> spans;
  cells.clear();
  CellWalk walk(region.left, region.right, region.bottom, region.top, cells);
  FT_Outline_Funcs funcs{};
  funcs.move_to = walk_move_to;
  funcs.line_to = walk_line_to;
  funcs.conic_to = walk_conic_to;
  funcs.cubic_to = walk_cubic_to;
  if (FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &walk) != 0) return made;
  walk.finish();

  // The cells by row, then along each row, those of one place summed.
  const std::size_t rows = static_cast<std::size_t>(std::int64_t{region.top} - region.bottom);
  // Counts go one place further on, so that summing turns them into starts: rows of 2, 0 and 3
  // cells give 0, 2, 2, 5. Stored cells lie inside the region, which keeps the indices in range.
  row_starts.assign(rows + 1, 0);
  for (const Cell& cell : cells) ++row_starts[static_cast<std::size_t>(cell.y - region.bottom) + 1];
  for (std::size_t row = 0; row < rows; ++row) row_starts[row + 1] += row_starts[row];
  sorted.resize(cells.size());
  {
    // A separate write position per row, as the sweep still needs the starts.
    std::vector<std::uint32_t> next(row_starts.begin(), row_starts.end() - 1);
    for (const Cell& cell : cells) sorted[next[static_cast<std::size_t>(cell.y - region.bottom)]++] = cell;
  }
  const bool even_odd = (outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0;
  // FreeType's y axis points up, while runs are kept from the top row down.
  for (std::int64_t y = std::int64_t{region.top} - 1; y >= region.bottom; --y) {
    const std::size_t row = static_cast<std::size_t>(y - region.bottom);
    Cell* const first = sorted.data() + row_starts[row];
    Cell* const last = sorted.data() + row_starts[row + 1];
    std::sort(first, last, [](const Cell& a, const Cell& b) { return a.x < b.x; });
    spans.clear();
    std::int64_t x = region.left;
    std::int64_t cover = 0;
    for (Cell* cell = first; cell != last;) {
      const std::int32_t cell_x = cell->x;
      std::int64_t cell_cover = 0, cell_area = 0;
      for (; cell != last && cell->x == cell_x; ++cell) {
        cell_cover += cell->cover;
        cell_area += cell->area;
      }
      // Pixels between two cells have no edge in them, so the cover gathered so far fills them
      // evenly.
      if (cover != 0 && cell_x > x) {
        if (const std::uint8_t c = coverage_of(cover, even_odd); c != 0)
          spans.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(cell_x - x), c});
      }
      // Scaled to the unit of `area`. A full-height edge climbing at fraction 64 gives 131072 and
      // an area of 32768; the difference, 98304, is a coverage of 192, the three quarters right of
      // the edge.
      cover += cell_cover * (kOnePixel * 2);
      const std::int64_t area = cover - cell_area;
      // The folded column left of the region passes on its cover but has no pixel to draw.
      if (area != 0 && cell_x >= region.left) {
        if (const std::uint8_t c = coverage_of(area, even_odd); c != 0) spans.push_back({cell_x, 1, c});
      }
      x = std::int64_t{cell_x} + 1;
    }
    // Edges right of the region were not recorded, so the cover may still be open here and fills
    // the row to its end.
    if (cover != 0 && x < region.right) {
      if (const std::uint8_t c = coverage_of(cover, even_odd); c != 0)
        spans.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(region.right - x), c});
    }
    for (PartRuns& part : built) {
      if (y < part.part.bottom || y >= part.part.top) continue;
      part.start_row();
      for (const Span& span : spans) {
        const std::int32_t from = std::max(span.x, part.part.left);
        const std::int32_t to = std::min(span.x + span.length, part.part.right);
        if (from < to) part.append(from - part.part.left, to - from, span.coverage);
      }
      // The rows pass in order from the top, so each part has started all its rows by the time it
      // is finished.
      ++part.row;
    }
  }
  for (PartRuns& part : built) {
    part.finish();
    made[part.index] = std::move(part.runs);
  }
  return made;
}

}  // namespace i_tarno_renderer_software
