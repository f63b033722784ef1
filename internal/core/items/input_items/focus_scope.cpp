// FocusScope: takes the keyboard focus when enabled, tells the application of focus changes,
// lets it capture key events on their way down and handle them on their way up, and fires
// the KeyBinding children whose keys a press matches. The binding list is released before
// `activated` runs, so a handler may cause key events of its own.
#include <fmt/format.h>

#include "core/debug_log.h"
#include "core/item_tree/item_rc.h"
#include "core/item_tree/item_window.h"
#include "core/items/exclusive_borrow.h"
#include "core/items/input_items/input_items.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

namespace {

using input::KeyEventKind;

// Capture and key handling both refuse these kinds first, so text being composed reaches neither
// the key callbacks nor the bindings.
bool is_composition(const input::InternalKeyEvent& event) {
  return event.kind == KeyEventKind::update_composition || event.kind == KeyEventKind::commit_composition;
}

KeyEventResponse answer(EventResult result) {
  return result == EventResult::accept ? KeyEventResponse::accepted : KeyEventResponse::ignored;
}

MouseEventResult focus_scope_input(item_tree::ItemRef item, const input::MouseEvent& event,
                                   const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                                   MouseCursorInner&) {
  FocusScope& scope = item.as<FocusScope>();
  // A scope that already has the focus ignores the press instead of consuming it, and so does one
  // that is disabled or not focusable by click.
  if (!scope.enabled.get() || !scope.focus_on_click.get() || event.kind != input::MouseEventKind::pressed ||
      scope.has_focus.get())
    return MouseEventResult::ignored;
  // `has_focus` is not set here; it changes in focus_scope_focus when the focus event arrives.
  // Without an adapter the press is accepted and no focus moves.
  if (adapter) item_tree::window_of(*adapter).set_focus_item(self, true, FocusReason::pointer_click);
  return MouseEventResult::accepted;
}

input::FocusEventResponse focus_scope_focus(item_tree::ItemRef item, const input::FocusEvent& event,
                                            const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  FocusScope& scope = item.as<FocusScope>();
  // Losing focus is handled before the `enabled` test, so a scope disabled while focused still
  // clears `has_focus` and reports the loss.
  if (event.kind == input::FocusEventKind::focus_out) {
    scope.has_focus.set(false);
    scope.focus_changed_event.call(event.reason);
    scope.focus_lost.call(event.reason);
    return input::FocusEventResponse::accepted;
  }
  if (!scope.enabled.get()) return input::FocusEventResponse::ignored;
  // The two switches each veto one reason only. Focus given for another reason needs nothing but
  // `enabled`.
  if (event.reason == FocusReason::tab_navigation && !scope.focus_on_tab_navigation.get())
    return input::FocusEventResponse::ignored;
  if (event.reason == FocusReason::pointer_click && !scope.focus_on_click.get())
    return input::FocusEventResponse::ignored;
  // Set before the callbacks, so that their handlers already read the new state.
  scope.has_focus.set(true);
  scope.focus_changed_event.call(event.reason);
  scope.focus_gained.call(event.reason);
  return input::FocusEventResponse::accepted;
}

KeyEventResponse focus_scope_capture(item_tree::ItemRef item, const input::InternalKeyEvent& event,
                                     const window::WindowAdapterRc&, const item_tree::ItemRc&) {
  if (is_composition(event)) return KeyEventResponse::ignored;
  FocusScope& scope = item.as<FocusScope>();
  return answer(event.kind == KeyEventKind::press ? scope.capture_key_pressed.call(event.event)
                                                  : scope.capture_key_released.call(event.event));
}

KeyEventResponse focus_scope_key(item_tree::ItemRef item, const input::InternalKeyEvent& event,
                                 const window::WindowAdapterRc&, const item_tree::ItemRc& self) {
  if (is_composition(event)) return KeyEventResponse::ignored;
  FocusScope& scope = item.as<FocusScope>();
  // Bindings take precedence: `key_pressed` and `key_released` run only when no binding matches.
  if (std::optional<FocusScope::KeyBindingMatch> match = scope.key_binding_for_event(self, event.event)) {
    // The release of a matching key is consumed silently, so `activated` fires on the press alone
    // and `key_released` is not called.
    if (event.kind == KeyEventKind::release) return KeyEventResponse::accepted;
    if (match->several)
      debug_log::log_message(fmt::format("Warning: Multiple matching KeyBinding elements for keys {}!",
                                         match->binding->keys.get().debug_string()));
    // `match` holds a strong reference to the binding's tree, which keeps the raw pointer valid
    // even if the handler removes the element.
    match->binding->activated.call();
    return KeyEventResponse::accepted;
  }
  return answer(event.kind == KeyEventKind::press ? scope.key_pressed.call(event.event)
                                                  : scope.key_released.call(event.event));
}

}  // namespace

constinit const ItemVTable FocusScopeVTable = [] {
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_then_self,
                                      standard::Bounds::empty);
  table.input_event = &focus_scope_input;
  table.focus_event = &focus_scope_focus;
  table.capture_key_event = &focus_scope_capture;
  table.key_event = &focus_scope_key;
  return table;
}();

const ItemVTable& FocusScope::static_vtable() { return FocusScopeVTable; }

std::optional<FocusScope::KeyBindingMatch> FocusScope::key_binding_for_event(const item_tree::ItemRc& self,
                                                                             const input::KeyEvent& event) {
  if (!key_bindings) key_bindings = std::make_unique<KeyBindingList>();
  KeyBindingList& list = *key_bindings;
  // Held until return, over both the rebuild and the matching, since each reads properties.
  ExclusiveBorrow borrow(list.borrowed);
  if (list.tracker.is_dirty()) {
    list.entries.clear();
    // Children only, with repeated and conditional instances at their node's place.
    list.tracker.evaluate_as_dependency_root([&] {
      for (std::optional<item_tree::ItemRc> child = self.first_child(); child; child = child->next_sibling()) {
        // Reading `enabled` under the tracker makes a later toggle mark the list dirty. `keys` is
        // read per event below, so changing it needs no rebuild.
        auto binding = child->downcast<KeyBinding>();
        if (binding && binding->enabled.get()) list.entries.emplace_back(child->item_tree().downgrade(), binding.get());
      }
    });
  }
  // Lets a binding that is evaluating this call depend on the list as well, whether or not it was
  // rebuilt just now.
  list.tracker.register_as_dependency_to_current_binding();
  std::optional<KeyBindingMatch> found;
  for (const auto& [weak, binding] : list.entries) {
    item_tree::ItemTreeRc tree = weak.upgrade();
    // The raw `binding` pointer may be used only after its tree was upgraded, so this test has to
    // come first.
    if (!tree) {
      debug_log::log_message("Warning: Found a dropped KeyBinding!");
      continue;
    }
    if (!binding->keys.get().matches(event)) continue;
    // With entries A, B and C where B and C match, B is stored, C sets `several`, and the loop
    // stops: the first in child order wins and further matches change nothing.
    if (found) {
      found->several = true;
      break;
    }
    found = KeyBindingMatch{tree, binding, false};
  }
  return found;
}

}  // namespace i_tarno_core::items
