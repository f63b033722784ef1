// Paths: the run-time path events turned into rasteriser commands in buffer pixels
// (scaled, offset and rotated), and their coverage, filled by a fill rule or stroked with
// joins, caps, a miter limit and dashes, into an 8-bit anti-aliased mask.
//
// Only the part of a path inside the window region asked for is rasterised: a mask is as
// large as that part, whatever the size of the path, so a path of 100,000 × 100,000 px
// costs nothing outside the window. The cost is the path's size (its flattened segments,
// and for a stroke its joins and caps) and the pixels its edges cross, with no limit on
// the number of points. A stroke wider than the window and the path together is drawn as
// that wide, which covers the same pixels; past 16,384 dashes a stroke is drawn without
// dashes, and past 65,536 in a frame so are the frame's later strokes; both are logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/graphics/path_data.h"
#include "core/items/enums.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

enum class PathCommandKind : std::uint8_t { move_to, line_to, quadratic_to, cubic_to, close };

struct PathCommand {
  PathCommandKind kind = PathCommandKind::move_to;
  // The control points, then the end point, as many as the kind needs.
  float points[6] = {};
};

using PathCommands = std::vector<PathCommand>;

// `width` and `height` are the path rectangle's size plus one (before rotation); the
// events are scaled by `scale_factor`, moved by the offset and rotated into the buffer.
PathCommands convert_path_data_to_rasterizer_path(i_tarno_core::graphics::TransformedPathIterator& events,
                                                  std::int32_t width, std::int32_t height, RenderingRotation rotation,
                                                  float scale_factor, float offset_x, float offset_y);

// A rectangle of the path's own pixels, 32-bit: a path may be far larger than the window.
struct PixelWindow {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct FillStyle {
  i_tarno_core::items::FillRule rule = i_tarno_core::items::FillRule::nonzero;
};

struct StrokeStyle {
  float width = 1;
  i_tarno_core::items::LineJoin join = i_tarno_core::items::LineJoin::miter;
  i_tarno_core::items::LineCap cap = i_tarno_core::items::LineCap::butt;
  float miter_limit = 4;
  std::vector<float> dashes;
  float dash_offset = 0;
};

// The dashes the strokes of one frame may still be cut into: a dash costs about a
// microsecond, so that without it a frame's time would grow with its number of dashed
// paths. Past it the strokes are drawn without dashes, which the console is told once,
// and not again at the next frames while they run out too.
class DashBudget {
 public:
  static constexpr std::size_t kMaxFrameDashes = 1 << 16;

  // A new frame: the whole budget again.
  void start_frame();
  // How many dashes the next stroke may have.
  std::size_t left() const { return left_; }
  // The stroke just cut took `count` dashes; `ran_out` when it had more than `left()`.
  void spend(std::size_t count, bool ran_out);

 private:
  std::size_t left_ = kMaxFrameDashes;
  bool ran_out_ = false, ran_out_before_ = false;
  // What the window showed when the console was last told.
  std::uint64_t told_for_ = 0;
};

// The coverage of a path inside a window (in the path's own pixels: (0, 0) is the path
// rectangle's origin), its edges worked out once and then given out a few rows at a time,
// so that a window-sized path is drawn band by band while its coverage is still in the
// cache rather than through a mask as large as the window. Until its rows are asked for
// it holds its edges (flattened, stroked and cut to the window), not the window's cells,
// unless its edges would take more room than those cells.
class PathCoverage {
 public:
  PathCoverage(const PathCommands& commands, const FillStyle& fill, const PixelWindow& window);
  // The stroke's dashes are taken from `budget` when one is given.
  PathCoverage(const PathCommands& commands, const StrokeStyle& stroke, const PixelWindow& window,
               DashBudget* budget = nullptr);
  PathCoverage(PathCoverage&&) noexcept;
  PathCoverage& operator=(PathCoverage&&) noexcept;
  ~PathCoverage();

  // Whether no pixel of the window is covered.
  bool empty() const;
  // About how many bytes the coverage holds until its rows are given out.
  std::size_t held_bytes() const;
  // The next `count` rows of the window (from its top, call after call) into `out`,
  // `window.width` bytes a row; whether any of them may be covered.
  bool next_rows(std::int32_t count, std::span<std::uint8_t> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The coverage of the path inside `window` (in the path's own pixels: (0, 0) is the path
// rectangle's origin), row by row, `window.width` bytes a row. Empty for an empty window.
void rasterize_path(const PathCommands& commands, const FillStyle& fill, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask);
void rasterize_path(const PathCommands& commands, const StrokeStyle& stroke, const PixelWindow& window,
                    std::vector<std::uint8_t>& mask, DashBudget* budget = nullptr);

}  // namespace i_tarno_renderer_software
