/*
 * Runs the font scan on a worker thread and hands the result over through a thread-local slot.
 * prefetch_with fills the slot and returns a guard; take_collection empties it and joins the
 * worker, or scans on the spot. A guard dropped while the slot is still full passes the worker to
 * a process-wide list that is joined at exit. Starting, taking and dropping the guard belong on
 * one thread, as another thread sees its own empty slot.
 */
#include "core/font_collection/font_collection.h"

#include <pthread.h>

#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"

namespace i_tarno_core::font_collection {
namespace {

using i_tarno_common::sharedfonts::FontCollection;

struct Pending {
  std::thread worker;
  std::future<FontCollection> result;
};

struct Slot {
  std::optional<Pending> pending;
  bool in_use = false;
};

thread_local Slot PENDING;

// Taking the slot while it is taken is a broken invariant: nothing here re-enters it.
class SlotBorrow {
 public:
  SlotBorrow() {
    if (PENDING.in_use) i_tarno_common::internal_error("the font collection's pending slot is already borrowed");
    PENDING.in_use = true;
  }
  ~SlotBorrow() { PENDING.in_use = false; }
  std::optional<Pending>& pending() { return PENDING.pending; }
};

// Workers whose guard was dropped finish on their own; the process joins them when it
// ends, so that it never exits in the middle of a font scan.
class Orphans {
 public:
  void adopt(std::thread worker) {
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
  }
  ~Orphans() {
    for (std::thread& worker : workers_)
      if (worker.joinable()) worker.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

Orphans& orphans() {
  static Orphans instance;
  return instance;
}

void name_this_thread(std::string name) {
  // Linux allows 15 characters and a terminator and refuses a longer name outright, so the worker
  // shows as "tarno-font-coll".
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace

PrefetchGuard::~PrefetchGuard() {
  if (!active_) return;
  SlotBorrow slot;
  // Destroying a joinable std::thread ends the process, so the worker is moved out before the slot
  // is reset.
  if (slot.pending() && slot.pending()->worker.joinable()) orphans().adopt(std::move(slot.pending()->worker));
  slot.pending().reset();
}

std::optional<PrefetchGuard> prefetch() { return prefetch_with(&FontCollection::with_platform_fonts); }

std::optional<PrefetchGuard> prefetch_with(FontCollection (*scan)()) {
  if (context::current_context() != nullptr) return std::nullopt;
  SlotBorrow slot;
  if (slot.pending()) return std::nullopt;
  std::packaged_task<FontCollection()> task([scan] {
    name_this_thread("tarno-font-collection");
    return scan();
  });
  std::future<FontCollection> result = task.get_future();
  try {
    slot.pending() = Pending{std::thread(std::move(task)), std::move(result)};
  } catch (const std::system_error&) {
    // The throw comes while the temporary is being built, so the slot is still empty and
    // take_collection will scan by itself.
    return std::nullopt;
  }
  PrefetchGuard guard;
  guard.active_ = true;
  return guard;
}

i_tarno_common::sharedfonts::Collection take_collection() {
  std::optional<Pending> pending;
  {
    SlotBorrow slot;
    pending = std::move(slot.pending());
    // A moved-from optional still holds a value; without the reset has_pending would go on
    // answering true.
    slot.pending().reset();
  }
  std::optional<FontCollection> collection;
  if (pending) {
    pending->worker.join();
    try {
      collection = pending->result.get();
    } catch (const std::exception&) {
      // A failed worker costs the start-up time, not the fonts.
      collection.reset();
    }
  }
  if (!collection) collection = FontCollection::with_platform_fonts();
  return i_tarno_common::sharedfonts::init_collection(std::move(*collection), true);
}

bool has_pending() {
  SlotBorrow slot;
  return slot.pending().has_value();
}

}  // namespace i_tarno_core::font_collection
