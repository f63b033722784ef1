// The whole-buffer processor: every primitive is drawn at once into the caller's pixels,
// limited to the frame's dirty region, through the same per-line kernels the line-by-line
// path uses.
//
// Primitives are walked in bands of lines that share the region's x ranges, so the region
// is consulted once per band. The range and clip lists are kept between primitives (and
// frames, when the renderer keeps the processor), so drawing allocates nothing.
//
// Small glyphs drawn without rounded clips into a region of one box are queued in batches,
// which a runs worker draws in order while the frame goes on placing the rest; anything
// else drawn, and `flush`, first waits for them (drawing what no worker has begun). Each
// pixel gets what drawing the glyphs one at a time gives it. A frame of 30,000 texts draws
// 250,000 glyphs of a few lines each: a sixth of its time, no longer on the UI thread.
//
// Coverage runs without rounded clips (the tiles of large glyphs, filled or stroked), and
// the small glyphs among them, are held until anything else is drawn, or `flush`, which
// first strokes the glyphs not yet stroked, side by side, and cuts them into tiles. Walked
// back to front, a tile whose every line lies under opaque runs held after it is never
// rasterised (its maker is not asked) nor drawn; then each line is drawn only from the
// last one that stores an opaque colour over all that those before it draw there. A frame
// of a thousand texts larger than the window costs the ones that show, with the same
// pixels as drawing each whole in turn.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "renderers/software/scene/process_scene.h"

namespace i_tarno_renderer_software {

// The caller's buffer: line l is pixels [l × stride, l × stride + stride). Drawing
// starts at column `first_column` of every line (a tile of a buffer wider than 16 bits).
template <BlendablePixel P>
struct TargetPixelSlice {
  std::span<P> pixels;
  std::size_t stride = 0;
  std::size_t first_column = 0;

  std::size_t lines() const { return stride == 0 ? 0 : pixels.size() / stride; }
  // Pixels [start, end) of line `line`; outside the buffer is a broken invariant.
  std::span<P> line_part(std::int32_t line, std::int32_t start, std::int32_t end) const {
    if (line < 0 || start < 0 || end < start || first_column + static_cast<std::size_t>(end) > stride ||
        static_cast<std::size_t>(line) >= lines()) {
      i_tarno_common::internal_error("a drawing reached outside the target buffer");
    }
    return pixels.subspan(static_cast<std::size_t>(line) * stride + first_column + static_cast<std::size_t>(start),
                          static_cast<std::size_t>(end - start));
  }
};

template <BlendablePixel P>
class RenderToBuffer final : public ProcessScene {
 public:
  RenderToBuffer(TargetPixelSlice<P> target, PhysicalRegion dirty_region, float scale_factor, FramePools& pools)
      : target_(target), dirty_region_(dirty_region), scale_factor_(scale_factor), pools_(pools) {}
  RenderToBuffer(const RenderToBuffer&) = delete;
  RenderToBuffer& operator=(const RenderToBuffer&) = delete;
  ~RenderToBuffer() { flush(); }

  // Draws the coverage runs held back; the target's pixels are whole after it.
  void flush();

  void process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) override;
  void process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) override;
  void process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) override;
  void process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) override;
  void process_simple_rectangle(const PhysicalRect& geometry, PremultipliedRgbaColor color, RoundedClips clips) override;
  void process_rounded_rectangle(const PhysicalRect& geometry, const RoundedRectangle& rectangle, RoundedClips clips) override;
  void process_linear_gradient(const PhysicalRect& geometry, const LinearGradientCommand& command, RoundedClips clips,
                               std::optional<ShapeClip> extra_clip) override;
  void process_radial_gradient(const PhysicalRect& geometry, const RadialGradientCommand& command, RoundedClips clips,
                               std::optional<ShapeClip> extra_clip) override;
  void process_conic_gradient(const PhysicalRect& geometry, const ConicGradientCommand& command, RoundedClips clips,
                              std::optional<ShapeClip> extra_clip) override;
  void process_box_shadow(const PhysicalRect& geometry, const BoxShadowCommand& command, RoundedClips clips) override;
  void process_coverage_runs(const CoverageRunsCommand& command, const PhysicalRect& geometry, RoundedClips clips) override;
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return scale_factor_; }

  // Sets every pixel of the dirty region inside `bounds` to `value`.
  void fill_region(const PhysicalRect& bounds, P value);

  const PhysicalRegion& dirty_region() const { return dirty_region_; }
  // The frame's region is known only once the builder's walk has computed it.
  void set_dirty_region(const PhysicalRegion& region) {
    flush();
    dirty_region_ = region;
  }
  const TargetPixelSlice<P>& target() const { return target_; }

 private:
  template <class Command>
  void draw_clipped(const PhysicalRect& geometry, RoundedClips clips, const std::optional<ShapeClip>& extra_clip,
                    const Command& command);

  // Small glyphs queued in batches, in the order they came; never at once with held runs.
  // A batch copies their bytes, so that the thread drawing it reads nothing the UI thread
  // writes meanwhile (a glyph's mask lies beside the counts of references to others, which
  // every glyph drawn changes), and knows where it draws.
  struct QueuedGlyph {
    // Its data's offset in the batch's bytes, and its length.
    SceneTexture texture;
    std::size_t offset = 0;
    PhysicalRect geometry;
  };
  struct GlyphBatch {
    std::vector<QueuedGlyph> glyphs;
    std::vector<std::uint8_t> bytes;
    TargetPixelSlice<P> target;
    // The dirty region's one box.
    PhysicalBox box;
    // As `draw_clipped` draws each glyph within the box.
    void draw();
  };
  // The batches handed over and not yet drawn, shared with the worker posted to draw them,
  // which may start only after this processor is gone. One batch is drawn at a time, from
  // the front, by that worker or by the UI thread waiting for them.
  struct GlyphDrawer {
    std::mutex mutex;
    std::condition_variable drawn;
    std::deque<GlyphBatch> pending;
    bool drawing = false, posted = false;
    // Drawn batches' storage, for the next ones.
    std::vector<GlyphBatch> spare;
  };
  static void draw_front(GlyphDrawer& drawer, std::unique_lock<std::mutex>& lock);
  GlyphBatch batch_;
  std::shared_ptr<GlyphDrawer> drawer_ = std::make_shared<GlyphDrawer>();
  static constexpr std::size_t kGlyphBatch = 1024, kMostGlyphBytes = 4096, kMostPendingBatches = 16;
  // Hands the batch being filled to the drawer.
  void hand_over_glyphs();
  // Every glyph queued is drawn on return.
  void draw_queued_glyphs();

  // Coverage runs held back, in the order they came.
  // Small: a frame of huge glyphs in a large window holds a tile of each every 128 lines.
  struct HeldRuns {
    CoverageRunsCommand command;
    PhysicalRect geometry;
    // The lines drawn, once `flush` has found which show.
    std::int32_t first_line = 0, end_line = 0;
    // Instead of the runs, the small glyph held_textures_[texture].
    std::uint32_t texture = kNoTexture;
  };
  static constexpr std::uint32_t kNoTexture = ~std::uint32_t{0};
  // A small glyph's texture and what keeps its bytes.
  struct HeldTexture {
    SceneTexture texture;
    SharedBufferData keep;
  };
  std::vector<HeldRuns> held_;
  std::vector<HeldTexture> held_textures_;
  struct HiddenLine {
    std::size_t first = 0;
    std::int32_t from = 0, to = 0;
  };
  std::vector<HiddenLine> hidden_lines_;
  // The columns of a line that opaque runs held later store their colour on, as at most
  // four spans: a few glyphs' strokes side by side, the shortest forgotten first.
  struct CoveredLine {
    std::array<std::pair<std::int32_t, std::int32_t>, 4> spans{};
    std::uint8_t count = 0;
    bool covers(std::int32_t from, std::int32_t to) const {
      for (std::uint8_t i = 0; i < count; ++i) {
        if (spans[i].first <= from && to <= spans[i].second) return true;
      }
      return false;
    }
    void add(std::int32_t from, std::int32_t to) {
      std::uint8_t kept = 0;
      for (std::uint8_t i = 0; i < count; ++i) {
        const auto span = spans[i];
        if (span.second < from || to < span.first) {
          spans[kept++] = span;
          continue;
        }
        from = std::min(from, span.first);
        to = std::max(to, span.second);
      }
      count = kept;
      if (count < spans.size()) {
        spans[count++] = {from, to};
        return;
      }
      auto* shortest = &spans[0];
      for (auto& span : spans) {
        if (span.second - span.first < shortest->second - shortest->first) shortest = &span;
      }
      if (shortest->second - shortest->first < to - from) *shortest = {from, to};
    }
  };
  std::vector<CoveredLine> covered_lines_;
  // The parts of one glyph asked of its maker at once, and their runs.
  std::vector<GlyphWindow> made_parts_;
  std::vector<std::shared_ptr<const CoverageRuns>> made_runs_;
  // The parts of a glyph its maker did not keep, to be made, and the held runs they go to.
  struct RunsJob {
    std::shared_ptr<const CoverageRunsMaker> maker;
    std::vector<GlyphWindow> parts;
    std::vector<std::size_t> entries;
    std::vector<std::shared_ptr<const CoverageRuns>> runs;
  };
  std::vector<RunsJob> runs_jobs_, opaque_runs_jobs_;
  // The held runs [first, end) of each glyph of a batch, and the most glyphs of one.
  std::vector<std::pair<std::size_t, std::size_t>> batch_groups_;
  static constexpr std::size_t kBatchGlyphs = 16;
  // Settles the pending glyphs held, on the runs workers when there are several, and puts
  // each one's tiles in the place of its part.
  void settle_pending(std::vector<HeldRuns>& held);
  std::vector<const CoverageRunsMaker*> pending_makers_;
  std::vector<HeldRuns> settled_held_;
  std::vector<GlyphWindow> settled_tiles_;
  // Makes the jobs' runs, on the runs workers when there are several, and hands them over.
  void finish_jobs(std::vector<HeldRuns>& held, std::vector<RunsJob>& jobs);
  // The maker keeps the job's runs and the held runs it was for take them.
  static void hand_over(std::vector<HeldRuns>& held, RunsJob& job);

  TargetPixelSlice<P> target_;
  PhysicalRegion dirty_region_;
  float scale_factor_;
  FramePools& pools_;
};

}  // namespace i_tarno_renderer_software
