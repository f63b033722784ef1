// The threads that make large glyphs' coverage runs beside the UI thread: a frame of a
// thousand huge translucent texts lacks thousands of glyph parts, each a pure function of
// its glyph's outline, and waiting for them one after the other is most of its time.
//
// Started on first use and kept for the process (starting threads for each frame cost
// more than the work they took over); joined at exit. The work given must touch nothing
// the UI thread touches meanwhile.
#pragma once

#include <cstddef>
#include <functional>

namespace i_tarno_renderer_software {

// Calls `work(i)` for each i in [0, count), on the workers and the calling thread, each
// index once, and returns when all calls have returned. One caller at a time: the UI
// thread.
void run_on_runs_workers(std::size_t count, const std::function<void(std::size_t)>& work);

// Queues `work` for a worker to do when it has nothing else, while the caller goes on: the
// caller finds out itself when it is done. Without workers it is done at once.
void post_to_runs_workers(std::function<void()> work);

}  // namespace i_tarno_renderer_software
