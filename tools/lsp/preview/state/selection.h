// The selection as the preview state keeps it: a source position (path, instance index,
// byte offset) that survives a rebuild, and how that position follows its element through
// the edits of the text. A plain record: choosing, showing and telling the editor about a
// selection is the work of `element_selection`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compiler/syntax/source_path.h"

namespace tarno_lsp::preview {

struct ElementSelection {
  i_tarno_compiler::SourcePath path;
  std::size_t instance_index = 0;
  std::uint32_t offset = 0;
  bool operator==(const ElementSelection&) const = default;
};

// Where the selection goes once the text of `url`, edited by the preview, comes back:
// onto `selection`, or onto nothing. The edit knows it (a move, an id given, an undo or
// redo putting back what was selected when its step was recorded), where the offset
// carried through the change of the text could land inside the stretch the edit rewrote.
// Only the text the edit makes, whose `text_hash` it records, is that text: one the
// user typed first (the editor then refuses the edit) holds the element elsewhere.
struct SelectionAfterEdit {
  std::string url;
  std::uint64_t text_hash = 0;
  std::optional<ElementSelection> selection;
  bool operator==(const SelectionAfterEdit&) const = default;
};

// Where the text at `offset` of `before` stands in `after`, which differs from it in one
// stretch (the common end of both kept, and the common start up to its last whole line):
// moved by what that stretch gained or lost when the offset is at or behind it, kept when
// it is before it; inside it, with its line where the lines of the stretch, matched by a
// line diff of at most 256 changes, keep that line (a change above and one below it),
// else as far into what replaced its lines; none when the stretch is whole lines removed
// with nothing in their place and the offset's line is one of them. How the selection
// follows its element through the edits of the text, and is dropped with an element
// deleted.
std::optional<std::uint32_t> offset_after_change(std::string_view before, std::string_view after, std::uint32_t offset);

// Whether and when the editor is told about a selection change.
enum class SelectionNotification : std::uint8_t { Never, Now, AfterUpdate };

}  // namespace tarno_lsp::preview
