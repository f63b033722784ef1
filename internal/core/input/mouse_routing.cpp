#include "core/input/mouse_routing.h"

#include <algorithm>
#include <span>
#include <vector>

#include "core/items/item_vtable.h"
#include "core/window/window.h"

namespace i_tarno_core::input {

using item_tree::ItemRc;
using item_tree::ItemRef;
using item_tree::ItemTreeRc;
using item_tree::ItemWeak;
using items::InputEventFilterResult;
using items::InputEventFilterResultKind;
using items::MouseEventResult;

namespace {

bool contains(const LogicalRect& rect, LogicalPosition p) {
  return p.x >= rect.x && p.x < rect.x + rect.width && p.y >= rect.y && p.y < rect.y + rect.height;
}

bool clips_children(ItemRef ref) {
  return ref.vtable != nullptr && ref.vtable->clips_children != nullptr && ref.vtable->clips_children(ref);
}

bool clips_children(const ItemRc& item) { return clips_children(item.borrow()); }

AffineTransform as_affine(const ItemTransform& t) { return {t.m11, t.m12, t.m21, t.m22, t.m31, t.m32}; }

// How routing treats an item that asks to hold the event back.
enum class DelayMode : std::uint8_t {
  // A delay starts.
  normal,
  // The held event is being delivered because the delay is over: the holder acts as if it
  // forwarded it.
  after_timer,
  // The held press is being delivered because its release came: the holder passes it on
  // and hears Exit when nothing below takes it.
  at_release,
};

// The walk of one event down the tree, on an explicit stack. Items are held as raw
// references into their trees, and each tree the walk enters is held once, so the walk
// costs no count per item; an item gets a handle of its own only when its filter or
// handler is called. A child the pointer misses is skipped whole when the hit-test
// bounds show that nothing below it can be reached.
class Router {
 public:
  Router(const window::WindowAdapterRc& adapter, MouseInputState& state, std::optional<ItemRc> previous_top,
         HitTestBounds& bounds, DelayMode mode, std::span<const ItemRc> chain = {})
      : adapter_(adapter), state_(state), previous_top_(std::move(previous_top)), bounds_(bounds), mode_(mode),
        chain_(chain) {
    // Enough for most trees at once, rather than growing step by step on every event.
    trees_.reserve(8);
    frames_.reserve(32);
    children_.reserve(64);
  }

  std::optional<std::pair<ItemRc, LogicalPosition>> drag_request;

  // The item that accepted, if any; the items on the way to it stay on the state's stack.
  std::optional<ItemRc> route(const ItemRc& root, const MouseEvent& event) {
    event_ = &event;
    const std::uint32_t tree = hold(root.item_tree());
    const ItemRef ref = root.borrow();
    const Child child{tree, root.index(), ref, root.geometry(), clips_children(ref), 0};
    if (!unreachable(child, event.event_position())) begin(child, ItemTransform{}, event.event_position());
    return walk();
  }

  // Offers `event`, in the coordinates of `parent`, to the children of `parent`, whose
  // entry (and those of the items above it) are already on the state's stack; an item that
  // accepts goes on the stack after them.
  std::optional<ItemRc> route_children(const ItemRc& parent, const MouseEvent& event) {
    event_ = &event;
    const std::uint32_t tree = hold(parent.item_tree());
    const ItemRef ref = parent.borrow();
    const Child item{tree, parent.index(), ref, parent.geometry(), clips_children(ref),
                     static_cast<std::uint32_t>(chain_.size())};
    const InputEventFilterResult forward = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
    frames_.push_back(Frame{item, ItemTransform{}, event.event_position(), forward, forward.kind,
                            /*passed_through=*/false, /*recorded=*/true, 0, 0, 0});
    append_children(item, event.event_position());
    frames_.back().children_end = children_.size();
    return walk();
  }

 private:
  std::optional<ItemRc> walk() {
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next < top.children_end) {
        const Child next = children_[top.next++];
        // Copied: starting the child grows the frame stack.
        const ItemTransform to_local = top.to_local;
        const std::optional<LogicalPosition> position = top.position;
        if (!unreachable(next, position)) begin(next, to_local, position);
        continue;
      }
      if (std::optional<ItemRc> accepted = finish()) return accepted;
    }
    return std::nullopt;
  }

  struct HeldTree {
    ItemTreeRc tree;
    HitTestBounds::TreeBounds* bounds;
  };
  // An item as its parent's visit found it; `tree` is its slot in `trees_`.
  struct Child {
    std::uint32_t tree;
    std::uint32_t index;
    ItemRef ref;
    LogicalRect geometry;
    bool clips;
    // How much of the chain to follow the item is on the way of.
    std::uint32_t chain_depth;
  };
  // The children of every frame sit in one buffer, the innermost frame's last, so the walk
  // allocates only when a buffer grows; an event is copied only for the items whose filter
  // or handler sees it.
  struct Frame {
    Child item;
    // From the coordinates of the root's parent into the item's (its children transform
    // undone), and the pointer there.
    ItemTransform to_local;
    std::optional<LogicalPosition> position;
    // What the stack records, and how the walk treats the item: a held-back event being
    // delivered records the holding item as such but walks on through it.
    InputEventFilterResult answer;
    InputEventFilterResultKind acts_as;
    // Outside a non-clipping item: only its children are tried.
    bool passed_through;
    // Already on the state's stack (the item whose children get a held-back event).
    bool recorded;
    std::size_t children_begin, children_end, next;
  };

  std::uint32_t hold(const ItemTreeRc& tree) {
    trees_.push_back({tree, &bounds_.tree(tree)});
    return static_cast<std::uint32_t>(trees_.size() - 1);
  }
  ItemRc handle(const Child& item) const { return ItemRc(trees_[item.tree].tree, item.index); }
  bool is_previous_top(const Child& item) const {
    return previous_top_ && previous_top_->index() == item.index &&
           ItemTreeRc::ptr_eq(previous_top_->item_tree(), trees_[item.tree].tree);
  }

  MouseEvent relative_to(const ItemTransform& to_local) const {
    MouseEvent relative = *event_;
    relative.transform(as_affine(to_local));
    return relative;
  }

  // Outside an item that does not clip, with nothing below it the pointer could reach:
  // passing through would call no filter and no handler. `position` is in the
  // coordinates of the item's parent.
  bool unreachable(const Child& item, const std::optional<LogicalPosition>& position) {
    if (item.clips || (position && contains(item.geometry, *position))) return false;
    HeldTree& held = trees_[item.tree];
    const DescendantBounds& below = bounds_.bounds(held.tree, *held.bounds, item.index);
    return position ? !below.may_contain(*position) : !below.clipping_descendant;
  }

  // Puts the item on the stack with its filter's answer and the children it offers the event to.
  void begin(const Child& item, ItemTransform parent_to_local, std::optional<LogicalPosition> parent_position) {
    const bool inside = item.clips || (parent_position && contains(item.geometry, *parent_position));
    ItemTransform to_local = parent_to_local.then(ItemTransform::translation(-item.geometry.x, -item.geometry.y));
    std::optional<LogicalPosition> position;
    if (parent_position) position = LogicalPosition{parent_position->x - item.geometry.x, parent_position->y - item.geometry.y};
    if (bounds_.children_transforms()) {
      if (const std::optional<ItemTransform> transform =
              invertible_children_transform(trees_[item.tree].tree, item.index, item.ref)) {
        const ItemTransform undo = inverse(*transform);
        to_local = to_local.then(undo);
        if (position) position = undo.map(*position);
      }
    }
    InputEventFilterResult answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
    if (inside) answer = call_filter(handle(item), relative_to(to_local), adapter_, state_.cursor);
    InputEventFilterResultKind acts_as = answer.kind;
    if (answer.kind == InputEventFilterResultKind::forward_after_delay) {
      switch (mode_) {
        case DelayMode::normal:
          hold_back(to_local, answer.delay_ms);
          break;
        case DelayMode::after_timer:
          acts_as = InputEventFilterResultKind::forward_to_children;
          break;
        case DelayMode::at_release:
          acts_as = InputEventFilterResultKind::forward_to_children_only;
          break;
      }
    }
    const std::size_t first_child = children_.size();
    if (acts_as != InputEventFilterResultKind::intercept_event && acts_as != InputEventFilterResultKind::forward_after_delay)
      append_children(item, position);
    frames_.push_back(
        Frame{item, to_local, position, answer, acts_as, !inside, false, first_child, children_.size(), first_child});
  }

  // The item holds the event back from its children: a timer delivers it later, unless the
  // release comes first. The event counts as accepted by the item.
  void hold_back(const ItemTransform& to_local, std::uint64_t delay_ms) {
    auto timer = std::make_shared<timers::Timer>();
    timer->start(timers::TimerMode::single_shot, std::chrono::milliseconds(delay_ms),
                 [adapter = window::WindowAdapterWeak(adapter_)] {
                   if (window::WindowAdapterRc alive = adapter.lock()) alive->window().inner().process_delayed_event();
                 });
    std::optional<ItemWeak> previous;
    if (previous_top_) previous = previous_top_->downgrade();
    state_.delayed_event = DelayedEvent{std::move(timer), relative_to(to_local), *event_, std::move(previous)};
  }

  // The children of `item`, front to back (hit-testing order, z order respected), without
  // those the pointer (at `position`, in the children's parent coordinates) cannot reach
  // by what the bounds already know; stale bounds are looked at when the child's turn comes.
  void append_children(const Child& item, const std::optional<LogicalPosition>& position) {
    // The slot buffer may grow during the visit; the tree itself is held meanwhile.
    const item_tree::ItemTreeVTable* table = trees_[item.tree].tree.vtable();
    const item_tree::ItemTreeRef tree = trees_[item.tree].tree.borrow();
    std::span<const item_tree::ItemTreeNode> nodes = table->get_item_tree(tree);
    if (item.index < nodes.size() && nodes[item.index].is_item() && nodes[item.index].child_count == 0) return;
    const std::uint32_t parent_slot = item.tree;
    // While a chain is followed only its next item is tried at each level.
    const ItemRc* follow = item.chain_depth < chain_.size() ? &chain_[item.chain_depth] : nullptr;
    const std::uint32_t chain_depth = follow != nullptr ? item.chain_depth + 1 : item.chain_depth;
    auto collect = [this, parent_slot, &position, follow, chain_depth](const ItemTreeRc& owner, std::uint32_t index,
                                                                      ItemRef ref) {
      if (follow != nullptr && !(follow->index() == index && ItemTreeRc::ptr_eq(follow->item_tree(), owner)))
        return item_tree::VisitResult::continue_visit();
      const LogicalRect geometry = owner.vtable()->item_geometry(owner.borrow(), index);
      const bool clips = clips_children(ref);
      const bool same_tree = ItemTreeRc::ptr_eq(owner, trees_[parent_slot].tree);
      if (!clips && !(position && contains(geometry, *position))) {
        HitTestBounds::TreeBounds& entries = same_tree ? *trees_[parent_slot].bounds : bounds_.tree(owner);
        if (const DescendantBounds* below = entries.fresh(index))
          if (position ? !below->may_contain(*position) : !below->clipping_descendant)
            return item_tree::VisitResult::continue_visit();
      }
      const std::uint32_t slot = same_tree ? parent_slot : hold(owner);
      children_.push_back(Child{slot, index, ref, geometry, clips, chain_depth});
      return item_tree::VisitResult::continue_visit();
    };
    table->visit_children_item(tree, item.index, item_tree::TraversalOrder::last_to_first,
                               item_tree::stack_visitor(collect));
  }

  ItemWeak weak(const Child& item) const { return ItemWeak(trees_[item.tree].tree.downgrade(), item.index); }

  // The items on the way to the one that accepted, root first, become the state's stack;
  // `accepting` is that item's frame, already off the frame stack.
  void record_stack(const Frame& accepting) {
    state_.item_stack.reserve(state_.item_stack.size() + frames_.size() + 1);
    for (const Frame& frame : frames_)
      if (!frame.recorded) state_.item_stack.emplace_back(weak(frame.item), frame.answer);
    state_.item_stack.emplace_back(weak(accepting.item), accepting.answer);
  }

  // No child of the top frame accepted: its own handler, or nothing.
  std::optional<ItemRc> finish() {
    Frame frame = frames_.back();
    frames_.pop_back();
    children_.resize(frame.children_begin);
    if (frame.recorded) return std::nullopt;
    const InputEventFilterResultKind kind = frame.acts_as;
    if (kind == InputEventFilterResultKind::forward_after_delay) {
      record_stack(frame);
      return handle(frame.item);
    }
    const bool own_handler = !frame.passed_through && (kind == InputEventFilterResultKind::forward_to_children ||
                                                       kind == InputEventFilterResultKind::forward_and_watch_grab ||
                                                       kind == InputEventFilterResultKind::intercept_event);
    if (!own_handler) {
      // A held-back press resolved at the release that nothing below took: the holder
      // hears that the pointer is gone from its point of view.
      if (frame.answer.kind == InputEventFilterResultKind::forward_after_delay && !frame.passed_through)
        send_exit(handle(frame.item), adapter_);
      if (kind == InputEventFilterResultKind::forward_and_track_exit && !frame.passed_through) {
        ItemWeak tracked = weak(frame.item);
        if (std::find(state_.exit_tracked_items.begin(), state_.exit_tracked_items.end(), tracked) ==
            state_.exit_tracked_items.end())
          state_.exit_tracked_items.push_back(std::move(tracked));
      }
      return std::nullopt;
    }
    MouseEvent event = relative_to(frame.to_local);
    if ((event.kind == MouseEventKind::pressed || event.kind == MouseEventKind::released) &&
        !is_previous_top(frame.item))
      event.click_count = 0;
    ItemRc item = handle(frame.item);
    switch (call_handler(item, event, adapter_, state_.cursor)) {
      case MouseEventResult::accepted:
        break;
      case MouseEventResult::grab_pointer:
        frame.answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_and_watch_grab);
        state_.grabbed = true;
        break;
      case MouseEventResult::begin_drag:
        frame.answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_and_watch_grab);
        state_.grabbed = false;
        drag_request = std::make_pair(item, event_->event_position().value_or(LogicalPosition{}));
        break;
      case MouseEventResult::ignored:
        return std::nullopt;
    }
    record_stack(frame);
    return item;
  }

  const window::WindowAdapterRc& adapter_;
  MouseInputState& state_;
  std::optional<ItemRc> previous_top_;
  HitTestBounds& bounds_;
  DelayMode mode_;
  std::span<const ItemRc> chain_;
  const MouseEvent* event_ = nullptr;
  std::vector<HeldTree> trees_;
  std::vector<Frame> frames_;
  std::vector<Child> children_;
};

bool holds(const std::vector<ItemWeak>& items, const ItemWeak& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool on_stack(const MouseInputState& state, const ItemWeak& item) {
  for (const auto& entry : state.item_stack)
    if (entry.first == item) return true;
  return false;
}

}  // namespace

InputEventFilterResult call_filter(const ItemRc& item, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                   items::MouseCursorInner& cursor) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr || ref.vtable->input_event_filter_before_children == nullptr)
    return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
  return ref.vtable->input_event_filter_before_children(ref, event, adapter, item, cursor);
}

void send_exit(const ItemRc& item, const window::WindowAdapterRc& adapter) {
  // A cursor asked for on the way out is dropped.
  items::MouseCursorInner discarded;
  call_handler(item, MouseEvent::exit(), adapter, discarded);
}

items::MouseEventResult call_handler(const ItemRc& item, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                     items::MouseCursorInner& cursor) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr || ref.vtable->input_event == nullptr) return MouseEventResult::ignored;
  return ref.vtable->input_event(ref, event, adapter, item, cursor);
}

bool applies_children_transforms(const window::WindowAdapterRc& adapter) {
  return adapter->renderer().supports_transformations();
}

ItemTransform into_item(const ItemRc& item, bool children_transforms) {
  const LogicalRect geometry = item.geometry();
  const ItemTransform into = ItemTransform::translation(-geometry.x, -geometry.y);
  if (!children_transforms) return into;
  const std::optional<ItemTransform> transform =
      invertible_children_transform(item.item_tree(), item.index(), item.borrow());
  return transform ? into.then(inverse(*transform)) : into;
}

void to_item_coordinates(MouseEvent& event, const ItemRc& item, bool children_transforms) {
  event.transform(as_affine(into_item(item, children_transforms)));
}

void MouseInputState::send_delayed_exit_events(const window::WindowAdapterRc& adapter) {
  std::vector<ItemWeak> postponed = std::exchange(postponed_exit_items, {});
  for (const ItemWeak& weak : postponed) {
    if (on_stack(*this, weak) || holds(exit_tracked_items, weak)) continue;
    if (std::optional<ItemRc> item = weak.upgrade()) send_exit(*item, adapter);
  }
}

void send_exit_events(const MouseInputState& old_state, MouseInputState& new_state,
                      std::optional<LogicalPosition> position, const window::WindowAdapterRc& adapter) {
  for (const ItemWeak& weak : old_state.postponed_exit_items)
    if (!holds(new_state.postponed_exit_items, weak)) new_state.postponed_exit_items.push_back(weak);
  new_state.send_delayed_exit_events(adapter);
  const bool transforms = applies_children_transforms(adapter);
  bool outside = false;
  for (std::size_t depth = 0; depth < old_state.item_stack.size(); ++depth) {
    std::optional<ItemRc> item = old_state.item_stack[depth].first.upgrade();
    if (!item) continue;
    const bool inside = position && !outside && contains(item->geometry(), *position);
    if (position) position = into_item(*item, transforms).map(*position);
    if (inside) {
      const bool same = depth < new_state.item_stack.size() && new_state.item_stack[depth].first == old_state.item_stack[depth].first;
      if (same) continue;
      if (!new_state.delayed_event) {
        send_exit(*item, adapter);
        continue;
      }
      // Whether the pointer really left waits for the held event.
      new_state.postponed_exit_items.push_back(old_state.item_stack[depth].first);
      new_state.delayed_exit_top = old_state.item_stack[depth].first;
      continue;
    }
    send_exit(*item, adapter);
    if (clips_children(*item)) outside = true;
  }
  for (const ItemWeak& weak : old_state.exit_tracked_items) {
    if (holds(new_state.exit_tracked_items, weak) || on_stack(new_state, weak)) continue;
    if (std::optional<ItemRc> item = weak.upgrade()) send_exit(*item, adapter);
  }
}

namespace {

// A new state for the routing of one event: the drag and the cursor carry over.
MouseInputState carried_over(const MouseInputState& old_state) {
  MouseInputState state;
  state.drag_data = old_state.drag_data;
  state.drag_source = old_state.drag_source;
  state.drop_target = old_state.drop_target;
  state.cursor = old_state.cursor;
  return state;
}

}  // namespace

RoutingResult process_mouse_input(const ItemRc& root, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                  MouseInputState old_state, HitTestBounds& bounds, std::span<const ItemRc> chain) {
  bounds.set_children_transforms(applies_children_transforms(adapter));
  MouseInputState state = carried_over(old_state);
  Router router(adapter, state, old_state.top_item(), bounds, DelayMode::normal, chain);
  std::optional<ItemRc> accepted = router.route(root, event);
  if (event.kind == MouseEventKind::drag_move)
    state.drop_target = accepted ? std::optional<ItemWeak>(accepted->downgrade()) : std::nullopt;
  bool send_exits = !old_state.delayed_event;
  if (!send_exits && accepted) {
    // While an event is held back, exits wait unless the pointer plainly left the old top
    // item, or the same item took the grab.
    const std::optional<ItemRc> old_top = old_state.top_item();
    const ItemWeak old_top_weak = old_top ? old_top->downgrade() : ItemWeak();
    if (event.kind == MouseEventKind::moved && old_top && !on_stack(state, old_top_weak)) send_exits = true;
    if (state.grabbed && old_top && *old_top == *accepted) send_exits = true;
  }
  if (!send_exits) {
    // The held event stays in force; the items this event reached hear their exit once it
    // is resolved.
    auto known = [&old_state](const ItemWeak& weak) {
      return on_stack(old_state, weak) || holds(old_state.exit_tracked_items, weak) ||
             holds(old_state.postponed_exit_items, weak);
    };
    for (const auto& entry : state.item_stack)
      if (!known(entry.first)) old_state.postponed_exit_items.push_back(entry.first);
    for (const ItemWeak& weak : state.exit_tracked_items)
      if (!known(weak)) old_state.postponed_exit_items.push_back(weak);
    old_state.cursor = state.cursor;
    return {std::move(old_state), accepted.has_value(), std::move(router.drag_request), std::nullopt};
  }
  send_exit_events(old_state, state, event.event_position(), adapter);
  if (event.kind == MouseEventKind::wheel) {
    // Hover follows the content that scrolled under the pointer; a wheel nothing took still
    // cleared the hover of the touch areas it passed, which the pointer has not left.
    RoutingResult hover =
        process_mouse_input(root, MouseEvent::moved(event.position), adapter, std::move(state), bounds, chain);
    return {std::move(hover.state), accepted.has_value(), std::nullopt, accepted};
  }
  return {std::move(state), accepted.has_value(), std::move(router.drag_request), std::nullopt};
}

bool deliver_delayed_event(const window::WindowAdapterRc& adapter, MouseInputState& state, HitTestBounds& bounds) {
  if (!state.delayed_event || state.item_stack.empty()) return false;
  state.delayed_event->timer.reset();
  const std::optional<ItemRc> holder = state.item_stack.back().first.upgrade();
  if (!holder) return false;
  const DelayedEvent& delayed = *state.delayed_event;
  std::optional<ItemRc> previous_top;
  if (delayed.previous_top) previous_top = delayed.previous_top->upgrade();
  bounds.set_children_transforms(applies_children_transforms(adapter));
  const MouseEvent event = delayed.relative;
  Router router(adapter, state, std::move(previous_top), bounds, DelayMode::after_timer);
  const bool accepted = router.route_children(*holder, event).has_value();
  // Taken: the release has nothing left to resolve. Otherwise the release will.
  if (accepted) state.delayed_event.reset();
  state.send_delayed_exit_events(adapter);
  return accepted;
}

MouseInputState resolve_delayed_event_on_release(const window::WindowAdapterRc& adapter, MouseInputState state,
                                                 const MouseEvent& release, HitTestBounds& bounds) {
  if (!state.delayed_event) return state;
  const MouseEvent& held = state.delayed_event->received;
  if (held.kind != MouseEventKind::pressed || held.button != release.button || held.pointer_id != release.pointer_id)
    return state;
  DelayedEvent delayed = std::move(*state.delayed_event);
  state.delayed_event.reset();
  delayed.timer.reset();
  const std::optional<ItemRc> root = state.item_stack.empty() ? std::nullopt : state.item_stack.front().first.upgrade();
  if (!root) return state;
  std::optional<ItemRc> previous_top;
  if (delayed.previous_top) previous_top = delayed.previous_top->upgrade();
  bounds.set_children_transforms(applies_children_transforms(adapter));
  MouseInputState fresh = carried_over(state);
  Router router(adapter, fresh, std::move(previous_top), bounds, DelayMode::at_release);
  if (!router.route(*root, delayed.received)) return state;
  send_exit_events(state, fresh, delayed.received.event_position(), adapter);
  return fresh;
}

}  // namespace i_tarno_core::input
