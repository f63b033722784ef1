// The undo and redo lists of the preview's design edits. Each step is the workspace edit
// that performs it and, for every document the creating edit changed, the hash of that
// document's text right after it: a text that comes back different tells that the user
// typed in the editor meanwhile, which ends the history.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"
#include "lsp/preview/state/undo_stack.h"

namespace tarno_lsp::preview {

struct PreviewState;

namespace ui {
class Api;
}

// Checks a design edit against the preview's document cache, records its reverse as an
// undo step and sends it to the server; the preview then waits for the edited text to
// come back and refuses further edits until a build finishes (or the wait times out: an
// edit whose text never came then leaves no step, and the selection frames go back onto
// the element). Document versions the edit names are made the editor's newest where its
// text is still the one the edit was made on.
// Dropped without a trace when there is no document cache, the edit does not apply,
// `test_edit` asks for a compile check that fails, or another edit is in flight. UI
// thread; borrows the state exclusively, so no caller may hold a borrow.
void send_workspace_edit(std::string label, i_tarno_common::protocol::WorkspaceEdit edit, bool test_edit);

namespace undo_redo {

// Each list keeps the most recent steps only: an old step's reverse edit is large and
// rarely wanted, and the lists would otherwise grow for the whole session.
inline constexpr std::size_t kMaxSteps = 100;
// How long the preview waits for an edit to come back before it accepts edits again: an
// editor that refuses an edit sends nothing, and the preview must not stay locked.
inline constexpr std::chrono::seconds kWorkspaceEditTimeout{5};

// Sends the top undo (redo) step labelled `Undo "label"` (`Redo "label"`) and moves its
// reverse onto the other list. Nothing happens without a document cache, with an empty
// list, or while an edit is in flight. UI thread; borrows the state exclusively.
void undo();
void redo();

// The hash (`text_hash`) of the text of `url` that the edit sent last makes, which comes
// back while it is in flight; none when that edit leaves the document as it is. UI thread.
std::optional<std::uint64_t> text_hash_after_edit(const std::string& url);

// The undo and redo lists of this thread; only the operations here and the tests write
// them. UI thread only.
UndoRedoStack& stack();

// Shows in the editing UI whether undo and redo have a step; nothing without the UI or
// off its thread. Reads the lists only, so it may run inside a borrow of the state.
void set_undo_redo_enabled();

// New contents of `url` from the server: when the top undo step recorded another text
// for that document, the user edited it meanwhile and both lists are emptied. Returns
// whether they were, and shows the emptied lists. Reads no state, so it may run inside a
// borrow.
bool invalidate_for_new_contents(const std::string& url, std::string_view contents);

}  // namespace undo_redo

}  // namespace tarno_lsp::preview
