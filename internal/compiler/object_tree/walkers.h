// The walks every pass is built on: depth first, pre-order, a state flowing
// from each element to its children. The borrowing walk reads each element's
// children after its callback and must not see them changed by a later
// callback; the non-borrowing walk copies them first, so callbacks may change
// any element. Walks keep their own stack: element trees are as deep as the
// source nests them.
#pragma once

#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "compiler/object_tree/component.h"

namespace i_tarno_compiler {

namespace walkers_detail {

template <class State, bool kCopyChildren>
void walk(const ElementRc& start, const State& initial,
          i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  struct Frame {
    ElementRc element;
    std::vector<ElementRc> children;  // the copy, for the non-borrowing walk
    std::size_t next = 0;
    State state;
  };
  // The parent's state is read in place: the stack only grows after the
  // callback has returned.
  std::vector<Frame> stack;
  auto enter = [&](const ElementRc& element, const State& parent_state) {
    ElementRc held = element;  // the callback may yet drop the slot it came from
    State state = visit(held, parent_state);
    Frame& frame = stack.emplace_back(Frame{std::move(held), {}, 0, std::move(state)});
    if constexpr (kCopyChildren) frame.children = frame.element->children;
  };
  enter(start, initial);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::vector<ElementRc>& children = kCopyChildren ? top.children : top.element->children;
    if (top.next == children.size()) {
      stack.pop_back();
      continue;
    }
    enter(children[top.next++], top.state);
  }
}

// Repeaters nest as deep as the source does, so the components below them
// are walked from the same stack as their parents' trees: a repeated
// element's component is walked in full, then the element is visited, then
// its children; a component's popups and menu items follow its tree.
template <class State, bool kCopyChildren>
void walk_with_sub_components(const ComponentRc& top, const State& initial,
                              i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  struct Frame {
    enum class Kind {
      // `element` with the state of its parent in `state`, not yet visited.
      Enter,
      // `element`'s children, `next` of them entered, with the element's state.
      Children,
      // `component`'s popups, then its menu items, `next` of them walked,
      // each from `state`.
      After,
    };
    Kind kind;
    ElementRc element;
    ComponentRc component;
    std::vector<ElementRc> children;  // the copy, for the non-borrowing walk
    std::size_t next = 0;
    State state;
  };
  std::vector<Frame> stack;
  // The component's tree first, then what follows it. The state is taken by
  // value: it may live in the stack that the pushes grow.
  auto push_component = [&](ComponentRc component, State state) {
    ElementRc root = component->root_element;
    stack.push_back(Frame{Frame::Kind::After, nullptr, std::move(component), {}, 0, state});
    stack.push_back(Frame{Frame::Kind::Enter, std::move(root), nullptr, {}, 0, std::move(state)});
  };
  // Visits the element with its parent's state, read in place: the stack
  // only grows after the callback has returned.
  auto visit_element = [&](ElementRc element, const State& parent_state) {
    State state = visit(element, parent_state);
    Frame& frame =
        stack.emplace_back(Frame{Frame::Kind::Children, std::move(element), nullptr, {}, 0, std::move(state)});
    if constexpr (kCopyChildren) frame.children = frame.element->children;
  };
  // An element whose component is walked before it waits as an `Enter`
  // frame below that walk.
  auto enter = [&](const ElementRc& element, const State& parent_state) {
    if (element->repeated && element->base_type.is(ElementTypeKind::Component)) {
      const ComponentRc& sub = element->base_type.as_component();
      if (sub && sub->parent_element()) {
        ComponentRc held = sub;
        stack.push_back(Frame{Frame::Kind::Enter, element, nullptr, {}, 1, parent_state});
        push_component(std::move(held), stack.back().state);
        return;
      }
    }
    visit_element(element, parent_state);
  };
  push_component(top, initial);
  while (!stack.empty()) {
    Frame& top_frame = stack.back();
    switch (top_frame.kind) {
      case Frame::Kind::Enter: {
        Frame entered = std::move(top_frame);
        stack.pop_back();
        // `next` marks an element whose component was walked already.
        if (entered.next == 0)
          enter(entered.element, entered.state);
        else
          visit_element(std::move(entered.element), entered.state);
        break;
      }
      case Frame::Kind::Children: {
        const std::vector<ElementRc>& children = kCopyChildren ? top_frame.children : top_frame.element->children;
        if (top_frame.next == children.size()) {
          stack.pop_back();
          break;
        }
        const ElementRc& child = children[top_frame.next++];
        // The frame's state and the child are read before the stack grows.
        enter(child, top_frame.state);
        break;
      }
      case Frame::Kind::After: {
        const Component& component = *top_frame.component;
        const std::size_t popups = component.popup_windows.size();
        const std::size_t at = top_frame.next++;
        if (at < popups) {
          push_component(component.popup_windows[at].component, top_frame.state);
        } else if (at - popups < component.menu_item_tree.size()) {
          push_component(component.menu_item_tree[at - popups], top_frame.state);
        } else {
          stack.pop_back();
        }
        break;
      }
    }
  }
}

}  // namespace walkers_detail

// The state of a walk that hands nothing down to the children.
struct NoState {};

// `visit` gets each element and its parent's state and returns the state of
// the element's children; it may change its own element, not an ancestor's
// children.
template <class State>
void recurse_elem(const ElementRc& start, const State& initial,
                  i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  walkers_detail::walk<State, false>(start, initial, visit);
}

// The same, but `visit` may change any element: each element's children are
// taken as they are right after its own callback.
template <class State>
void recurse_elem_no_borrow(const ElementRc& start, const State& initial,
                            i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  walkers_detail::walk<State, true>(start, initial, visit);
}

// The component's tree with the sub-components of its repeated elements (each
// before its element, with the element's incoming state) and then its menu
// item trees, after its popup windows (both from `initial`). Callbacks must
// not add to or remove from the popup or menu lists of a component being
// walked.
template <class State>
void recurse_elem_including_sub_components(const ComponentRc& component, const State& initial,
                                           i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  walkers_detail::walk_with_sub_components<State, false>(component, initial, visit);
}
template <class State>
void recurse_elem_including_sub_components_no_borrow(
    const ComponentRc& component, const State& initial,
    i_tarno_common::FunctionRef<State(const ElementRc&, const State&)> visit) {
  walkers_detail::walk_with_sub_components<State, true>(component, initial, visit);
}

// The element whose children hold `element` in its component's own tree;
// null for the root. Stops the program when the element has no component.
ElementRc find_parent_element(const ElementRc& element);

// Takes `element` out of `parent`'s children, keeping the component's
// insertion points and `parent`'s slot assignments in step; returns the
// element's component. Stops the program when it is not a child of `parent`.
ComponentRc remove_lowered_element(const ElementRc& element, const ElementRc& parent);

// Removes the element as `remove_lowered_element` does and keeps it alive in
// its component's optimized elements, where the expression and reference
// visitors still find it.
void move_to_optimized_elements(const ElementRc& element, const ElementRc& parent);

}  // namespace i_tarno_compiler
