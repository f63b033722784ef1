// The interface between the scene builder and the two scene processors: one operation per
// primitive, each with its geometry in buffer pixels (rotated), its record and the
// rounded clips in effect. `RenderToBuffer` draws each at once into a buffer;
// `PrepareScene` records them for line-by-line drawing.
//
// Rectangle requests are split into the cheapest primitives by `process_rectangle_impl`,
// the one routine both processors call. The pools of gradient stops and shadow profiles
// belong to the frame and are kept by the renderer between frames.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/graphics/brush.h"
#include "core/item_rendering/blend_budget.h"
#include "renderers/software/box_shadow/box_shadow.h"
#include "renderers/software/draw_functions/coverage_runs.h"
#include "renderers/software/draw_functions/gradients.h"
#include "renderers/software/draw_functions/line_clip.h"
#include "renderers/software/draw_functions/path.h"
#include "renderers/software/draw_functions/rounded_rectangle.h"
#include "renderers/software/draw_functions/texture.h"
#include "renderers/software/scene/physical_region.h"
#include "renderers/software/scene/svg_rasters.h"

namespace i_tarno_renderer_software {

// Storage the commands of one frame refer into.
struct FramePools {
  GradientStopPool gradient_stops;
  std::vector<std::uint8_t> shadow_profiles;
  // Scratch lists of the whole-buffer processor, reused by every primitive.
  std::vector<LineRange> line_ranges;
  std::vector<ShapeClip> clip_cache;
  // Kept across frames, unlike the commands.
  SvgRasterCache svg_rasters;
  ShadowCache shadows;
  // Started again by the renderer at every frame, not by `clear`: a frame may be drawn in tiles.
  DashBudget dashes;
  // Started with the dashes; the builder spends it before it hands a translucent primitive on.
  i_tarno_core::item_rendering::BlendBudget blends;
  // The commands' storage; the scratch lists keep theirs too.
  void clear() {
    gradient_stops.clear();
    shadow_profiles.clear();
    shadows.start_frame();
  }
};

// One rectangle request in buffer pixels, not yet clipped.
struct DrawRectangleArgs {
  float x = 0, y = 0, width = 0, height = 0;
  // Top-left, top-right, bottom-right, bottom-left; never negative.
  std::array<float, 4> radius{};
  float border_width = 0;
  i_tarno_core::graphics::Brush background;
  i_tarno_core::graphics::Brush border;
  std::uint8_t alpha = 255;
  RenderingRotation rotation = RenderingRotation::none;
};

using RoundedClips = std::span<const RoundedClip>;

class ProcessScene {
 public:
  virtual void process_scene_texture(const SceneTexture& texture, const PhysicalRect& geometry, RoundedClips clips) = 0;
  virtual void process_shared_buffer(SharedBufferCommand command, const PhysicalRect& geometry, RoundedClips clips) = 0;
  virtual void process_target_texture(const TargetTexture& texture, const PhysicalRect& clip, RoundedClips clips) = 0;
  virtual void process_rectangle(const DrawRectangleArgs& args, const PhysicalRect& clip, RoundedClips clips) = 0;
  virtual void process_simple_rectangle(const PhysicalRect& geometry, PremultipliedRgbaColor color, RoundedClips clips) = 0;
  virtual void process_rounded_rectangle(const PhysicalRect& geometry, const RoundedRectangle& rectangle,
                                         RoundedClips clips) = 0;
  virtual void process_linear_gradient(const PhysicalRect& geometry, const LinearGradientCommand& command,
                                       RoundedClips clips, std::optional<ShapeClip> extra_clip) = 0;
  virtual void process_radial_gradient(const PhysicalRect& geometry, const RadialGradientCommand& command,
                                       RoundedClips clips, std::optional<ShapeClip> extra_clip) = 0;
  virtual void process_conic_gradient(const PhysicalRect& geometry, const ConicGradientCommand& command,
                                      RoundedClips clips, std::optional<ShapeClip> extra_clip) = 0;
  virtual void process_box_shadow(const PhysicalRect& geometry, const BoxShadowCommand& command, RoundedClips clips) = 0;
  // The part inside `geometry`; unless a processor draws the runs themselves, they become
  // an alpha map drawn as a texture.
  virtual void process_coverage_runs(const CoverageRunsCommand& command, const PhysicalRect& geometry, RoundedClips clips);

  // Where this frame's gradient stops and shadow profiles go.
  virtual FramePools& pools() = 0;
  virtual float scale_factor() const = 0;

 protected:
  ~ProcessScene() = default;
};

// Splits a rectangle into at most: one gradient command, then one rounded rectangle or one
// fill and four border strips; nothing outside `clip`. Border widths beyond half the
// rectangle's smaller side are reduced to it.
void process_rectangle_impl(ProcessScene& processor, const DrawRectangleArgs& args, const PhysicalRect& clip,
                            RoundedClips clips);

// The pixels inside `clip` that `process_rectangle_impl` paints opaque, when they form one
// rectangle: square corners, an opaque solid background at full alpha (a border drawn over
// it is opaque too). None otherwise, and when nothing is painted.
std::optional<PhysicalRect> opaque_cover(const DrawRectangleArgs& args, const PhysicalRect& clip);

}  // namespace i_tarno_renderer_software
