// The undo and redo lists as the preview state keeps them: each step the workspace edit
// that performs it, the hashes of the texts it left and the selection it puts back.
// Sending steps and showing whether there are any is the work of `undo_redo`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"
#include "lsp/preview/state/selection.h"

namespace tarno_lsp::preview {

struct EditItem {
  // For an undo step the reverse of the edit that was sent; for a redo step the reverse
  // of the undo.
  i_tarno_common::protocol::WorkspaceEdit edit;
  std::string label;
  // URL to the hash of the document's whole text right after the creating edit.
  std::map<std::string, std::uint64_t> text_hashes;
  // What was selected when the step was recorded, in the text the step's edit brings
  // back: for an undo step the selection before the edit, for a redo step the one
  // before the undo.
  std::optional<ElementSelection> selection = std::nullopt;
};

struct UndoRedoStack {
  // The last element of each list is its top.
  std::vector<EditItem> undo;
  std::vector<EditItem> redo;
  void clear() {
    undo.clear();
    redo.clear();
  }
  // New contents of `url`: when the top undo step recorded another text for that
  // document, the user edited it meanwhile and both lists are emptied. Returns whether
  // they were.
  bool forget_if_edited_elsewhere(const std::string& url, std::string_view contents);
};

// The hash a step records for a text: SipHash-1-3 with an all-zero key over the text's
// bytes followed by the single byte 0xFF.
std::uint64_t text_hash(std::string_view text);

}  // namespace tarno_lsp::preview
