// Loading and reloading the preview. Every change that should show in the preview ends
// in `load_preview`, which debounces requests with a 50 ms single-shot timer, runs one
// build at a time as a task of the UI thread (its compile on a worker thread), queues at
// most one more while one runs, and carries the selection and the values the user set
// across builds. UI thread only.
#pragma once

#include <functional>
#include <stop_token>
#include <unordered_set>

#include <tl/expected.hpp>

#include "core/context/platform.h"
#include "core/future/future.h"
#include "core/timers/timer.h"
#include "lsp/preview/state/preview_data.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

// What the load cycle alone keeps between requests and builds. The state's `loading_state`
// and `current_component` are the cycle's face to the other parts.
struct LoadCycle {
  // The single-shot timer that starts a build; made by the first request.
  std::optional<i_tarno_core::timers::Timer> reload_timer;
  // The behaviour of the load requested since the last build started.
  std::optional<LoadBehavior> pending_load_behavior;
  // The behaviour of a load whose build put no design in (its document's text had not come
  // yet): a later rebuild takes it, so the design that comes then is still brought to the
  // front and given its size.
  std::optional<LoadBehavior> unshown_load_behavior;
  // The timer ran out before the editing UI was attached; the build starts once it is.
  bool build_waits_for_editing_ui = false;
  // What the last build that went in showed: the window takes the preferred size only
  // for another component, not for a build of this one again.
  std::optional<PreviewComponent> installed_component;
  // The instance's values as they were when it was installed: the reference for the
  // live values of the next build.
  preview_data::PreviewDataMap preview_data;
  // Values read from the previous instance before a build, applied after it.
  preview_data::PreviewDataMap live_preview_data;
  // The URLs whose invalidation asks for a rebuild without live data: the documents the
  // installed build read, their imports and the images they name.
  std::unordered_set<Url> reload_triggers;
  // Brings the editing UI's document cache, catalogue, library, outline, simulation data
  // and palettes up to date with an installed build, once, after its first frame.
  std::optional<i_tarno_core::timers::Timer> upkeep_timer;
};

// The load cycle's record on this thread (UI thread only). Not borrowed: the cycle
// holds no reference to it across a call that may load again.
LoadCycle& load_cycle();

// Records the request (a later one overrides the behaviour of an earlier one not built
// yet) and starts the timer when the cycle is idle. Borrows the state.
void load_preview(PreviewComponent component, LoadBehavior behavior);
// Rebuilds the shown component without live data; nothing when none is shown.
void reload_preview();
// Starts the build whose timer ran out before the editing UI was in the state; nothing
// when none waits. Called once the UI is stored there.
void start_build_waiting_for_editing_ui();

// The build task the timer starts: builds until no request is left. The compile runs on
// a thread of its own (a build the literal road answers excepted) while this task waits
// for it, so the UI thread draws the design shown and takes input meanwhile; the result
// is installed and shown on the UI thread, or dropped when another component is shown by
// then. A request made meanwhile is built after it, from the texts as they are then.
i_tarno_core::Task<void> reload_timer_function();

// Waits until the compile in flight off the UI thread (if any) has handed its build
// over; the UI thread's task takes it at the next turn of the event loop. False when
// none was in flight. For tests, which drive the event loop themselves.
bool wait_for_build_in_flight();
// Tells the compile in flight off the UI thread (if any) to stop at the compiler's next
// step, and waits for its thread to end: for the end of the UI thread, which would
// otherwise wait for the whole compile (seconds for the largest designs). The build comes
// back with no design, and nothing built is installed after it; the load cycle takes no
// further build. False when none was in flight.
bool stop_build_in_flight();
// Run on the build's own thread before each compile from now on (none for an empty one),
// with the token the compile stops by: a test holds a build there to see the UI thread
// meanwhile.
void set_before_compile(std::function<void(const std::stop_token&)> hook);

// The document cache of the shown instance, completed with the editor texts it lacks,
// for the state to hold next: a copy of it, or the cache itself when nothing but the
// state holds it, which the copy would replace alike.
std::shared_ptr<i_tarno_editor_preview::DocumentCache> completed_document_cache(
    const std::unordered_map<Url, SourceCodeCacheEntry>& source_code);

// Ends the process with status 3 after a build could not show the window; tests replace it.
using ReloadFailureExit = void (*)(int status);
void set_reload_failure_exit(ReloadFailureExit exit);

}  // namespace tarno_lsp::preview
