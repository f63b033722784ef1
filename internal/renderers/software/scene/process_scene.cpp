// What a processor does with a primitive it has no drawing of its own for.
#include "renderers/software/scene/process_scene.h"

namespace i_tarno_renderer_software {

void ProcessScene::process_coverage_runs(const CoverageRunsCommand& deferred, const PhysicalRect& geometry,
                                         RoundedClips clips) {
  CoverageRunsCommand command = deferred;
  command.make_runs();
  if (!command.runs || command.runs->width == 0 || command.runs->height == 0 || geometry.is_empty()) return;
  // A recorded scene draws later: the texture holds its bytes.
  const SharedBufferData mask =
      SharedBytes{std::make_shared<const std::vector<std::uint8_t>>(command.runs->to_mask()), command.runs->width, false};
  TargetTexture texture;
  texture.source = SharedTextureSource{&mask, {0, 0, command.runs->width, command.runs->height}};
  texture.target = {command.left, command.top, command.runs->width, command.runs->height};
  texture.colorize = i_tarno_core::graphics::Color{command.color.red, command.color.green, command.color.blue, 255};
  texture.alpha = command.alpha;
  process_target_texture(texture, geometry, clips);
}

}  // namespace i_tarno_renderer_software
