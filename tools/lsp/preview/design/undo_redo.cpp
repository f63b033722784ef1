// Design edits travel to the editor and come back as new texts; nothing is applied here.
// While an edit is on its way the document cache still holds the old texts, so a second
// edit computed now would address the wrong offsets: hence the in-flight flag. The flag
// ends when the next build finishes, when the send fails, or after a time-out when the
// editor never answered (it refused the edit, or the text came back unchanged); then
// the lists are put back as they were before the edit, as its text never changed.
#include "lsp/preview/design/undo_redo.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <spdlog/spdlog.h>

#include "editor-preview/document_cache.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

namespace protocol = i_tarno_live_preview::protocol;
using i_tarno_common::protocol::WorkspaceEdit;
using i_tarno_editor_preview::DocumentCache;

// The hashes of the texts the edit sent last makes, by URL.
std::map<std::string, std::uint64_t>& texts_after_edit() {
  thread_local std::map<std::string, std::uint64_t> hashes;
  return hashes;
}

std::map<std::string, std::uint64_t> hashes_of(const std::vector<i_tarno_editor_preview::editing::EditedText>& texts) {
  std::map<std::string, std::uint64_t> hashes;
  for (const auto& text : texts) hashes[text.uri] = text_hash(text.contents);
  return hashes;
}

// Keeps the newest `kMaxSteps` steps.
void push_capped(std::vector<EditItem>& list, EditItem item) {
  list.push_back(std::move(item));
  if (list.size() > undo_redo::kMaxSteps) list.erase(list.begin(), list.end() - undo_redo::kMaxSteps);
}

// The lists as they were before the edit in flight changed them.
std::optional<UndoRedoStack>& lists_before_wait() {
  thread_local std::optional<UndoRedoStack> lists;
  return lists;
}

// Whether the editor's texts are those the edit sent last makes. A build alone does not
// tell: one of a text typed in another document ends the wait as well.
bool edit_came_back(const PreviewState& state) {
  for (const auto& [url, hash] : texts_after_edit()) {
    auto found = state.source_code.find(url);
    if (found == state.source_code.end() || text_hash(found->second.code) != hash) return false;
  }
  return true;
}

// Only a load cycle at rest means that nothing came back: a text that did come back is
// being built, and that build's end clears the flag.
void end_wait_when_nothing_came_back() {
  bool came_back = true;
  {
    auto state = borrow_mut();
    if (state->loading_state != PreviewFutureState::Pending) return;
    came_back = edit_came_back(*state);
    // A step for a change the text never got would undo what is not there: a deletion
    // undone would insert its element a second time.
    std::optional<UndoRedoStack> before = std::exchange(lists_before_wait(), std::nullopt);
    if (before && !came_back) {
      undo_redo::stack() = std::move(*before);
      undo_redo::set_undo_redo_enabled();
    }
    state->workspace_edit_in_flight = false;
    // The element stays where it is.
    state->selection_after_edit.reset();
  }
  // The frames a refused move or resize dragged along go back onto the element, where it
  // stays; the UI's own road, as its selection tools sit above this one.
  if (!came_back)
    if (std::shared_ptr<ui::Api> api = editing_ui()) api->invoke_reselect()();
}

// Ends the wait for an edit the editor never applied; restarted by every edit sent.
std::optional<i_tarno_core::timers::Timer>& workspace_edit_timeout() {
  thread_local std::optional<i_tarno_core::timers::Timer> timeout;
  return timeout;
}

void start_wait(PreviewState& state) {
  state.workspace_edit_in_flight = true;
  ++state.workspace_edits_sent;
  std::optional<i_tarno_core::timers::Timer>& timeout = workspace_edit_timeout();
  if (!timeout) timeout.emplace();
  timeout->start(i_tarno_core::timers::TimerMode::single_shot, undo_redo::kWorkspaceEditTimeout,
                 end_wait_when_nothing_came_back);
}

// Sends the edit; false (logged) when there is no connection or the send fails.
bool send_edit(const PreviewState& state, std::string label, const WorkspaceEdit& edit) {
  if (!state.to_lsp) {
    spdlog::error("Cannot send the workspace edit \"{}\": no connection to the language server", label);
    return false;
  }
  auto sent = state.to_lsp->send(protocol::preview_to_lsp::SendWorkspaceEdit{label, edit});
  if (!sent) {
    spdlog::error("Failed sending SendWorkspaceEdit to LSP: {}", sent.error());
    return false;
  }
  return true;
}

// The edit's document versions made the editor's newest where the editor's text is still
// the one the edit was made on: an edit that changed nothing still gives the editor's
// text a new version, which an editor checks an edit's version against; the edit names
// the same text by either. A text changed since keeps the version it was made on, which
// the editor then refuses, as its positions name other text.
void name_the_newest_versions(WorkspaceEdit& edit, const DocumentCache& cache, const PreviewState& state) {
  if (!edit.document_changes) return;
  const auto refresh = [&](i_tarno_common::protocol::TextDocumentEdit& document) {
    std::optional<std::int32_t>& version = document.text_document.version;
    if (!version) return;
    auto editor = state.source_code.find(document.text_document.uri);
    if (editor == state.source_code.end() || !editor->second.version || *editor->second.version == *version) return;
    const auto* built = cache.get_document(document.text_document.uri);
    if (built == nullptr || !built->node) return;
    const std::optional<std::string>& text = built->node->source_file()->text();
    if (text && *text == editor->second.code) version = editor->second.version;
  };
  std::visit(
      [&](auto& documents) {
        for (auto& document : documents) {
          if constexpr (std::is_same_v<std::decay_t<decltype(document)>, i_tarno_common::protocol::TextDocumentEdit>) {
            refresh(document);
          } else if (auto* text = std::get_if<i_tarno_common::protocol::TextDocumentEdit>(&document)) {
            refresh(*text);
          }
        }
      },
      *edit.document_changes);
}

enum class Direction { Undo, Redo };

// Where an undo or redo puts the selection once its text is back: onto what was selected
// when its step was recorded, which that text holds where it was then. Carried through
// the change instead, the offset of an element the step moves back would land inside
// the stretch it rewrote, on other text. None when the selection's document is not one
// the step edits: that text stays, and the selection with it.
std::optional<SelectionAfterEdit> selection_after_step(const EditItem& step,
                                                      const std::optional<ElementSelection>& current) {
  const std::optional<ElementSelection>& named = step.selection ? step.selection : current;
  if (!named) return std::nullopt;
  std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(named->path);
  if (!url) return std::nullopt;
  std::optional<std::uint64_t> hash = undo_redo::text_hash_after_edit(*url);
  if (!hash) return std::nullopt;
  return SelectionAfterEdit{std::move(*url), *hash, step.selection};
}

void undo_or_redo(Direction direction) {
  std::shared_ptr<DocumentCache> cache = document_cache();
  if (!cache) return;
  auto state = borrow_mut();
  if (state->workspace_edit_in_flight) return;
  UndoRedoStack& stack = undo_redo::stack();
  auto& from = direction == Direction::Undo ? stack.undo : stack.redo;
  auto& to = direction == Direction::Undo ? stack.redo : stack.undo;
  if (from.empty()) return;
  UndoRedoStack before = stack;
  EditItem item = std::move(from.back());
  from.pop_back();
  const auto source = i_tarno_editor_preview::editing::document_source(*cache);
  auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(source, item.edit);
  const char* word = direction == Direction::Undo ? "Undo" : "Redo";
  if (!send_edit(*state, fmt::format("{} \"{}\"", word, item.label), item.edit)) {
    // The step was not applied: it stays where it was, so the history matches the texts.
    from.push_back(std::move(item));
    return;
  }
  texts_after_edit() = applied ? hashes_of(applied->texts) : std::map<std::string, std::uint64_t>{};
  state->selection_after_edit = selection_after_step(item, state->element_selection);
  if (std::optional<WorkspaceEdit> reverse = i_tarno_editor_preview::editing::reversed_edit(source, item.edit)) {
    push_capped(to, EditItem{std::move(*reverse), item.label, item.text_hashes, state->element_selection});
  }
  lists_before_wait() = std::move(before);
  undo_redo::set_undo_redo_enabled();
  start_wait(*state);
}

}  // namespace

void send_workspace_edit(std::string label, WorkspaceEdit edit, bool test_edit) {
  std::shared_ptr<DocumentCache> cache = document_cache();
  if (!cache) return;
  const auto source = i_tarno_editor_preview::editing::document_source(*cache);
  auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(source, edit);
  if (!applied) return;
  std::map<std::string, std::uint64_t> text_hashes = hashes_of(applied->texts);
  if (test_edit &&
      drop_location::edited_text_compiles(*cache, applied->texts) != drop_location::EditedTextCompiles::Compiles) {
    return;
  }
  std::optional<WorkspaceEdit> reverse = i_tarno_editor_preview::editing::reversed_edit(source, edit);

  auto state = borrow_mut();
  if (state->workspace_edit_in_flight) return;
  name_the_newest_versions(edit, *cache, *state);
  // Sent before it is recorded: a step for an edit the editor never received would undo
  // a change that is not in the text.
  if (!send_edit(*state, label, edit)) return;
  texts_after_edit() = text_hashes;
  UndoRedoStack& stack = undo_redo::stack();
  lists_before_wait() = stack;
  if (reverse) {
    push_capped(stack.undo,
                EditItem{std::move(*reverse), std::move(label), std::move(text_hashes), state->element_selection});
    stack.redo.clear();
  } else {
    stack.clear();
  }
  undo_redo::set_undo_redo_enabled();
  start_wait(*state);
}

namespace undo_redo {

void undo() { undo_or_redo(Direction::Undo); }
void redo() { undo_or_redo(Direction::Redo); }

std::optional<std::uint64_t> text_hash_after_edit(const std::string& url) {
  const auto& hashes = texts_after_edit();
  auto found = hashes.find(url);
  if (found == hashes.end()) return std::nullopt;
  return found->second;
}

UndoRedoStack& stack() {
  thread_local UndoRedoStack lists;
  return lists;
}

void set_undo_redo_enabled() {
  std::shared_ptr<ui::Api> api = editing_ui();
  if (!api) return;
  api->set_can_undo(!stack().undo.empty());
  api->set_can_redo(!stack().redo.empty());
}

bool invalidate_for_new_contents(const std::string& url, std::string_view contents) {
  if (!stack().forget_if_edited_elsewhere(url, contents)) return false;
  lists_before_wait().reset();
  set_undo_redo_enabled();
  return true;
}

}  // namespace undo_redo

}  // namespace tarno_lsp::preview
