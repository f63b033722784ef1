// TextInput: the native item of an editable text field; here the part that keeps its
// editing state in step with a text set from outside (a binding, a two-way link, a write).
//
// At `init` the item remembers its text and arms a deferred change tracker on `text`; the
// next drain after the text changed calls `align_to_text`, which keeps cursor and anchor
// inside the new text. The tracker dies with the item. UI thread only.
#pragma once

#include <cstdint>

#include "core/item_tree/item_rc.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/properties/property.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::items {

class TextInput {
 public:
  static const item_tree::ItemVTable& static_vtable();

  properties::Property<string::SharedString> text;
  properties::Property<bool> has_focus;
  properties::Property<bool> read_only;
  // Byte offsets into `text`.
  properties::Property<std::int32_t> cursor_position_byte_offset;
  properties::Property<std::int32_t> anchor_position_byte_offset;

  void init(const item_tree::ItemRc& self);
  // Adapts the editing state to a text set from outside: cursor and anchor beyond the new
  // text move to its end, back to a character boundary. Nothing when the text is the one
  // the item saw last.
  void align_to_text(const string::SharedString& new_text);

 private:
  string::SharedString last_text_;
  properties::ChangeTracker text_change_tracker_;
};

extern const item_tree::ItemVTable TextInputVTable;

}  // namespace i_tarno_core::items
