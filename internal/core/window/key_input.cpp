// WindowInner's key input: modifier tracking, menu-bar shortcuts, the focus chain's capture
// and bubble phases, and the window's own keys (Tab, Shift+Tab, Escape).
#include <string>

#include "core/debug_log.h"
#include "core/input/keys.h"
#include "core/window/window.h"

namespace i_tarno_core::window {

using item_tree::ItemRc;
using context::ModifierKey;

namespace {

constexpr char32_t tab = 0x09, backtab = 0x19, escape = 0x1B;

std::optional<ModifierKey> modifier_of(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0x10:
      return ModifierKey::Shift;
    case 0x11:
      return ModifierKey::Control;
    case 0x12:
      return ModifierKey::Alt;
    case 0x13:
      return ModifierKey::AltGr;
    case 0x15:
      return ModifierKey::ShiftR;
    case 0x16:
      return ModifierKey::ControlR;
    case 0x17:
      return ModifierKey::Meta;
    case 0x18:
      return ModifierKey::MetaR;
    default:
      return std::nullopt;
  }
}

// Returns a reference so that callers can both read and set the flag; the enumerator's value is
// the index into the state.
bool& flag(context::ModifierState& state, ModifierKey key) { return state[static_cast<std::size_t>(key)]; }

// Folds left and right keys into one flag each, so with both Shift keys down, releasing one still
// reports shift. AltGr is tracked in the state but does not show up in the result.
input::KeyboardModifiers modifiers_of(context::ModifierState& state) {
  return {flag(state, ModifierKey::Alt), flag(state, ModifierKey::Control) || flag(state, ModifierKey::ControlR),
          flag(state, ModifierKey::Shift) || flag(state, ModifierKey::ShiftR),
          flag(state, ModifierKey::Meta) || flag(state, ModifierKey::MetaR)};
}

items::KeyEventResponse deliver(const ItemRc& item, const input::InternalKeyEvent& event,
                                const WindowAdapterRc& adapter, bool capture) {
  item_tree::ItemRef ref = item.borrow();
  // An item without a vtable counts as having ignored the key, so the walk goes on to the next
  // one.
  if (ref.vtable == nullptr) return items::KeyEventResponse::ignored;
  return capture ? ref.vtable->capture_key_event(ref, event, adapter, item)
                 : ref.vtable->key_event(ref, event, adapter, item);
}

}  // namespace

void WindowInner::setup_menubar_shortcuts(const MenuRc& menu) {
  // Only a weak reference is kept, here and in the binding, so the window does not keep the menu
  // alive.
  menubar_ = menu.downgrade();
  // The binding reads the entries under tracking, so the list follows the menu's changes.
  properties_->menubar_shortcut_entries.set_binding(
      [weak = menu.downgrade()] { return menubar_shortcut_entries(weak); });
  properties_->menubar_shortcut_entries.handle().mark_dirty();
}

// Only clears flags, never sets them. The held set does not tell left from right, so a modifier
// that is up clears both of its sides; AltGr is left alone.
void WindowInner::release_modifiers_not_held(const input::KeyboardModifiers& held) {
  context::ModifierState& state = context().platform_context().modifier_state;
  if (!held.alt) flag(state, ModifierKey::Alt) = false;
  if (!held.control) flag(state, ModifierKey::Control) = flag(state, ModifierKey::ControlR) = false;
  if (!held.meta) flag(state, ModifierKey::Meta) = flag(state, ModifierKey::MetaR) = false;
  if (!held.shift) flag(state, ModifierKey::Shift) = flag(state, ModifierKey::ShiftR) = false;
}

// The counterpart of release_modifiers_not_held: it only sets flags. The left flag is set only if
// neither side was down before. Otherwise, with ControlR held, Control would be set too and would
// stay set after ControlR's release.
void WindowInner::hold_modifiers_held(const input::KeyboardModifiers& held) {
  context::ModifierState& state = context().platform_context().modifier_state;
  const input::KeyboardModifiers before = modifiers_of(state);
  if (held.alt) flag(state, ModifierKey::Alt) = true;
  if (held.control && !before.control) flag(state, ModifierKey::Control) = true;
  if (held.meta && !before.meta) flag(state, ModifierKey::Meta) = true;
  if (held.shift && !before.shift) flag(state, ModifierKey::Shift) = true;
}

// A key is offered to the menu bar's shortcuts first, then to the focus chain, and last to the
// window's own keys; the first taker ends the walk. The event is taken by value because its text
// and modifiers are rewritten before anyone sees it.
items::KeyEventResponse WindowInner::process_key_input(input::InternalKeyEvent event) {
  ensure_tree_instantiated();
  // Handlers and menu activation can change the tree, so each return below goes through this to
  // instantiate it again.
  const auto finish = [this](items::KeyEventResponse response) {
    ensure_tree_instantiated();
    return response;
  };
  event.event.text = string::SharedString(input::to_nfc(event.event.text.as_str()));
  // This view points into the event's own string, so it must be taken after the normalised text is
  // stored, and that text must not be replaced later.
  const std::string_view text = event.event.text.as_str();
  context::ModifierState& state = context().platform_context().modifier_state;
  if (!text.empty()) {
    if (std::optional<ModifierKey> key = modifier_of(text[0])) {
      // Any kind other than a press clears the flag.
      flag(state, *key) = event.kind == input::KeyEventKind::press;
      // Items under the pointer see the new modifiers at once.
      if (last_pointer_position_) process_mouse_input(input::MouseEvent::moved(*last_pointer_position_));
    }
  }
  // Read after the flag was updated, so a Shift press already carries shift, and its release no
  // longer does unless the other Shift is down.
  event.event.modifiers = modifiers_of(state);

  const bool press = event.kind == input::KeyEventKind::press;
  if (press || event.kind == input::KeyEventKind::release) {
    // Held for the activation, which may drop the component that owns the menu.
    if (MenuRc menu = menubar_.upgrade()) {
      // The chosen pointer refers into this local list, which has to outlive the loop.
      const MenuEntries entries = properties_->menubar_shortcut_entries.get();
      const items::MenuEntry* chosen = nullptr;
      for (const items::MenuEntry& entry : entries) {
        if (!entry.shortcut.matches(event.event)) continue;
        if (chosen == nullptr) {
          chosen = &entry;
          // A release is matched only to be swallowed along with its press, so it activates
          // nothing and the first match is enough. A press activates the first match and then
          // looks on for a second.
          if (!press) break;
          menu.vtable()->activate(menu.borrow(), entry);
        } else {
          // The second match is only reported; the first one has already been activated.
          debug_log::log_message("Warning: Ambiguous menubar shortcut: " + chosen->shortcut.to_string());
          break;
        }
      }
      // The focus chain does not see a key that matched a shortcut.
      if (chosen != nullptr) return finish(items::KeyEventResponse::accepted);
    }
  }

  WindowAdapterRc adapter = window_adapter();
  if (std::optional<ItemRc> focus = focus_item()) {
    if (!is_visible_or_clipped_by_flickable(*focus)) {
      // The hidden item loses the focus and gets no key, but the event still goes on to the
      // window's own keys below.
      take_focus_item({input::FocusEventKind::focus_out, items::FocusReason::tab_navigation});
    } else {
      // The whole route is collected before any delivery, so a handler that moves the focus does
      // not alter who hears this event. It crosses popup boundaries, so keys ignored in a popup
      // reach the items around it.
      std::vector<ItemRc> chain;
      for (std::optional<ItemRc> item = focus; item; item = item->parent_item(item_tree::PopupBoundary::cross))
        chain.push_back(*item);
      // Capture runs from the root down, then bubbling from the focused item up. For a chain of
      // field, column, root the order is root, column, field, then field, column, root.
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (deliver(*it, event, adapter, true) == items::KeyEventResponse::accepted)
          return finish(items::KeyEventResponse::accepted);
      for (const ItemRc& item : chain)
        if (deliver(item, event, adapter, false) == items::KeyEventResponse::accepted)
          return finish(items::KeyEventResponse::accepted);
    }
  }

  // Releases end here, and the check for empty text makes reading its first byte below valid.
  if (text.empty() || event.kind != input::KeyEventKind::press) return finish(items::KeyEventResponse::ignored);
  const input::KeyboardModifiers& modifiers = event.event.modifiers;
  const bool command = modifiers.alt || modifiers.control || modifiers.meta;
  const auto first = static_cast<char32_t>(static_cast<unsigned char>(text[0]));
  const bool forward_tab = first == tab && !modifiers.shift && !command;
  // Going backward arrives either as tab with shift or as backtab. With alt, control or meta held
  // neither direction applies, so Control+Tab ends up ignored.
  const bool backward_tab = ((first == tab && modifiers.shift) || first == backtab) && !command;
  if (forward_tab || backward_tab) {
    std::optional<ItemRc> old_focus =
        take_focus_item({input::FocusEventKind::focus_out, items::FocusReason::tab_navigation});
    const FocusStep step = forward_tab ? &next_focus_item : &previous_focus_item;
    std::optional<ItemRc> start;
    // With an old focus the walk starts one step past it; without one it starts on item 0 of the
    // topmost popup, or of the window's component if no popup is open.
    if (old_focus)
      start = step(*old_focus);
    else if (!active_popups_.empty())
      start = ItemRc(active_popups_.back()->component, 0);
    else if (item_tree::ItemTreeRc tree = try_component())
      start = ItemRc(std::move(tree), 0);
    std::optional<ItemRc> new_focus;
    if (start) new_focus = move_focus(*start, step, items::FocusReason::tab_navigation);
    if (WindowAdapterInternal* internal = adapter->internal()) internal->handle_focus_change(old_focus, new_focus);
    // Tab counts as accepted even when no item took the focus.
    return finish(items::KeyEventResponse::accepted);
  }
  if (first == escape) {
    // A popup shown in a window of its own closes through the window that opened it.
    WindowAdapterRc owner = parent_window_adapter().value_or(adapter);
    WindowInner& target = owner->window().inner();
    if (!target.active_popups_.empty()) {
      // Only the topmost popup is considered, so one Escape closes at most one. Under any other
      // policy it stays open, yet Escape is still accepted, as it is with no popup at all.
      const PopupClosePolicy policy = target.active_popups_.back()->close_policy;
      if (policy == PopupClosePolicy::close_on_click || policy == PopupClosePolicy::close_on_click_outside)
        target.close_top_popup();
    }
    return finish(items::KeyEventResponse::accepted);
  }
  return finish(items::KeyEventResponse::ignored);
}

}  // namespace i_tarno_core::window
