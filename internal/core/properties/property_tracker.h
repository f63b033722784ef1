// PropertyTracker: runs a computation under dependency tracking and tells later whether
// anything it read has changed since.
//
// It has the shape of a binding holder but is never installed on a property; it only
// registers itself on what it reads. A tracker with a dirty handler calls the handler's
// `notify()` once on each clean-to-dirty transition, synchronously inside the property
// write that caused it: a handler may therefore touch no property; it asks for a redraw or
// defers its work to a timer. A tracker must not move once evaluated (its address sits in
// other lists); owners keep it boxed or in a structure that never moves.
#pragma once

#include <type_traits>
#include <utility>

#include "core/properties/property_handle.h"

namespace i_tarno_core::properties {

// The tracker without a dirty handler.
struct NoDirtyHandler {};

template <class Handler = NoDirtyHandler>
class PropertyTracker : private BindingHolder {
 public:
  PropertyTracker() : handler_() { vtable = &tracker_vtable; }
  // A tracker whose handler is told of the clean-to-dirty transitions.
  explicit PropertyTracker(Handler handler) : handler_(std::move(handler)) {
    vtable = &tracker_vtable;
  }
  PropertyTracker(const PropertyTracker&) = delete;
  PropertyTracker& operator=(const PropertyTracker&) = delete;
  // Dependent bindings keep their nodes but are never told through this tracker again.
  ~PropertyTracker() {
    detach_dependency_list(&dependencies);
    unregister_all_nodes();
  }

  // A new tracker is dirty until its first evaluation.
  bool is_dirty() const { return dirty; }
  Handler& handler() { return handler_; }

  // Makes the evaluation in progress, if any, depend on this tracker when its last run
  // read anything: for callers that reuse what the tracker guards without running again.
  void register_as_dependency_to_current_binding() {
    BindingHolder* current = current_binding();
    if (current != nullptr && registered_nodes != nullptr) current->register_self_as_dependency(&dependencies);
  }
  bool has_dependencies() const { return registered_nodes != nullptr; }

  // Runs `f` under tracking; an enclosing evaluation then depends on this tracker (when
  // `f` read anything).
  template <class F>
  decltype(auto) evaluate(F&& f) {
    return run(std::forward<F>(f), true);
  }
  // Runs `f` under tracking without telling an enclosing evaluation.
  template <class F>
  decltype(auto) evaluate_as_dependency_root(F&& f) {
    return run(std::forward<F>(f), false);
  }

 private:
  template <class F>
  decltype(auto) run(F&& f, bool register_enclosing) {
    unregister_all_nodes_for_reevaluation();
    // Cleared before running, so that a change during the run leaves the tracker dirty.
    dirty = false;
    BindingHolder* enclosing = exchange_current_binding(this);
    struct Finish {
      PropertyTracker* self;
      BindingHolder* enclosing;
      bool register_enclosing;
      ~Finish() {
        exchange_current_binding(enclosing);
        if (enclosing == nullptr) trim_registration_node_pool();
        if (register_enclosing && enclosing != nullptr && self->registered_nodes != nullptr) {
          enclosing->register_self_as_dependency(&self->dependencies);
          // Changed during the run: the enclosing evaluation saw a stale result.
          if (self->dirty) mark_binding_dirty(enclosing);
        }
      }
    } finish{this, enclosing, register_enclosing};
    return f();
  }

  static void tracker_mark_dirty(BindingHolder* self, bool was_dirty) {
    if constexpr (!std::is_same_v<Handler, NoDirtyHandler>) {
      if (!was_dirty) static_cast<PropertyTracker*>(self)->handler_.notify();
    }
  }
  static void nothing_to_drop(BindingHolder*) {}
  static BindingOutcome nothing_to_evaluate(BindingHolder*, void*) { return BindingOutcome::keep; }
  static bool decline_set(BindingHolder*, const void*) { return false; }
  static bool decline_binding(BindingHolder*, BindingHolder*) { return false; }
  static std::optional<float> no_velocity(const BindingHolder*) { return std::nullopt; }
  static std::optional<CommonPropertyRef> no_common_property(const BindingHolder*) {
    return std::nullopt;
  }
  static constexpr BindingVTable tracker_vtable = {
      &nothing_to_drop, &nothing_to_evaluate, &tracker_mark_dirty, &decline_set,
      &decline_binding, &no_velocity,         &no_common_property,
  };

  [[no_unique_address]] Handler handler_;
};

}  // namespace i_tarno_core::properties
