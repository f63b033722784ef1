// The undo and redo lists of the preview's design edits. Each step is the workspace edit
// that performs it and, for every document the creating edit changed, the hash of that
// document's text right after it: a text that comes back different tells that the user
// typed in the editor meanwhile, which ends the history.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"

namespace tarno_lsp::preview {

struct EditItem {
  // For an undo step the reverse of the edit that was sent; for a redo step the reverse
  // of the undo.
  i_tarno_common::protocol::WorkspaceEdit edit;
  std::string label;
  // URL to the hash of the document's whole text right after the creating edit.
  std::map<std::string, std::uint64_t> text_hashes;
};

struct UndoRedoStack {
  // The last element of each list is its top.
  std::vector<EditItem> undo;
  std::vector<EditItem> redo;
  void clear() {
    undo.clear();
    redo.clear();
  }
};

// The hash a step records for a text: SipHash-1-3 with an all-zero key over the text's
// bytes followed by the single byte 0xFF.
std::uint64_t text_hash(std::string_view text);

}  // namespace tarno_lsp::preview
