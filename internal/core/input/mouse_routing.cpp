#include "core/input/mouse_routing.h"

#include <algorithm>
#include <vector>

#include "core/items/item_vtable.h"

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

InputEventFilterResult call_filter(const ItemRc& item, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                   items::MouseCursorInner& cursor) {
  item_tree::ItemRef ref = item.borrow();
  if (ref.vtable == nullptr || ref.vtable->input_event_filter_before_children == nullptr)
    return InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children_only);
  return ref.vtable->input_event_filter_before_children(ref, event, adapter, item, cursor);
}

// The walk of one event down the tree, on an explicit stack. Items are held as raw
// references into their trees, and each tree the walk enters is held once, so the walk
// costs no count per item; an item gets a handle of its own only when its filter or
// handler is called. A child the pointer misses is skipped whole when the hit-test
// bounds show that nothing below it can be reached.
class Router {
 public:
  Router(const window::WindowAdapterRc& adapter, MouseInputState& state, std::optional<ItemRc> previous_top,
         HitTestBounds& bounds)
      : adapter_(adapter), state_(state), previous_top_(std::move(previous_top)), bounds_(bounds) {}

  std::optional<std::pair<ItemRc, LogicalPosition>> drag_request;

  // The item that accepted, if any; the items on the way to it stay on the state's stack.
  std::optional<ItemRc> route(const ItemRc& root, const MouseEvent& event) {
    event_ = &event;
    const std::uint32_t tree = hold(root.item_tree());
    const ItemRef ref = root.borrow();
    const Child child{tree, root.index(), ref, root.geometry(), clips_children(ref)};
    if (!unreachable(child, event.event_position())) begin(child, ItemTransform{}, event.event_position());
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

 private:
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
    InputEventFilterResult answer;
    // Outside a non-clipping item: only its children are tried.
    bool passed_through;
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
    if (inside) {
      answer = call_filter(handle(item), relative_to(to_local), adapter_, state_.cursor);
      // Held-back presses are delivered at once: the children see them without the delay.
      if (answer.kind == InputEventFilterResultKind::forward_after_delay)
        answer = InputEventFilterResult::of(InputEventFilterResultKind::forward_to_children);
    }
    const std::size_t first_child = children_.size();
    if (answer.kind != InputEventFilterResultKind::intercept_event) append_children(item, position);
    frames_.push_back(Frame{item, to_local, position, answer, !inside, first_child, children_.size(), first_child});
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
    auto collect = [this, parent_slot, &position](const ItemTreeRc& owner, std::uint32_t index, ItemRef ref) {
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
      children_.push_back(Child{slot, index, ref, geometry, clips});
      return item_tree::VisitResult::continue_visit();
    };
    table->visit_children_item(tree, item.index, item_tree::TraversalOrder::last_to_first,
                               item_tree::stack_visitor(collect));
  }

  ItemWeak weak(const Child& item) const { return ItemWeak(trees_[item.tree].tree.downgrade(), item.index); }

  // The items on the way to the one that accepted, root first, become the state's stack;
  // `accepting` is that item's frame, already off the frame stack.
  void record_stack(const Frame& accepting) {
    state_.item_stack.reserve(frames_.size() + 1);
    for (const Frame& frame : frames_) state_.item_stack.emplace_back(weak(frame.item), frame.answer);
    state_.item_stack.emplace_back(weak(accepting.item), accepting.answer);
  }

  // No child of the top frame accepted: its own handler, or nothing.
  std::optional<ItemRc> finish() {
    Frame frame = frames_.back();
    frames_.pop_back();
    children_.resize(frame.children_begin);
    const InputEventFilterResultKind kind = frame.answer.kind;
    const bool own_handler = !frame.passed_through && (kind == InputEventFilterResultKind::forward_to_children ||
                                                       kind == InputEventFilterResultKind::forward_and_watch_grab ||
                                                       kind == InputEventFilterResultKind::intercept_event);
    if (!own_handler) {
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
  const MouseEvent* event_ = nullptr;
  std::vector<HeldTree> trees_;
  std::vector<Frame> frames_;
  std::vector<Child> children_;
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

void send_exit_events(const MouseInputState& old_state, MouseInputState& new_state,
                      std::optional<LogicalPosition> position, const window::WindowAdapterRc& adapter) {
  const bool transforms = applies_children_transforms(adapter);
  bool outside = false;
  for (std::size_t depth = 0; depth < old_state.item_stack.size(); ++depth) {
    std::optional<ItemRc> item = old_state.item_stack[depth].first.upgrade();
    if (!item) continue;
    const bool inside = position && !outside && contains(item->geometry(), *position);
    if (position) position = into_item(*item, transforms).map(*position);
    if (inside) {
      const bool same = depth < new_state.item_stack.size() && new_state.item_stack[depth].first == old_state.item_stack[depth].first;
      if (!same) send_exit(*item, adapter);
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

RoutingResult process_mouse_input(const ItemRc& root, const MouseEvent& event, const window::WindowAdapterRc& adapter,
                                  MouseInputState old_state, HitTestBounds& bounds) {
  bounds.set_children_transforms(applies_children_transforms(adapter));
  MouseInputState state;
  state.drag_data = old_state.drag_data;
  state.drag_source = old_state.drag_source;
  state.drop_target = old_state.drop_target;
  state.cursor = old_state.cursor;
  Router router(adapter, state, old_state.top_item(), bounds);
  std::optional<ItemRc> accepted = router.route(root, event);
  if (event.kind == MouseEventKind::drag_move)
    state.drop_target = accepted ? std::optional<ItemWeak>(accepted->downgrade()) : std::nullopt;
  send_exit_events(old_state, state, event.event_position(), adapter);
  bool was_accepted = accepted.has_value();
  if (event.kind == MouseEventKind::wheel && was_accepted) {
    // Hover follows the content that scrolled under the pointer.
    RoutingResult hover = process_mouse_input(root, MouseEvent::moved(event.position), adapter, std::move(state), bounds);
    return {std::move(hover.state), true, std::nullopt};
  }
  return {std::move(state), was_accepted, std::move(router.drag_request)};
}

}  // namespace i_tarno_core::input
