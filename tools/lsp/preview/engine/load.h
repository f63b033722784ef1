// Loading and reloading the preview. Every change that should show in the preview ends
// in `load_preview`, which debounces requests with a 50 ms single-shot timer, runs one
// build at a time as a task of the UI thread, queues at most one more while one runs,
// and carries the selection and the values the user set across builds. UI thread only.
#pragma once

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/future/future.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

// Records the request (a later one overrides the behaviour of an earlier one not built
// yet) and starts the timer when the cycle is idle. Borrows the state.
void load_preview(PreviewComponent component, LoadBehavior behavior);
// Rebuilds the shown component without live data; nothing when none is shown.
void reload_preview();
// Starts the build whose timer ran out before the editing UI was in the state; nothing
// when none waits. Called once the UI is stored there.
void start_build_waiting_for_editing_ui();

// The build task the timer starts: builds until no request is left.
i_tarno_core::Task<void> reload_timer_function();
// One build; fails only when the window cannot be shown.
tl::expected<void, i_tarno_core::context::PlatformError> reload_preview_impl(PreviewComponent component,
                                                                             LoadBehavior behavior,
                                                                             PreviewConfig config);

// The document cache of the shown instance, completed with the editor texts it lacks,
// for the state to hold next: a copy of it, or the cache itself when nothing but the
// state holds it, which the copy would replace alike.
std::shared_ptr<i_tarno_editor_preview::DocumentCache> completed_document_cache(
    const std::unordered_map<Url, SourceCodeCacheEntry>& source_code);

// Ends the process with status 3 after a build could not show the window; tests replace it.
using ReloadFailureExit = void (*)(int status);
void set_reload_failure_exit(ReloadFailureExit exit);

}  // namespace tarno_lsp::preview
