/*
 * Hashes whole texts and checks new contents against the top undo step alone, the last one
 * recorded.
 */
#include "lsp/preview/state/undo_stack.h"

#include "common/siphash.h"

namespace tarno_lsp::preview {

std::uint64_t text_hash(std::string_view text) {
  i_tarno_common::SipHasher<1, 3> hasher(0, 0);
  hasher.write(text);
  hasher.write_u8(0xFF);
  return hasher.finish();
}

bool UndoRedoStack::forget_if_edited_elsewhere(const std::string& url, std::string_view contents) {
  if (undo.empty()) return false;
  const auto& hashes = undo.back().text_hashes;
  auto recorded = hashes.find(url);
  // A document that the top step holds no hash for leaves both lists as they are.
  if (recorded == hashes.end() || recorded->second == text_hash(contents)) return false;
  clear();
  return true;
}

}  // namespace tarno_lsp::preview
