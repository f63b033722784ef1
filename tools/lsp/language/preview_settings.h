// The preview's user settings, stored by the server in the user's
// configuration directory, and the state a preview asks the server for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor-preview/editor_session.h"
#include "editor-preview/settings_store.h"

namespace tarno_lsp::language {

// Writes `contents` atomically (a temporary file in the same directory,
// flushed, then renamed over the old one). Failures are logged, never
// returned: the preview keeps its settings in memory either way.
void store_user_settings(const std::string& name, const std::string& contents);

// Sends the preview the requested documents (the editor's text when the
// session has it) or, for the rest, tells it to forget them; then the stored
// settings files that exist.
void send_requested_state_to_preview(i_tarno_editor_preview::EditorSession& session,
                                     const std::vector<std::string>& files, const std::vector<std::string>& settings);

}  // namespace tarno_lsp::language
