// ChangeTracker: watches a value computed from properties and calls a handler after it
// has changed, never inside the write that changed it.
//
// A write only queues the tracker (its first registration node doubles as the queue
// entry); `run_change_handlers`, called by the run-time context after animations and
// timers, evaluates the queued trackers and calls the handlers of those whose value
// differs. A handler may read and write properties, drop or re-arm its own tracker (the
// holder is then freed when the evaluation ends); what it changes is handled in the next
// pass, at most ten passes per drain. UI thread only; the queue is per thread.
#pragma once

#include <new>
#include <utility>

#include "common/internal_error.h"
#include "core/properties/property_handle.h"

namespace i_tarno_core::properties {

enum class ChangeTrackerMode {
  // Evaluates now and remembers the value; the handler runs only after a change.
  immediate,
  // Queues the tracker: its first evaluation in the next drain compares with T's default.
  deferred,
};

namespace detail {
// The queue of trackers whose dependencies changed; the most recently marked first.
DependencyListHead* changed_nodes();
}  // namespace detail

class ChangeTracker {
 public:
  ChangeTracker() = default;
  ChangeTracker(const ChangeTracker&) = delete;
  ChangeTracker& operator=(const ChangeTracker&) = delete;
  ~ChangeTracker() { reset(); }

  // (Re)arms the tracker. `value_function(const Data&) -> T` computes the watched value;
  // `handler(const Data&, const T&)` hears of each change.
  template <class T, class Data, class ValueFunction, class Handler>
  void init(Data data, ValueFunction value_function, Handler handler, ChangeTrackerMode mode);

  // Empties the tracker; a queued tracker leaves the queue.
  void reset() {
    if (BindingHolder* holder = std::exchange(holder_, nullptr)) holder->vtable->binding_drop(holder);
  }
  bool is_armed() const { return holder_ != nullptr; }

  // Drains the queue: at most ten passes, then "Tarno: long changed callback chain
  // detected" is logged and the rest stays queued for the next call.
  static void run_change_handlers();
  // Whether a write has queued trackers that run_change_handlers has not drained yet.
  static bool has_pending_change_handlers();

 private:
  BindingHolder* holder_ = nullptr;
};

namespace detail {

template <class T, class Data, class ValueFunction, class Handler>
struct ChangeTrackerHolder : BindingHolder {
  ChangeTrackerHolder(Data data, ValueFunction value_function, Handler handler)
      : value_function(std::move(value_function)),
        handler(std::move(handler)),
        data(std::move(data)) {}

  ValueFunction value_function;
  Handler handler;
  T value{};
  Data data;
  // True while the evaluation runs; a drop meanwhile clears it and leaves the free to the
  // evaluation.
  bool evaluating = false;

  T compute() {
    return with_current_binding(this, [&] { return value_function(std::as_const(data)); });
  }

  static void free(ChangeTrackerHolder* self) {
    self->unregister_all_nodes();
    delete self;
  }

  static void drop(BindingHolder* base) {
    auto* self = static_cast<ChangeTrackerHolder*>(base);
    if (self->evaluating) {
      self->evaluating = false;
      return;
    }
    free(self);
  }

  static BindingOutcome evaluate(BindingHolder* base, void*) {
    auto* self = static_cast<ChangeTrackerHolder*>(base);
    self->unregister_all_nodes_for_reevaluation();
    if (self->evaluating) i_tarno_common::internal_error("assertion failed: !inner.evaluating.get()");
    self->evaluating = true;
    T result = self->compute();
    if (current_binding() == nullptr) trim_registration_node_pool();
    if (!(result == self->value)) {
      self->value = std::move(result);
      self->handler(std::as_const(self->data), std::as_const(self->value));
    }
    if (self->evaluating) {
      self->evaluating = false;
      return BindingOutcome::keep;
    }
    free(self);
    return BindingOutcome::keep;
  }

  // One queue entry however many dependencies change: the first registration node moves
  // to the front of the queue; the others stay where they are.
  static void mark_dirty(BindingHolder* base, bool) {
    RegistrationNode* first = base->registered_nodes;
    if (first == nullptr) return;
    unlink_dependency_node(&first->node);
    insert_dependency_node(changed_nodes(), &first->node);
  }

  static bool decline_set(BindingHolder*, const void*) { return false; }
  static bool decline_binding(BindingHolder*, BindingHolder*) { return false; }
  static std::optional<float> no_velocity(const BindingHolder*) { return std::nullopt; }
  static std::optional<CommonPropertyRef> no_common_property(const BindingHolder*) {
    return std::nullopt;
  }
  static constexpr BindingVTable table = {
      &drop, &evaluate, &mark_dirty, &decline_set, &decline_binding, &no_velocity,
      &no_common_property,
  };
};

}  // namespace detail

template <class T, class Data, class ValueFunction, class Handler>
void ChangeTracker::init(Data data, ValueFunction value_function, Handler handler,
                         ChangeTrackerMode mode) {
  using Holder = detail::ChangeTrackerHolder<T, Data, ValueFunction, Handler>;
  reset();
  auto* holder = new (std::nothrow)
      Holder(std::move(data), std::move(value_function), std::move(handler));
  if (holder == nullptr) i_tarno_common::internal_error("allocation failed");
  holder->vtable = &Holder::table;
  holder->dirty = false;
  holder_ = holder;
  switch (mode) {
    case ChangeTrackerMode::immediate:
      holder->value = holder->compute();
      return;
    case ChangeTrackerMode::deferred:
      holder->register_self_as_dependency(detail::changed_nodes());
      return;
  }
}

}  // namespace i_tarno_core::properties
