#include "renderers/software/draw_functions/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/graphics/far_geometry.h"

namespace i_tarno_renderer_software {

using i_tarno_common::PathPoint;
using i_tarno_core::graphics::PathDrawEventKind;
using i_tarno_core::graphics::sum_of_products;
using i_tarno_core::items::FillRule;
using i_tarno_core::items::LineCap;
using i_tarno_core::items::LineJoin;

PathCommands convert_path_data_to_rasterizer_path(i_tarno_core::graphics::TransformedPathIterator& events,
                                                  std::int32_t width, std::int32_t height, RenderingRotation rotation,
                                                  float scale_factor, float offset_x, float offset_y) {
  const float w = width, h = height;
  const auto map = [&](PathPoint p, float* out) {
    const float x = p.x * scale_factor + offset_x, y = p.y * scale_factor + offset_y;
    switch (rotation) {
      case RenderingRotation::none: out[0] = x; out[1] = y; return;
      case RenderingRotation::rotate_90: out[0] = h - y - 1; out[1] = x; return;
      case RenderingRotation::rotate_180: out[0] = w - x - 1; out[1] = h - y - 1; return;
      case RenderingRotation::rotate_270: out[0] = y; out[1] = w - x - 1; return;
    }
  };
  PathCommands commands;
  while (std::optional<i_tarno_core::graphics::PathDrawEvent> event = events.next()) {
    PathCommand command;
    switch (event->kind) {
      case PathDrawEventKind::begin:
        command.kind = PathCommandKind::move_to;
        map(event->points[0], command.points);
        break;
      case PathDrawEventKind::line:
        command.kind = PathCommandKind::line_to;
        map(event->points[1], command.points);
        break;
      case PathDrawEventKind::quadratic:
        command.kind = PathCommandKind::quadratic_to;
        map(event->points[1], command.points);
        map(event->points[2], command.points + 2);
        break;
      case PathDrawEventKind::cubic:
        command.kind = PathCommandKind::cubic_to;
        map(event->points[1], command.points);
        map(event->points[2], command.points + 2);
        map(event->points[3], command.points + 4);
        break;
      case PathDrawEventKind::end:
        if (!event->close) continue;
        command.kind = PathCommandKind::close;
        break;
    }
    commands.push_back(command);
  }
  return commands;
}

namespace {

using Point = std::pair<double, double>;

// Coverage by accumulation over the window: every edge adds, to the cells of each row it
// crosses, the change of the area it leaves to its right; a running sum along the row then
// gives each pixel its winding-weighted coverage, to which the fill rule applies. The cost
// is the cells the edges cross plus the window's rows, however many edges there are: the
// pixels of a row between the pieces of 16 columns its edges touch share one coverage and
// are filled at once.
//
// The edges are kept, a copy under each band of 32 rows it crosses, and a band's cells are
// accumulated only when its rows are asked for: the cells stay in the cache from the edges
// to the sums, and a path waiting to be drawn holds its edges rather than a window of
// cells. Once its edges would take more room than the window's cells, the path's edges go
// into cells of the whole window as they come instead: keeping and reading back a stroke of
// 20,000 segments cost a quarter more than adding them. Either way each row gets the same
// additions in the same order as if every edge had been added at once.
class Accumulator {
 public:
  explicit Accumulator(const PixelWindow& window)
      : x_(window.x),
        y_(window.y),
        width_(window.width),
        height_(window.height),
        left_full_rows_(static_cast<std::size_t>(window.height) + 1, 0.0),
        chunk_words_((static_cast<std::size_t>(window.width) + 2 + kChunk * 64 - 1) / (kChunk * 64)),
        bands_((static_cast<std::size_t>(window.height) + kBucketRows - 1) / kBucketRows) {}
  Accumulator(const Accumulator&) = delete;
  Accumulator& operator=(const Accumulator&) = delete;
  ~Accumulator() {
    for (std::vector<Piece>& band : bands_) release(band);
    if (cells_ == nullptr) return;
    clear_rows(0, band_rows_);
    give_back_cells();
  }

  // The pieces themselves (a list taken from the spare ones may be far larger, but that
  // memory is held whether or not this path uses it), or the whole window's cells.
  std::size_t held_bytes() const {
    std::size_t bytes = bands_.capacity() * sizeof(bands_[0]) + left_full_rows_.capacity() * sizeof(double);
    for (const std::vector<Piece>& band : bands_) bytes += band.size() * sizeof(Piece);
    if (whole_) bytes += whole_cells_bytes() + touched_.capacity() * sizeof(std::uint64_t);
    return bytes;
  }

  // An edge in the path's pixels; `sign` -1 counts it against its direction.
  void add_edge(Point a, Point b, float sign) {
    const double ax = a.first - x_, ay = a.second - y_, bx = b.first - x_, by = b.second - y_;
    if (!(ay != by) || !std::isfinite(ax + ay + bx + by)) return;
    if ((ay <= 0 && by <= 0) || (ay >= height_ && by >= height_)) return;
    // Split where the edge crosses the window's sides: a piece beyond a side adds the same
    // winding as its projection on that side, and pixels past the right side are not kept.
    // Each cut lies on its side at the row where the edge crosses it, the rows of the pieces
    // in order along the edge: a point found from a parameter along a far edge (10^38 px)
    // is off by far more than the window, and could land on the other side.
    const bool rightward = ax < bx;
    Point from{ax, ay};
    for (const double side : rightward ? std::array<double, 2>{0.0, static_cast<double>(width_)}
                                       : std::array<double, 2>{static_cast<double>(width_), 0.0}) {
      if ((from.first < side) == (bx < side) || from.first == side || bx == side) continue;
      // From the path's own coordinates, which moving to the window's may round by more than
      // the window for a far point.
      const double x = x_ + side;
      const std::pair<double, double> products[] = {
          {a.second, b.first}, {-a.first, b.second}, {x, b.second}, {-x, a.second}};
      double y = sum_of_products(products) / (b.first - a.first) - y_;
      y = ay < by ? std::clamp(y, std::min(from.second, by), by) : std::clamp(y, by, std::max(from.second, by));
      line(from.first, from.second, side, y, sign);
      from = {side, y};
    }
    line(from.first, from.second, bx, by, sign);
  }

  // A closed polygon counted positively whichever way it turns, so that overlapping
  // pieces of a stroke add up instead of cancelling.
  void add_positive_polygon(std::span<const Point> ring) {
    double area = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const Point& p = ring[i];
      const Point& q = ring[(i + 1) % ring.size()];
      area += p.first * q.second - q.first * p.second;
    }
    if (area == 0) return;
    const float sign = area > 0 ? 1.0f : -1.0f;
    for (std::size_t i = 0; i < ring.size(); ++i) add_edge(ring[i], ring[(i + 1) % ring.size()], sign);
  }

  // Rows `first` to `last` − 1 of the accumulator's window into `out`, rows of `out_width`
  // bytes starting at column `dx`, bytes already zero; `left` carries the coverage left of
  // the window from one row to the next, so the rows go in order from row 0.
  void resolve_rows(FillRule rule, std::uint8_t* out_rows, std::int32_t out_width, std::int32_t dx, std::int32_t first,
                    std::int32_t last, double& left) {
    if (first >= last) return;
    rule_ = rule;
    if (!whole_) accumulate_band(first, last);
    const auto value = [rule](double sum) {
      double coverage = std::abs(sum);
      if (rule == FillRule::evenodd) {
        coverage = std::fmod(coverage, 2.0);
        if (coverage > 1) coverage = 2 - coverage;
      }
      // Rounded half up: the value is never negative.
      return static_cast<std::uint8_t>(std::min(coverage, 1.0) * 255 + 0.5);
    };
    // Four rows at a time: each row's running sum is a chain of additions, and four
    // chains keep the adder busy where one waits on each sum. A row adds nothing (an exact
    // zero) in the pieces only the others' edges touch.
    std::int32_t row = first;
    for (; row + 4 <= last; row += 4) resolve_group<4>(value, out_rows, out_width, dx, first, row, left);
    for (; row < last; ++row) resolve_group<1>(value, out_rows, out_width, dx, first, row, left);
    clear_rows(first - band_first_, last - band_first_);
    // The whole window's cells are held until its last row is done.
    if (!whole_ || last == height_) give_back_cells();
  }

 private:
  // An edge within [0, width] horizontally, from (x0, y0) down to y1, over rows `first` to
  // `last` − 1 of one band; or, `left`, the part of row `first` an edge on the window's left
  // side spans. What the additions need and no more, as a band's pieces are read in turn.
  struct Piece {
    double x0, y0, y1, slope;
    double direction;
    std::int32_t first, last;
    bool left;
  };

  // Cells kept zeroed between the bands a thread accumulates, and between the paths it
  // accumulates whole: the cells given back are cleared where their edges touched them,
  // where zeroing a band's worth of cells each time cost more than its edges.
  struct Scratch {
    std::vector<float> cells;
    bool in_use = false;
  };

#if defined(__SSE2__)
  // Columns `x` on of four rows' touched piece, four columns at a time while four remain,
  // by the nonzero rule: each row's running sum in a lane of its own, added in the same
  // order and turned into a byte by the same operations as one row at a time, so the
  // bytes are the same. The column it stopped at.
  static std::int32_t resolve_four_rows(const float* const* cells, std::uint8_t* const* out, double* sum, std::int32_t x,
                                        std::int32_t end) {
    __m128d sum_01 = _mm_set_pd(sum[1], sum[0]), sum_23 = _mm_set_pd(sum[3], sum[2]);
    const __m128d sign = _mm_set1_pd(-0.0), one = _mm_set1_pd(1.0), scale = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
    // |sum| at most 1, times 255, plus a half, truncated: two rows' bytes as 32-bit lanes.
    const auto bytes_of = [&](__m128d s) {
      const __m128d coverage = _mm_min_pd(one, _mm_andnot_pd(sign, s));
      return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(coverage, scale), half));
    };
    for (; x + 4 <= end; x += 4) {
      __m128 r0 = _mm_loadu_ps(cells[0] + x), r1 = _mm_loadu_ps(cells[1] + x), r2 = _mm_loadu_ps(cells[2] + x),
             r3 = _mm_loadu_ps(cells[3] + x);
      // Column by column: lane k of column j is row k's cell.
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      __m128i column[4];
      const __m128 columns[4] = {r0, r1, r2, r3};
      for (int j = 0; j < 4; ++j) {
        sum_01 = _mm_add_pd(sum_01, _mm_cvtps_pd(columns[j]));
        sum_23 = _mm_add_pd(sum_23, _mm_cvtps_pd(_mm_movehl_ps(columns[j], columns[j])));
        column[j] = _mm_unpacklo_epi64(bytes_of(sum_01), bytes_of(sum_23));
      }
      // Back to rows: lane j of row k is column j's byte, packed into four bytes.
      __m128 c0 = _mm_castsi128_ps(column[0]), c1 = _mm_castsi128_ps(column[1]), c2 = _mm_castsi128_ps(column[2]),
             c3 = _mm_castsi128_ps(column[3]);
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      const __m128 rows[4] = {c0, c1, c2, c3};
      for (int k = 0; k < 4; ++k) {
        const __m128i words = _mm_castps_si128(rows[k]);
        const auto packed = static_cast<std::uint32_t>(
            _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128())));
        std::memcpy(out[k] + x, &packed, 4);
      }
    }
    _mm_storel_pd(sum, sum_01);
    _mm_storeh_pd(sum + 1, sum_01);
    _mm_storel_pd(sum + 2, sum_23);
    _mm_storeh_pd(sum + 3, sum_23);
    return x;
  }
#endif

  template <int N, class Value>
  void resolve_group(const Value& value, std::uint8_t* out_rows, std::int32_t out_width, std::int32_t dx,
                     std::int32_t first, std::int32_t row, double& left) const {
    const bool nonzero = rule_ == FillRule::nonzero;
    const std::size_t stride = static_cast<std::size_t>(width_) + 2;
    const float* cells[N];
    std::uint8_t* out[N];
    double sum[N];
    for (std::int32_t k = 0; k < N; ++k) {
      left += left_full_rows_[static_cast<std::size_t>(row + k)];
      sum[k] = left;
      cells[k] = cells_ + static_cast<std::size_t>(row + k - band_first_) * stride;
      out[k] = out_rows + static_cast<std::size_t>(row + k - first) * static_cast<std::size_t>(out_width) +
               static_cast<std::size_t>(dx);
    }
    union_touched_.assign(chunk_words_, 0);
    for (std::int32_t k = 0; k < N; ++k) {
      const std::uint64_t* touched = touched_.data() + static_cast<std::size_t>(row + k - band_first_) * chunk_words_;
      for (std::size_t w = 0; w < chunk_words_; ++w) union_touched_[w] |= touched[w];
    }
    const std::uint64_t* touched = union_touched_.data();
    const std::size_t chunks = (static_cast<std::size_t>(width_) + kChunk - 1) / kChunk;
    for (std::size_t chunk = 0; chunk < chunks;) {
      const auto start = static_cast<std::int32_t>(chunk * kChunk);
      if ((touched[chunk / 64] >> (chunk % 64) & 1) == 0) {
        // No edge up to the next touched piece: one coverage, and the rows start zeroed.
        const std::size_t next = next_touched(touched, chunk, chunks);
        const std::int32_t end = std::min(static_cast<std::int32_t>(next * kChunk), width_);
        for (std::int32_t k = 0; k < N; ++k)
          if (const std::uint8_t v = value(sum[k]); v != 0) std::fill(out[k] + start, out[k] + end, v);
        chunk = next;
        continue;
      }
      const std::int32_t end = std::min(start + kChunk, width_);
      std::int32_t x = start;
#if defined(__SSE2__)
      if constexpr (N == 4) {
        if (nonzero) x = resolve_four_rows(cells, out, sum, x, end);
      }
#endif
      for (; x < end; ++x) {
        for (std::int32_t k = 0; k < N; ++k) {
          sum[k] += cells[k][x];
          out[k][x] = value(sum[k]);
        }
      }
      ++chunk;
    }
  }

  // The area right of x within one pixel column, integrated: G(t) = ∫ clamp(s, 0, 1) ds.
  static double integral(double t) {
    if (t <= 0) return 0;
    if (t <= 1) return t * t / 2;
    return t - 0.5;
  }

  // An edge within [0, width] horizontally, kept for the bands it crosses.
  void line(double x0, double y0, double x1, double y1, float sign) {
    x0 = std::clamp(x0, 0.0, static_cast<double>(width_));
    x1 = std::clamp(x1, 0.0, static_cast<double>(width_));
    // Right of the window an edge changes no pixel the window keeps.
    if (y0 == y1 || (x0 == width_ && x1 == width_)) return;
    const double direction = y0 < y1 ? sign : -sign;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    // A piece cut from an edge that crosses the window's side can lie wholly above or below
    // it, as far as the edge reaches: its rows are bounded before they become integers.
    if (y1 <= 0 || y0 >= height_) return;
    const double slope = (x1 - x0) / (y1 - y0);
    const std::int32_t first = static_cast<std::int32_t>(std::floor(std::max(0.0, y0)));
    const std::int32_t last = static_cast<std::int32_t>(std::ceil(std::min(static_cast<double>(height_), y1)));
    if (first >= last) return;
    if (x0 == 0 && x1 == 0 && last - first > 2) {
      // Left of the window an edge adds to every row it spans alike: its whole rows go into
      // a running sum down the rows, its first and last partial rows as other edges do.
      keep({x0, y0, y1, slope, direction, first, first + 1, true});
      keep({x0, y0, y1, slope, direction, last - 1, last, true});
      left_full_rows_[static_cast<std::size_t>(first) + 1] += direction;
      left_full_rows_[static_cast<std::size_t>(last) - 1] -= direction;
      return;
    }
    keep({x0, y0, y1, slope, direction, first, last, false});
  }

  // A copy in each band the piece crosses, cut to its rows: a band's pieces are then read
  // one after another, in the order they came, where reaching them through a list of
  // indices into one array of pieces missed the cache at nearly every piece.
  void keep(const Piece& piece) {
    if (whole_) {
      add_piece(piece, 0, height_);
      return;
    }
    for (std::int32_t b = piece.first / kBucketRows; b <= (piece.last - 1) / kBucketRows; ++b) {
      Piece in_band = piece;
      in_band.first = std::max(piece.first, b * kBucketRows);
      in_band.last = std::min(piece.last, (b + 1) * kBucketRows);
      std::vector<Piece>& band = bands_[static_cast<std::size_t>(b)];
      if (band.capacity() == 0) take_spare(band);
      band.push_back(in_band);
      ++kept_;
    }
    if (kept_ * sizeof(Piece) > whole_cells_bytes()) accumulate_whole();
  }

  std::size_t whole_cells_bytes() const {
    return (static_cast<std::size_t>(width_) + 2) * static_cast<std::size_t>(height_) * sizeof(float);
  }

  // From now on the edges go into the whole window's cells, those kept first, band by band
  // (a cell only hears of the pieces of its band, in the order they came).
  void accumulate_whole() {
    whole_ = true;
    take_cells(whole_scratch(), 0, height_);
    for (std::vector<Piece>& band : bands_) {
      for (const Piece& piece : band) add_piece(piece, 0, height_);
      release(band);
    }
  }

  // The piece's additions to rows `from` to `to` − 1 of the band's cells.
  void add_piece(const Piece& p, std::int32_t from, std::int32_t to) {
    from = std::max(from, p.first);
    to = std::min(to, p.last);
    const std::size_t stride = static_cast<std::size_t>(width_) + 2;
    if (p.left) {
      if (from >= to) return;
      const std::int32_t row = p.first;
      const double top = std::max<double>(row, p.y0), bottom = std::min<double>(row + 1, p.y1);
      if (bottom > top) {
        cells_[static_cast<std::size_t>(row - band_first_) * stride] +=
            static_cast<float>((bottom - top) * p.direction);
        touch(row, 0, 0);
      }
      return;
    }
    for (std::int32_t row = from; row < to; ++row) {
      const double top = std::max<double>(row, p.y0), bottom = std::min<double>(row + 1, p.y1);
      if (bottom <= top) continue;
      const double xa = p.x0 + (top - p.y0) * p.slope, xb = p.x0 + (bottom - p.y0) * p.slope;
      const double d = (bottom - top) * p.direction;
      const double lo = std::clamp(std::min(xa, xb), 0.0, static_cast<double>(width_));
      const double hi = std::clamp(std::max(xa, xb), 0.0, static_cast<double>(width_));
      float* cells = cells_ + static_cast<std::size_t>(row - band_first_) * stride;
      const std::int32_t c0 = static_cast<std::int32_t>(std::floor(lo));
      if (hi - lo < 1e-9) {
        const double right = std::min(1.0, c0 + 1 - lo);
        cells[c0] += static_cast<float>(d * right);
        cells[c0 + 1] += static_cast<float>(d * (1 - right));
        touch(row, c0, c0 + 1);
        continue;
      }
      // The covered share of each column the edge crosses, as differences along the row.
      const std::int32_t c1 = static_cast<std::int32_t>(std::floor(hi));
      double previous = 0;
      for (std::int32_t c = c0; c <= c1; ++c) {
        const double share = (integral(c + 1 - lo) - integral(c + 1 - hi)) / (hi - lo);
        cells[c] += static_cast<float>(d * (share - previous));
        previous = share;
      }
      cells[c1 + 1] += static_cast<float>(d * (1 - previous));
      touch(row, c0, c1 + 1);
    }
  }

  // Zeroed cells for `rows` rows from row `first`: the thread's spare ones while they are free.
  void take_cells(Scratch& scratch, std::int32_t first, std::int32_t rows) {
    const std::size_t size = (static_cast<std::size_t>(width_) + 2) * static_cast<std::size_t>(rows);
    if (scratch.in_use) {
      own_cells_.assign(size, 0.0f);
      cells_ = own_cells_.data();
    } else {
      if (scratch.cells.size() < size) scratch.cells.assign(size, 0.0f);
      scratch.in_use = true;
      borrowed_ = &scratch;
      cells_ = scratch.cells.data();
    }
    band_first_ = first;
    band_rows_ = rows;
    touched_.assign(static_cast<std::size_t>(rows) * chunk_words_, 0);
  }

  // The cells of rows `first` to `last` − 1, from the pieces listed under their bands.
  void accumulate_band(std::int32_t first, std::int32_t last) {
    take_cells(band_scratch(), first, last - first);
    for (std::int32_t b = first / kBucketRows; b <= (last - 1) / kBucketRows; ++b) {
      std::vector<Piece>& band = bands_[static_cast<std::size_t>(b)];
      for (const Piece& piece : band) add_piece(piece, first, last);
      // Rows are asked for in order: a band whose last row is done is not needed again.
      if (last >= std::min(height_, (b + 1) * kBucketRows)) release(band);
    }
  }

  // Rows `first` to `last` − 1 of the held cells back to zero, done with: only those in
  // touched pieces can differ.
  void clear_rows(std::int32_t first, std::int32_t last) {
    if (borrowed_ == nullptr) return;
    const std::size_t stride = static_cast<std::size_t>(width_) + 2;
    for (std::int32_t row = first; row < last; ++row) {
      std::uint64_t* touched = touched_.data() + static_cast<std::size_t>(row) * chunk_words_;
      float* cells = cells_ + static_cast<std::size_t>(row) * stride;
      for (std::size_t word = 0; word < chunk_words_; ++word) {
        for (std::uint64_t bits = std::exchange(touched[word], 0); bits != 0; bits &= bits - 1) {
          const std::size_t start = (word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))) * kChunk;
          std::fill(cells + start, cells + std::min(start + kChunk, stride), 0.0f);
        }
      }
    }
  }

  // The held cells go back as they came, all zero once their rows are cleared.
  void give_back_cells() {
    if (borrowed_ != nullptr) {
      borrowed_->in_use = false;
      borrowed_ = nullptr;
    }
    own_cells_ = {};
    cells_ = nullptr;
  }

  // The first touched piece after `chunk` in a row's bits, or `chunks`.
  static std::size_t next_touched(const std::uint64_t* touched, std::size_t chunk, std::size_t chunks) {
    for (std::size_t c = chunk + 1; c < chunks;) {
      if (const std::uint64_t bits = touched[c / 64] >> (c % 64); bits != 0)
        return std::min(chunks, c + static_cast<std::size_t>(__builtin_ctzll(bits)));
      c = (c / 64 + 1) * 64;
    }
    return chunks;
  }

  // Cells `first` to `last` of `row` (of the band) hold changes.
  void touch(std::int32_t row, std::int32_t first, std::int32_t last) {
    std::uint64_t* touched = touched_.data() + static_cast<std::size_t>(row - band_first_) * chunk_words_;
    for (auto chunk = static_cast<std::size_t>(first / kChunk); chunk <= static_cast<std::size_t>(last / kChunk); ++chunk)
      touched[chunk / 64] |= std::uint64_t{1} << (chunk % 64);
  }

  // Lists of pieces kept, emptied, between the paths and frames a thread draws: without
  // them every band of every path makes its list anew at each frame (a frame of 300
  // window-sized paths made 39,000 allocations instead of 5,000). At most `kMaxSpareBytes`
  // are kept.
  struct SparePieces {
    std::vector<std::vector<Piece>> lists;
    std::size_t bytes = 0;
  };
  static constexpr std::size_t kMaxSpareBytes = std::size_t{32} << 20;
  static SparePieces& spare_pieces() {
    thread_local SparePieces spare;
    return spare;
  }
  static void take_spare(std::vector<Piece>& band) {
    SparePieces& spare = spare_pieces();
    if (spare.lists.empty()) return;
    band = std::move(spare.lists.back());
    spare.lists.pop_back();
    spare.bytes -= band.capacity() * sizeof(Piece);
  }
  static void release(std::vector<Piece>& band) {
    SparePieces& spare = spare_pieces();
    const std::size_t bytes = band.capacity() * sizeof(Piece);
    if (bytes != 0 && spare.bytes + bytes <= kMaxSpareBytes) {
      band.clear();
      spare.bytes += bytes;
      spare.lists.push_back(std::move(band));
    }
    band = {};
  }

  static constexpr std::int32_t kChunk = 16;
  static constexpr std::int32_t kBucketRows = 32;

  static Scratch& band_scratch() {
    thread_local Scratch scratch;
    return scratch;
  }
  static Scratch& whole_scratch() {
    thread_local Scratch scratch;
    return scratch;
  }

  std::int32_t x_, y_, width_, height_;
  FillRule rule_ = FillRule::nonzero;
  // Changes down the rows of what edges left of the window add to a row: one step per
  // edge instead of one per row it spans.
  std::vector<double> left_full_rows_;
  std::size_t chunk_words_;
  // The pieces of each band of `kBucketRows` rows, in the order they came, and how many.
  std::vector<std::vector<Piece>> bands_;
  std::size_t kept_ = 0;
  // Whether the edges go into the whole window's cells.
  bool whole_ = false;
  // The cells being accumulated (of a band, or of the whole window), their first row and
  // their rows' touched bits.
  float* cells_ = nullptr;
  Scratch* borrowed_ = nullptr;
  std::vector<float> own_cells_;
  std::int32_t band_first_ = 0, band_rows_ = 0;
  // Per row of the band, a bit for each piece of `kChunk` columns whose cells hold changes.
  std::vector<std::uint64_t> touched_;
  // The pieces any row of a group touches.
  mutable std::vector<std::uint64_t> union_touched_;
};

bool prepare_mask(const PixelWindow& window, std::vector<std::uint8_t>& mask) {
  mask.clear();
  if (window.width <= 0 || window.height <= 0) return false;
  mask.assign(static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height), 0);
  return true;
}

// A polyline of one contour, curves flattened.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
};

// How far, in pixels, a point left out of a polyline may lie from the chord that replaces
// it, and how many points one chord may replace.
constexpr double kThinningTolerance = 0.125;
constexpr std::size_t kThinningRun = 32;

// The square of the distance of p from the segment a b.
double squared_distance_to_segment(const Point& p, const Point& a, const Point& b) {
  const double dx = b.first - a.first, dy = b.second - a.second, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.first - a.first) * dx + (p.second - a.second) * dy) / l2, 0.0, 1.0) : 0.0;
  const double ex = p.first - (a.first + t * dx), ey = p.second - (a.second + t * dy);
  return ex * ex + ey * ey;
}

// Leaves out the points of each polyline that lie, with the points before them since the
// last one kept, within the tolerance of the chord from that point to the next: a path of
// many segments much shorter than a pixel (or lying along one line) becomes a few chords,
// where every point would cost an edge (and a stroke piece) each frame.
void thin(std::vector<Polyline>& lines) {
  for (Polyline& line : lines) {
    std::vector<Point>& p = line.points;
    if (p.size() <= 2) continue;
    // Points move down in place: none is written further on than where it is read.
    std::size_t write = 1, kept = 0;
    Point kept_point = p[0];
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
      bool drop = i - kept < kThinningRun;
      for (std::size_t j = kept + 1; drop && j <= i; ++j)
        drop = squared_distance_to_segment(p[j], kept_point, p[i + 1]) <= kThinningTolerance * kThinningTolerance;
      if (drop) continue;
      kept = i;
      kept_point = p[i];
      p[write++] = kept_point;
    }
    p[write++] = p.back();
    p.resize(write);
  }
}

// A rectangle of the path's pixels, in doubles.
struct PixelBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static PixelBox around(const PixelWindow& window, double margin) {
    return {window.x - margin, window.y - margin, window.x + window.width + margin, window.y + window.height + margin};
  }
  // Whether the points' bounding box meets this one; NaN meets nothing.
  bool meets(std::initializer_list<Point> points) const {
    double a = std::numeric_limits<double>::infinity(), b = a, c = -a, d = -a;
    for (const Point& p : points) {
      a = std::min(a, p.first);
      b = std::min(b, p.second);
      c = std::max(c, p.first);
      d = std::max(d, p.second);
    }
    return a <= x1 && c >= x0 && b <= y1 && d >= y0;
  }
};

using Cubic = std::array<Point, 4>;

// The cubic's points after `start` into `line`: pieces whose control points all lie
// outside `kept` become the line to their end (a curve stays within its control points,
// so inside `kept` nothing changes), pieces much larger than `kept` are halved first,
// the rest are cut into edges of about two pixels, at most 1,024. A curve of any size far
// outside the window so costs a few points, and one that crosses it is drawn finely where
// it does.
void flatten_cubic(const Cubic& curve, const std::optional<PixelBox>& kept, Polyline& line) {
  struct Piece {
    Cubic c;
    int depth;
  };
  std::vector<Piece> stack{{curve, 0}};
  const double kept_size = kept ? std::max(kept->x1 - kept->x0, kept->y1 - kept->y0) : 0;
  while (!stack.empty()) {
    const Piece piece = stack.back();
    stack.pop_back();
    const Cubic& c = piece.c;
    if (kept && !kept->meets({c[0], c[1], c[2], c[3]})) {
      line.points.push_back(c[3]);
      continue;
    }
    const double length = std::hypot(c[1].first - c[0].first, c[1].second - c[0].second) +
                          std::hypot(c[2].first - c[1].first, c[2].second - c[1].second) +
                          std::hypot(c[3].first - c[2].first, c[3].second - c[2].second);
    if (kept && piece.depth < 96 && length > 4 * kept_size + 64) {
      // De Casteljau at the middle; the first half is drawn first.
      const auto mid = [](const Point& p, const Point& q) { return Point{(p.first + q.first) / 2, (p.second + q.second) / 2}; };
      const Point ab = mid(c[0], c[1]), bc = mid(c[1], c[2]), cd = mid(c[2], c[3]);
      const Point abc = mid(ab, bc), bcd = mid(bc, cd), middle = mid(abc, bcd);
      stack.push_back({{middle, bcd, cd, c[3]}, piece.depth + 1});
      stack.push_back({{c[0], ab, abc, middle}, piece.depth + 1});
      continue;
    }
    const int n = static_cast<int>(std::clamp(std::ceil(length / 2.0), 1.0, 1024.0));
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n, u = 1 - t;
      line.points.push_back({u * u * u * c[0].first + 3 * u * u * t * c[1].first + 3 * u * t * t * c[2].first + t * t * t * c[3].first,
                             u * u * u * c[0].second + 3 * u * u * t * c[1].second + 3 * u * t * t * c[2].second +
                                 t * t * t * c[3].second});
    }
  }
}

// The contours as polylines; `kept`, where given, is the part of the path's pixels that
// matters (see flatten_cubic).
std::vector<Polyline> flatten(const PathCommands& commands, const std::optional<PixelBox>& kept) {
  std::vector<Polyline> lines;
  Point current{0, 0};
  for (const PathCommand& c : commands) {
    const float* p = c.points;
    switch (c.kind) {
      case PathCommandKind::move_to:
        lines.push_back({{{p[0], p[1]}}, false});
        current = {p[0], p[1]};
        break;
      case PathCommandKind::line_to:
        if (lines.empty()) break;
        lines.back().points.push_back({p[0], p[1]});
        current = {p[0], p[1]};
        break;
      case PathCommandKind::quadratic_to: {
        if (lines.empty()) break;
        // The same curve as a cubic.
        const Point control{p[0], p[1]}, end{p[2], p[3]};
        const auto toward = [](const Point& from, const Point& to) {
          return Point{from.first + (to.first - from.first) * 2 / 3, from.second + (to.second - from.second) * 2 / 3};
        };
        flatten_cubic({current, toward(current, control), toward(end, control), end}, kept, lines.back());
        current = end;
        break;
      }
      case PathCommandKind::cubic_to:
        if (lines.empty()) break;
        flatten_cubic({current, Point{p[0], p[1]}, Point{p[2], p[3]}, Point{p[4], p[5]}}, kept, lines.back());
        current = {p[4], p[5]};
        break;
      case PathCommandKind::close:
        if (!lines.empty()) {
          lines.back().closed = true;
          current = lines.back().points.front();
        }
        break;
    }
  }
  return lines;
}

// More dashes than this in one path are not cut: the rest of its stroke is drawn solid.
// Dashes finer than a pixel would otherwise cost as much as their count, unbounded.
constexpr std::size_t kMaxDashes = 1 << 14;

// The dashes of the polylines as open polylines, at most `most` of them (about); `solid`
// tells whether they ran out, after which the lines are kept whole.
std::vector<Polyline> dashed(const std::vector<Polyline>& lines, const std::vector<float>& dashes, float offset,
                             std::size_t most, bool& solid) {
  solid = false;
  double period = 0;
  for (float d : dashes) period += std::max(d, 0.0f);
  if (!(period > 0) || !std::isfinite(period)) return lines;
  const auto length_of = [&](std::size_t dash) { return static_cast<double>(std::max(dashes[dash], 0.0f)); };
  std::vector<Polyline> out;
  for (const Polyline& line : lines) {
    if (solid || line.points.empty()) {
      out.push_back(line);
      continue;
    }
    std::vector<Point> points = line.points;
    if (line.closed) points.push_back(points.front());
    // Where in the pattern the line starts.
    double phase = std::fmod(static_cast<double>(offset), period);
    if (phase < 0) phase += period;
    std::size_t dash = 0;
    while (phase >= length_of(dash)) {
      phase -= length_of(dash);
      dash = (dash + 1) % dashes.size();
    }
    double left = length_of(dash) - phase;
    bool on = dash % 2 == 0;
    if (on) out.push_back({{points.front()}, false});
    for (std::size_t i = 1; i < points.size(); ++i) {
      auto [x0, y0] = points[i - 1];
      const auto [x1, y1] = points[i];
      double length = std::hypot(x1 - x0, y1 - y0);
      while (length > left && !solid) {
        if (out.size() >= most) {
          solid = true;
          break;
        }
        const double t = left / length;
        x0 += (x1 - x0) * t;
        y0 += (y1 - y0) * t;
        length -= left;
        if (on) out.back().points.push_back({x0, y0});
        on = !on;
        dash = (dash + 1) % dashes.size();
        left = length_of(dash);
        if (on) out.push_back({{{x0, y0}}, false});
      }
      if (solid && !on) {
        out.push_back({{{x0, y0}}, false});
        on = true;
      }
      left -= length;
      if (on) out.back().points.push_back({x1, y1});
    }
  }
  return out;
}

// Consecutive points that coincide say nothing of a direction: they are dropped, and so
// is the closing point of a closed line that ends where it began.
std::vector<Point> distinct_points(const Polyline& line) {
  std::vector<Point> points;
  for (const Point& p : line.points)
    if (points.empty() || p != points.back()) points.push_back(p);
  if (line.closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
  return points;
}

struct Direction {
  double x = 1, y = 0;
  static Direction between(const Point& a, const Point& b) {
    const double dx = b.first - a.first, dy = b.second - a.second, length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) return {};
    return {dx / length, dy / length};
  }
  // The normal, a quarter turn from the direction.
  Direction normal() const { return {-y, x}; }
};

Point along(const Point& p, Direction d, double distance) { return {p.first + d.x * distance, p.second + d.y * distance}; }

// Two segments that go on in the same direction need no join.
bool needs_join(Direction in, Direction out) { return in.x * out.y - in.y * out.x != 0 || in.x * out.x + in.y * out.y <= 0; }

// Builds a stroke as pieces counted positively (a quadrilateral per segment, a piece per
// join and per cap), which the accumulation unites.
class Stroker {
 public:
  // Pieces that cannot reach `window` are left out: a closed piece adds nothing outside
  // itself.
  Stroker(const StrokeStyle& style, double half_width, const PixelWindow& window, Accumulator& accumulator)
      : style_(style), half_(half_width), window_(PixelBox::around(window, 1)), accumulator_(accumulator) {}

  // How far from the path a piece reaches: a miter up to its limit, a square cap its
  // corner.
  static double reach(const StrokeStyle& style, double half) {
    const double miter = style.join == LineJoin::miter ? std::clamp(static_cast<double>(style.miter_limit), 1.0, 1000.0) : 1.0;
    return half * std::max(miter, 1.5) + 1;
  }

  void add(const Polyline& line) {
    const std::vector<Point> points = distinct_points(line);
    if (points.empty()) return;
    if (points.size() == 1) {
      dot(points[0]);
      return;
    }
    const bool closed = line.closed && points.size() > 2;
    const std::size_t segments = closed ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) segment(points[i], points[(i + 1) % points.size()]);
    for (std::size_t i = closed ? 0 : 1; i < (closed ? points.size() : points.size() - 1); ++i) {
      const Point& before = points[(i + points.size() - 1) % points.size()];
      join(points[i], Direction::between(before, points[i]), Direction::between(points[i], points[(i + 1) % points.size()]));
    }
    if (closed) return;
    cap(points.front(), Direction::between(points[1], points[0]));
    cap(points.back(), Direction::between(points[points.size() - 2], points.back()));
  }

 private:
  // Enough sides that a chord strays at most 1/20 pixel from the arc.
  int sides_for(double angle) const {
    const double step = half_ > 0.05 ? 2 * std::acos(1 - 0.05 / half_) : 3.14159265358979;
    return static_cast<int>(std::clamp(std::ceil(std::abs(angle) / step), 2.0, 256.0));
  }
  // The arc around `centre` from angle `from`, turning by `sweep`, closed through the
  // centre (a full turn is a disc).
  void arc(const Point& centre, double from, double sweep, bool through_centre) {
    const int sides = sides_for(sweep);
    ring_.clear();
    if (through_centre) ring_.push_back(centre);
    for (int i = 0; i <= sides; ++i) {
      const double a = from + sweep * i / sides;
      ring_.push_back({centre.first + half_ * std::cos(a), centre.second + half_ * std::sin(a)});
    }
    accumulator_.add_positive_polygon(ring_);
  }
  void polygon(std::initializer_list<Point> points) {
    ring_.assign(points.begin(), points.end());
    accumulator_.add_positive_polygon(ring_);
  }

  // Whether a piece around `p` within the half width times `factor` may reach the window.
  bool near(const Point& p, double factor) const {
    const double r = half_ * factor;
    return window_.meets({{p.first - r, p.second - r}, {p.first + r, p.second + r}});
  }

  void segment(const Point& a, const Point& b) {
    if (!window_.meets({{std::min(a.first, b.first) - half_, std::min(a.second, b.second) - half_},
                        {std::max(a.first, b.first) + half_, std::max(a.second, b.second) + half_}}))
      return;
    // Offset by the half width from points 10^38 px away, a quadrilateral keeps nothing of
    // a width below 10^22 px: a segment reaching far past the window is cut first.
    const auto cut = i_tarno_core::graphics::cut_stroke_segment(a, b, half_, {window_.x0, window_.y0, window_.x1, window_.y1});
    if (!cut) return;
    const auto& [p, q] = *cut;
    const Direction n = Direction::between(a, b).normal();
    polygon({along(p, n, half_), along(q, n, half_), along(q, n, -half_), along(p, n, -half_)});
  }

  void join(const Point& v, Direction in, Direction out) {
    if (!needs_join(in, out)) return;
    const double miter = style_.join == LineJoin::miter ? std::clamp(static_cast<double>(style_.miter_limit), 1.0, 1000.0) : 1.0;
    if (!near(v, miter)) return;
    const double cross = in.x * out.y - in.y * out.x;
    // The join fills the outer side of the turn.
    const double side = cross > 0 ? -1 : 1;
    const Direction n1 = in.normal(), n2 = out.normal();
    const Point p1 = along(v, n1, side * half_), p2 = along(v, n2, side * half_);
    const Direction sum{n1.x + n2.x, n1.y + n2.y};
    const double sum_length = std::hypot(sum.x, sum.y);
    switch (style_.join) {
      case LineJoin::round: {
        const double from = std::atan2(p1.second - v.second, p1.first - v.first);
        double sweep = std::atan2(p2.second - v.second, p2.first - v.first) - from;
        if (sweep > 3.14159265358979) sweep -= 2 * 3.14159265358979;
        if (sweep < -3.14159265358979) sweep += 2 * 3.14159265358979;
        arc(v, from, sweep, true);
        return;
      }
      case LineJoin::miter: {
        // The miter's length over the half width is 2 / |n1 + n2|.
        const double limit = std::clamp(static_cast<double>(style_.miter_limit), 1.0, 1000.0);
        if (sum_length > 2 / limit) {
          const double reach = 2 * half_ / sum_length;
          polygon({v, p1, along(v, {side * sum.x / sum_length, side * sum.y / sum_length}, reach), p2});
          return;
        }
        break;
      }
      case LineJoin::bevel: break;
    }
    polygon({v, p1, p2});
  }

  // `d` points away from the line.
  void cap(const Point& end, Direction d) {
    if (!near(end, 1.5)) return;
    const Direction n = d.normal();
    switch (style_.cap) {
      case LineCap::butt: return;
      case LineCap::square:
        polygon({along(end, n, half_), along(along(end, n, half_), d, half_), along(along(end, n, -half_), d, half_),
                 along(end, n, -half_)});
        return;
      case LineCap::round: arc(end, std::atan2(n.y, n.x), -3.14159265358979, false); return;
    }
  }

  // A line that never leaves its point: a round cap makes a disc of it, a square cap a
  // square along the x axis, a butt cap nothing.
  void dot(const Point& p) {
    if (!near(p, 1.5)) return;
    switch (style_.cap) {
      case LineCap::butt: return;
      case LineCap::square:
        polygon({{p.first - half_, p.second - half_}, {p.first + half_, p.second - half_},
                 {p.first + half_, p.second + half_}, {p.first - half_, p.second + half_}});
        return;
      case LineCap::round: arc(p, 0, 2 * 3.14159265358979, false); return;
    }
  }

  const StrokeStyle& style_;
  double half_;
  PixelBox window_;
  Accumulator& accumulator_;
  std::vector<Point> ring_;
};

// The diagonal of what the window and the lines span: a round piece (a join, a cap, a dot)
// of a half width past it covers the whole window, and any piece draws the same pixels as
// one of that half width.
double span_diagonal(const std::vector<Polyline>& lines, const PixelWindow& window) {
  double x0 = window.x, y0 = window.y, x1 = x0 + window.width, y1 = y0 + window.height;
  for (const Polyline& line : lines) {
    for (const Point& p : line.points) {
      x0 = std::min(x0, p.first);
      y0 = std::min(y0, p.second);
      x1 = std::max(x1, p.first);
      y1 = std::max(y1, p.second);
    }
  }
  return std::hypot(x1 - x0, y1 - y0);
}

// Whether a stroke has a piece that is round, or holds a disc around a point of the path:
// a round join where two segments meet, or a cap that is not butt at an open end or a dot.
bool has_round_piece(const std::vector<Polyline>& lines, const StrokeStyle& style) {
  for (const Polyline& line : lines) {
    const std::vector<Point> points = distinct_points(line);
    if (points.empty()) continue;
    const bool closed = line.closed && points.size() > 2;
    if (style.cap != LineCap::butt && !closed) return true;
    if (style.join != LineJoin::round || points.size() < 3) continue;
    const std::size_t n = points.size();
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
      if (needs_join(Direction::between(points[(i + n - 1) % n], points[i]), Direction::between(points[i], points[(i + 1) % n])))
        return true;
    }
  }
  return false;
}

// The part of `window` within `margin` of the lines' points, whole pixels: no pixel past
// it is covered, so only it is accumulated. Empty when the lines miss the window.
PixelWindow geometry_window(const std::vector<Polyline>& lines, const PixelWindow& window, double margin) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const Polyline& line : lines)
    for (const Point& p : line.points) {
      x0 = std::min(x0, p.first);
      y0 = std::min(y0, p.second);
      x1 = std::max(x1, p.first);
      y1 = std::max(y1, p.second);
    }
  const auto within = [](double v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
  };
  if (!(x0 <= x1) || !(y0 <= y1)) return {window.x, window.y, 0, 0};
  const std::int32_t right = window.x + window.width, bottom = window.y + window.height;
  const std::int32_t left = within(std::floor(x0 - margin), window.x, right);
  const std::int32_t top = within(std::floor(y0 - margin), window.y, bottom);
  return {left, top, within(std::ceil(x1 + margin), window.x, right) - left,
          within(std::ceil(y1 + margin), window.y, bottom) - top};
}

// Whether this stroke (its commands and dashes) has its dashes cut for the first time: a
// path drawn at every frame says so once, not at every frame. The strokes told of are
// kept by a hash, up to a thousand.
bool first_time_cut(const PathCommands& commands, const StrokeStyle& stroke) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&](const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  };
  for (const PathCommand& command : commands) {
    mix(&command.kind, sizeof command.kind);
    mix(command.points, sizeof command.points);
  }
  mix(stroke.dashes.data(), stroke.dashes.size() * sizeof(float));
  mix(&stroke.dash_offset, sizeof stroke.dash_offset);
  thread_local std::unordered_set<std::uint64_t> told;
  if (told.size() >= 1024) told.clear();
  return told.insert(hash).second;
}

}  // namespace

constexpr std::int32_t kCoverageBandRows = 32;

struct PathCoverage::State {
  PixelWindow window;
  enum class Kind { nothing, full, accumulated } kind = Kind::nothing;
  FillRule rule = FillRule::nonzero;
  PixelWindow covered;
  std::optional<Accumulator> accumulator;
  std::int32_t next_row = 0;
  double left = 0;
};

PathCoverage::PathCoverage(const PathCommands& commands, const FillStyle& fill, const PixelWindow& window)
    : state_(std::make_unique<State>()) {
  state_->window = window;
  if (window.width <= 0 || window.height <= 0) return;
  std::vector<Polyline> lines = flatten(commands, PixelBox::around(window, 1));
  thin(lines);
  // Outside every contour's points the winding is nothing.
  const PixelWindow covered = geometry_window(lines, window, 1);
  if (covered.width <= 0 || covered.height <= 0) return;
  Accumulator& accumulator = state_->accumulator.emplace(covered);
  // Every contour is closed for filling, open or not.
  for (const Polyline& line : lines) {
    for (std::size_t i = 0; i < line.points.size(); ++i)
      accumulator.add_edge(line.points[i], line.points[(i + 1) % line.points.size()], 1);
  }
  state_->kind = State::Kind::accumulated;
  state_->rule = fill.rule;
  state_->covered = covered;
}

void DashBudget::start_frame() {
  left_ = kMaxFrameDashes;
  ran_out_before_ = ran_out_;
  ran_out_ = false;
}

void DashBudget::spend(std::size_t count, bool ran_out) {
  left_ -= std::min(count, left_);
  if (!ran_out || ran_out_) return;
  ran_out_ = true;
  // Told again once the console that showed it was cleared.
  if (!ran_out_before_ || told_for_ != i_tarno_core::debug_log::message_clearings()) {
    told_for_ = i_tarno_core::debug_log::message_clearings();
    i_tarno_core::debug_log::log_message(
        fmt::format("A frame's strokes have more than {} dashes: the rest of them are drawn without dashes",
                    kMaxFrameDashes));
  }
}

PathCoverage::PathCoverage(const PathCommands& commands, const StrokeStyle& stroke, const PixelWindow& window,
                           DashBudget* budget)
    : state_(std::make_unique<State>()) {
  state_->window = window;
  if (window.width <= 0 || window.height <= 0) return;
  if (!(stroke.width > 0) || !std::isfinite(stroke.width)) return;
  // A dash pattern follows the curves' lengths, which no line to their end keeps.
  std::vector<Polyline> lines =
      flatten(commands, stroke.dashes.empty() ? std::optional<PixelBox>(PixelBox::around(window, Stroker::reach(stroke, stroke.width / 2.0)))
                                              : std::nullopt);
  if (!stroke.dashes.empty()) {
    const std::size_t frame_left = budget ? budget->left() : kMaxDashes;
    bool solid = frame_left == 0;
    if (!solid) lines = dashed(lines, stroke.dashes, stroke.dash_offset, std::min(kMaxDashes, frame_left), solid);
    const bool frame_ran_out = solid && frame_left < kMaxDashes;
    if (budget) budget->spend(std::min(lines.size(), frame_left), frame_ran_out);
    if (solid && !frame_ran_out && first_time_cut(commands, stroke))
      i_tarno_core::debug_log::log_message(fmt::format(
          "A path's stroke has more than {} dashes: the rest of it is drawn without dashes", kMaxDashes));
  }
  thin(lines);
  // A stroke wider than everything it spans covers the window wherever it has a round
  // piece; otherwise it is drawn as wide as that, with the same pixels.
  const double bound = 2 * span_diagonal(lines, window) + 1;
  if (stroke.width / 2.0 >= bound && has_round_piece(lines, stroke)) {
    state_->kind = State::Kind::full;
    return;
  }
  const double half = std::min(stroke.width / 2.0, bound);
  const PixelWindow covered = geometry_window(lines, window, Stroker::reach(stroke, half) + 1);
  if (covered.width <= 0 || covered.height <= 0) return;
  Accumulator& accumulator = state_->accumulator.emplace(covered);
  Stroker stroker(stroke, half, covered, accumulator);
  for (const Polyline& line : lines) stroker.add(line);
  state_->kind = State::Kind::accumulated;
  state_->covered = covered;
}

PathCoverage::PathCoverage(PathCoverage&&) noexcept = default;
PathCoverage& PathCoverage::operator=(PathCoverage&&) noexcept = default;
PathCoverage::~PathCoverage() = default;

bool PathCoverage::empty() const { return state_->kind == State::Kind::nothing; }

std::size_t PathCoverage::held_bytes() const {
  return sizeof(State) + (state_->accumulator ? state_->accumulator->held_bytes() : 0);
}

bool PathCoverage::next_rows(std::int32_t count, std::span<std::uint8_t> out) {
  State& s = *state_;
  const std::int32_t first = s.next_row, last = std::min(s.window.height, first + std::max(count, 0));
  s.next_row = last;
  const std::size_t width = static_cast<std::size_t>(std::max(s.window.width, 0));
  const std::size_t size = width * static_cast<std::size_t>(last - first);
  if (out.size() < size) i_tarno_common::internal_error("a path's coverage rows do not fit their buffer");
  if (s.kind == State::Kind::full) {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), 255);
    return size != 0;
  }
  // One fill of the band (it is small enough to stay in the cache), then only the covered
  // pieces are written.
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size), 0);
  if (s.kind == State::Kind::nothing) return false;
  // The accumulator's rows, counted from the covered window's top.
  const std::int32_t top = s.covered.y - s.window.y;
  const std::int32_t from = std::max(first, top), to = std::min(last, top + s.covered.height);
  if (from >= to) return false;
  const auto row_at = [&](std::int32_t row) { return out.data() + static_cast<std::size_t>(row - first) * width; };
  // However many rows are asked for, their cells are accumulated a band at a time.
  for (std::int32_t band = from; band < to; band += kCoverageBandRows)
    s.accumulator->resolve_rows(s.rule, row_at(band), static_cast<std::int32_t>(width), s.covered.x - s.window.x,
                                band - top, std::min(to, band + kCoverageBandRows) - top, s.left);
  return true;
}

void rasterize_path(const PathCommands& commands, const FillStyle& fill, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask) {
  if (!prepare_mask(window, mask)) return;
  PathCoverage(commands, fill, window).next_rows(window.height, mask);
}

void rasterize_path(const PathCommands& commands, const StrokeStyle& stroke, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask, DashBudget* budget) {
  if (!prepare_mask(window, mask)) return;
  PathCoverage(commands, stroke, window, budget).next_rows(window.height, mask);
}

}  // namespace i_tarno_renderer_software
