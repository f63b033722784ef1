// The editing UI's state at start-up and the few callbacks that belong to no tool: the
// style list with the native style chosen, an empty console, remote-viewer list and
// recent-colour list, clearing the console, giving the keyboard back when a floating
// editor closes, and finding the selected frame of a selection stack. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/value.h"

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// The builtin widget styles without "qt" and with "native", sorted byte-wise, and the
// index of "native" in that list.
std::pair<std::vector<std::string>, std::int32_t> known_styles();

// The start-up state: the styles with the native one chosen, and empty lists of log
// messages, remote viewers and recent colours.
void set_start_up_state(const ui::Api& api);

// The handlers of `clear-log-messages`, `floating-editor-closed` (the body takes the
// keyboard when the closed editor had it) and `find-selected-selection-stack-frame` (the
// selected row, else an empty frame).
void on_clear_log_messages();
void on_floating_editor_closed();
tarno_interpreter::Struct on_find_selected_selection_stack_frame(tarno_interpreter::ModelValue frames);

}  // namespace tarno_lsp::preview
