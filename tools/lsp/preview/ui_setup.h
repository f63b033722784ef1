// The editing UI's state at start-up and the few callbacks that belong to no tool: the
// style list with the native style chosen, an empty console and remote-viewer list,
// clearing the console, rebuilding the preview, and finding the selected frame of a
// selection stack. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarno_lsp::preview {

namespace ui {
class Api;
}

// The builtin widget styles without "qt" and with "native", sorted byte-wise, and the
// index of "native" in that list.
std::pair<std::vector<std::string>, std::int32_t> known_styles();

// Sets the start-up state and installs `clear-log-messages`, `reload-preview` and
// `find-selected-selection-stack-frame`.
void setup_editing_ui(const ui::Api& api);

}  // namespace tarno_lsp::preview
