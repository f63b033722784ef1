// The search texts of the palette and the console and the handlers that filter those
// lists as the user types: each row is described by a text with tags ("%kind:Color",
// "%level:Error") that the picker's fixed queries and the user's words match with the
// fuzzy matcher. Also whether a name is a CSS colour. UI thread only; keeps nothing.
#pragma once

#include <string>
#include <string_view>

#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/api_types.h"

namespace tarno_lsp::preview {

// name + " %kind:" + the kind's name + " %is_brush:" + "yes" for colours and brushes,
// else "no".
std::string palette_search_text(std::string_view name, ui::PropertyValueKind kind);
// message + " %level:" + the level's name + " %file:" + file.
std::string log_message_search_text(const ui::LogMessage& message);

// The rows of `entries` (`PaletteEntry` records) or `messages` (`LogMessage` records)
// that match the query, best first, as a new list.
ui::Model filter_palettes(const ui::Model& entries, std::string_view query);
ui::Model filter_log_messages(const ui::Model& messages, std::string_view query);

// Whether the name, with or without "Colors." in front, is a CSS colour name (exactly,
// case and all).
bool is_css_color(std::string_view name);

}  // namespace tarno_lsp::preview
