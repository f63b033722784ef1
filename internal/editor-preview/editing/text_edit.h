// Walking, applying and reversing workspace edits on the texts of a document
// cache, and mapping offsets of a text past one applied edit.
//
// All edits of one document refer to its base text (its text before the
// workspace edit), as in the protocol, and may come in any order. Nothing
// here changes the cache; results are fresh texts and edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "common/function_ref.h"
#include "common/protocol/records.h"
#include "compiler/syntax/source_location.h"
#include "editor-preview/editing.h"

namespace i_tarno_editor_preview::editing {

// What applying one edit did to the byte offsets of the base text.
struct TextOffsetAdjustment {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // start <= end
  std::uint32_t new_length = 0;

  // A reversed range counts as its ends swapped.
  static TextOffsetAdjustment create(const i_tarno_common::protocol::TextEdit& edit,
                                     const i_tarno_compiler::SourceFile& file, i_tarno_compiler::ColumnUnit columns);
  // Where `offset` of the base text lies after the edit. An offset inside the
  // replaced range keeps its distance from the range's end, but stays within
  // the new text and never passes the old end. Monotonic.
  std::uint32_t adjust(std::uint32_t offset) const;
};

// Every text edit of a workspace edit: `changes` first (no versions), then
// text document edits (with theirs). Resource operations yield nothing.
// Borrows the edit.
class EditIterator {
 public:
  struct Item {
    std::string uri;
    std::optional<std::int32_t> version;
    const i_tarno_common::protocol::TextEdit* edit;
  };

  explicit EditIterator(const i_tarno_common::protocol::WorkspaceEdit& edit) : edit_(edit) {}
  std::optional<Item> next();

 private:
  const i_tarno_common::protocol::WorkspaceEdit& edit_;
  bool in_changes_ = true;
  std::size_t document_ = 0;
  std::size_t index_ = 0;
};

struct EditedText {
  std::string uri;
  std::string contents;
};

struct AppliedEdit {
  // One entry per document whose text changed.
  std::vector<EditedText> texts;
  // URLs whose edits were skipped: no loaded document holds them.
  std::vector<std::string> skipped;
};

// The document's source file for a URL; none when no loaded document with a
// syntax tree holds it.
using SourceLookup = i_tarno_common::FunctionRef<std::optional<i_tarno_compiler::SourceFile>(const std::string& uri)>;

// The new texts of every document the edit changes. Errors: "Source file
// <path> had no contents set", and "Text edit range is out of bounds or
// splits a character" (also for a range that ends before it starts); the
// first ends the call with no partial result.
tl::expected<AppliedEdit, std::string> apply_workspace_edit(const DocumentSource& source,
                                                            const i_tarno_common::protocol::WorkspaceEdit& edit);
tl::expected<AppliedEdit, std::string> apply_workspace_edit_with_source(
    SourceLookup lookup, i_tarno_compiler::ColumnUnit columns, const i_tarno_common::protocol::WorkspaceEdit& edit);

// The edit that turns the edited texts back into the base texts; computed
// while the cache still holds the base texts. None when a document is not
// loaded with its text, or an edit's range is reversed, lies outside its
// text, splits a character or overlaps another edit of its document.
std::optional<i_tarno_common::protocol::WorkspaceEdit> reversed_edit(
    const DocumentSource& source, const i_tarno_common::protocol::WorkspaceEdit& edit);
std::optional<i_tarno_common::protocol::WorkspaceEdit> reversed_edit_with_source(
    SourceLookup lookup, i_tarno_compiler::ColumnUnit columns, const i_tarno_common::protocol::WorkspaceEdit& edit);

}  // namespace i_tarno_editor_preview::editing
