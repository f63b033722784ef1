#include "core/items/text_input.h"

#include <string_view>

namespace i_tarno_core::items {

namespace {

void init_text_input(void* item, const item_tree::ItemRc& self) { static_cast<TextInput*>(item)->init(self); }

// `offset` clamped into the text and moved back to the start of the character it falls in.
std::int32_t aligned_offset(std::int32_t offset, std::string_view text) {
  if (offset <= 0) return 0;
  auto position = static_cast<std::size_t>(offset);
  if (position >= text.size()) return static_cast<std::int32_t>(text.size());
  while (position > 0 && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) --position;
  return static_cast<std::int32_t>(position);
}

}  // namespace

const item_tree::ItemVTable TextInputVTable = {&init_text_input};

const item_tree::ItemVTable& TextInput::static_vtable() { return TextInputVTable; }

void TextInput::init(const item_tree::ItemRc& self) {
  last_text_ = text.get_untracked();
  text_change_tracker_.init<string::SharedString>(
      self.downgrade(),
      [](const item_tree::ItemWeak& weak) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        TextInput* input = item ? item->downcast<TextInput>() : nullptr;
        return input != nullptr ? input->text.get() : string::SharedString();
      },
      [](const item_tree::ItemWeak& weak, const string::SharedString& new_text) {
        std::optional<item_tree::ItemRc> item = weak.upgrade();
        if (TextInput* input = item ? item->downcast<TextInput>() : nullptr) input->align_to_text(new_text);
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

}  // namespace i_tarno_core::items
