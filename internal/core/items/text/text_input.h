// TextInput: the native item of an editable text field. It keeps the text, a cursor and
// an anchor as byte offsets, the input method's composition text and an undo and a redo
// history, and edits them from keys, the pointer, the clipboard and the input method.
//
// Stored offsets are raw integers that may lie outside the text or inside a character:
// every reader normalises them. Every change the item makes to `text` goes through
// `set_text_internal`, which records it first, so the deferred change tracker armed at
// `init` only reacts to texts set from outside (a binding, a two-way link, a write): those
// empty both histories and move cursor and anchor to grapheme boundaries of the new text.
//
// When it takes the focus the item asks the window to track its position; in the drain
// after it moved in the native window, the input method gets an update (unless the input
// is read-only or lost the focus meanwhile). A password input never hands its text to the
// input method or the clipboard: the input method sees the masked text. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

#include "core/callbacks/callback.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/input/events.h"
#include "core/input/focus_event.h"
#include "core/input/internal_key_event.h"
#include "core/input/mouse_event.h"
#include "core/item_rendering/text_source.h"
#include "core/item_tree/item_rc.h"
#include "core/items/enums.h"
#include "core/items/item_vtable.h"
#include "core/lengths.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"
#include "core/window/input_method.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

enum class UndoKind : std::uint8_t { insert = 0, remove = 1 };

// One recorded edit: `text` was inserted at or removed from `pos`; `cursor` and `anchor`
// are the normalised positions from before the edit.
struct UndoItem {
  std::size_t pos = 0;
  string::SharedString text;
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  UndoKind kind = UndoKind::insert;
  friend bool operator==(const UndoItem&, const UndoItem&) = default;
};

enum class CursorMove : std::uint8_t {
  next_grapheme,
  previous_grapheme,
  next_word_end,
  previous_word_start,
  line_down,
  line_up,
  previous_code_point,
  line_start,
  line_end,
  paragraph_start,
  paragraph_end,
  text_start,
  text_end,
  page_up,
  page_down,
};

// Extend keeps the anchor; Collapse moves it with the cursor.
enum class SelectionMode : std::uint8_t { extend, collapse };
// Silent skips the callbacks and the input-method update.
enum class NotifyMode : std::uint8_t { notify, silent };

// One mask character per character of a password input.
inline constexpr std::string_view password_mask_character = "\xE2\x97\x8F";

class TextInput : public NativeItem {
 public:
  static const ItemVTable& static_vtable();

  properties::Property<string::SharedString> text;
  properties::Property<string::SharedString> font_family;
  properties::Property<LogicalLength> font_size;
  properties::Property<std::int32_t> font_weight;
  properties::Property<bool> font_italic;
  properties::Property<graphics::Brush> color;
  properties::Property<graphics::Color> selection_foreground_color;
  properties::Property<graphics::Color> selection_background_color;
  properties::Property<TextHorizontalAlignment> horizontal_alignment;
  properties::Property<TextVerticalAlignment> vertical_alignment;
  properties::Property<TextWrap> wrap;
  properties::Property<InputType> input_type;
  properties::Property<InputMethodHints> input_method_hints;
  properties::Property<LogicalLength> letter_spacing;
  // The language's default: the font's own line height.
  properties::Property<float> line_height_factor{1};
  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  // Byte offsets into `text`.
  properties::Property<std::int32_t> cursor_position_byte_offset;
  properties::Property<std::int32_t> anchor_position_byte_offset;
  // The renderer's affinity that came with the cursor offset; only handed back to it.
  std::uint8_t cursor_affinity = 0;
  properties::Property<LogicalLength> text_cursor_width;
  properties::Property<LogicalLength> page_height;
  properties::Property<bool> cursor_visible;
  properties::Property<bool> has_focus;
  // An input starts enabled; a disabled one refuses the focus.
  properties::Property<bool> enabled{true};
  callbacks::Callback<void()> accepted;
  callbacks::Callback<void(LogicalPosition)> cursor_position_changed;
  callbacks::Callback<void()> edited;
  callbacks::Callback<EventResult(input::KeyEvent)> key_pressed;
  callbacks::Callback<EventResult(input::KeyEvent)> key_released;
  properties::Property<bool> single_line;
  properties::Property<bool> read_only;
  // The input method's composition text, shown at the cursor, and the selection inside it.
  properties::Property<string::SharedString> preedit_text;
  properties::Property<std::optional<std::pair<std::int32_t, std::int32_t>>> preedit_selection;
  // The x vertical cursor moves keep.
  float preferred_x = 0;
  // 0 at rest; 1, 2, 3 while a single, double, triple left click is held.
  std::uint8_t press_mode = 0;

  void init(const item_tree::ItemRc& self);
  void deinit(const window::WindowAdapterRc& adapter);

  // Normalised: 0 or less is 0, else the first character start at or after the value,
  // at most the length of `text`.
  std::size_t cursor_position(std::string_view text) const;
  std::size_t anchor_position(std::string_view text) const;
  // The normalised ends of the selection, ordered; empty when equal.
  std::pair<std::size_t, std::size_t> selection_anchor_and_cursor() const;

  void move_cursor(CursorMove move, SelectionMode mode, NotifyMode notify, const window::WindowAdapterRc& adapter,
                   const item_tree::ItemRc& self);
  // The one place that moves the cursor and tells the callbacks, the view and the input
  // method. A negative position is stored and nothing else happens.
  void set_cursor_position_with_affinity(std::int32_t position, std::uint8_t affinity, bool reset_preferred_x,
                                         NotifyMode notify, const window::WindowAdapterRc& adapter,
                                         const item_tree::ItemRc& self);
  // In item coordinates, from the renderer.
  LogicalRect cursor_rect(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self) const;

  void select_all(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  void clear_selection();
  void set_selection_offsets(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                             std::int32_t start, std::int32_t end);
  void select_word(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  void select_paragraph(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);

  // Replaces the selection by `inserted` (newlines become spaces in a single-line input)
  // and records the edit.
  void insert(std::string_view inserted, const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  void delete_selection(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self, NotifyMode notify);
  // Deletes the selection, or what `move` spans from the cursor when there is none.
  void select_and_delete(CursorMove move, const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  // Merges typing and backspacing into the newest entry; a new edit drops the redo history,
  // which no longer fits the text.
  void add_undo_item(UndoItem item);
  void undo(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  void redo(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  const std::vector<UndoItem>& undo_stack() const { return undo_stack_; }
  const std::vector<UndoItem>& redo_stack() const { return redo_stack_; }

  // Nothing for a password input or an empty selection.
  // Whether the selection is on the clipboard now.
  bool copy_clipboard(const window::WindowAdapterRc& adapter, context::ClipboardKind kind);
  void cut(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  // Clipboard text the input type refuses is not pasted.
  void paste_clipboard(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self,
                       context::ClipboardKind kind);
  // Whether the input type admits `inserted` in place of the selection.
  bool accept_text_input(std::string_view inserted, const window::WindowAdapterRc& adapter) const;

  void set_text_internal(string::SharedString new_text);
  // Adapts history and offsets to a text set from outside; nothing when the text is the
  // one the item saw last.
  void align_to_text(const string::SharedString& new_text, const item_tree::ItemRc& self);

  // The record for the input method; also remembers in the window that it was given this
  // text. A password input gives its masked text and offsets into it.
  window::ImeProperties ime_properties(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);

  // The text with the composition at the normalised cursor, and where the composition lies.
  std::tuple<string::SharedString, std::size_t, std::size_t> text_with_preedit() const;
  item_rendering::TextInputVisualRepresentation visual_representation() const;
  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const;
  // The line-height factor handed to renderers: none when it is not finite, negative or 1.
  std::optional<float> effective_line_height_factor() const;

  KeyEventResponse key_event(const input::InternalKeyEvent& event, const window::WindowAdapterRc& adapter,
                             const item_tree::ItemRc& self);
  MouseEventResult input_event(const input::MouseEvent& event, const window::WindowAdapterRc& adapter,
                               const item_tree::ItemRc& self, MouseCursorInner& cursor);
  input::FocusEventResponse focus_event(const input::FocusEvent& event, const window::WindowAdapterRc& adapter,
                                        const item_tree::ItemRc& self);

 private:
  // Moves the cursor to `position` and records the move's affinity.
  struct MoveTarget {
    std::size_t position = 0;
    std::uint8_t affinity = 0;
    bool keeps_preferred_x = false;
  };
  std::optional<MoveTarget> move_target(CursorMove move, SelectionMode mode, const window::WindowAdapterRc& adapter,
                                        const item_tree::ItemRc& self);
  void step_history(std::vector<UndoItem>& from, std::vector<UndoItem>& to, UndoKind reinserted,
                    const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);
  void insert_at_selection(std::string_view inserted, const window::WindowAdapterRc& adapter,
                           const item_tree::ItemRc& self);
  KeyEventResponse composition_event(const input::InternalKeyEvent& event, const window::WindowAdapterRc& adapter,
                                     const item_tree::ItemRc& self);
  KeyEventResponse key_press(const input::InternalKeyEvent& event, const window::WindowAdapterRc& adapter,
                             const item_tree::ItemRc& self);

  std::vector<UndoItem> undo_stack_;
  std::vector<UndoItem> redo_stack_;
  string::SharedString last_seen_text_;
  properties::ChangeTracker text_change_tracker_;
};

// What renderers measure and draw of a text input: its displayed text, plain and without a
// line limit, in its resolved font, and how it is drawn. Holds the item by reference while
// it is used.
class TextInputText final : public item_rendering::RenderTextInput {
 public:
  explicit TextInputText(const TextInput& input) : input_(input) {}
  graphics::RequestedFont font_request(const item_tree::ItemRc& self) const override;
  item_rendering::PlainOrStyledText text() const override;
  std::int32_t max_lines() const override { return 0; }
  std::optional<std::size_t> line_limit() const override { return std::nullopt; }
  std::optional<float> line_height_factor() const override { return input_.effective_line_height_factor(); }
  item_rendering::TextInputVisualRepresentation visual_representation() const override {
    return input_.visual_representation();
  }
  LogicalSize target_size() const override { return {input_.width.get().value, input_.height.get().value}; }
  std::pair<TextHorizontalAlignment, TextVerticalAlignment> alignment() const override {
    return {input_.horizontal_alignment.get(), input_.vertical_alignment.get()};
  }
  TextWrap wrap() const override { return input_.wrap.get(); }
  bool single_line() const override { return input_.single_line.get(); }
  graphics::Color selection_foreground_color() const override { return input_.selection_foreground_color.get(); }
  graphics::Color selection_background_color() const override { return input_.selection_background_color.get(); }
  LogicalLength text_cursor_width() const override { return input_.text_cursor_width.get(); }

 private:
  const TextInput& input_;
};

// Binds `cursor-visible` to the window's blinking cursor, which shows it at once.
void bind_cursor_blinker(TextInput& input, const window::WindowAdapterRc& adapter);

// `offset` moved forward to an extended grapheme boundary of `text`; 0 or less is 0,
// beyond the end is the length.
std::size_t safe_grapheme_boundary_offset(std::int32_t offset, std::string_view text);

// The character count of `text` before byte `offset`, times the mask character's length.
std::size_t masked_offset(std::string_view text, std::size_t offset);
string::SharedString masked_text(std::string_view text);

extern const ItemVTable TextInputVTable;

}  // namespace i_tarno_core::items
