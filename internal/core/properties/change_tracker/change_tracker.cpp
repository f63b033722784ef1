#include "core/properties/change_tracker/change_tracker.h"

#include "core/debug_log.h"

namespace i_tarno_core::properties {

namespace {

thread_local DependencyListHead changed_nodes_head = 0;

constexpr int max_passes = 10;

}  // namespace

DependencyListHead* detail::changed_nodes() { return &changed_nodes_head; }

bool ChangeTracker::has_pending_change_handlers() { return changed_nodes_head != 0; }

void ChangeTracker::run_change_handlers() {
  for (int pass = 0; pass < max_passes; ++pass) {
    if (changed_nodes_head == 0) return;
    // Trackers marked during this pass land in the shared queue, not in this one, so a
    // handler that keeps changing inputs costs one pass each time.
    DependencyListHead this_pass = std::exchange(changed_nodes_head, 0);
    reinterpret_cast<DependencyNode*>(this_pass)->prev = &this_pass;
    while (this_pass != 0) {
      auto* node = reinterpret_cast<DependencyNode*>(this_pass);
      unlink_dependency_node(node);
      node->binding->vtable->evaluate(node->binding, nullptr);
    }
  }
  debug_log::log_message("Tarno: long changed callback chain detected");
}

}  // namespace i_tarno_core::properties
