// Line-by-line rendering: a frame recorded as a flat list of positioned commands
// (`PrepareScene`), sorted by top line into a `Scene`, and swept from the top of the dirty
// region to its bottom; on each line only the commands covering it draw their part into a
// line buffer the back end lends. No full-frame buffer is needed.
//
// The active set (commands covering the current line, topmost first) and the region's x
// ranges change only at a few lines, and the scene remembers the next line at which each
// can; most lines cost only their drawing. Below the topmost opaque command covering a
// range nothing is drawn, not even the background. Indices and stacking order are 32-bit,
// so a frame of any number of commands is drawn. The scene's lists are reused from frame
// to frame: steady frames allocate nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "renderers/software/scene/process_scene.h"

namespace i_tarno_renderer_software {

enum class SceneCommandKind : std::uint8_t {
  solid_rectangle,
  texture,
  shared_buffer,
  rounded_rectangle,
  linear_gradient,
  radial_gradient,
  conic_gradient,
  box_shadow,
};

struct SceneItem {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 0, height = 0;
  // Later items are drawn over earlier ones; unique in a scene.
  std::uint32_t z = 0;
  SceneCommandKind kind = SceneCommandKind::solid_rectangle;
  // The colour itself for a solid rectangle, else the index into the kind's list.
  PremultipliedRgbaColor color;
  std::uint32_t index = 0;
  std::uint32_t clip_start = 0, clip_count = 0;

  std::int32_t end_line() const { return std::int32_t{y} + height; }
  PhysicalRect geometry() const {
    return {x, y, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  }
};

struct SceneCommandStore {
  std::vector<SceneTexture> textures;
  std::vector<RoundedRectangle> rounded_rectangles;
  std::vector<SharedBufferCommand> shared_buffers;
  std::vector<LinearGradientCommand> linear_gradients;
  std::vector<RadialGradientCommand> radial_gradients;
  std::vector<ConicGradientCommand> conic_gradients;
  std::vector<BoxShadowCommand> box_shadows;
  std::vector<ShapeClip> shape_clips;
  void clear();
};

// The scene processor of line-by-line rendering: records every primitive it receives.
// Paths are not recorded.
class PrepareScene final : public ProcessScene {
 public:
  PrepareScene(float scale_factor, FramePools& pools, std::vector<SceneItem>& items, SceneCommandStore& store)
      : scale_factor_(scale_factor), pools_(pools), items_(items), store_(store) {}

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
  FramePools& pools() override { return pools_; }
  float scale_factor() const override { return scale_factor_; }

 private:
  void add_item(const PhysicalRect& geometry, SceneCommandKind kind, std::uint32_t index, PremultipliedRgbaColor color,
                RoundedClips clips, const std::optional<ShapeClip>& extra_clip);

  float scale_factor_;
  FramePools& pools_;
  std::vector<SceneItem>& items_;
  SceneCommandStore& store_;
};

class Scene {
 public:
  // Orders the recorded items for the sweep over `region` and sets up its first line.
  void start(PhysicalRegion region);
  void next_line();

  std::vector<SceneItem> items;
  SceneCommandStore store;
  PhysicalRegion dirty_region;
  std::int16_t current_line = 0;
  std::vector<LineRange> current_line_ranges;
  std::size_t active_count = 0;
  std::size_t next_item = 0;
  std::int16_t ranges_valid_until = 0;
  std::int32_t items_valid_until = 32767;

  std::span<const SceneItem> active_items() const { return {items.data(), active_count}; }
  void clear();

 private:
  void update_items_valid_until_line();
  // Step rule: lines advance one by one.
  void step_active_items();
  // After a jump over lines outside the region.
  void rebuild_active_items();
  std::vector<SceneItem> scratch_;
};

// Whether nothing below the item can show through it on a range it covers.
bool is_opaque(const SceneItem& item, const SceneCommandStore& store);

// Draws one line of one scene item into `pixels`, which start `extra_left` pixels right of
// the item's left edge.
template <BlendablePixel P>
void draw_scene_item_line(const SceneItem& item, const SceneCommandStore& store, std::int16_t line, std::span<P> pixels,
                          std::int16_t extra_left, std::int16_t extra_right);

// Sweeps the started scene. `target.fill_line(line, range, draw)` must call `draw` with a
// slice of exactly the range's length whose element 0 is the range's first pixel.
template <BlendablePixel P, class LineTarget>
void render_scene_line_by_line(Scene& scene, P background, LineTarget&& target) {
  const PhysicalRect bounds = scene.dirty_region.bounding_rect();
  const std::int32_t bottom = bounds.bottom();
  while (scene.current_line < bottom) {
    const std::int16_t line = scene.current_line;
    for (const LineRange& range : scene.current_line_ranges) {
      target.fill_line(line, range, [&](std::span<P> pixels) {
        const std::span<const SceneItem> active = scene.active_items();
        // Everything below the topmost opaque item covering the whole range stays hidden.
        std::size_t drawn = active.size();
        bool covered = false;
        for (std::size_t i = 0; i < active.size(); ++i) {
          const SceneItem& item = active[i];
          if (item.x <= range.start && std::int32_t{item.x} + item.width >= range.end && item.clip_count == 0 &&
              is_opaque(item, scene.store)) {
            drawn = i + 1;
            covered = true;
            break;
          }
        }
        if (!covered) std::fill(pixels.begin(), pixels.end(), background);
        for (std::size_t i = drawn; i-- > 0;) {
          const SceneItem& item = active[i];
          if (item.x >= range.end) continue;
          const std::int32_t from = std::max<std::int32_t>(item.x, range.start);
          const std::int32_t to = std::min<std::int32_t>(std::int32_t{item.x} + item.width, range.end);
          if (from >= to) continue;
          draw_scene_item_line(item, scene.store, line,
                               pixels.subspan(static_cast<std::size_t>(from - range.start), static_cast<std::size_t>(to - from)),
                               static_cast<std::int16_t>(from - item.x),
                               static_cast<std::int16_t>(std::int32_t{item.x} + item.width - to));
        }
      });
    }
    scene.next_line();
  }
}

}  // namespace i_tarno_renderer_software
