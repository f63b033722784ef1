#include "core/input/mouse_routing.h"

#include <algorithm>
#include <vector>

#include "core/items/item_vtable.h"

namespace i_tarno_core::input {

using item_tree::ItemRc;
using item_tree::ItemWeak;
using items::InputEventFilterResult;
using items::InputEventFilterResultKind;
using items::MouseEventResult;

namespace {

bool contains(const LogicalRect& rect, LogicalPosition p) {
  return p.x >= rect.x && p.x < rect.x + rect.width && p.y >= rect.y && p.y < rect.y + rect.height;
}

bool clips_children(const ItemRc& item) {
  item_tree::ItemRef ref = item.borrow();
  return ref.vtable != nullptr && ref.vtable->clips_children != nullptr && ref.vtable->clips_children(ref);
}

// Appends the children of `item` to `out`, front to back (hit-testing order, z order respected).
void append_children_front_to_back(const ItemRc& item, std::vector<ItemRc>& out) {
  const item_tree::ItemTreeRc& tree = item.item_tree();
  auto collect = [&out](const item_tree::ItemTreeRc& owner, std::uint32_t index, item_tree::ItemRef) {
    out.emplace_back(owner, index);
    return item_tree::VisitResult::continue_visit();
  };
  tree.vtable()->visit_children_item(tree.borrow(), item.index(), item_tree::TraversalOrder::last_to_first,
                                     item_tree::stack_visitor(collect));
}

InputEventFilterResult call_filter(const ItemRc& item, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                   items::MouseCursorInner& cursor) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr || ref.vtable->input_event_filter_before_children == nullptr)
    return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
  return ref.vtable->input_event_filter_before_children(ref, event, adapter, item, cursor);
}

// The walk of one event down the tree, on an explicit stack.
class Router {
 public:
  Router(const window::WindowAdapterRc& adapter, MouseInputState& state, std::optional<ItemRc> previous_top)
      : adapter_(adapter), state_(state), previous_top_(std::move(previous_top)) {}

  std::optional<std::pair<ItemRc, LogicalPosition>> drag_request;

  // The item that accepted, if any; the items on the way to it stay on the state's stack.
  std::optional<ItemRc> route(const ItemRc& root, const MouseEvent& event) {
    event_ = &event;
    position_ = event.event_position();
    begin(root, {0, 0});
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.next < top.children_end) {
        // Taken out: starting the child grows both buffers.
        ItemRc child = std::move(children_[top.next++]);
        begin(std::move(child), top.origin);
        continue;
      }
      if (std::optional<ItemRc> accepted = finish()) return accepted;
    }
    return std::nullopt;
  }

 private:
  // The children of every frame sit in one buffer, the innermost frame's last, so the walk
  // allocates only when the buffer grows; positions are offsets, and an event is copied
  // only for the items whose filter or handler sees it.
  struct Frame {
    ItemRc item;
    // Where the item's own coordinates start, in the coordinates of the root's parent.
    LogicalPosition origin;
    InputEventFilterResult answer;
    // Outside a non-clipping item: only its children are tried.
    bool passed_through;
    std::size_t children_begin, children_end, next;
  };

  MouseEvent relative_to(LogicalPosition origin) const {
    MouseEvent relative = *event_;
    relative.translate(origin);
    return relative;
  }

  // Puts the item on the stack with its filter's answer and the children it offers the event to.
  void begin(ItemRc item, LogicalPosition parent_origin) {
    const LogicalRect geometry = item.geometry();
    const LogicalPosition origin{parent_origin.x + geometry.x, parent_origin.y + geometry.y};
    const bool inside = (position_ && contains(geometry, {position_->x - parent_origin.x, position_->y - parent_origin.y})) ||
                        clips_children(item);
    InputEventFilterResult answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
    if (inside) {
      answer = call_filter(item, relative_to(origin), adapter_, state_.cursor);
      // Held-back presses are delivered at once: the children see them without the delay.
      if (answer.kind == InputEventFilterResultKind::forward_after_delay)
        answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children);
    }
    const std::size_t first_child = children_.size();
    if (answer.kind != InputEventFilterResultKind::intercept_event) append_children_front_to_back(item, children_);
    frames_.push_back(Frame{std::move(item), origin, answer, !inside, first_child, children_.size(), first_child});
  }

  // The items on the way to the one that accepted, root first, become the state's stack;
  // `accepting` is that item's frame, already off the frame stack.
  void record_stack(const Frame& accepting) {
    state_.item_stack.reserve(frames_.size() + 1);
    for (const Frame& frame : frames_) state_.item_stack.emplace_back(frame.item.downgrade(), frame.answer);
    state_.item_stack.emplace_back(accepting.item.downgrade(), accepting.answer);
  }

  // No child of the top frame accepted: its own handler, or nothing.
  std::optional<ItemRc> finish() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(frame.children_begin), children_.end());
    const InputEventFilterResultKind kind = frame.answer.kind;
    const bool own_handler = !frame.passed_through && (kind == InputEventFilterResultKind::forward_to_children ||
                                                       kind == InputEventFilterResultKind::forward_and_watch_grab ||
                                                       kind == InputEventFilterResultKind::intercept_event);
    if (!own_handler) {
      if (kind == InputEventFilterResultKind::forward_and_track_exit && !frame.passed_through) {
        ItemWeak weak = frame.item.downgrade();
        if (std::find(state_.exit_tracked_items.begin(), state_.exit_tracked_items.end(), weak) ==
            state_.exit_tracked_items.end())
          state_.exit_tracked_items.push_back(weak);
      }
      return std::nullopt;
    }
    MouseEvent event = relative_to(frame.origin);
    if ((event.kind == MouseEventKind::pressed || event.kind == MouseEventKind::released) &&
        !(previous_top_ && *previous_top_ == frame.item))
      event.click_count = 0;
    switch (call_handler(frame.item, event, adapter_, state_.cursor)) {
      case MouseEventResult::accepted:
        break;
      case MouseEventResult::grab_pointer:
        frame.answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_and_watch_grab);
        state_.grabbed = true;
        break;
      case MouseEventResult::begin_drag:
        frame.answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_and_watch_grab);
        state_.grabbed = false;
        drag_request = std::make_pair(frame.item, event_->event_position().value_or(LogicalPosition{}));
        break;
      case MouseEventResult::ignored:
        return std::nullopt;
    }
    record_stack(frame);
    return frame.item;
  }

  const window::WindowAdapterRc& adapter_;
  MouseInputState& state_;
  std::optional<ItemRc> previous_top_;
  const MouseEvent* event_ = nullptr;
  std::optional<LogicalPosition> position_;
  std::vector<Frame> frames_;
  std::vector<ItemRc> children_;
};

void send_exit(const ItemRc& item, const window::WindowAdapterRc& adapter) {
  // A cursor asked for on the way out is dropped.
  items::MouseCursorInner discarded;
  call_handler(item, MouseEvent::exit(), adapter, discarded);
}

bool holds(const std::vector<ItemWeak>& items, const ItemWeak& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

bool on_stack(const MouseInputState& state, const ItemWeak& item) {
  for (const auto& entry : state.item_stack)
    if (entry.first == item) return true;
  return false;
}

}  // namespace

items::MouseEventResult call_handler(const ItemRc& item, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                     items::MouseCursorInner& cursor) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr || ref.vtable->input_event == nullptr) return MouseEventResult::ignored;
  return ref.vtable->input_event(ref, event, adapter, item, cursor);
}

void send_exit_events(const MouseInputState& old_state, MouseInputState& new_state,
                      std::optional<LogicalPosition> position, const window::WindowAdapterRc& adapter) {
  bool outside = false;
  for (std::size_t depth = 0; depth < old_state.item_stack.size(); ++depth) {
    std::optional<ItemRc> item = old_state.item_stack[depth].first.upgrade();
    if (!item) continue;
    const LogicalRect geometry = item->geometry();
    if (position && !outside && contains(geometry, *position)) {
      position = LogicalPosition{position->x - geometry.x, position->y - geometry.y};
      const bool same = depth < new_state.item_stack.size() && new_state.item_stack[depth].first == old_state.item_stack[depth].first;
      if (!same) send_exit(*item, adapter);
      continue;
    }
    send_exit(*item, adapter);
    if (clips_children(*item)) outside = true;
    if (position) position = LogicalPosition{position->x - geometry.x, position->y - geometry.y};
  }
  for (const ItemWeak& weak : old_state.exit_tracked_items) {
    if (holds(new_state.exit_tracked_items, weak) || on_stack(new_state, weak)) continue;
    if (std::optional<ItemRc> item = weak.upgrade()) send_exit(*item, adapter);
  }
}

RoutingResult process_mouse_input(const ItemRc& root, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                  MouseInputState old_state) {
  MouseInputState state;
  state.drag_data = old_state.drag_data;
  state.drag_source = old_state.drag_source;
  state.drop_target = old_state.drop_target;
  state.cursor = old_state.cursor;
  Router router(adapter, state, old_state.top_item());
  std::optional<ItemRc> accepted = router.route(root, event);
  if (event.kind == MouseEventKind::drag_move)
    state.drop_target = accepted ? std::optional<ItemWeak>(accepted->downgrade()) : std::nullopt;
  send_exit_events(old_state, state, event.event_position(), adapter);
  bool was_accepted = accepted.has_value();
  if (event.kind == MouseEventKind::wheel && was_accepted) {
    // Hover follows the content that scrolled under the pointer.
    RoutingResult hover = process_mouse_input(root, MouseEvent::moved(event.position), adapter, std::move(state));
    return {std::move(hover.state), true, std::nullopt};
  }
  return {std::move(state), was_accepted, std::move(router.drag_request)};
}

}  // namespace i_tarno_core::input
