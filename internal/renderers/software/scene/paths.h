// Paths reach either processor the same way: their coverage inside the visible window is
// rasterised into a mask and drawn as a texture, an alpha map painted in a solid colour or
// a premultiplied image of the gradient through the mask. Line-by-line frames therefore
// show paths as whole-buffer frames do, with the same bytes.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "core/graphics/color.h"
#include "renderers/software/draw_functions/path.h"
#include "renderers/software/scene/process_scene.h"

namespace i_tarno_renderer_software {

struct GradientPaint {
  PhysicalRect geometry;
  AnyGradientCommand command;
};

// Nothing, a solid colour (straight alpha, opacity applied), or a gradient command.
using PathPaint = std::variant<std::monostate, i_tarno_core::graphics::Color, GradientPaint>;

using PathStyle = std::variant<FillStyle, StrokeStyle>;

// `path_rect` is the path's pixel rectangle in the buffer (the commands' origin), `visible`
// the part of it to draw: inside the clip and the frame's dirty region.
void process_path(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
                  const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips);

// Paths drawn one after another with nothing drawn between them, kept as their coverage
// until `flush`, which draws them band by band of rows: each band goes through every path
// before the next band does, so the band of the buffer stays in the cache however many
// paths cover it. Every pixel gets the paths in the order they came, as `process_path`
// one after another gives them. A batch that holds much flushes itself when it grows.
class PathBatch {
 public:
  void add(ProcessScene& processor, const PixelWindow& path_rect, const PhysicalRect& visible,
           const PathCommands& commands, const PathPaint& paint, const PathStyle& style, RoundedClips clips);
  void flush(ProcessScene& processor);
  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    PhysicalRect visible;
    PathPaint paint;
    PathCoverage coverage;
    std::vector<RoundedClip> clips;
  };
  std::vector<Pending> pending_;
  std::size_t held_bytes_ = 0;
};

}  // namespace i_tarno_renderer_software
