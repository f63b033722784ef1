// The compilation of a serial session's design for its device: the texts the
// editor sent take the place of the files on disk, the settings are the
// project's under the preview's overrides, with textures and glyphs
// pre-rendered at the device's scale factor. Runs on the connection thread,
// without an event loop.
#pragma once

#include "editor-preview/serial_session.h"

namespace i_tarno_editor_preview::serial {

tl::expected<Compiled, std::string> compile_for_device(const Design& design, float scale_factor);

}  // namespace i_tarno_editor_preview::serial
