// The preview child mode of the executable: started by the language server with
// "live-preview --remote-controlled", it reads the server's messages from standard input
// (one JSON text per line), writes its own to standard output, shows the editing UI and
// runs the UI event loop on the main thread until it is told to quit or its input ends.
#pragma once

#include <tl/expected.hpp>

#include "core/context/platform.h"

namespace tarno_lsp::preview {

// Success once the event loop has ended; the error's text is shown after
// "Preview Error: " and the process ends with status 2.
tl::expected<void, i_tarno_core::context::PlatformError> run_preview(bool remote_controlled, bool full_screen);

}  // namespace tarno_lsp::preview
