// The font-collection prefetch: scanning the installed fonts is the slow part of starting
// a UI, so it may run on a worker thread while the window system starts. The platform
// set-up takes the result (or scans itself) when it creates the thread's run-time context.
//
// The pending worker lives in a per-thread slot of the thread that starts the UI; the
// worker only builds and returns a collection.
#pragma once

#include <optional>
#include <utility>

#include "common/sharedfonts.h"

namespace i_tarno_core::font_collection {

// Held by the caller until the platform is installed. Dropping it discards whatever the
// slot still holds: a running worker is let go and its collection thrown away when it
// finishes (the process waits for it at exit rather than end in the middle of a scan).
class PrefetchGuard {
 public:
  PrefetchGuard() = default;
  PrefetchGuard(const PrefetchGuard&) = delete;
  PrefetchGuard(PrefetchGuard&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  PrefetchGuard& operator=(const PrefetchGuard&) = delete;
  ~PrefetchGuard();

 private:
  friend std::optional<PrefetchGuard> prefetch_with(i_tarno_common::sharedfonts::FontCollection (*scan)());
  bool active_ = false;
};

// Starts the worker "tarno-font-collection" (the name cut to the 15 bytes a thread name may
// have; naming never fails the spawn). None when this thread already has a run-time
// context, a worker is already registered, or the thread cannot be spawned.
std::optional<PrefetchGuard> prefetch();
// The same with the scan the worker runs given, so that a test can make it fail.
std::optional<PrefetchGuard> prefetch_with(i_tarno_common::sharedfonts::FontCollection (*scan)());

// For the platform set-up: empties the slot and returns the prefetched collection (the
// worker joined), or scans the fonts on this thread when nothing was prefetched or the
// worker failed; either way through `init_collection` with the shared source cache.
i_tarno_common::sharedfonts::Collection take_collection();

// Whether a worker is registered on this thread.
bool has_pending();

}  // namespace i_tarno_core::font_collection
