// Repeater: the run-time side of a repeated element, one sub-tree instance per model row,
// embedded in the item tree that hosts it (compiled components and interpreted instances
// alike).
//
// The hosting tree gives the model property its binding, calls `update_instances` from its
// `ensure_instantiated` and reaches the instances through `visit`, `range` and
// `instance_at` from its table. Model notifications only mark slots and set
// `needs_update`; instances are created, updated and initialised in the next instantiation
// pass, except that a changed row updates its instance at once. The pass visits only the
// slots marked since the last one, and lets only those instances instantiate their own
// sub-trees whose last instantiation read something that has changed since, so that one
// appended row costs one instance however long the model. Instances are re-used for
// whatever row their slot shows. When the host gives no instance for a row, the rows
// after it are not asked for in that pass; they stay without instances (and at the end
// without slots) until the next update. The repeater must not move once its model was read (its
// peer node points into it). UI thread only; the slot array is never held across a call
// into an instance (init, instantiation, visits), which may re-enter the repeater.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/debug_log.h"
#include "core/item_tree/item_tree.h"
#include "core/model/model.h"
#include "core/model/repeater/list_view.h"
#include "core/properties/property.h"
#include "core/properties/property_tracker.h"

namespace i_tarno_core::model {

// What every repeated instance implements, beside its item tree table.
template <class Data>
class RepeatedItemTree {
 public:
  // Gives the instance its row: index and data.
  virtual void update(std::size_t row, const Data& data) = 0;
  // One-time initialisation, after the first update.
  virtual void init() = 0;
  // As a list-view row: places the root at `y`, advances `y` by the root's height and
  // answers the row's minimum width. Rows of other repeaters do nothing.
  virtual float listview_layout(float& /*y*/) { return 0; }

 protected:
  ~RepeatedItemTree() = default;
};

// An instance: its tree, and its repeated-instance interface (inside the tree's object).
template <class Data>
struct RepeatedInstance {
  item_tree::ItemTreeRc tree;
  RepeatedItemTree<Data>* item = nullptr;
  explicit operator bool() const { return static_cast<bool>(tree); }
};

enum class InstanceSlotState : std::uint8_t { clean = 0, dirty = 1 };

// Runs one instance's own instantiation under dependency tracking; when anything it read
// changes, the tracker's handler queues the pass for the owning repeater's next update.
struct ChildInstantiation;
struct ChildInstantiationQueue {
  std::vector<std::weak_ptr<ChildInstantiation>> pending;
  // Read by every update, so that an enclosing instantiation learns of queued children.
  properties::Property<std::monostate> queued;
};
struct ChildInstantiationNotify {
  ChildInstantiationQueue* queue = nullptr;
  std::weak_ptr<ChildInstantiation> self;
  void notify() {
    queue->pending.push_back(self);
    // Only marks the dependents of a property nothing binds or sets: no evaluation runs here.
    queue->queued.handle().mark_dirty();
  }
};
struct ChildInstantiation {
  item_tree::ItemTreeRc tree;
  properties::PropertyTracker<ChildInstantiationNotify> tracker;

  static std::shared_ptr<ChildInstantiation> make(item_tree::ItemTreeRc tree, ChildInstantiationQueue& queue) {
    auto made = std::make_shared<ChildInstantiation>();
    made->tree = std::move(tree);
    made->tracker.handler() = ChildInstantiationNotify{&queue, made};
    return made;
  }
  // `always`: also when nothing read last time changed (the instance was just updated).
  bool run(bool always = false) {
    if (!always && !tracker.is_dirty()) return false;
    return tracker.evaluate_as_dependency_root([&] { return tree.vtable()->ensure_instantiated(tree.borrow()); });
  }
};

template <class Data>
struct InstanceSlot {
  InstanceSlotState state = InstanceSlotState::dirty;
  RepeatedInstance<Data> instance;
  std::shared_ptr<ChildInstantiation> children;
};

// The slots, and the model row that slot 0 shows (0 outside list views). The dirty slots
// all lie in [dirty_begin, dirty_end), so that an update need not look at the others.
template <class Data>
struct RepeaterInner {
  std::vector<InstanceSlot<Data>> instances;
  std::size_t first_row = 0;
  std::size_t dirty_begin = 0, dirty_end = 0;
  // Inside a list view: what the last update laid out (its first row is `first_row`
  // above), and the scroll to a row the next update places.
  ListViewLayoutState list_view;
  std::optional<ScrollToRowRequest> scroll_request;

  void extend_dirty(std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    if (dirty_begin >= dirty_end) {
      dirty_begin = begin;
      dirty_end = end;
      return;
    }
    dirty_begin = std::min(dirty_begin, begin);
    dirty_end = std::max(dirty_end, end);
  }
  void mark_dirty_from(std::size_t position) {
    for (std::size_t i = position; i < instances.size(); ++i) instances[i].state = InstanceSlotState::dirty;
    extend_dirty(position, instances.size());
  }
  void insert_slots(std::size_t position, std::size_t count) {
    instances.insert(instances.begin() + static_cast<std::ptrdiff_t>(position), count, InstanceSlot<Data>{});
    if (dirty_begin < dirty_end) {
      if (dirty_begin >= position) dirty_begin += count;
      if (dirty_end > position) dirty_end += count;
    }
    extend_dirty(position, position + count);
  }
  void erase_slots(std::size_t position, std::size_t count) {
    instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(position),
                    instances.begin() + static_cast<std::ptrdiff_t>(position + count));
    const auto shifted = [&](std::size_t at) { return at <= position ? at : at - std::min(at - position, count); };
    dirty_begin = shifted(dirty_begin);
    dirty_end = shifted(dirty_end);
  }
  void clear_slots() {
    instances.clear();
    dirty_begin = dirty_end = 0;
  }
  // Keeps the window anchored at `first_row`; true when the slots changed.
  bool row_added(std::size_t index, std::size_t count) {
    const std::size_t first = first_row;
    std::size_t position = 0, added = 0;
    if (index < first && index + count <= first) {
      first_row = first + count;
      mark_dirty_from(0);
      return true;
    }
    if (index < first) {
      added = index + count - first;
    } else {
      position = index - first;
      added = count;
      if (count == 0) return false;
    }
    if (position > instances.size()) return false;
    insert_slots(position, added);
    mark_dirty_from(position + added);
    return true;
  }
  bool row_removed(std::size_t index, std::size_t count) {
    const std::size_t first = first_row;
    std::size_t position = 0, removed = 0;
    if (index < first && first >= index + count) {
      first_row = first - count;
      mark_dirty_from(0);
      return true;
    }
    if (index < first) {
      first_row = index;
      removed = index + count - first;
    } else {
      position = index - first;
      removed = count;
    }
    if (removed == 0 || position >= instances.size()) return false;
    erase_slots(position, std::min(instances.size() - position, removed));
    mark_dirty_from(position);
    return true;
  }
};

// Of a larger model only the first rows are instantiated, and that is logged.
inline constexpr std::size_t kMaxRepeatedInstances = 0x100000;

// Brings the slots to `row_count` and updates those in [dirty_begin, dirty_end) and the
// new ones, the rows counted from `first_row`. `Operations` offers splice(index, remove,
// insert), ensure_updated(slot, row) and refused(), true once the host gave no instance.
// A new slot is made only when the one before it got its instance, so that a model of a
// billion rows costs the rows the host has room for, not a slot for each.
template <class Operations>
void update_all_instances(Operations& operations, std::size_t slot_count, std::size_t first_row,
                          std::size_t row_count, std::size_t dirty_begin = 0, std::size_t dirty_end = SIZE_MAX) {
  if (row_count > kMaxRepeatedInstances) {
    debug_log::log_message("A repeater's model has " + std::to_string(row_count) + " rows: only the first " +
                           std::to_string(kMaxRepeatedInstances) + " are shown");
    row_count = kMaxRepeatedInstances;
  }
  if (slot_count > row_count) {
    operations.splice(row_count, slot_count - row_count, 0);
    slot_count = row_count;
  }
  for (std::size_t i = dirty_begin; i < std::min(dirty_end, slot_count); ++i) operations.ensure_updated(i, first_row + i);
  for (std::size_t i = slot_count; i < row_count && !operations.refused(); ++i) {
    operations.splice(i, 0, 1);
    operations.ensure_updated(i, first_row + i);
  }
}

template <class Data>
class Repeater {
 public:
  using Create = std::function<RepeatedInstance<Data>()>;

  Repeater() = default;
  Repeater(const Repeater&) = delete;
  Repeater& operator=(const Repeater&) = delete;

  // The hosting code binds the model expression here.
  properties::Property<ModelRc<Data>>& model_property() { return tracker().model; }

  // The current model, read with the caller's dependency. A model that is not the one seen
  // before resets the repeater (a row count that only grew or shrank keeps its instances)
  // and re-attaches the repeater to the new model's notifier.
  ModelRc<Data> model() {
    RepeaterTracker& state = tracker();
    ModelRc<Data> current = state.model.get();
    if (current == state.last_model) return current;
    ModelRc<Data> previous = std::exchange(state.last_model, current);
    const auto* old_count = previous.template as<const IntegerModel>();
    const auto* new_count = current.template as<const IntegerModel>();
    if (old_count != nullptr && new_count != nullptr) {
      const std::size_t o = old_count->row_count(), n = new_count->row_count();
      const bool changed = o < n ? state.inner.row_added(o, n - o) : n < o && state.inner.row_removed(n, o - n);
      if (changed) state.schedule_update();
      return current;
    }
    state.inner.clear_slots();
    state.inner.first_row = 0;
    state.inner.list_view = {};
    state.inner.scroll_request.reset();
    state.schedule_update();
    current.model_tracker().attach_peer(container_.model_peer());
    return current;
  }

  // Outside list views: creates, updates and initialises the instances the model needs,
  // then lets each instance instantiate its own sub-trees. True when anything changed.
  bool update_instances(const Create& create) {
    ModelRc<Data> current = model();
    RepeaterTracker& state = tracker();
    const bool needed = state.needs_update.get();
    if (needed) {
      state.needs_update.set(false);
      SlotOperations operations{state, create, current};
      // Taken before the pass: slots marked while it runs wait for the next one.
      const std::size_t begin = std::exchange(state.inner.dirty_begin, 0);
      const std::size_t end = std::exchange(state.inner.dirty_end, 0);
      update_all_instances(operations, state.inner.instances.size(), state.inner.first_row, current.row_count(), begin,
                           end);
      // Refused rows at the end keep no slots: nested repeaters would multiply them.
      std::size_t kept = state.inner.instances.size();
      if (operations.refused())
        while (kept > 0 && !state.inner.instances[kept - 1].instance) --kept;
      state.inner.erase_slots(kept, state.inner.instances.size() - kept);
      state.instances_changed.handle().mark_dirty();
    }
    const bool children = ensure_children_instantiated();
    return needed || children;
  }

  // Inside a list view of visible size `width` x `height`: instantiates and lays out
  // only the rows that meet the visible area, and places a pending scroll to a row. A
  // request registered while the update runs is kept for the next one. True when
  // anything changed.
  bool update_list_view(const Create& create, ListViewProperties& properties, float width, float height) {
    RepeaterTracker& state = tracker();
    state.needs_update.set(false);
    ModelRc<Data> current = model();
    const std::size_t rows = current.row_count();
    ListViewLayoutState layout = state.inner.list_view;
    layout.first_row = state.inner.first_row;
    std::optional<ScrollToRowRequest> request = std::exchange(state.inner.scroll_request, std::nullopt);
    SlotOperations operations{state, create, current};
    const bool created = update_visible_instances(operations, layout, request, rows, properties, width, height);
    state.inner.list_view = layout;
    state.inner.first_row = layout.first_row;
    // Every slot kept was laid out, and so is clean.
    state.inner.dirty_begin = state.inner.dirty_end = 0;
    if (!state.inner.scroll_request) state.inner.scroll_request = std::move(request);
    if (created) state.instances_changed.handle().mark_dirty();
    const bool children = ensure_children_instantiated();
    return created || children;
  }

  // Asks the hosting tree for the next update (a scroll request was registered).
  void request_update() { tracker().schedule_update(); }

  // The instances' roots, each through its own visit_children_item(-1); an abort answers the
  // slot's position. Slots without instance are skipped.
  item_tree::VisitResult visit(item_tree::TraversalOrder order, item_tree::ItemVisitorRefMut visitor) {
    tracker().instances_changed.get();
    const std::size_t count = tracker().inner.instances.size();
    for (std::size_t step = 0; step < count; ++step) {
      const std::size_t position = order == item_tree::TraversalOrder::first_to_last ? step : count - 1 - step;
      if (position >= tracker().inner.instances.size()) continue;
      const item_tree::ItemTreeRc instance = tracker().inner.instances[position].instance.tree;
      if (!instance) continue;
      if (instance.vtable()->visit_children_item(instance.borrow(), -1, order, visitor).has_aborted())
        return item_tree::VisitResult::from_raw(position);
    }
    return item_tree::VisitResult::continue_visit();
  }

  // Only the instances whose last instantiation read something changed since; a removed
  // instance's queued pass is dropped with it.
  bool ensure_children_instantiated() {
    RepeaterTracker& state = tracker();
    state.children.queued.get();
    const std::vector<std::weak_ptr<ChildInstantiation>> pending = std::exchange(state.children.pending, {});
    bool changed = false;
    for (const std::weak_ptr<ChildInstantiation>& queued : pending)
      if (const std::shared_ptr<ChildInstantiation> children = queued.lock()) changed |= children->run();
    return changed;
  }

  // The instance numbers (model rows) that exist; tracked.
  item_tree::SubtreeRange range() {
    tracker().instances_changed.get();
    return {tracker().inner.first_row, tracker().inner.first_row + tracker().inner.instances.size()};
  }
  // The instance of model row `row`, when it exists; `result` is left untouched otherwise.
  void instance_at(std::size_t row, item_tree::ItemTreeWeak& result) {
    const RepeaterInner<Data>& inner = tracker().inner;
    if (row < inner.first_row || row - inner.first_row >= inner.instances.size()) return;
    const RepeatedInstance<Data>& instance = inner.instances[row - inner.first_row].instance;
    if (instance) result = instance.tree.downgrade();
  }

  RepeaterInner<Data>& inner() { return tracker().inner; }
  bool needs_update() const { return container_.listener().needs_update.get_untracked(); }

 private:
  struct RepeaterTracker final : ModelChangeListener {
    RepeaterInner<Data> inner;
    properties::Property<bool> needs_update;
    properties::Property<ModelRc<Data>> model;
    // The model the repeater last followed, to tell a new model from the same one read again.
    ModelRc<Data> last_model;
    properties::Property<std::monostate> instances_changed;
    ChildInstantiationQueue children;

    void schedule_update() {
      needs_update.set(true);
      instances_changed.handle().mark_dirty();
    }
    void row_changed(std::size_t row) override {
      if (row < inner.first_row || row - inner.first_row >= inner.instances.size()) return;
      InstanceSlot<Data>& slot = inner.instances[row - inner.first_row];
      if (!slot.instance) return;
      const std::optional<Data> data = model.stored_value_untracked().row_data(row);
      slot.instance.item->update(row, data.value_or(Data{}));
      slot.state = InstanceSlotState::clean;
    }
    void row_added(std::size_t index, std::size_t count) override {
      if (inner.row_added(index, count)) schedule_update();
    }
    void row_removed(std::size_t index, std::size_t count) override {
      if (inner.row_removed(index, count)) schedule_update();
    }
    void reset() override {
      schedule_update();
      inner.clear_slots();
    }
  };

  // The slot operations of an update, over one creation callable and one model.
  struct SlotOperations {
    RepeaterTracker& state;
    const Create& create;
    const ModelRc<Data>& model;
    // Set when the host refused an instance: it is not asked again within this pass.
    bool host_refused = false;
    bool refused() const { return host_refused; }

    void splice(std::size_t index, std::size_t remove, std::size_t insert) {
      state.inner.erase_slots(index, remove);
      state.inner.insert_slots(index, insert);
    }
    std::size_t slot_count() const { return state.inner.instances.size(); }
    // The height of the instance's root item; none without instance.
    std::optional<float> height(std::size_t position) const {
      const item_tree::ItemTreeRc& tree = state.inner.instances[position].instance.tree;
      if (!tree) return std::nullopt;
      return tree.vtable()->item_geometry(tree.borrow(), 0).height;
    }
    float listview_layout(std::size_t position, float& y) {
      // A copy: the instance may reach the slots while it lays itself out.
      const RepeatedInstance<Data> instance = state.inner.instances[position].instance;
      if (!instance) return 0;
      return instance.item->listview_layout(y);
    }
    bool ensure_updated(std::size_t position, std::size_t row) {
      InstanceSlot<Data>* slot = &state.inner.instances[position];
      if (slot->state == InstanceSlotState::clean) return false;
      const bool created = !slot->instance;
      if (created) {
        if (host_refused) return false;
        RepeatedInstance<Data> made = create();
        // Building the instance may have run code that reached the slots.
        slot = &state.inner.instances[position];
        // The host ran out of room for instances: the row is left out.
        if (!made) {
          host_refused = true;
          return false;
        }
        slot->children = ChildInstantiation::make(made.tree, state.children);
        slot->instance = std::move(made);
      }
      const std::optional<Data> data =
          properties::with_current_binding(nullptr, [&] { return model.row_data(row); });
      slot->instance.item->update(row, data.value_or(Data{}));
      slot->state = InstanceSlotState::clean;
      const RepeatedInstance<Data> instance = slot->instance;
      const std::shared_ptr<ChildInstantiation> children = slot->children;
      if (created) {
        state.instances_changed.handle().mark_dirty();
        properties::with_current_binding(nullptr, [&] { instance.item->init(); });
      }
      if (children) children->run(true);
      return created;
    }
  };

  RepeaterTracker& tracker() { return container_.listener(); }

  ModelChangeListenerContainer<RepeaterTracker> container_;
};

}  // namespace i_tarno_core::model
