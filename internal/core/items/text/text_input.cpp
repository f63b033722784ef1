#include "core/items/text/text_input.h"

#include <string_view>

#include "core/window/window.h"

namespace i_tarno_core::items {

namespace {

void init_text_input(ItemRef item, const ItemRc& self) { item.as<TextInput>().init(self); }

input::FocusEventResponse text_input_focus_event(ItemRef item, const input::FocusEvent& event,
                                                 const window::WindowAdapterRc& adapter,
                                                 const item_tree::ItemRc& self) {
  return item.as<TextInput>().focus_event(event, adapter, self);
}

// The focus position tracker's handler: the item may have lost the focus or become
// read-only since it was armed.
void update_input_method_position(const item_tree::ItemRc& item, const window::WindowAdapterRc& adapter) {
  auto input = item.downcast<TextInput>();
  if (!input || input->read_only.get() || !input->has_focus.get()) return;
  window::WindowAdapterInternal* internal = adapter->internal();
  if (internal == nullptr) return;
  internal->input_method_request(window::ImeUpdate{input->ime_properties(adapter, item)});
}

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
  return true;
}

// `offset` clamped into the text and moved back to the start of the character it falls in.
std::int32_t aligned_offset(std::int32_t offset, std::string_view text) {
  if (offset <= 0) return 0;
  auto position = static_cast<std::size_t>(offset);
  if (position >= text.size()) return static_cast<std::int32_t>(text.size());
  while (position > 0 && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) --position;
  return static_cast<std::int32_t>(position);
}

}  // namespace

constinit const ItemVTable TextInputVTable = [] {
  ItemVTable table = standard::vtable(standard::Layout::stretchy, standard::Filter::children_then_self,
                                      standard::Bounds::geometry);
  table.init = &init_text_input;
  table.focus_event = &text_input_focus_event;
  return table;
}();

const ItemVTable& TextInput::static_vtable() { return TextInputVTable; }

void TextInput::init(const item_tree::ItemRc& self) {
  last_text_ = text.get_untracked();
  text_change_tracker_.init<string::SharedString>(
      self.downgrade(),
      [](const item_tree::ItemWeak& weak) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        TextInput* input = item ? item->downcast<TextInput>().get() : nullptr;
        return input != nullptr ? input->text.get() : string::SharedString();
      },
      [](const item_tree::ItemWeak& weak, const string::SharedString& new_text) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (TextInput* input = item ? item->downcast<TextInput>().get() : nullptr) input->align_to_text(new_text);
      },
      properties::ChangeTrackerMode::deferred);
}

void TextInput::align_to_text(const string::SharedString& new_text) {
  if (new_text == last_text_) return;
  last_text_ = new_text;
  const std::string_view view = new_text.as_str();
  cursor_position_byte_offset.set(aligned_offset(cursor_position_byte_offset.get_untracked(), view));
  anchor_position_byte_offset.set(aligned_offset(anchor_position_byte_offset.get_untracked(), view));
}

input::FocusEventResponse TextInput::focus_event(const input::FocusEvent& event, const window::WindowAdapterRc& adapter,
                                                 const item_tree::ItemRc& self) {
  window::WindowInner& window = adapter->window().inner();
  switch (event.kind) {
    case input::FocusEventKind::focus_out:
      has_focus.set(false);
      if (collapses_selection(event.reason)) anchor_position_byte_offset.set(cursor_position_byte_offset.get_untracked());
      window.set_text_input_focused(false);
      if (!read_only.get_untracked()) preedit_text.set(string::SharedString());
      return input::FocusEventResponse::accepted;
    case input::FocusEventKind::focus_in:
      if (!enabled.get_untracked()) return input::FocusEventResponse::ignored;
      has_focus.set(true);
      window.set_text_input_focused(true);
      window.track_focus_item_position(self, adapter, &update_input_method_position);
      if (!read_only.get_untracked())
        if (window::WindowAdapterInternal* internal = adapter->internal())
          internal->input_method_request(window::ImeEnable{ime_properties(adapter, self)});
      return input::FocusEventResponse::accepted;
  }
  return input::FocusEventResponse::ignored;
}

window::ImeProperties TextInput::ime_properties(const window::WindowAdapterRc& adapter, const item_tree::ItemRc& self) {
  const string::SharedString current_text = text.get();
  adapter->window().inner().set_input_method_text(current_text);
  const std::string_view view = current_text.as_str();
  const std::int32_t cursor = aligned_offset(cursor_position_byte_offset.get(), view);
  const std::int32_t anchor = aligned_offset(anchor_position_byte_offset.get(), view);
  const LogicalPosition origin = self.map_to_native_window({});

  window::ImeProperties properties;
  properties.text = current_text;
  properties.cursor_position = cursor;
  if (anchor != cursor) properties.anchor_position = anchor;
  properties.preedit_text = preedit_text.get();
  properties.preedit_offset = cursor;
  properties.cursor_rect_origin = origin;
  properties.anchor_point = origin;
  properties.input_type = input_type.get();
  if (std::optional<item_tree::ItemRc> parent = self.parent_item(item_tree::PopupBoundary::stop)) {
    const LogicalPosition parent_origin = parent->map_to_native_window({});
    const LogicalRect parent_geometry = parent->geometry();
    properties.clip_rect = LogicalRect{parent_origin.x, parent_origin.y, parent_geometry.width, parent_geometry.height};
  }
  properties.input_method_hints = input_method_hints.get();
  properties.single_line = single_line.get();
  return properties;
}

}  // namespace i_tarno_core::items
