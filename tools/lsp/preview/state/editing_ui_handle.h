// The one road to the editing UI: the composition root attaches the editing UI once, and
// every part of the preview reaches it from here, the engine through its `EditingUi`
// port, the design tools and panels through the typed `Api` facade of the same UI. Held
// weakly, per UI thread: on another thread, before the attach and once the UI is gone,
// the road gives nothing. None of it borrows the preview state, so a handler or a
// selection change may use it while the state is borrowed.
#pragma once

#include <memory>
#include <optional>

#include "core/item_tree/item_tree.h"
#include "lsp/preview/state/editing_ui.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

// Makes `ui` the editing UI of this thread, replacing the one before; the caller keeps it.
void attach_editing_ui(const std::shared_ptr<EditingUi>& ui);
// The editing UI as the engine drives it.
std::shared_ptr<EditingUi> engine_ui();
// The `Api` facade of the editing UI; none also when the attached UI has no live `Api`
// (an engine test's recording UI).
std::shared_ptr<ui::Api> editing_ui();

// The item of the editing UI's window that has the keyboard; none when nothing has.
std::optional<i_tarno_core::item_tree::ItemWeak> keyboard_holder(const ui::Api& api);
// For a part of the editing UI made anew (a panel's lines, their fields and buttons): once
// `holder` has gone with the old part, and nothing else took the keyboard, the editing UI's
// body takes it, where Ctrl+Z and Ctrl+Shift+Z are heard. Looked at the next turn, once
// the old part is dropped, outside the event or build that made the new one.
// None for `holder` when nothing had the keyboard at all.
void give_keyboard_to_body_if_gone(std::optional<i_tarno_core::item_tree::ItemWeak> holder);

// A floating editor opening records what has the keyboard before it takes it, then itself;
// closed by its keys, it hands the keyboard back to that opener, or to the body when the
// opener has gone. Editors closed otherwise are dropped from the record as it is read.
void on_remember_keyboard_opener();
void on_remember_keyboard_panel();
void on_return_keyboard_to_opener();

}  // namespace tarno_lsp::preview
