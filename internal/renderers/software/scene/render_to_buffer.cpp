/*
 * Draws scene primitives into the target's pixels by three routes that must keep one painting
 * order. Shapes, gradients, shadows and textures under rounded clips go through `draw_clipped`,
 * which flushes and then draws at once. Small glyphs gather in `batch_` and pass to the shared
 * `drawer_`, whose batches a worker or the calling thread draws; coverage runs, and glyphs that
 * come between them, gather in `held_`. The queue and `held_` are never filled together: runs are
 * held only after the queue is drained, and a glyph is queued only while nothing is held. `flush`
 * empties both, and for held runs it settles the makers, finds which lines show, makes the missing
 * runs and draws front to last.
 */
#include "renderers/software/scene/render_to_buffer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

#include "renderers/software/scene/runs_workers.h"

namespace i_tarno_renderer_software {

namespace {
// How many lines ahead a texture line fetches the pixels where its coverage runs start.
constexpr std::int32_t kAheadLines = 4;
}  // namespace

// Draws one primitive over the part of `geometry` that lies in the dirty region, band by band.
// Within a band the x ranges are fixed, so the cut on the left and right is worked out once per
// range and used for each of its lines.
template <BlendablePixel P>
template <class Command>
void RenderToBuffer<P>::draw_clipped(const PhysicalRect& geometry, RoundedClips clips,
                                     const std::optional<ShapeClip>& extra_clip, const Command& command) {
  // What was queued or held came earlier and must lie underneath. `flush` itself calls this method
  // for a region of several boxes; that inner call finds nothing queued or held and returns at
  // once, so the recursion ends there. It also comes before the clip cache is taken, which the
  // inner call uses too.
  flush();
  if (geometry.is_empty()) return;
  // The cache is taken out for the primitive, so that it keeps its storage.
  std::vector<ShapeClip> shape_clips = std::move(pools_.clip_cache);
  shape_clips.clear();
  // With no clips the list stays empty, and the lines below are drawn straight into the target.
  if (!clips.empty() || extra_clip) {
    append_shape_clips(clips, geometry, shape_clips);
    if (extra_clip) shape_clips.push_back(*extra_clip);
  }
  const std::int32_t bottom = geometry.bottom(), right = geometry.right();
  std::int32_t line = geometry.y;
  while (true) {
    // Fills the line ranges for the band starting at `line` and gives the line where that band
    // ends; no value means the region has nothing further down.
    const std::optional<std::int16_t> next = region_line_ranges(dirty_region_, static_cast<std::int16_t>(line), pools_.line_ranges);
    if (!next) break;
    const std::int32_t band_end = std::min<std::int32_t>(*next, bottom);
    for (const LineRange& range : pools_.line_ranges) {
      if (range.end <= geometry.x) continue;
      const std::int32_t x0 = std::max<std::int32_t>(range.start, geometry.x), x1 = std::min<std::int32_t>(range.end, right);
      if (x0 >= x1) continue;
      // How many pixels of the primitive are cut off on each side, so that the kernel can find its
      // place in it. For a geometry of columns 10 to 110 and a range of 30 to 90, 20 are cut on
      // the left and 20 on the right.
      const auto extra_left = static_cast<std::int16_t>(x0 - geometry.x);
      const auto extra_right = static_cast<std::int16_t>(right - x1);
      for (std::int32_t y = line; y < band_end; ++y) {
        const std::span<P> run = target_.line_part(y, x0, x1);
        const auto l = static_cast<std::int16_t>(y);
        if (shape_clips.empty()) {
          if constexpr (std::is_same_v<Command, SceneTexture>) {
            const std::ptrdiff_t ahead = static_cast<std::size_t>(y + kAheadLines) < target_.lines() ? static_cast<std::ptrdiff_t>(kAheadLines * target_.stride * sizeof(P)) : 0;
            draw_texture_line<P>(geometry, l, command, run, extra_left, extra_right, ahead);
          } else {
            draw_line<P>(command, geometry, l, run, extra_left, extra_right);
          }
        } else {
          // The clipping helper chooses the spans it passes back and their cuts. Their pixel type
          // may differ from `P`, so the lambda takes it from the span.
          draw_line_with_clips<P>(geometry, l, shape_clips, run, extra_left, extra_right,
                                  [&](auto pixels, std::int16_t el, std::int16_t er) {
                                    using Pixel = typename decltype(pixels)::value_type;
                                    draw_line<Pixel>(command, geometry, l, pixels, el, er);
                                  });
        }
      }
    }
    // Past this test the band ended above `bottom`, so `band_end` equals `*next` and the walk
    // resumes exactly where the ranges change.
    if (bottom <= *next) break;
    line = band_end;
  }
  // Each return that skips this comes before the cache was taken out, so the pool does not lose
  // its storage.
  pools_.clip_cache = std::move(shape_clips);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) {
  draw_clipped(geometry, clips, std::nullopt, texture);
}

// A command that yields no texture draws nothing, and then does not flush either.
template <BlendablePixel P>
void RenderToBuffer<P>::process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) {
  if (const std::optional<SceneTexture> texture = command.as_texture()) draw_clipped(geometry, clips, std::nullopt, *texture);
}

// Chooses between drawing now, queueing and holding. Rounded clips, a source that is not a shared
// buffer and a null buffer lead to drawing now; queueing needs one non-empty dirty box and nothing
// held; holding happens only behind runs already held.
template <BlendablePixel P>
void RenderToBuffer<P>::process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) {
  const auto* shared = std::get_if<SharedTextureSource>(&texture.source);
  if (!clips.empty() || shared == nullptr || shared->buffer == nullptr) {
    if (const auto scene = scene_texture_for(texture, clip)) draw_clipped(scene->second, clips, std::nullopt, scene->first);
    return;
  }
  if (const std::span<const PhysicalBox> boxes = dirty_region_.boxes_in_use();
      held_.empty() && boxes.size() == 1 && !boxes[0].is_empty()) {
    const auto scene = scene_texture_for(texture, clip);
    if (!scene || scene->second.is_empty()) return;
    const std::span<const std::uint8_t> bytes = scene->first.data;
    // The batch copies each glyph's bytes, so one above 4096 bytes is drawn directly.
    // `draw_clipped` flushes first, which keeps it above the glyphs queued before it.
    if (bytes.size() > kMostGlyphBytes) {
      draw_clipped(scene->second, clips, std::nullopt, scene->first);
      return;
    }
    // The first glyph fixes the target and box for the whole batch. That holds for the later ones
    // because `set_dirty_region` flushes before it changes the region. A recycled batch comes back
    // without glyphs, so it is set up here again.
    if (batch_.glyphs.empty()) {
      batch_.target = target_;
      batch_.box = boxes[0];
    }
    // The offset is read before the bytes are appended, so it marks where this glyph's bytes will
    // begin. The span stored with it still points at the caller's data; `GlyphBatch::draw` uses
    // only its length.
    batch_.glyphs.push_back({scene->first, batch_.bytes.size(), scene->second});
    batch_.bytes.insert(batch_.bytes.end(), bytes.begin(), bytes.end());
    if (batch_.glyphs.size() >= kGlyphBatch) hand_over_glyphs();
    return;
  }
  // Reached with runs held, or with a region that is not one non-empty box. With nothing held
  // there is no order to keep, so the glyph is drawn now.
  if (held_.empty()) {
    if (const auto scene = scene_texture_for(texture, clip)) draw_clipped(scene->second, clips, std::nullopt, scene->first);
    return;
  }
  // A small glyph between large ones is held with them, so that those after it still hide
  // what is under them. Its bytes are kept with it: the caller's buffer lives for the call.
  HeldTexture held{{}, *shared->buffer};
  // The texture is built from the held copy rather than the caller's source, so its data span
  // refers to what `held.keep` owns.
  TargetTexture kept = texture;
  kept.source = SharedTextureSource{&held.keep, shared->rect};
  const auto scene = scene_texture_for(kept, clip);
  if (!scene || scene->second.is_empty()) return;
  held.texture = scene->first;
  // The index is taken before the texture is pushed, so it is the place the next line fills. The
  // command stays empty, without runs or maker, which is how the steps of `flush` see that this
  // entry can hide nothing.
  held_.push_back({{}, scene->second, 0, 0, static_cast<std::uint32_t>(held_textures_.size())});
  held_textures_.push_back(std::move(held));
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) {
  process_rectangle_impl(*this, args, clip, clips);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_simple_rectangle(const PhysicalRect& geometry, PremultipliedRgbaColor color,
                                                 RoundedClips clips) {
  draw_clipped(geometry, clips, std::nullopt, SolidColor{color});
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_rounded_rectangle(const PhysicalRect& geometry, const RoundedRectangle& rectangle,
                                                  RoundedClips clips) {
  draw_clipped(geometry, clips, std::nullopt, rectangle);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_linear_gradient(const PhysicalRect& geometry, const LinearGradientCommand& command,
                                                RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  draw_clipped(geometry, clips, extra_clip, command);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_radial_gradient(const PhysicalRect& geometry, const RadialGradientCommand& command,
                                                RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  draw_clipped(geometry, clips, extra_clip, command);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_conic_gradient(const PhysicalRect& geometry, const ConicGradientCommand& command,
                                               RoundedClips clips, std::optional<ShapeClip> extra_clip) {
  draw_clipped(geometry, clips, extra_clip, command);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_box_shadow(const PhysicalRect& geometry, const BoxShadowCommand& command, RoundedClips clips) {
  draw_clipped(geometry, clips, std::nullopt, command);
}

// Without rounded clips the runs are only noted here and may never be made. With clips they are
// made and drawn at once, through `draw_clipped`, which first flushes what was held.
template <BlendablePixel P>
void RenderToBuffer<P>::process_coverage_runs(const CoverageRunsCommand& command, const PhysicalRect& geometry,
                                              RoundedClips clips) {
  if (!command.has_runs() || geometry.is_empty()) return;
  if (!clips.empty()) {
    CoverageRunsCommand made = command;
    made.make_runs();
    if (made.runs) draw_clipped(geometry, clips, std::nullopt, made);
    return;
  }
  // The glyphs queued before come first.
  draw_queued_glyphs();
  // The line range is left at zero; `flush` sets it before a single-box region is drawn.
  held_.push_back({command, geometry, 0, 0, kNoTexture});
}

// Runs on whichever thread took the batch, and reads only the batch's own glyphs, bytes, target
// and box, so it needs no lock.
template <BlendablePixel P>
void RenderToBuffer<P>::GlyphBatch::draw() {
  for (QueuedGlyph& glyph : glyphs) {
    // Points the glyph at the batch's copy. This waits until drawing because `bytes` may have
    // moved its storage each time it grew while the batch was filled.
    glyph.texture.data = std::span<const std::uint8_t>(bytes).subspan(glyph.offset, glyph.texture.data.size());
    const PhysicalRect& g = glyph.geometry;
    const std::int32_t x0 = std::max<std::int32_t>(box.min_x, g.x), x1 = std::min<std::int32_t>(box.max_x, g.right());
    // A glyph wholly left or right of the box has no columns to draw; one above or below it gives
    // the line loop nothing to do.
    if (x0 >= x1) continue;
    const auto extra_left = static_cast<std::int16_t>(x0 - g.x);
    const auto extra_right = static_cast<std::int16_t>(g.right() - x1);
    for (std::int32_t y = std::max<std::int32_t>(box.min_y, g.y), end = std::min<std::int32_t>(box.max_y, g.bottom()); y < end;
         ++y) {
      const std::ptrdiff_t ahead = static_cast<std::size_t>(y + kAheadLines) < target.lines()
                                       ? static_cast<std::ptrdiff_t>(kAheadLines * target.stride * sizeof(P))
                                       : 0;
      draw_texture_line<P>(g, static_cast<std::int16_t>(y), glyph.texture, target.line_part(y, x0, x1), extra_left,
                           extra_right, ahead);
    }
  }
}

// Draws the oldest batch. The caller holds the lock, `pending` is not empty and `drawing` is
// false; the lock is held again on return, but was released meanwhile, so callers must test the
// drawer's state anew.
template <BlendablePixel P>
void RenderToBuffer<P>::draw_front(GlyphDrawer& drawer, std::unique_lock<std::mutex>& lock) {
  // Set before the lock is released: it stops the other thread from starting the next batch, whose
  // glyphs may overlap these and must land on top.
  drawer.drawing = true;
  GlyphBatch batch = std::move(drawer.pending.front());
  drawer.pending.pop_front();
  lock.unlock();
  batch.draw();
  batch.glyphs.clear();
  batch.bytes.clear();
  lock.lock();
  drawer.drawing = false;
  // Two emptied batches at most are kept for reuse; a further one is freed with its storage.
  if (drawer.spare.size() < 2) drawer.spare.push_back(std::move(batch));
  drawer.drawn.notify_all();
}

// Moves the filled batch to the back of the queue, helps if too many wait, and posts a worker task
// unless one is already posted.
template <BlendablePixel P>
void RenderToBuffer<P>::hand_over_glyphs() {
  if (batch_.glyphs.empty()) return;
  GlyphDrawer& drawer = *drawer_;
  bool post = false;
  {
    std::unique_lock lock(drawer.mutex);
    drawer.pending.push_back(std::move(batch_));
    // Starts from a known empty batch, since a moved-from vector has no promised contents, and
    // then prefers a spare one that already has storage.
    batch_ = GlyphBatch{};
    if (!drawer.spare.empty()) {
      batch_ = std::move(drawer.spare.back());
      drawer.spare.pop_back();
    }
    // A worker that falls behind is helped, so that what waits stays small.
    while (drawer.pending.size() > kMostPendingBatches) {
      // Sixteen batches may wait; the seventeenth brings the caller in. If a batch is being drawn,
      // it has to wait for that one to finish, as order allows only one at a time.
      if (drawer.drawing) {
        drawer.drawn.wait(lock);
        continue;
      }
      draw_front(drawer, lock);
    }
    // `posted` keeps it to one task at a time. A task that finds this thread drawing leaves and
    // clears the flag, so the test comes after the helping loop and posts a new one for what still
    // waits.
    if (!drawer.posted && !drawer.drawing && !drawer.pending.empty()) post = drawer.posted = true;
  }
  if (!post) return;
  // The task captures the shared drawer and not `this`. If it starts late it finds `pending` empty
  // and ends without touching the target, because `flush` in the destructor has waited for every
  // batch.
  post_to_runs_workers([drawer = drawer_] {
    std::unique_lock lock(drawer->mutex);
    while (!drawer->drawing && !drawer->pending.empty()) draw_front(*drawer, lock);
    drawer->posted = false;
  });
}

// Both conditions are needed: `pending` may be empty while the last batch taken from it is still
// being drawn.
template <BlendablePixel P>
void RenderToBuffer<P>::draw_queued_glyphs() {
  GlyphDrawer& drawer = *drawer_;
  {
    std::unique_lock lock(drawer.mutex);
    while (drawer.drawing || !drawer.pending.empty()) {
      if (drawer.drawing) {
        drawer.drawn.wait(lock);
        continue;
      }
      draw_front(drawer, lock);
    }
  }
  if (batch_.glyphs.empty()) return;
  // The batch still being filled is newer than those handed over, so it comes last. No other
  // thread has seen it, hence no lock.
  batch_.draw();
  batch_.glyphs.clear();
  batch_.bytes.clear();
}

namespace {

// Whether the runs store their opaque colour on every pixel of [x0, x1) of line `line`.
bool stores_opaque(const CoverageRunsCommand& command, std::int32_t line, std::int32_t x0, std::int32_t x1) {
  // A held glyph texture has no runs, so it ends here and never counts as opaque.
  if (command.alpha != 255 || !command.runs) return false;
  const CoverageRuns& runs = *command.runs;
  // Widened to 64 bits so that subtracting the command's place cannot overflow.
  const std::int64_t row = std::int64_t{line} - command.top;
  if (row < 0 || row >= runs.height) return false;
  const std::int64_t from = std::int64_t{x0} - command.left, to = std::int64_t{x1} - command.left;
  for (std::uint32_t i = runs.row_starts[static_cast<std::size_t>(row)],
                     end = runs.row_starts[static_cast<std::size_t>(row) + 1];
       i < end; ++i) {
    const CoverageRun& run = runs.runs[i];
    if (std::int64_t{run.x} + run.length <= from) continue;
    // The first run reaching past `from` decides alone. With `from` 10 and `to` 20, a run of x 5
    // and length 20 answers yes; one of length 10 ends at 15 and answers no, even if an opaque run
    // follows. A false no only costs drawing.
    return run.coverage == 255 && run.x <= from && std::int64_t{run.x} + run.length >= to;
  }
  return false;
}

}  // namespace

// Prepares each unfinished glyph once, then rebuilds the held list with that glyph's tiles where
// its part stood. The order of the list is the painting order, so it is kept throughout.
template <BlendablePixel P>
void RenderToBuffer<P>::settle_pending(std::vector<HeldRuns>& held) {
  std::vector<const CoverageRunsMaker*>& pending = pending_makers_;
  pending.clear();
  for (const HeldRuns& h : held) {
    if (!h.command.runs && h.command.maker && h.command.maker->pending()) pending.push_back(h.command.maker.get());
  }
  if (pending.empty()) return;
  // Several held parts may share a maker, and two workers must not prepare the same one. The
  // sorted list also serves the binary search below.
  std::sort(pending.begin(), pending.end());
  pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
  // Each touches only its own glyph, which the held commands keep alive.
  run_on_runs_workers(pending.size(), [&](std::size_t i) { pending[i]->prepare(); });
  // Settled one after the other on this thread, once all the workers are done.
  for (const CoverageRunsMaker* maker : pending) maker->settle();
  std::vector<HeldRuns>& settled = settled_held_;
  std::vector<GlyphWindow>& tiles = settled_tiles_;
  settled.clear();
  for (HeldRuns& h : held) {
    // Glyph textures, runs already made and makers that were not pending pass through unchanged.
    if (h.command.runs || !h.command.maker || !std::binary_search(pending.begin(), pending.end(), h.command.maker.get())) {
      settled.push_back(std::move(h));
      continue;
    }
    // The part's place gives the glyph's pen and baseline.
    const std::int64_t pen = std::int64_t{h.command.left} - h.command.part.left;
    const std::int64_t baseline = std::int64_t{h.command.top} + h.command.part.top;
    tiles.clear();
    h.command.maker->append_tiles(h.command.part, tiles);
    for (const GlyphWindow& tile : tiles) {
      const std::int64_t left = pen + tile.left, top = baseline - tile.top;
      const std::int64_t x0 = std::max<std::int64_t>(left, h.geometry.x), y0 = std::max<std::int64_t>(top, h.geometry.y);
      const std::int64_t x1 = std::min<std::int64_t>(pen + tile.right, h.geometry.right());
      const std::int64_t y1 = std::min<std::int64_t>(baseline - tile.bottom, h.geometry.bottom());
      // Tiles outside the part's geometry are dropped, so a glyph may leave no entry at all.
      if (x1 <= x0 || y1 <= y0) continue;
      HeldRuns& made = settled.emplace_back(h);
      // The command keeps the tile's whole place, from which rows and runs are counted, while
      // `geometry` holds only the part to draw.
      made.command.left = static_cast<std::int32_t>(left);
      made.command.top = static_cast<std::int32_t>(top);
      made.command.part = tile;
      made.geometry = {static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::int16_t>(x1 - x0),
                       static_cast<std::int16_t>(y1 - y0)};
    }
  }
  held.swap(settled);
  settled.clear();
}

template <BlendablePixel P>
void RenderToBuffer<P>::finish_jobs(std::vector<HeldRuns>& held, std::vector<RunsJob>& jobs) {
  if (jobs.empty()) return;
  // Each job touches only its own parts and its glyph's outline, which the held commands
  // keep alive.
  run_on_runs_workers(jobs.size(), [&](std::size_t j) { jobs[j].runs = jobs[j].maker->rasterise(jobs[j].parts); });
  for (RunsJob& job : jobs) hand_over(held, job);
  jobs.clear();
}

// Runs on the flushing thread, after the workers have finished, so it may write the held entries
// without a lock.
template <BlendablePixel P>
void RenderToBuffer<P>::hand_over(std::vector<HeldRuns>& held, RunsJob& job) {
  // Must come before the loop, which moves the pointers out of `job.runs`.
  job.maker->keep(job.parts, job.runs);
  for (std::size_t k = 0; k < job.entries.size(); ++k) {
    HeldRuns& h = held[job.entries[k]];
    // A list of runs shorter than the list of entries leaves the rest without runs; their line
    // range is then emptied so that they are not drawn.
    h.command.runs = k < job.runs.size() ? std::move(job.runs[k]) : nullptr;
    h.command.maker.reset();
    if (!h.command.runs) h.end_line = h.first_line;
  }
}

// Draws all that was put off. It returns early when nothing is held, which makes it cheap to call
// before each primitive.
template <BlendablePixel P>
void RenderToBuffer<P>::flush() {
  draw_queued_glyphs();
  if (held_.empty()) return;
  // Taken out first: drawing below finds nothing held.
  std::vector<HeldRuns> held = std::move(held_);
  held_.clear();
  std::vector<HeldTexture> textures = std::move(held_textures_);
  held_textures_.clear();
  // Comes before the region is looked at, since both ways of drawing need the settled tiles.
  settle_pending(held);
  const std::span<const PhysicalBox> boxes = dirty_region_.boxes_in_use();
  if (boxes.size() != 1 || boxes[0].is_empty()) {
    // A region of several boxes, from a partial frame, is small: drawn in turn.
    for (HeldRuns& h : held) {
      if (h.texture != kNoTexture) {
        draw_clipped(h.geometry, {}, std::nullopt, textures[h.texture].texture);
        continue;
      }
      h.command.make_runs();
      if (h.command.runs) draw_clipped(h.geometry, {}, std::nullopt, h.command);
    }
  } else {
    const PhysicalBox box = boxes[0];
    const std::size_t lines = static_cast<std::size_t>(box.max_y - box.min_y);
    // Of each line: the first of the runs that shows there, and the columns those before
    // it drew, each walked in its own order.
    std::vector<HiddenLine>& hidden = hidden_lines_;
    hidden.assign(lines, HiddenLine{});
    // Gives x0, y0, x1, y1 of the entry cut to the box. An entry outside the box gives x1 at or
    // below x0, or y1 at or below y0, so users must test or loop with care.
    const auto part = [&](const HeldRuns& h) {
      return std::array<std::int32_t, 4>{std::max<std::int32_t>(h.geometry.x, box.min_x),
                                         std::max<std::int32_t>(h.geometry.y, box.min_y),
                                         std::min<std::int32_t>(h.geometry.right(), box.max_x),
                                         std::min<std::int32_t>(h.geometry.bottom(), box.max_y)};
    };
    // Back to front: runs hidden on every line they reach under opaque ones held after them
    // are never made, and of the others only the lines from the first to the last that
    // shows are drawn. The parts of one glyph, held one after the other and never over
    // each other, are made together in one pass over its outline; translucent ones, which
    // hide nothing, after the walk, several glyphs at once. Opaque glyphs are taken in
    // batches made at once too, each tested against what the batches after it hide: a
    // batch that made a part another of the batch hides makes the next batch one glyph.
    std::vector<CoveredLine>& covered = covered_lines_;
    covered.assign(lines, CoveredLine{});
    std::vector<GlyphWindow>& parts = made_parts_;
    std::vector<std::shared_ptr<const CoverageRuns>>& made = made_runs_;
    std::vector<RunsJob>& jobs = runs_jobs_;
    std::vector<RunsJob>& opaque_jobs = opaque_runs_jobs_;
    jobs.clear();
    // The lines of [y0, y1) within the held runs' part that lie under no opaque run held
    // after them, from the first to the last.
    const auto showing_lines = [&](HeldRuns& h, std::int32_t y0, std::int32_t y1) {
      const auto [x0, unused_top, x1, unused_bottom] = part(h);
      std::int32_t first = y1, end = y0;
      for (std::int32_t y = y0; y < y1; ++y) {
        if (covered[static_cast<std::size_t>(y - box.min_y)].covers(x0, x1)) continue;
        first = std::min(first, y);
        end = y + 1;
      }
      if (first >= end) first = end = y0;
      h.first_line = first;
      h.end_line = end;
    };
    // Walks back over neighbours with the same maker and no runs yet. An entry with runs, or a
    // glyph texture, is a group of its own.
    const auto group_start = [&](std::size_t last) {
      std::size_t group = last;
      const CoverageRunsMaker* maker = held[group].command.runs ? nullptr : held[group].command.maker.get();
      while (maker != nullptr && group > 0 && !held[group - 1].command.runs && held[group - 1].command.maker.get() == maker)
        --group;
      return group;
    };
    std::vector<std::pair<std::size_t, std::size_t>>& batch = batch_groups_;
    std::size_t batch_size = 1;
    for (std::size_t end_of_batch = held.size(); end_of_batch > 0;) {
      batch.clear();
      std::size_t start_of_batch = end_of_batch;
      while (batch.size() < batch_size && start_of_batch > 0) {
        const std::size_t group = group_start(start_of_batch - 1);
        // Groups enter the batch from the last held to the first, the order in which both passes
        // below need them.
        batch.emplace_back(group, start_of_batch);
        start_of_batch = group;
      }
      opaque_jobs.clear();
      for (const auto& [group, end_of_group] : batch) {
        const CoverageRunsMaker* maker = held[group].command.runs ? nullptr : held[group].command.maker.get();
        parts.clear();
        for (std::size_t i = end_of_group; i-- > group;) {
          HeldRuns& h = held[i];
          const auto [x0, y0, x1, y1] = part(h);
          // Set empty first, so that an entry with no columns in the box is passed over by each
          // later step.
          h.first_line = h.end_line = y0;
          if (x0 >= x1) continue;
          // Tests against what later batches hide; coverage from this batch is not known yet, as
          // its runs are still to be made.
          showing_lines(h, y0, y1);
          if (maker != nullptr && h.first_line < h.end_line) parts.push_back(h.command.part);
        }
        if (parts.empty()) continue;
        made.assign(parts.size(), nullptr);
        maker->find_kept(parts, made);
        RunsJob job{held[group].command.maker, {}, {}, {}};
        // This loop repeats the order and the test with which `parts` was filled, so `made[next]`
        // belongs to the same entry. A change to one loop must be made in the other.
        std::size_t next = 0;
        for (std::size_t i = end_of_group; i-- > group;) {
          HeldRuns& h = held[i];
          if (h.first_line >= h.end_line) continue;
          std::shared_ptr<const CoverageRuns>& runs = made[next++];
          if (!runs) {
            job.parts.push_back(h.command.part);
            job.entries.push_back(i);
            continue;
          }
          // Runs the maker had kept are taken over; without its maker the entry counts as made.
          h.command.runs = std::move(runs);
          h.command.maker.reset();
        }
        if (job.parts.empty()) continue;
        (held[group].command.alpha != 255 ? jobs : opaque_jobs).push_back(std::move(job));
      }
      // The opaque runs have to exist before the next pass, which reads them to learn what they
      // cover.
      finish_jobs(held, opaque_jobs);
      bool wasted = false;
      for (const auto& [group, end_of_group] : batch) {
        for (std::size_t i = end_of_group; i-- > group;) {
          HeldRuns& h = held[i];
          if (h.first_line >= h.end_line || h.texture != kNoTexture) continue;
          if (!h.command.runs) {
            // Left to the jobs, or not made.
            if (!h.command.maker) h.end_line = h.first_line;
            continue;
          }
          // What the batch's later glyphs hide is not drawn.
          showing_lines(h, h.first_line, h.end_line);
          if (h.first_line >= h.end_line) {
            wasted = true;
            continue;
          }
          if (h.command.alpha != 255) continue;
          const auto [x0, y0, x1, y1] = part(h);
          const CoverageRuns& runs = *h.command.runs;
          for (std::int32_t y = h.first_line; y < h.end_line; ++y) {
            // The row is counted from the command's top, not from the geometry, which may have
            // been cut.
            const std::int64_t row = std::int64_t{y} - h.command.top;
            if (row < 0 || row >= runs.height) continue;
            CoveredLine& line = covered[static_cast<std::size_t>(y - box.min_y)];
            for (std::uint32_t r = runs.row_starts[static_cast<std::size_t>(row)],
                               last = runs.row_starts[static_cast<std::size_t>(row) + 1];
                 r < last; ++r) {
              const CoverageRun& run = runs.runs[r];
              if (run.coverage != 255) continue;
              const std::int64_t from = std::max<std::int64_t>(std::int64_t{h.command.left} + run.x, x0);
              const std::int64_t to = std::min<std::int64_t>(std::int64_t{h.command.left} + run.x + run.length, x1);
              // Spans that touch are merged: 0 to 10 and 10 to 20 become 0 to 20. A line remembers
              // four, and a span it drops only makes it seem less covered, so nothing that shows
              // is lost.
              if (from < to) line.add(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
            }
          }
        }
      }
      // Batches grow 1, 2, 4, 8, 16 while nothing is wasted: a larger one uses more workers at
      // once but tests its parts before knowing what its own glyphs hide.
      batch_size = wasted ? 1 : std::min(batch_size * 2, kBatchGlyphs);
      end_of_batch = start_of_batch;
    }
    // Translucent parts an opaque one drawn after them turned out to hide are not made.
    for (RunsJob& job : jobs) {
      std::size_t kept = 0;
      for (std::size_t k = 0; k < job.entries.size(); ++k) {
        const HeldRuns& h = held[job.entries[k]];
        if (h.first_line >= h.end_line) continue;
        job.parts[kept] = job.parts[k];
        job.entries[kept++] = job.entries[k];
      }
      job.parts.resize(kept);
      job.entries.resize(kept);
    }
    // The translucent runs must be in place before the drawing loops, which read `command.runs`.
    finish_jobs(held, jobs);
    // Walks in painting order and finds, for each line, the entry from which drawing may start.
    // `from` and `to` enclose the columns touched so far.
    for (std::size_t i = 0; i < held.size(); ++i) {
      const auto [x0, y0, x1, y1] = part(held[i]);
      if (x0 >= x1) continue;
      for (std::int32_t y = y0; y < y1; ++y) {
        HiddenLine& line = hidden[static_cast<std::size_t>(y - box.min_y)];
        if (line.from >= line.to) {
          line.from = x0;
          line.to = x1;
          continue;
        }
        // An entry can replace all before it only if it is opaque over that whole stretch. If
        // entry 0 drew columns 10 to 50 and entry 1 spans 5 to 60 and is opaque over 10 to 50, the
        // line starts at entry 1 and entry 0 is skipped there.
        if (x0 <= line.from && x1 >= line.to && stores_opaque(held[i].command, y, line.from, line.to)) line.first = i;
        line.from = std::min(line.from, x0);
        line.to = std::max(line.to, x1);
      }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      const HeldRuns& h = held[i];
      const auto [x0, y0, x1, y1] = part(h);
      if (x0 >= x1) continue;
      const auto extra_left = static_cast<std::int16_t>(x0 - h.geometry.x);
      const auto extra_right = static_cast<std::int16_t>(h.geometry.right() - x1);
      // Takes the lines both inside the box and found to show; an entry whose runs were not made
      // has an empty range and is passed over.
      for (std::int32_t y = std::max(y0, h.first_line), end = std::min(y1, h.end_line); y < end; ++y) {
        if (i < hidden[static_cast<std::size_t>(y - box.min_y)].first) continue;
        if (h.texture != kNoTexture) {
          draw_texture_line<P>(h.geometry, static_cast<std::int16_t>(y), textures[h.texture].texture,
                               target_.line_part(y, x0, x1), extra_left, extra_right);
          continue;
        }
        draw_line<P>(h.command, h.geometry, static_cast<std::int16_t>(y), target_.line_part(y, x0, x1), extra_left,
                     extra_right);
      }
    }
  }
  // Its storage serves the next frame's.
  held.clear();
  // Nothing was held while drawing, so `held_` is still empty and no entry is overwritten.
  held_ = std::move(held);
  // Lets go of the kept glyph bytes, which the textures drawn above still needed.
  textures.clear();
  held_textures_ = std::move(textures);
}

// Overwrites the pixels without blending, so what was drawn before in that area is replaced.
template <BlendablePixel P>
void RenderToBuffer<P>::fill_region(const PhysicalRect& bounds, P value) {
  // Otherwise glyphs and runs that came before the fill would be drawn later, on top of it.
  flush();
  std::int32_t line = bounds.y;
  const std::int32_t bottom = bounds.bottom();
  while (line < bottom) {
    const std::optional<std::int16_t> next = region_line_ranges(dirty_region_, static_cast<std::int16_t>(line), pools_.line_ranges);
    if (!next) return;
    const std::int32_t until = std::min<std::int32_t>(*next, bottom);
    for (const LineRange& range : pools_.line_ranges) {
      const std::int32_t x0 = std::max<std::int32_t>(range.start, bounds.x), x1 = std::min<std::int32_t>(range.end, bounds.right());
      if (x0 >= x1) continue;
      // Lines above the target are skipped, because `line_part` treats a negative line as a broken
      // invariant.
      for (std::int32_t y = std::max<std::int32_t>(line, 0); y < until; ++y) {
        const std::span<P> run = target_.line_part(y, x0, x1);
        std::fill(run.begin(), run.end(), value);
      }
    }
    line = until;
  }
}

// The member definitions are in this source file and not in the header, so a pixel type must be in
// this list for its processor to link.
#define TARNO_INSTANTIATE(P) template class RenderToBuffer<P>;
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
