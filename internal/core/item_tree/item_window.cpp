#include "core/item_tree/item_window.h"

#include <atomic>

#include "common/internal_error.h"

namespace i_tarno_core::item_tree {

namespace {

// Every thread that makes a window stores the same function.
std::atomic<WindowLookup> lookup{nullptr};

}  // namespace

ItemWindow& window_of(window::WindowAdapter& adapter) {
  const WindowLookup found = lookup.load(std::memory_order_relaxed);
  if (found == nullptr) i_tarno_common::internal_error("a window adapter exists before any window was made");
  return found(adapter);
}

void set_window_lookup(WindowLookup function) { lookup.store(function, std::memory_order_relaxed); }

}  // namespace i_tarno_core::item_tree
