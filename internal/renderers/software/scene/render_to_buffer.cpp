#include "renderers/software/scene/render_to_buffer.h"

#include <algorithm>
#include <type_traits>

namespace i_tarno_renderer_software {

namespace {
// How many lines ahead a texture line fetches the pixels where its coverage runs start.
constexpr std::int32_t kAheadLines = 4;
}  // namespace

template <BlendablePixel P>
template <class Command>
void RenderToBuffer<P>::draw_clipped(const PhysicalRect& geometry, RoundedClips clips,
                                     const std::optional<ShapeClip>& extra_clip, const Command& command) {
  if (geometry.is_empty()) return;
  // The cache is taken out for the primitive, so that it keeps its storage.
  std::vector<ShapeClip> shape_clips = std::move(pools_.clip_cache);
  shape_clips.clear();
  if (!clips.empty() || extra_clip) {
    append_shape_clips(clips, geometry, shape_clips);
    if (extra_clip) shape_clips.push_back(*extra_clip);
  }
  const std::int32_t bottom = geometry.bottom(), right = geometry.right();
  std::int32_t line = geometry.y;
  while (true) {
    const std::optional<std::int16_t> next = region_line_ranges(dirty_region_, static_cast<std::int16_t>(line), pools_.line_ranges);
    if (!next) break;
    const std::int32_t band_end = std::min<std::int32_t>(*next, bottom);
    for (const LineRange& range : pools_.line_ranges) {
      if (range.end <= geometry.x) continue;
      const std::int32_t x0 = std::max<std::int32_t>(range.start, geometry.x), x1 = std::min<std::int32_t>(range.end, right);
      if (x0 >= x1) continue;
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
          draw_line_with_clips<P>(geometry, l, shape_clips, run, extra_left, extra_right,
                                  [&](auto pixels, std::int16_t el, std::int16_t er) {
                                    using Pixel = typename decltype(pixels)::value_type;
                                    draw_line<Pixel>(command, geometry, l, pixels, el, er);
                                  });
        }
      }
    }
    if (bottom <= *next) break;
    line = band_end;
  }
  pools_.clip_cache = std::move(shape_clips);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) {
  draw_clipped(geometry, clips, std::nullopt, texture);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) {
  if (const std::optional<SceneTexture> texture = command.as_texture()) draw_clipped(geometry, clips, std::nullopt, *texture);
}

template <BlendablePixel P>
void RenderToBuffer<P>::process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) {
  if (const auto scene = scene_texture_for(texture, clip)) draw_clipped(scene->second, clips, std::nullopt, scene->first);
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

template <BlendablePixel P>
void RenderToBuffer<P>::process_coverage_runs(const CoverageRunsCommand& command, const PhysicalRect& geometry,
                                              RoundedClips clips) {
  if (command.runs) draw_clipped(geometry, clips, std::nullopt, command);
}

template <BlendablePixel P>
void RenderToBuffer<P>::fill_region(const PhysicalRect& bounds, P value) {
  std::int32_t line = bounds.y;
  const std::int32_t bottom = bounds.bottom();
  while (line < bottom) {
    const std::optional<std::int16_t> next = region_line_ranges(dirty_region_, static_cast<std::int16_t>(line), pools_.line_ranges);
    if (!next) return;
    const std::int32_t until = std::min<std::int32_t>(*next, bottom);
    for (const LineRange& range : pools_.line_ranges) {
      const std::int32_t x0 = std::max<std::int32_t>(range.start, bounds.x), x1 = std::min<std::int32_t>(range.end, bounds.right());
      if (x0 >= x1) continue;
      for (std::int32_t y = std::max<std::int32_t>(line, 0); y < until; ++y) {
        const std::span<P> run = target_.line_part(y, x0, x1);
        std::fill(run.begin(), run.end(), value);
      }
    }
    line = until;
  }
}

#define TARNO_INSTANTIATE(P) template class RenderToBuffer<P>;
TARNO_FOR_EACH_TARGET_PIXEL(TARNO_INSTANTIATE)
#undef TARNO_INSTANTIATE

}  // namespace i_tarno_renderer_software
