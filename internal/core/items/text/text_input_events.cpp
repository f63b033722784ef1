// How a text input answers keys, the input method's composition, the pointer and focus
// changes. Which key does what depends on the platform, decided per event from the
// operating system type (the thread's override first).
#include <algorithm>
#include <limits>
#include <optional>

#include <unicode/utf8.h>

#include "core/context/operating_system.h"
#include "core/input/keys.h"
#include "core/item_tree/item_window.h"
#include "core/items/input_items/input_items.h"
#include "core/items/text/text_input.h"

namespace i_tarno_core::items {

namespace {

using item_tree::ItemRc;
using window::WindowAdapterRc;

// The codes the window gives special keys in a key event's text.
constexpr char32_t up_arrow = 0xF700, down_arrow = 0xF701, left_arrow = 0xF702, right_arrow = 0xF703;
constexpr char32_t home = 0xF729, end = 0xF72B, page_up = 0xF72C, page_down = 0xF72D;
// Return arrives as a newline, so the same code point is a key in key_press and ordinary text for
// a multi-line input.
constexpr char32_t backspace = 0x08, delete_key = 0x7F, return_key = 0x0A;

// The outcome of the key tables. key_press hands a move to move_cursor, and one with deletes set
// to select_and_delete, which it refuses for a read-only input.
struct KeyAction {
  CursorMove move;
  bool deletes = false;
};

std::optional<KeyAction> move(CursorMove m) { return KeyAction{m, false}; }
std::optional<KeyAction> erase(CursorMove m) { return KeyAction{m, true}; }

// An empty result means that this table does not know the key, and key_action then tries its next
// rule. Off Apple systems, control+Home finds nothing here and is answered by control_action.
std::optional<KeyAction> word_modifier_action(char32_t key) {
  switch (key) {
    case left_arrow: return move(CursorMove::previous_word_start);
    case right_arrow: return move(CursorMove::next_word_end);
    case up_arrow: return move(CursorMove::paragraph_start);
    case down_arrow: return move(CursorMove::paragraph_end);
    case backspace: return erase(CursorMove::previous_word_start);
    case delete_key: return erase(CursorMove::next_word_end);
    default: return std::nullopt;
  }
}

std::optional<KeyAction> control_action(char32_t key) {
  switch (key) {
    case home: return move(CursorMove::text_start);
    case end: return move(CursorMove::text_end);
    default: return std::nullopt;
  }
}

// Consulted on Apple systems while control is held, also together with alt or meta. Home and End
// with control alone are decided earlier by control_action: control+Home gives text_start, while
// control+alt+Home gets as far as this table and gives line_start.
std::optional<KeyAction> apple_control_action(char32_t key) {
  switch (key) {
    case left_arrow: return move(CursorMove::line_start);
    case right_arrow: return move(CursorMove::line_end);
    case up_arrow: return move(CursorMove::text_start);
    case down_arrow: return move(CursorMove::text_end);
    case home: return move(CursorMove::line_start);
    case end: return move(CursorMove::line_end);
    case page_up: return move(CursorMove::page_up);
    case page_down: return move(CursorMove::page_down);
    case backspace: return erase(CursorMove::line_start);
    case delete_key: return erase(CursorMove::next_grapheme);
    default: return std::nullopt;
  }
}

// The fallback once no modifier rule has claimed the key, so alt+Left off Apple systems still
// moves by one grapheme. Backspace goes back by a code point but Delete takes a whole grapheme:
// for an e with a combining accent, Backspace behind it removes the accent alone and Delete in
// front of it removes both.
std::optional<KeyAction> plain_action(char32_t key) {
  switch (key) {
    case left_arrow: return move(CursorMove::previous_grapheme);
    case right_arrow: return move(CursorMove::next_grapheme);
    case up_arrow: return move(CursorMove::line_up);
    case down_arrow: return move(CursorMove::line_down);
    case home: return move(CursorMove::line_start);
    case end: return move(CursorMove::line_end);
    case page_up: return move(CursorMove::page_up);
    case page_down: return move(CursorMove::page_down);
    case backspace: return erase(CursorMove::previous_code_point);
    case delete_key: return erase(CursorMove::next_grapheme);
    default: return std::nullopt;
  }
}

// The rules in order; the first whose condition holds and that knows the key decides.
std::optional<KeyAction> key_action(char32_t key, const input::KeyboardModifiers& held, bool apple) {
  // Word steps need alt alone on Apple systems and control alone elsewhere. Shift is left out of
  // the test because key_press turns it into extending the selection.
  const bool word_modifier =
      apple ? held.alt && !held.control && !held.meta : held.control && !held.alt && !held.meta;
  if (word_modifier)
    if (std::optional<KeyAction> action = word_modifier_action(key)) return action;
  if (held.control && !held.alt && !held.meta)
    if (std::optional<KeyAction> action = control_action(key)) return action;
  if (apple && held.control)
    if (std::optional<KeyAction> action = apple_control_action(key)) return action;
  return plain_action(key);
}

// The text must not be empty, because U8_NEXT reads a byte before it compares with the length. For
// ill-formed UTF-8 it gives a negative value, which becomes U+FFFD here and so matches no entry of
// the key tables.
char32_t first_character(std::string_view text) {
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// Special keys, control characters other than a newline, and the C1 controls travel on.
bool holds_non_text(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // Ill-formed UTF-8 is refused as well, since U8_NEXT then leaves c negative and thus below
    // 0x20. A tab (0x09) is refused and a newline passes; a single refused character makes the
    // whole text count as non-text.
    if ((c >= 0xF700 && c <= 0xF7FF) || (c < 0x20 && c != 0x0A) || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

// The sum is formed in 64 bits and then clamped, so an offset far outside the text stops at the
// 32-bit limit instead of wrapping: 2147483647 + 1 stays 2147483647. A negative sum within the
// range is passed on unchanged.
std::int32_t saturating_add(std::int64_t a, std::int64_t b) {
  const std::int64_t sum = a + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

bool shift_held(const item_tree::ItemRc& self) { return current_modifiers(self).shift; }

// A read-only input asks for nothing, since composition_event would refuse the text anyway. The
// internal interface of the window is optional and may be null.
void enable_input_method(TextInput& input, const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  if (input.read_only.get() || !adapter) return;
  if (window::WindowAdapterInternal* internal = adapter->internal())
    internal->input_method_request(window::ImeEnable{input.ime_properties(adapter, self)});
}

void focus_for_press(TextInput& input, const WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  // No focus change is requested for an input that already has the focus, so the input method has
  // to be asked here. Otherwise focus_event asks for it when the focus arrives.
  if (input.has_focus.get()) {
    enable_input_method(input, adapter, self);
    return;
  }
  if (adapter) item_tree::window_of(*adapter).set_focus_item(self, true, FocusReason::pointer_click);
}

// The update of the input method when a focused input moved in the native window: the
// item may have lost the focus or become read-only since the tracker was armed.
void update_input_method_position(const item_tree::ItemRc& item, const WindowAdapterRc& adapter) {
  auto input = item.downcast<TextInput>();
  if (!input || input->read_only.get() || !input->has_focus.get()) return;
  window::WindowAdapterInternal* internal = adapter->internal();
  if (internal == nullptr) return;
  internal->input_method_request(window::ImeUpdate{input->ime_properties(adapter, item)});
}

// A popup or another window taking the focus leaves the selection in place, so it is still there
// when the focus returns.
bool collapses_selection(FocusReason reason) {
  switch (reason) {
    case FocusReason::programmatic:
    case FocusReason::tab_navigation:
    case FocusReason::pointer_click:
      return true;
    case FocusReason::popup_activation:
    case FocusReason::window_activation:
      return false;
  }
  // Reached only by a value outside the enumerators, which is treated as collapsing.
  return true;
}

}  // namespace

// Entry point for keyboard and input method events. For a release, the answer of the key_released
// callback alone decides whether the event counts as handled. A disabled input ignores every kind
// and runs no callback.
KeyEventResponse TextInput::key_event(const input::InternalKeyEvent& event, const WindowAdapterRc& adapter,
                                      const item_tree::ItemRc& self) {
  if (!enabled.get()) return KeyEventResponse::ignored;
  switch (event.kind) {
    case input::KeyEventKind::update_composition:
    case input::KeyEventKind::commit_composition:
      return composition_event(event, adapter, self);
    case input::KeyEventKind::release:
      return key_released.call(event.event) == EventResult::accept ? KeyEventResponse::accepted
                                                                   : KeyEventResponse::ignored;
    case input::KeyEventKind::press:
      return key_press(event, adapter, self);
  }
  return KeyEventResponse::ignored;
}

// Takes one step of a composition: stores the preedit, selects the range to replace, inserts the
// committed text and then places the cursor. The order matters, because the range counts from the
// cursor before the insertion while the final position is applied to the text after it.
KeyEventResponse TextInput::composition_event(const input::InternalKeyEvent& event, const WindowAdapterRc& adapter,
                                              const item_tree::ItemRc& self) {
  // A read-only input takes no text from the input method either.
  if (read_only.get()) return KeyEventResponse::ignored;
  const std::string_view committed = event.event.text.as_str();
  // Checked before any property is written, so refused text leaves the preedit and the selection
  // as they were.
  if (!accept_text_input(committed, adapter)) return KeyEventResponse::ignored;
  const string::SharedString current = text.get();
  // Taken before the anchor and the cursor are overwritten, as both ends of the replacement range
  // are relative to this position.
  const std::size_t cursor = cursor_position(current.as_str());
  if (preedit_text.get_untracked() != event.preedit_text) preedit_text.set(event.preedit_text);
  if (preedit_selection.get_untracked() != event.preedit_selection) preedit_selection.set(event.preedit_selection);
  // The range becomes the selection: with the cursor at byte 10, a range from -3 to 0 puts the
  // anchor at 7 and the cursor at 10.
  if (event.replacement_range) {
    const auto [start, end] = *event.replacement_range;
    anchor_position_byte_offset.set(saturating_add(static_cast<std::int64_t>(cursor), start));
    cursor_position_byte_offset.set(saturating_add(static_cast<std::int64_t>(cursor), end));
    // Committed text reaches insert with the range still selected; without any, the range is
    // deleted here. That deletion is silent when a cursor position follows, because placing the
    // cursor below notifies.
    if (committed.empty())
      delete_selection(adapter, self, event.cursor_position ? NotifyMode::silent : NotifyMode::notify);
  }
  insert(committed, adapter, self);
  // These positions are used as they come, not relative to the cursor. Without an anchor both ends
  // coincide and nothing is selected. The anchor is written first, so it is already in place when
  // the cursor change notifies.
  if (event.cursor_position) {
    const std::int32_t position = *event.cursor_position;
    anchor_position_byte_offset.set(event.anchor_position.value_or(position));
    set_cursor_position_with_affinity(position, 0, true, NotifyMode::notify, adapter, self);
  }
  return KeyEventResponse::accepted;
}

// Tries a fixed order: the key_pressed callback, cursor and deletion keys, Return, shortcuts, and
// last the text itself. Whatever is refused must return ignored, so that the event can travel on.
KeyEventResponse TextInput::key_press(const input::InternalKeyEvent& event, const WindowAdapterRc& adapter,
                                      const item_tree::ItemRc& self) {
  if (key_pressed.call(event.event) == EventResult::accept) return KeyEventResponse::accepted;
  const std::string_view typed = event.event.text.as_str();
  // first_character below needs at least one byte.
  if (typed.empty()) return KeyEventResponse::ignored;
  const input::KeyboardModifiers& held = event.event.modifiers;
  const char32_t key = first_character(typed);
  if (std::optional<KeyAction> action = key_action(key, held, context::is_apple(context::detect_operating_system()))) {
    if (!action->deletes) {
      // Moves are allowed in a read-only input too, so its text can still be selected with shift.
      move_cursor(action->move, held.shift ? SelectionMode::extend : SelectionMode::collapse, NotifyMode::notify,
                  adapter, self);
      return KeyEventResponse::accepted;
    }
    if (read_only.get()) return KeyEventResponse::ignored;
    select_and_delete(action->move, adapter, self);
    return KeyEventResponse::accepted;
  }
  // A multi-line input passes this by, and its newline is inserted as text at the end.
  if (key == return_key && single_line.get() && !read_only.get()) {
    accepted.call();
    return KeyEventResponse::accepted;
  }
  // Has to come after the key tables: Backspace, Delete and the arrows count as non-text and would
  // be ignored here before they could act.
  if (holds_non_text(typed)) return KeyEventResponse::ignored;

  // Copy and cut are refused for a password, which keeps its text off the clipboard. Paste stays
  // possible.
  const bool password = input_type.get() == InputType::password;
  if (std::optional<input::CommonShortcut> shortcut = input::common_shortcut(typed, held)) {
    switch (*shortcut) {
      case input::CommonShortcut::Copy:
        if (password) return KeyEventResponse::ignored;
        copy_clipboard(adapter, context::ClipboardKind::DefaultClipboard);
        return KeyEventResponse::accepted;
      case input::CommonShortcut::Cut:
        if (read_only.get() || password) return KeyEventResponse::ignored;
        cut(adapter, self);
        return KeyEventResponse::accepted;
      case input::CommonShortcut::Paste:
        if (read_only.get()) return KeyEventResponse::ignored;
        paste_clipboard(adapter, self, context::ClipboardKind::DefaultClipboard);
        return KeyEventResponse::accepted;
      case input::CommonShortcut::SelectAll:
        select_all(adapter, self);
        return KeyEventResponse::accepted;
      case input::CommonShortcut::Undo:
        if (read_only.get()) return KeyEventResponse::ignored;
        undo(adapter, self);
        return KeyEventResponse::accepted;
      case input::CommonShortcut::Redo:
        if (read_only.get()) return KeyEventResponse::ignored;
        redo(adapter, self);
        return KeyEventResponse::accepted;
      // The input has no action for these. They leave the switch, and with control held the check
      // below returns them as ignored.
      case input::CommonShortcut::Find:
      case input::CommonShortcut::Save:
      case input::CommonShortcut::Print:
      case input::CommonShortcut::Refresh:
        break;
    }
  }

  // Control with a letter that is no shortcut must not type that letter.
  if (read_only.get() || held.control) return KeyEventResponse::ignored;
  if (!accept_text_input(typed, adapter)) return KeyEventResponse::ignored;
  // Typed text goes in as it is: a single-line input turned Return into `accepted` above.
  insert_at_selection(typed, adapter, self);
  bind_cursor_blinker(*this, adapter);
  return KeyEventResponse::accepted;
}

// A left press starts a selection and grabs the pointer, moves extend it, and a left release or an
// exit ends it. press_mode carries the state between events: 0 without a drag, and 1, 2 or 3 while
// dragging by character, word or paragraph.
MouseEventResult TextInput::input_event(const input::MouseEvent& event, const WindowAdapterRc& adapter,
                                        const item_tree::ItemRc& self, MouseCursorInner& cursor) {
  if (!enabled.get()) return MouseEventResult::ignored;
  cursor = MouseCursorInner::of_name(text_cursor);
  auto offset_at = [&](LogicalPosition point) {
    // Without a window there is no renderer to ask, and the default offset is used.
    if (!adapter) return item_rendering::ByteOffsetWithAffinity{};
    return adapter->renderer().text_input_byte_offset_for_position(*this, self, point);
  };
  auto as_position = [](std::size_t offset) {
    // The offset properties hold 32 bits, so a larger offset is held at the maximum instead of
    // turning negative in the cast.
    return static_cast<std::int32_t>(std::min<std::size_t>(offset, std::numeric_limits<std::int32_t>::max()));
  };
  switch (event.kind) {
    case input::MouseEventKind::pressed:
      if (event.button == PointerEventButton::left) {
        const item_rendering::ByteOffsetWithAffinity found = offset_at(event.position);
        // Click counts 0, 1 and 2 stand for character, word and paragraph, and 3 begins again with
        // character.
        const unsigned clicks = event.click_count % 3;
        press_mode = static_cast<std::uint8_t>(clicks + 1);
        // With shift the old anchor stays, so a single click selects from there to the pressed
        // position.
        if (!shift_held(self)) anchor_position_byte_offset.set(as_position(found.offset));
        focus_for_press(*this, adapter, self);
        switch (clicks) {
          case 0:
            set_cursor_position_with_affinity(as_position(found.offset), found.affinity, true, NotifyMode::notify,
                                              adapter, self);
            break;
          case 1: select_word(adapter, self); break;
          default: select_paragraph(adapter, self); break;
        }
        return MouseEventResult::grab_pointer;
      }
      // The middle button takes the focus on the press and pastes on the release.
      if (event.button == PointerEventButton::middle) {
        focus_for_press(*this, adapter, self);
        return MouseEventResult::accepted;
      }
      return MouseEventResult::ignored;
    case input::MouseEventKind::released:
      if (event.button == PointerEventButton::left) {
        press_mode = 0;
        copy_clipboard(adapter, context::ClipboardKind::SelectionClipboard);
        return MouseEventResult::accepted;
      }
      if (event.button == PointerEventButton::middle) {
        if (read_only.get()) return MouseEventResult::accepted;
        const item_rendering::ByteOffsetWithAffinity found = offset_at(event.position);
        // Both ends go to the released position before the paste, so the text lands there and no
        // earlier selection is left to be replaced.
        anchor_position_byte_offset.set(as_position(found.offset));
        set_cursor_position_with_affinity(as_position(found.offset), found.affinity, true, NotifyMode::notify,
                                          adapter, self);
        paste_clipboard(adapter, self, context::ClipboardKind::SelectionClipboard);
        return MouseEventResult::accepted;
      }
      return MouseEventResult::ignored;
    case input::MouseEventKind::moved: {
      // No drag is running; the pointer is merely passing over the input.
      if (press_mode == 0) return MouseEventResult::accepted;
      const item_rendering::ByteOffsetWithAffinity found = offset_at(event.position);
      // The cursor follows the pointer first. For words and paragraphs that step is silent, since
      // select_word or select_paragraph adjusts the selection again right after it.
      const unsigned unit = (press_mode - 1u) % 3;
      set_cursor_position_with_affinity(as_position(found.offset), found.affinity, true,
                                        unit == 0 ? NotifyMode::notify : NotifyMode::silent, adapter, self);
      if (unit == 1) select_word(adapter, self);
      if (unit == 2) select_paragraph(adapter, self);
      return MouseEventResult::grab_pointer;
    }
    case input::MouseEventKind::exit:
      press_mode = 0;
      return MouseEventResult::accepted;
    default:
      return MouseEventResult::ignored;
  }
}

// Needs a window, as the adapter is dereferenced before the kind of event is looked at. Both cases
// keep has_focus and the window's own flag for a focused text input in step.
input::FocusEventResponse TextInput::focus_event(const input::FocusEvent& event, const WindowAdapterRc& adapter,
                                                 const item_tree::ItemRc& self) {
  item_tree::ItemWindow& window = item_tree::window_of(*adapter);
  switch (event.kind) {
    case input::FocusEventKind::focus_out:
      has_focus.set(false);
      cursor_visible.set(false);
      if (collapses_selection(event.reason)) clear_selection();
      window.set_text_input_focused(false);
      // An unfinished composition ends with the focus, so no preedit stays behind in the text.
      if (!read_only.get_untracked()) preedit_text.set(string::SharedString());
      return input::FocusEventResponse::accepted;
    case input::FocusEventKind::focus_in:
      // Only gaining the focus depends on enabled. An input disabled while it has the focus must
      // still be able to give it up through the case above.
      if (!enabled.get_untracked()) return input::FocusEventResponse::ignored;
      has_focus.set(true);
      bind_cursor_blinker(*this, adapter);
      window.set_text_input_focused(true);
      window.track_focus_item_position(self, adapter, &update_input_method_position);
      enable_input_method(*this, adapter, self);
      // Reaching a single-line input with Tab selects its whole text; a multi-line one keeps its
      // cursor and selection.
      if (event.reason == FocusReason::tab_navigation && single_line.get_untracked()) select_all(adapter, self);
      return input::FocusEventResponse::accepted;
  }
  return input::FocusEventResponse::ignored;
}

}  // namespace i_tarno_core::items
