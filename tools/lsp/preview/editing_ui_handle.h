// The editing UI's `Api` as the design tools reach it: remembered when their handlers are
// installed, held weakly, and handed out only on the UI thread that installed them, so
// that a handler or a selection change can update the UI without holding the preview
// state. The UI ends with its root instance; after that the handle gives nothing.
#pragma once

#include <optional>

#include "core/item_tree/item_tree.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

void remember_editing_ui(const ui::Api& api);
// None before the handlers were installed on this thread, and once the UI is gone.
std::optional<ui::Api> editing_ui();

// The item of the editing UI's window that has the keyboard; none when nothing has.
std::optional<i_tarno_core::item_tree::ItemWeak> keyboard_holder(const ui::Api& api);
// For a part of the editing UI made anew (a panel's lines, their fields and buttons): once
// `holder` has gone with the old part, and nothing else took the keyboard, the editing UI's
// body takes it, where Ctrl+Z and Ctrl+Shift+Z are heard. Looked at the next turn, once
// the old part is dropped, outside the event or build that made the new one.
// None for `holder` when nothing had the keyboard at all.
void give_keyboard_to_body_if_gone(std::optional<i_tarno_core::item_tree::ItemWeak> holder);

}  // namespace tarno_lsp::preview
