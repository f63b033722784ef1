// The preview child mode of the executable: started by the language server with
// "live-preview --remote-controlled", it reads the server's messages from standard input
// (one JSON text per line), writes its own to standard output, shows the editing UI and
// runs the UI event loop on the main thread until it is told to quit or its input ends.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/preview/state/editing_ui.h"

namespace tarno_lsp::preview {

// The server's messages while the editing UI compiles, on the UI thread. Those that act on
// the UI wait for it in their order; those that only feed the design's build (its texts,
// project, configuration and the component to show) are taken at once, so that the
// build's timer runs meanwhile.
class EarlyMessages {
 public:
  // Takes `message` now, or keeps it until the UI is there.
  void take(i_tarno_live_preview::protocol::LspToPreviewMessage message);
  // The UI is in the state: it is told what a configuration taken before asked of it, the
  // kept messages are taken in their order, a build that waited for the UI starts, and
  // every later message is taken at once.
  void ui_is_there(EditingUi& ui);

 private:
  std::optional<std::vector<i_tarno_live_preview::protocol::LspToPreviewMessage>> waiting_ =
      std::vector<i_tarno_live_preview::protocol::LspToPreviewMessage>();
};

// Told why when the event loop ended because the display went away, before anything of
// the UI is torn down or the server's connection stops; it may end the process.
using DisplayLost = std::function<void(const i_tarno_core::context::PlatformError&)>;

struct PreviewEnd {
  // A "Show Preview" came as the loop ended and was never served.
  bool show_unserved = false;
};

// Success once the event loop has ended; the error's text is shown after
// "Preview Error: " and the process ends with status 2.
tl::expected<PreviewEnd, i_tarno_core::context::PlatformError> run_preview(bool remote_controlled, bool full_screen,
                                                                    const DisplayLost& display_lost = {});

}  // namespace tarno_lsp::preview
