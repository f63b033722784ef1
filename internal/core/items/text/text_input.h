// TextInput: the native item of an editable text field; here the part that keeps its
// editing state in step with a text set from outside (a binding, a two-way link, a write),
// and the part that keeps the platform's input method informed while it has the focus.
//
// At `init` the item remembers its text and arms a deferred change tracker on `text`; the
// next drain after the text changed calls `align_to_text`, which keeps cursor and anchor
// inside the new text. The tracker dies with the item.
//
// When it takes the focus the item asks the window to track its position; in the drain
// after it moved in the native window, the input method gets an update (unless the input
// is read-only or lost the focus meanwhile). That tracker belongs to the window and goes
// with the focus. UI thread only.
#pragma once

#include <cstdint>

#include "core/callbacks/callback.h"
#include "core/graphics/brush.h"
#include "core/graphics/color.h"
#include "core/input/events.h"
#include "core/input/focus_event.h"
#include "core/lengths.h"
#include "core/item_tree/item_rc.h"
#include "core/items/item_vtable.h"
#include "core/items/enums.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"
#include "core/window/input_method.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::items {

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
  properties::Property<float> line_height_factor;
  properties::Property<LogicalLength> width;
  properties::Property<LogicalLength> height;
  // Byte offsets into `text`.
  properties::Property<std::int32_t> cursor_position_byte_offset;
  properties::Property<std::int32_t> anchor_position_byte_offset;
  properties::Property<LogicalLength> text_cursor_width;
  properties::Property<LogicalLength> page_height;
  properties::Property<bool> cursor_visible;
  properties::Property<bool> has_focus;
  // An input starts enabled; a disabled one refuses the focus.
  properties::Property<bool> enabled{true};
  properties::Property<bool> single_line;
  properties::Property<bool> read_only;
  // The input method's composition text, shown at the cursor.
  properties::Property<string::SharedString> preedit_text;
  callbacks::Callback<void()> accepted;
  callbacks::Callback<void(LogicalPosition)> cursor_position_changed;
  callbacks::Callback<void()> edited;
  callbacks::Callback<EventResult(input::KeyEvent)> key_pressed;
  callbacks::Callback<EventResult(input::KeyEvent)> key_released;

  void init(const item_tree::ItemRc& self);
  // Adapts the editing state to a text set from outside: cursor and anchor beyond the new
  // text move to its end, back to a character boundary. Nothing when the text is the one
  // the item saw last.
  void align_to_text(const string::SharedString& new_text);

  // A focus-in sets `has-focus`, tells the window that a text input is edited, tracks the
  // item's position and enables the input method for an editable input; a disabled input
  // ignores it. A focus-out clears `has-focus` and the composition text and collapses the
  // selection, except when the focus only went to another window or a popup.
  input::FocusEventResponse focus_event(const input::FocusEvent& event, const window::WindowAdapterRc& adapter,
                                        const item_tree::ItemRc& self);
  // The record for the input method; also remembers in the window that it was given this
  // text. Without a renderer to measure the text, the cursor rectangle is empty and sits
  // at the item's origin in the native window.
  window::ImeProperties ime_properties(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self);

 private:
  string::SharedString last_text_;
  properties::ChangeTracker text_change_tracker_;
};

extern const ItemVTable TextInputVTable;

}  // namespace i_tarno_core::items
