// Connecting a compiled component to the editing UI: the factory installed in the
// preview area, the per-instance callback that records each instance the area creates
// together with a document cache matching it, the log handler that routes the design's
// debug output to the server and the console, and the update of the state and the panels
// after a build. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor-preview/document_cache.h"
#include "core/timers/timer.h"
#include "interpreter/api.h"
#include "lsp/preview/engine/compile.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

// Installs `definition` in the preview area (none leaves the previous factory and
// instance in place). Borrows the state; the state's `editing_ui` must upgrade here.
void set_preview_factory(std::optional<tarno_interpreter::ComponentDefinition> definition, CacheReader cache_reader,
                         SourceFileVersions source_file_versions, LoadBehavior behavior,
                         i_tarno_common::protocol::PositionEncoding encoding);

// The definitions of the builds that new ones replaced, and the instances shown of them,
// freed by `retire_timer` after the new design is drawn. UI thread only.
struct Retirement {
  std::vector<tarno_interpreter::ComponentDefinition> retired_definitions;
  std::vector<tarno_interpreter::ComponentInstance> retired_instances;
  std::optional<i_tarno_core::timers::Timer> retire_timer;
};
Retirement& retirement();

// The build and instance a new install replaced are kept a reload delay from now, once
// the new design is laid out: the event loop draws its frame before it looks at its
// timers again. Borrows the state.
void wait_for_frame_before_retiring();

// What the panels show of a build, computed from the copy of the document cache before
// the state is borrowed.
// (Whether the design uses the widget library is told with the build's first frame.)
struct PreviewedComponentInfo {
  std::vector<i_tarno_editor_preview::ComponentInformation> catalogue;
  std::optional<std::size_t> previewed_index;
};
PreviewedComponentInfo previewed_component_info(const i_tarno_editor_preview::DocumentCache& cache,
                                                const std::string& url, const std::optional<std::string>& component);

// Stores the catalogue and the cache copy in the state and refreshes the panels.
// Borrows the state.
void update_previewed_component(std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache,
                                                        PreviewedComponentInfo info, const std::string& url,
                                                        const std::optional<std::string>& component);

}  // namespace tarno_lsp::preview
